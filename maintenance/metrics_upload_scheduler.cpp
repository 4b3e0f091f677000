/*
 * Decides when collected days may be uploaded and builds the batch for it. PrepareBatch hands a
 * batch to the caller, who sends it and reports back through OnSent or OnSendFailed, either of
 * which releases it. After OnSent no further batch is built until a result or Reset clears the
 * in-flight mark.
 */
#include "maintenance/metrics_upload_scheduler.h"

#include "maintenance/metrics_cache.h"
#include "maintenance/metrics_cache_list.h"
#include "maintenance/metrics_cache_parser.h"
#include "qv_webservice/web_service_api.h"

// Both pointers are kept and read anew at each PrepareBatch, so they must outlive the scheduler.
MetricsUploadScheduler::MetricsUploadScheduler(const Hux::CStringW* pending, MetricsCache* live)
    : pending_(pending), live_(live) {}

MetricsUploadScheduler::~MetricsUploadScheduler() = default;

int MetricsUploadScheduler::PrepareBatch(QV_webservice::IMetricsBatch** outBatch) {
  *outBatch = nullptr;
  if (inFlight_) return 0;
  // The wait applies only after a failure: one at 10:00 blocks batches until 10:00 the next day. A
  // success sets the count to 0, so its time holds nothing back.
  if (failures_ > 0 && !last_.is_null() &&
      Hux::Time::MM_Now() - last_ < Hux::TimeDelta::FromMinutes(kBackOffMinutes))
    return 0;
  QV_webservice::IWebServiceMaintenance* service = webService_ ? webService_->IfaceMaintenance() : nullptr;
  if (!service) return 0;
  list_ = std::make_unique<MetricsCacheList>();
  Json2MetricsCacheParser().ParseList(*pending_, *list_);
  list_->Append(live_);
  if (!list_->IsDayOver()) {
    list_.reset();
    return 0;
  }
  int merged = list_->Merge();
  list_->Trim(kMaxDays);
  if (!merged) return 0;
  QV_webservice::IMetricsBatch* batch = service->CreateMetricsBatch();
  if (!batch) {
    list_.reset();
    return 0;
  }
  // FillBatch needs exactly one item per merged cache, so the items are created after Trim has
  // settled the count.
  for (int i = 0; i < list_->Count(); ++i) {
    QV_webservice::IMetricsItem* item = service->CreateMetricsItem();
    if (!item) {
      service->ReleaseMetricsBatch(batch);
      list_.reset();
      return 0;
    }
    batch->AddItem(item);
  }
  int filled = list_->FillBatch(batch);
  if (filled)
    *outBatch = batch;
  else
    service->ReleaseMetricsBatch(batch);
  list_.reset();
  return filled;
}

void MetricsUploadScheduler::Release(QV_webservice::IMetricsBatch* batch) {
  QV_webservice::IWebServiceMaintenance* service = webService_ ? webService_->IfaceMaintenance() : nullptr;
  if (service && batch) service->ReleaseMetricsBatch(batch);
}

void MetricsUploadScheduler::OnSent(QV_webservice::IMetricsBatch* batch) {
  inFlight_ = 1;
  Release(batch);
}

void MetricsUploadScheduler::OnSendFailed(QV_webservice::IMetricsBatch* batch) {
  inFlight_ = 0;
  ++failures_;
  last_ = Hux::Time::MM_Now();
  Release(batch);
}

void MetricsUploadScheduler::OnUploadSucceeded() {
  // A result with nothing in flight is ignored, so a repeated one cannot change the failure count
  // or restart the wait.
  if (!inFlight_) return;
  inFlight_ = 0;
  failures_ = 0;
  last_ = Hux::Time::MM_Now();
}

void MetricsUploadScheduler::OnUploadFailed() {
  if (!inFlight_) return;
  inFlight_ = 0;
  ++failures_;
  last_ = Hux::Time::MM_Now();
}

// Unlike Reset, this keeps the in-flight mark, so a running upload still blocks a second one.
void MetricsUploadScheduler::ResetFailures() {
  failures_ = 0;
  list_.reset();
}

void MetricsUploadScheduler::Reset() {
  inFlight_ = 0;
  failures_ = 0;
  list_.reset();
}
