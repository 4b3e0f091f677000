#pragma once
// One message the user marked as unread.

#include <cstdint>

#include "hux/cstring.h"

struct MarkUnreadItem {
  int64_t rowId = -1;  // -1 while not stored
  Hux::CStringW sessionId;
  Hux::CStringW messageId;
  int64_t serverTime = 0;  // milliseconds

  // The row id takes no part.
  bool operator==(const MarkUnreadItem& o) const {
    return sessionId == o.sessionId && messageId == o.messageId && serverTime == o.serverTime;
  }
};
