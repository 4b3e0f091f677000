#pragma once
// A history-sync request: what the history-sync helper is asked to record or fetch for a session.
// The messenger reaches its history-sync helper through IHistorySyncRequester (tests may set another).

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// One history request, and equally one result item: groupFlag is the number of returned messages in a result,
// serverTime1 the anchor (the oldest returned message in a result), serverTime2 the before time (fetch
// messages older than this); times in ms since 1970.
struct HistorySyncRecord {
  Hux::CStringW sessionId;
  int32_t groupFlag = 0;
  int64_t serverTime1 = 0;
  int64_t serverTime2 = 0;
  int32_t count = 50;
  Hux::CStringW messageId;
};
using HistoryRequestParam = HistorySyncRecord;

class IHistorySyncRequester {
 public:
  // Non-zero when the record was sent; the request id comes back through the out text.
  virtual int RequestHistoryUntracked(const HistorySyncRecord& record, Hux::CStringW* requestId) = 0;

 protected:
  ~IHistorySyncRequester() = default;
};

}  // namespace ns_kelu_messager
