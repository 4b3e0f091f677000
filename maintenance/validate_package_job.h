#pragma once
// The record the package checksum thread shares with the auto-update manager. The thread writes the
// computed checksum before it sets done, and the manager reads it only after seeing done.

#include <atomic>

#include "hux/cstring.h"

struct ValidatePackageJob {
  ValidatePackageJob(const Hux::CStringW& path, const Hux::CStringW& expected, int enable)
      : enabled(enable), packagePath(path), expectedChecksum(expected) {}

  std::atomic<int> done{0};
  int enabled = 1;
  Hux::CStringW packagePath;
  Hux::CStringW expectedChecksum;
  // 32 lower-case hexadecimal digits once the whole file was read; empty otherwise.
  Hux::CStringW computedChecksum;
};
