#include "maintenance/metrics_cache_collector.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/file_transfer_manager.h"

// The messenger's share of the application's 100 ms idle tick. Every duty sits behind a stored time, so a
// tick with nothing due costs a few comparisons.

namespace ns_kelu_messager {

namespace {
constexpr int64_t kRefreshDelayMs = 3000;
constexpr int64_t kTransferPassMs = 1000;
}  // namespace

void CKeluMessenger::RequestSessionListRefresh() {
  if (refreshRequestTime_.is_null()) refreshRequestTime_ = Hux::Time::Now();
}

void CKeluMessenger::ResetMetricsIfUploaded() {
  // A closed day goes to the upload document and the counts start again.
  if (metrics_) metrics_->RollOverIfDayChanged();
}

bool CKeluMessenger::ReadyToTick() { return !data_.GetUserKey().IsEmpty() && !data_.GetMyJid().IsEmpty(); }

void CKeluMessenger::OnTimer() {
  if (!ReadyToTick()) return;
  xmpp_.OnTimer();
  Hux::Time now = Hux::Time::Now();
  resendQueue_.OnTimer(now);
  SaveLiveArchiveId();
  RetryArchiveCatchUp(now);
  StoreHeldSends(now);
  CatchUpRefusedRooms(now);
  CheckStoreWritesBack(now);
  SyncStoredSets(now);
  ResetMetricsIfUploaded();
  SweepParkedMessages(now);
  // The registered syncs fetch and commit only while the chat session is up: their requests would be dropped.
  if (xmpp_.IsLoggedIn()) handlers_.TickSyncServices();
  if (!refreshRequestTime_.is_null()) {
    int64_t since = (now - refreshRequestTime_).InMilliseconds();
    if (since < 0 || since > kRefreshDelayMs) {
      refreshRequestTime_ = Hux::Time();
      int changed = 0;
      data_.SortSessions(&changed, host_ ? host_->GetNotificationSettingMgrForMessenger() : nullptr);
      if (changed && ui_) ui_->OnSessionListChanged();
    }
  }
  if (!metricsCheckTime_.is_null() && metrics_ && xmpp_.IsLoggedIn()) {
    int64_t seconds = (now - metricsCheckTime_).InSeconds();
    if (seconds > static_cast<int64_t>(metricsInterval_)) {
      metricsCheckTime_ = Hux::Time::MM_Now();
      metrics_->UploadIfDue();
      data_.SetLastMetricsCheckTime(metricsCheckTime_);
      metricsInterval_ = static_cast<uint32_t>(RandomInRange(60, 120)) * 5;
    }
  }
  // Going away during a running transfer would cut it off; AutoAccept contacts expect the user reachable.
  if (!HasAutoAcceptMembers() && !(xmpp_.IsLoggedIn() && HasActiveTransfers())) ApplyIdleRule();
  if (roomSystemFlag_) TickVCardRefreshIfDue(now);
  Hux::TimeTicks ticks = Hux::TimeTicks::Now();
  if (transferPassTime_.is_null() || (ticks - transferPassTime_).InMilliseconds() >= kTransferPassMs) {
    transferPassTime_ = ticks;
    transfers_->UpdateTransfers(this);
  }
  if (host_ && host_->GetPolicyBit60() && e2e_.IsIdleIntervalOver(now) && ui_) ui_->OnE2ECheckDue();
}

}  // namespace ns_kelu_messager
