#include "app/pt_app.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger/messenger.h"
#include "sync/call_history_mgr_imp.h"
#include "sync/notification_setting_mgr_impl.h"

// The call history reads the signed-in user's messenger database.
void CQVPTApp::LoadCallHistory() {
  if (callHistoryMgr_) callHistoryMgr_->LoadLocal();
}

// The notification settings sync through the chat session's private storage and read the user's database;
// the messenger's filter reads this user's manager.
void CQVPTApp::WireNotificationSettingMgr() {
  if (!notificationSettingMgr_) return;
  ns_im_notification::NotificationSettingInitRecord record;
  record.runner = messenger_ ? messenger_->GetXmppWrapper() : nullptr;
  record.callState = this;
  notificationSettingMgr_->Init(record);
  if (messenger_) messenger_->ResetMessageFilter(notificationSettingMgr_.get());
}

// The messenger keeps no sync driver of its own yet: the application ticks the setting services while the
// chat session is up (requests made without it would only be dropped).
void CQVPTApp::TickNotificationSettingSync() {
  if (!notificationSettingMgr_ || !messenger_ || !messenger_->IsXmppLoggedIn()) return;
  std::vector<ns_kelu_syncer::PSSyncableService*> processors;
  notificationSettingMgr_->GetProcessors(processors);
  for (ns_kelu_syncer::PSSyncableService* service : processors) service->OnTimer();
}

// The file content manager takes the user's messenger database and starts its file-information sync.
void CQVPTApp::InitFileContentMgrForUser() {
  if (fileContentMgr_) fileContentMgr_->Start();
}

// The other per-user messenger services (stickers, request sync, link crawler)
// are not wired to the messenger yet: each step leaves them as they were made.
void CQVPTApp::WireStickerMgr() {}
void CQVPTApp::WireMessengerRequestService() {}
void CQVPTApp::InitLinkCrawlerForUser() {}

// No desktop shortcut is installed on this platform yet.
void CQVPTApp::InstallDesktopShortcutIfNeeded() {}
