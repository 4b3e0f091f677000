#pragma once
// The metrics upload gate: one upload in flight, 24 hours of quiet after a failure, and a batch only once
// the collected days span a whole day.

#include <cstdint>
#include <memory>

#include "hux/cstring.h"
#include "hux/time.h"

class MetricsCache;
class MetricsCacheList;
namespace QV_webservice {
class IQVWebServiceAPI;
class IMetricsBatch;
}  // namespace QV_webservice

class MetricsUploadScheduler {
 public:
  static constexpr int kBackOffMinutes = 1440;
  static constexpr int kMaxDays = 100;

  MetricsUploadScheduler(const Hux::CStringW* pending, MetricsCache* live);
  ~MetricsUploadScheduler();
  MetricsUploadScheduler(const MetricsUploadScheduler&) = delete;
  MetricsUploadScheduler& operator=(const MetricsUploadScheduler&) = delete;

  void SetWebService(QV_webservice::IQVWebServiceAPI* webService) { webService_ = webService; }
  QV_webservice::IQVWebServiceAPI* WebService() const { return webService_; }
  // 1 with a batch when one is ready; 0 when none is due or it could not be built.
  int PrepareBatch(QV_webservice::IMetricsBatch** outBatch);
  void OnSent(QV_webservice::IMetricsBatch* batch);
  void OnSendFailed(QV_webservice::IMetricsBatch* batch);
  void OnUploadSucceeded();
  void OnUploadFailed();
  void ResetFailures();
  void Reset();

  int InFlight() const { return inFlight_; }
  uint32_t FailureCount() const { return failures_; }

 private:
  void Release(QV_webservice::IMetricsBatch* batch);

  const Hux::CStringW* pending_;
  MetricsCache* live_;
  int inFlight_ = 0;
  uint32_t failures_ = 0;
  Hux::Time last_;
  QV_webservice::IQVWebServiceAPI* webService_ = nullptr;
  std::unique_ptr<MetricsCacheList> list_;
};
