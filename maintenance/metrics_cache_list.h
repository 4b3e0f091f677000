#pragma once
// Several daily caches while an upload is prepared: the day test, the merge into one cache per account,
// platform and UTC day, and the cut to the newest days. Owns the caches whose current-cache flag is 0.

#include <vector>

#include "maintenance/metrics_cache.h"

namespace QV_webservice {
class IMetricsBatch;
}

class MetricsCacheList {
 public:
  MetricsCacheList() = default;
  ~MetricsCacheList();
  MetricsCacheList(const MetricsCacheList&) = delete;
  MetricsCacheList& operator=(const MetricsCacheList&) = delete;

  void Append(MetricsCache* cache) { caches_.push_back(cache); }
  int Count() const { return static_cast<int>(caches_.size()); }
  MetricsCache* At(int i) const { return caches_[static_cast<size_t>(i)]; }
  void SortByStart();
  // True when the caches span 1440 minutes or more (from the earliest start to the latest cache's end).
  bool IsDayOver();
  // One cache per (jid, os info, UTC day); 1 done, 0 nothing to merge.
  int Merge();
  // Drops the oldest entries beyond `keep`; 1 when at least one cache was deleted.
  int Trim(int keep);
  // Stores each entry into the batch item of the same index; 0 unless the batch has one item per entry.
  int FillBatch(QV_webservice::IMetricsBatch* batch) const;

 private:
  void DeleteOwned();
  std::vector<MetricsCache*> caches_;
};
