/*
 * Counts messages, sign-ins and calls into one live day and collects finished days in a pending
 * document for upload. The live day is kept in the store as value D and the pending document as
 * value A, and OnLogin reads both back. Logout, a change of day and a sent batch append the live
 * day to the pending document and start a new day only once that is saved. UploadIfDue sends what
 * the scheduler prepares, and OnUploadResult settles the pending document.
 */
#include "maintenance/metrics_cache_collector.h"

#include "maintenance/metrics_cache.h"
#include "maintenance/metrics_cache_formatter.h"
#include "maintenance/metrics_cache_parser.h"
#include "maintenance/metrics_upload_scheduler.h"
#include "qv_webservice/web_service_api.h"

namespace {

// This client's platform tag.
constexpr char16_t kOsInfo[] = u"win";
// Message ids remembered per day to count each message once; beyond, the oldest memory is dropped.
constexpr size_t kMaxCountedMessages = 20000;

}  // namespace

// The scheduler keeps pointers to pending_ and the live day, so live_ must be initialised before
// it, and the day is reset in place rather than replaced.
MetricsCacheCollector::MetricsCacheCollector()
    : live_(std::make_unique<MetricsCache>()),
      scheduler_(std::make_unique<MetricsUploadScheduler>(&pending_, live_.get())) {}

MetricsCacheCollector::~MetricsCacheCollector() = default;

void MetricsCacheCollector::Init(IMetricsAccountStore* store, QV_webservice::IQVWebServiceAPI* webService) {
  store_ = store;
  webService_ = webService;
  scheduler_->SetWebService(webService);
}

int MetricsCacheCollector::SavePendingDocument(const Hux::CStringW& text) {
  return store_ ? store_->WriteAccountValueA(text) : 0;
}
int MetricsCacheCollector::ClearPendingDocument() { return SavePendingDocument(Hux::CStringW()); }
int MetricsCacheCollector::ClearCurrentDocument() { return store_ ? store_->WriteAccountValueD(Hux::CStringW()) : 0; }

void MetricsCacheCollector::SaveCurrentDocument() {
  Hux::CStringW jid;
  if (!store_ || !store_->GetMyJid(jid)) return;
  Hux::CStringW doc;
  if (MetricsCacheFormatter(live_.get()).Format(doc, jid, kOsInfo)) store_->WriteAccountValueD(doc);
}

void MetricsCacheCollector::StampIdentity(MetricsCache& cache) {
  Hux::CStringW jid;
  if (store_) store_->GetMyJid(jid);
  cache.SetJid(jid);
  cache.SetOsInfo(kOsInfo);
}

// Nonzero only when the store took the document. Callers reset the live day on that condition
// alone, so a failed save loses no counts.
int MetricsCacheCollector::AppendCurrentToPending(MetricsCache* cache) {
  if (!cache || !store_) return 0;
  store_->ReadAccountValueA(pending_);
  Hux::CStringW jid;
  if (!store_->GetMyJid(jid)) return 0;
  MetricsCacheFormatter formatter(cache);
  if (!formatter.Format(pending_, jid, kOsInfo)) {
    // Another account's days, or a document that does not read: start over with this day.
    pending_.Empty();
    if (!formatter.Format(pending_, jid, kOsInfo)) return 0;
  }
  return SavePendingDocument(pending_);
}

void MetricsCacheCollector::ResetLiveDay() {
  live_->Reset();
  countedMessages_.clear();
}

void MetricsCacheCollector::OnLogin() {
  // A repeated login without a logout between must neither read the stored day over the live one
  // nor count again.
  bool firstOfSession = !restored_;
  if (store_ && firstOfSession) {
    store_->ReadAccountValueA(pending_);
    Hux::CStringW current;
    store_->ReadAccountValueD(current);
    Json2MetricsCacheParser().ParseOne(current, live_.get());
  }
  restored_ = true;
  if (firstOfSession) live_->AddLogin(1);
  StampIdentity(*live_);
  SaveCurrentDocument();
  scheduler_->ResetFailures();
  pendingRequestId_.Empty();
}

void MetricsCacheCollector::OnLogout() {
  // Counted before the append so that the saved day includes this logout.
  live_->AddLogout(1);
  if (AppendCurrentToPending(live_.get())) {
    // Only the copy in memory goes; the stored document is read back at the next login, which
    // restored_ = false brings about.
    pending_.Empty();
    ClearCurrentDocument();
    ResetLiveDay();
  }
  restored_ = false;
  scheduler_->Reset();
  pendingRequestId_.Empty();
}

