/*
 * Makes a uniquely named folder under TMPDIR, or under /tmp when that is unset or empty, and
 * passes it to Hux::SetDataDirectory for the object's lifetime.
 */
#include "scoped_data_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "hux/data_dir.h"
#include "hux/file.h"

namespace hux_test {

ScopedDataDir::ScopedDataDir() {
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kchat-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    // An empty data folder would put the test's stores in the working folder.
    std::fprintf(stderr, "ScopedDataDir: cannot make %s: %s\n", tmpl.c_str(), std::strerror(errno));
    std::abort();
  }
  path_ = tmpl;
  Hux::SetDataDirectory(Hux::CFileName::FromNative(path_));
}

ScopedDataDir::~ScopedDataDir() {
  Hux::SetDataDirectory(Hux::CStringW());
  std::error_code ec;
  // A failed removal lands in ec, which is ignored, instead of throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

Hux::CStringW ScopedDataDir::wpath() const { return Hux::CFileName::FromNative(path_); }

}  // namespace hux_test
