#pragma once
// One day of usage counters of one account, saved as a JSON cache and uploaded daily.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {
class CKeluMessengerData;
class IKeluMessagerUtil;
}  // namespace ns_kelu_messager

// Calls sent and received.
struct CallCountPair {
  uint64_t sent = 0;
  uint64_t received = 0;
};

class MetricsCacheCollector {
 public:
  MetricsCacheCollector();
  virtual ~MetricsCacheCollector();
  MetricsCacheCollector(const MetricsCacheCollector&) = delete;
  MetricsCacheCollector& operator=(const MetricsCacheCollector&) = delete;

  void Init(ns_kelu_messager::CKeluMessengerData* store, ns_kelu_messager::IKeluMessagerUtil* host);
  void OnLogout();
  // Adds to the current day's counters and saves them.
  void AddCallCounts(const CallCountPair& counts);
  // Ignored unless the id is the pending upload's.
  void OnUploadResult(const Hux::CStringW& requestId, int result);

 private:
  ns_kelu_messager::CKeluMessengerData* store_ = nullptr;
  ns_kelu_messager::IKeluMessagerUtil* host_ = nullptr;
};
