#include "messenger/metrics_store_adapter.h"

#include "kelu_data/messenger_db.h"
#include "messenger_store/messenger_data.h"

// The pending document lives in the account's second metrics record, the current day in its third; the
// fourth belongs to the account policy level.

namespace ns_kelu_messager {

int MetricsStoreAdapter::ReadAccountValueA(Hux::CStringW& out) {
  return data_.GetUserKey().IsEmpty() ? 0 : data_.ReadAccountValueA(out);
}

int MetricsStoreAdapter::WriteAccountValueA(const Hux::CStringW& text) {
  IMessengerDB* db = data_.GetUserKey().IsEmpty() ? nullptr : data_.Database();
  return db ? db->SaveMetricsRecordB(data_.GetUserKey(), text) : 0;
}

int MetricsStoreAdapter::ReadAccountValueD(Hux::CStringW& out) {
  return data_.GetUserKey().IsEmpty() ? 0 : data_.ReadAccountValueC(out);
}

int MetricsStoreAdapter::WriteAccountValueD(const Hux::CStringW& text) {
  IMessengerDB* db = data_.GetUserKey().IsEmpty() ? nullptr : data_.Database();
  return db ? db->SaveMetricsRecordC(data_.GetUserKey(), text) : 0;
}

bool MetricsStoreAdapter::GetMyJid(Hux::CStringW& out) {
  if (data_.GetUserKey().IsEmpty()) return false;
  out = data_.GetMyJid();
  return !out.IsEmpty();
}

}  // namespace ns_kelu_messager
