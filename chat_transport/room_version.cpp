// Room versions are decimal 64-bit texts; a change is two of them joined by ":".

#include "chat_transport/room_version.h"

#include <limits>
#include <string>

#include "hux/string_convert.h"

namespace ns_kelu_messager {

std::optional<int64_t> ParseRoomVersion(const Hux::CStringW& text) {
  std::u16string_view s = text.view();
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == u'-' || s.front() == u'+') {
    negative = s.front() == u'-';
    s.remove_prefix(1);
    // A sign with no digits after it is not a number.
    if (s.empty()) return std::nullopt;
  }
  // Accumulate as a negative number so that the lowest value reads too.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return std::nullopt;
    const int digit = c - u'0';
    // Tests before multiplying, since signed overflow is undefined. At -922337203685477580 a next
    // digit 8 passes and gives exactly the minimum, while 9 moves the limit to -922337203685477579
    // and is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart: 9223372036854775808 is refused, but with a minus
    // sign it is accepted.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

std::optional<RoomVersionCheck> CheckRoomVersion(const Hux::CStringW* storedVersion, const Hux::CStringW& version,
                                                 const Hux::CStringW& versionRange) {
  if (version.IsEmpty() && versionRange.IsEmpty()) return std::nullopt;
  RoomVersionCheck check;
  bool any = false;
  if (!versionRange.IsEmpty()) {
    const std::u16string_view range = versionRange.view();
    const size_t colon = range.find(u':');
    // An empty right side is caught here, an empty left side by ParseRoomVersion.
    if (colon == std::u16string_view::npos || colon + 1 == range.size()) return std::nullopt;
    auto from = ParseRoomVersion(Hux::CStringW(range.substr(0, colon)));
    auto to = ParseRoomVersion(Hux::CStringW(range.substr(colon + 1)));
    if (!from || !to) return std::nullopt;
    check.delta = true;
    check.fromVersion = *from;
    check.toVersion = *to;
    any = true;
    if (storedVersion) {
      auto stored = ParseRoomVersion(*storedVersion);
      // A change fits only the version it starts from: "5:9" applies to a stored "5" and leads to
      // 9, but not to a stored "6".
      if (stored && *stored == *from) check.applies = true;
    }
  }
  if (!version.IsEmpty()) {
    auto to = ParseRoomVersion(version);
    if (!to) return std::nullopt;
    check.toVersion = *to;
    any = true;
    // A full version applies only over a stored group that has no version yet, given as empty or
    // exactly "-1". It also overrides the range's target.
    if (!check.applies && storedVersion && (storedVersion->IsEmpty() || *storedVersion == u"-1")) check.applies = true;
  }
  if (!any) return std::nullopt;
  // Rebuilt from the number, so "+007" becomes "7".
  check.version = Hux::CStringW(Hux::Utf8ToUtf16(std::to_string(check.toVersion)));
  return check;
}

}  // namespace ns_kelu_messager
