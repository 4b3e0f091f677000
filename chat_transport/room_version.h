#pragma once
// The room-version rule: whether a room answer (a full version or an "A:B" change) may be applied
// to the stored group, and which version the group then takes.

#include <cstdint>
#include <optional>

#include "hux/cstring.h"

namespace ns_kelu_messager {

struct RoomVersionCheck {
  int64_t fromVersion = -1;
  int64_t toVersion = -1;
  bool delta = false;
  bool applies = false;
  Hux::CStringW version;  // the resulting version text
};

// A whole decimal 64-bit integer with an optional sign; nothing else, no overflow.
std::optional<int64_t> ParseRoomVersion(const Hux::CStringW& text);

// Null when the answer is malformed or names no version. `storedVersion` is null when the group is
// not stored.
std::optional<RoomVersionCheck> CheckRoomVersion(const Hux::CStringW* storedVersion, const Hux::CStringW& version,
                                                 const Hux::CStringW& versionRange);

}  // namespace ns_kelu_messager
