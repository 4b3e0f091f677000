#include "messenger/mark_msg_mgr_impl.h"

#include "sync/sync_entity.h"
#include "sync/sync_types.h"

namespace ns_kelu_messager {

namespace {
constexpr int64_t kSyncIntervalSeconds = 120;
}  // namespace

void SyncEventWatcher::OnMarkUnreadChanged() {
  // A listener may add another while told: walk a copy.
  const std::set<MarkMessageMgr::EventListener*> listeners = listeners_;
  for (MarkMessageMgr::EventListener* listener : listeners) listener->OnMarksChanged();
}

MarkMSGMgrImpl::MarkMSGMgrImpl()
    : watcher_(std::make_unique<SyncEventWatcher>()),
      service_(std::make_unique<ns_kelu_syncer::MarkUnreadSyncService>()) {
  service_->SetListener(watcher_.get());
}

MarkMSGMgrImpl::~MarkMSGMgrImpl() {
  // Commits on their way are withdrawn before the service their answers go to; the service goes before the
  // watcher it still points at.
  webCommitSender_.reset();
  service_.reset();
  watcher_.reset();
}

int MarkMSGMgrImpl::ApplyLocal(int32_t operation, const std::vector<MarkUnreadItem>& items) {
  if (!service_) return 0;
  ns_kelu_syncer::SyncChangeList changes;
  changes.emplace_back(operation, ns_kelu_syncer::MakeSyncEntity<ns_kelu_syncer::kSyncTypeMarkUnread>(items));
  const int32_t result = service_->ApplyLocalChanges(changes);
  service_->CommitNow();
  return result == 1 ? 1 : 0;
}

int MarkMSGMgrImpl::MarkUnread(const MarkUnreadItem& item) { return ApplyLocal(ns_kelu_syncer::kSyncOpAdd, {item}); }

int MarkMSGMgrImpl::UnmarkUnread(const MarkUnreadItem& item) {
  return ApplyLocal(ns_kelu_syncer::kSyncOpDelete, {item});
}

int MarkMSGMgrImpl::UnmarkAllOfSession(const Hux::CStringW& sessionId) {
  std::vector<MarkUnreadItem> items;
  if (!GetMarksOfSession(sessionId, &items)) return 0;
  return ApplyLocal(ns_kelu_syncer::kSyncOpDelete, items);
}

int MarkMSGMgrImpl::ApplyServerMarkText(const Hux::CStringA&, int32_t) {
  if (!service_) return 0;
  service_->ResetSyncState();
  return 1;
}

int MarkMSGMgrImpl::ApplyMarkRecord(const MarkMessageMgr::MarkRecord& record) {
  if (record.kind == 0) return 0;
  if (!service_) return 1;
  const int32_t operation = record.kind == 1   ? ns_kelu_syncer::kSyncOpAdd
                            : record.kind == 2 ? ns_kelu_syncer::kSyncOpDelete
                                               : 0;
  for (const auto& [sessionId, items] : record.sessions) {
    ns_kelu_syncer::SyncChangeList changes;
    changes.emplace_back(operation, ns_kelu_syncer::MakeSyncEntity<ns_kelu_syncer::kSyncTypeMarkUnread>(items));
    service_->ApplyServerChanges(changes);
  }
  return 1;
}

int MarkMSGMgrImpl::ReadMarks(const Hux::CStringW* sessionId, std::vector<MarkUnreadItem>* out) {
  if (!service_ || !out) return 0;
  out->clear();
  ns_kelu_syncer::SyncEntityList entities;
  service_->GetSyncItems(entities, ns_kelu_syncer::kSyncTypeMarkUnread);
  for (const ns_kelu_syncer::SyncEntityHolder& entity : entities) {
    std::vector<MarkUnreadItem> items;
    if (!ns_kelu_syncer::ExtractMarkUnreadItems(entity, items)) return 0;
    for (const MarkUnreadItem& item : items) {
      if (!sessionId || item.sessionId == *sessionId) out->push_back(item);
    }
  }
  return 1;
}

int MarkMSGMgrImpl::GetMarksOfSession(const Hux::CStringW& sessionId, std::vector<MarkUnreadItem>* out) {
  return ReadMarks(&sessionId, out);
}

int MarkMSGMgrImpl::GetAllMarks(std::vector<MarkUnreadItem>* out) { return ReadMarks(nullptr, out); }

int MarkMSGMgrImpl::IsServiceReady(int32_t) {
  return service_ && service_->data() && !service_->data()->CanFetch() ? 1 : 0;
}

void MarkMSGMgrImpl::ConfigureService(const MarkServiceConfig& config) {
  if (!service_) return;
  service_->AttachMessengerDatabase();
  service_->SetRequestSender(config.webRequest);
  ns_kelu_syncer::MarkUnreadCommitSender* sender = config.commitSender;
  if (!sender && config.webRequest) {
    // Configured again with the same web service: commits on their way stay.
    if (!webCommitSender_ || webCommitSender_->web() != config.webRequest)
      webCommitSender_ = std::make_unique<ns_kelu_syncer::MarkUnreadWebCommitSender>(config.webRequest, service_.get());
    sender = webCommitSender_.get();
  }
  service_->SetCommitSender(sender);
}

void MarkMSGMgrImpl::SyncIfDue() {
  const Hux::Time now = Hux::Time::Now();
  if (!lastSyncRequest_.is_null() && now > lastSyncRequest_ &&
      (now - lastSyncRequest_).InSeconds() < kSyncIntervalSeconds) {
    return;
  }
  lastSyncRequest_ = now;
  if (service_) service_->ResetSyncState();
}

void MarkMSGMgrImpl::StopSync() {
  if (service_) service_->Stop();
}

}  // namespace ns_kelu_messager
