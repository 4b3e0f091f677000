#pragma once
// Answers the user interface whether a local file is a GIF picture of a reasonable size.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class FileInfoChecker {
 public:
  virtual ~FileInfoChecker() = default;                        // 0
  virtual int IsGifFile(const Hux::CStringW& path) = 0;        // 1
  virtual int IsAcceptableGif(const Hux::CStringW& path) = 0;  // 2
};

// For the host program, which reaches the module only through interfaces: the file type the
// extension gives and, when the header can be read, the picture's size (answer 1).
class FileDescriber {
 public:
  virtual int DescribeFile(const Hux::CStringW& path, int32_t* fileType, uint32_t* width, uint32_t* height) = 0;

 protected:
  ~FileDescriber() = default;
};

class MSGFileInfoChecker : public FileInfoChecker, public FileDescriber {
 public:
  int IsGifFile(const Hux::CStringW& path) override;
  int IsAcceptableGif(const Hux::CStringW& path) override;
  int DescribeFile(const Hux::CStringW& path, int32_t* fileType, uint32_t* width, uint32_t* height) override;
};

}  // namespace ns_kelu_messager
