#pragma once
// Answers the user interface whether a local file is a GIF picture of a reasonable size.

#include "hux/cstring.h"

namespace ns_kelu_messager {

class FileInfoChecker {
 public:
  virtual ~FileInfoChecker() = default;                        // 0
  virtual int IsGifFile(const Hux::CStringW& path) = 0;        // 1
  virtual int IsAcceptableGif(const Hux::CStringW& path) = 0;  // 2
};

class MSGFileInfoChecker : public FileInfoChecker {
 public:
  int IsGifFile(const Hux::CStringW& path) override;
  int IsAcceptableGif(const Hux::CStringW& path) override;
};

}  // namespace ns_kelu_messager
