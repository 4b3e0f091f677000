#include "maintenance/metrics_cache_collector.h"

// The metrics cache and its JSON document arrive with the maintenance subsystem; counts are dropped until then.

MetricsCacheCollector::MetricsCacheCollector() = default;
MetricsCacheCollector::~MetricsCacheCollector() = default;

void MetricsCacheCollector::Init(ns_kelu_messager::CKeluMessengerData* store,
                                 ns_kelu_messager::IKeluMessagerUtil* host) {
  store_ = store;
  host_ = host;
}
void MetricsCacheCollector::OnLogout() {}
void MetricsCacheCollector::AddCallCounts(const CallCountPair&) {}
void MetricsCacheCollector::OnUploadResult(const Hux::CStringW&, int) {}
