#pragma once
// The usage-metrics collector's view of the messenger's data store: the signed-in account's pending and
// current-day metrics documents and its jid. Nothing is read or written while no account is open.

#include "hux/cstring.h"
#include "maintenance/metrics_cache_collector.h"

namespace ns_kelu_messager {

class CKeluMessengerData;

class MetricsStoreAdapter : public IMetricsAccountStore {
 public:
  explicit MetricsStoreAdapter(CKeluMessengerData& data) : data_(data) {}
  virtual ~MetricsStoreAdapter() = default;
  MetricsStoreAdapter(const MetricsStoreAdapter&) = delete;
  MetricsStoreAdapter& operator=(const MetricsStoreAdapter&) = delete;

  int ReadAccountValueA(Hux::CStringW& out) override;
  int WriteAccountValueA(const Hux::CStringW& text) override;
  int ReadAccountValueD(Hux::CStringW& out) override;
  int WriteAccountValueD(const Hux::CStringW& text) override;
  bool GetMyJid(Hux::CStringW& out) override;

 private:
  CKeluMessengerData& data_;
};

}  // namespace ns_kelu_messager