void MetricsCacheCollector::CountMessage(const MetricsMessageFacts* message) {
  if (!message || !live_) return;
  if (!message->messageId.IsEmpty()) {
    // At 20000 ids the whole set is emptied, so a message counted earlier would count again if it
    // came once more. Messages without an id are not checked for repeats.
    if (countedMessages_.size() >= kMaxCountedMessages) countedMessages_.clear();
    if (!countedMessages_.insert(message->messageId.str()).second) return;
  }
  bool sent = message->state == 2;
  auto pick = [sent](MetricsCounter s, MetricsCounter r) { return sent ? s : r; };
  using M = MetricsCounter;
  int type = message->contentType;
  // One message can raise several counters: a sent image (type 1) that is both e2e and group adds
  // 1 each to kImSent, kE2eImSent, kGroupImSent and kImgSent. Other types can still raise the e2e
  // and group counters.
  if (type == 0 || type == 1 || type == 2 || type == 3 || type == 10) live_->Add(pick(M::kImSent, M::kImRcvd), 1);
  if (message->e2e) live_->Add(pick(M::kE2eImSent, M::kE2eImRcvd), 1);
  if (message->group) live_->Add(pick(M::kGroupImSent, M::kGroupImRcvd), 1);
  switch (type) {
    case 0:
      // Adds the number of items, not 1: a sent message with three gives kImSent 1 and kEmojiSent
      // 3.
      live_->Add(pick(M::kEmojiSent, M::kEmojiRcvd), message->extensionItems);
      break;
    case 1:
      live_->Add(pick(M::kImgSent, M::kImgRcvd), 1);
      break;
    case 10:
      live_->Add(pick(M::kFileSent, M::kFileRcvd), 1);
      break;
    case 2:
      live_->Add(pick(M::kVoiceSent, M::kVoiceRcvd), 1);
      break;
    case 3:
      live_->Add(pick(M::kVideoSent, M::kVideoRcvd), 1);
      break;
    default:
      break;
  }
  SaveCurrentDocument();
}

void MetricsCacheCollector::AddCallCounts(const CallCountPair& counts) {
  if (live_) {
    live_->AddCallSent(counts.sent);
    live_->AddCallRcvd(counts.received);
  }
  SaveCurrentDocument();
}

// Has to run before the first count of a new day: Add moves the end time to now, and the change
// would no longer be seen.
void MetricsCacheCollector::RollOverIfDayChanged() {
  if (live_ && live_->HasDayChangedUtc() && AppendCurrentToPending(live_.get())) {
    ResetLiveDay();
    ClearCurrentDocument();
  }
}

// A false PrepareBatch gives 1, so a nonzero result does not prove that something was sent.
int MetricsCacheCollector::UploadIfDue() {
  QV_webservice::IWebServiceMaintenance* service = webService_ ? webService_->IfaceMaintenance() : nullptr;
  if (!scheduler_ || !live_ || !store_ || !service) return 0;
  live_->MarkEndNow();
  QV_webservice::IMetricsBatch* batch = nullptr;
  if (!scheduler_->PrepareBatch(&batch)) return 1;
  if (!batch) return 0;
  int sent = service->SendMetricsBatch(batch, pendingRequestId_);
  if (sent) {
    scheduler_->OnSent(batch);
    // The day is stored as pending before the answer arrives, so it is still there if the upload
    // fails.
    if (AppendCurrentToPending(live_.get())) {
      ClearCurrentDocument();
      ResetLiveDay();
    }
  } else {
    pendingRequestId_.Empty();
    scheduler_->OnSendFailed(batch);
  }
  return sent;
}

void MetricsCacheCollector::OnUploadResult(const Hux::CStringW& requestId, int result) {
  // Login and logout empty the expected id, so a late answer from an earlier session cannot clear
  // the pending document of the present account.
  if (requestId != pendingRequestId_) return;
  if (result == 0) {
    // The text stays in memory when the store could not be cleared.
    if (ClearPendingDocument()) pending_.Empty();
    scheduler_->OnUploadSucceeded();
  } else {
    scheduler_->OnUploadFailed();
    // Saved before the memory copy is dropped; the next append reads it back from the store.
    SavePendingDocument(pending_);
    pending_.Empty();
  }
}
