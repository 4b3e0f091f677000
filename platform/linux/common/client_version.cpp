/*
 * Gives the built-in version text and compares dotted versions number by number, so 1.10 is newer
 * than 1.9. Text that does not parse is never reported as newer.
 */
#include "hux/client_version.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#ifndef KCHAT_CLIENT_VERSION
#define KCHAT_CLIENT_VERSION "1.0.0"
#endif

namespace Hux {
namespace {

bool SplitVersion(std::string_view text, std::vector<uint32_t>& parts) {
  if (text.empty()) return false;
  uint32_t part = 0;
  int digits = 0;
  // Runs one step past the end so the last part is closed like the others; "1." and "1..2" fail on
  // an empty part.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0) return false;
      parts.push_back(part);
      part = 0;
      digits = 0;
    } else if (text[i] >= '0' && text[i] <= '9' && digits < 9) {
      part = part * 10 + static_cast<uint32_t>(text[i] - '0');
      ++digits;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

CStringA GetCurrentVersion() { return CStringA(KCHAT_CLIENT_VERSION); }

int IsVersionNewerThan(std::string_view version, std::string_view running) {
  std::vector<uint32_t> a, b;
  if (!SplitVersion(version, a) || !SplitVersion(running, b)) return 0;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    // Missing parts count as 0, so 1.2 equals 1.2.0.
    const uint32_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y ? 1 : 0;
  }
  return 0;
}

}  // namespace Hux
