#pragma once
// A fresh temporary data directory for one test; the previous choice comes back and the folder
// is removed when the object goes.

#include <string>

#include "hux/cstring.h"

namespace hux_test {

class ScopedDataDir {
 public:
  ScopedDataDir();
  ~ScopedDataDir();
  ScopedDataDir(const ScopedDataDir&) = delete;
  ScopedDataDir& operator=(const ScopedDataDir&) = delete;

  const std::string& path() const { return path_; }
  Hux::CStringW wpath() const;
  // path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace hux_test
