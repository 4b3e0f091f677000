#pragma once
// The messenger as the history-sync helper's listener. Its operations arrive with the history sync; the
// helper is created over it already.

namespace ns_kelu_messager {

class IKeluMSGDataSyncSink {
 protected:
  ~IKeluMSGDataSyncSink() = default;
};

}  // namespace ns_kelu_messager
