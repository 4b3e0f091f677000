#pragma once
// One call of the user's call history, and its form as a messenger database row.

#include <cstdint>

#include "hux/cstring.h"

struct CallHistoryRow;

struct CallHistoryRecord {
  // Kinds that get a generated call id when added without one.
  static constexpr int32_t kKindGeneratedIdFirst = 1;
  static constexpr int32_t kKindGeneratedIdLast = 2;
  // Type 1 with status 1 is a missed call; status 4 marks it seen.
  static constexpr int32_t kTypeIncoming = 1;
  static constexpr int32_t kStatusMissed = 1;
  static constexpr int32_t kStatusMissedSeen = 4;

  int32_t kind = 0;
  int32_t type = 0;
  int32_t rowId = -1;
  Hux::CStringW callId;
  Hux::CStringW texts[7];  // texts 2 to 8
  int64_t firstValue = 0;
  int32_t status = 0;
  int64_t secondValue = 0;

  bool IsMissed() const { return type == kTypeIncoming && status == kStatusMissed; }

  // The row id and texts 5 and 8 take no part.
  bool operator==(const CallHistoryRecord& o) const;
};

CallHistoryRow CallRecordToRow(const CallHistoryRecord& record);
CallHistoryRecord CallRowToRecord(const CallHistoryRow& row);
