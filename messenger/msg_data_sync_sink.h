#pragma once
// The messenger as the history-sync helper's owner: it sends history requests over the XMPP client, passes
// reports to the UI listener and keeps the span rows of the messenger database.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "messenger/history_sync_record.h"
#include "messenger_files/file_sync_records.h"

namespace ns_kelu_messager {

// One request handed to the XMPP client, and its result.
struct HistoryPendingEntry {
  static constexpr int32_t kTracked = 0;
  static constexpr int32_t kUntracked = 1;

  int32_t kind = kTracked;
  std::vector<HistoryRequestParam> requests;
  std::vector<HistoryRequestParam> items;
  int32_t code = 0;
  int32_t done = 0;
  // Starts unreported, so that a request lost with the connection still reaches the UI.
  int32_t reported = 0;
  int64_t resultTime = 0;
};

class IKeluMSGDataSyncSink {
 public:
  // 0 when sent (the request id comes back through the out text), 10 when not signed in.
  virtual int RequestDataSync(const HistoryPendingEntry& entry, Hux::CStringW* requestId) = 0;
  virtual void NotifyUI55(const Hux::CStringW& requestId, const HistoryRequestParam& record, int32_t code,
                          int32_t count) = 0;
  virtual int LoadSyncRanges(const Hux::CStringW& sessionId, std::vector<HistoryRange>* out) = 0;
  virtual void DeleteSyncRanges(const Hux::CStringW& sessionId, const std::vector<HistoryRange>& ranges) = 0;
  virtual int InsertSyncRange(const Hux::CStringW& sessionId, const HistoryRange& range, HistoryRange* out) = 0;
  virtual int UpdateSyncRange(const Hux::CStringW& sessionId, const HistoryRange& range) = 0;

 protected:
  ~IKeluMSGDataSyncSink() = default;
};

}  // namespace ns_kelu_messager
