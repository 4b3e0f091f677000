#include "app/pt_app.h"
#include "hux/log.h"
#include "hux/process.h"
#include "maintenance/os_helpers.h"
#include "messenger/mark_msg_mgr_impl.h"
#include "messenger/messenger.h"
#include "messenger/unread_data_adaptor_impl.h"
#include "messenger_files/link_crawler_impl.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "messenger_store/vaz_feature_hook.h"
#include "sync/call_history_mgr_imp.h"
#include "sync/notification_setting_mgr_impl.h"
#include "sync/private_sticker_sync_service.h"

// The call history reads the signed-in user's messenger database.
void CQVPTApp::LoadCallHistory() {
  if (callHistoryMgr_) callHistoryMgr_->LoadLocal();
}

// The notification settings sync through the chat session's private storage and read the user's database;
// the messenger's filter reads this user's manager and its timer drives the settings' syncs.
void CQVPTApp::WireNotificationSettingMgr() {
  if (!notificationSettingMgr_) return;
  ns_im_notification::NotificationSettingInitRecord record;
  record.runner = messenger_ ? messenger_->GetXmppWrapper() : nullptr;
  record.callState = this;
  notificationSettingMgr_->Init(record);
  if (!messenger_) return;
  messenger_->ResetMessageFilter(notificationSettingMgr_.get());
  std::vector<ns_kelu_syncer::PSSyncableService*> services;
  notificationSettingMgr_->GetProcessors(services);
  messenger_->RegisterSyncServices(services);
}

// The file content manager takes the user's messenger database and starts its file-information sync.
void CQVPTApp::InitFileContentMgrForUser() {
  if (fileContentMgr_) fileContentMgr_->Start();
}

// The sticker manager takes the user's database and files; the messenger reports sticker results to it and
// its timer drives the sticker list's sync. The messenger is the sticker manager's delegate for uploads,
// sends and server requests.
void CQVPTApp::WireStickerMgr() {
  if (!stickerMgr_) return;
  stickerMgr_->AttachSync();
  stickerMgr_->SetFileContentMgr(fileContentMgr_.get());
  if (messenger_) {
    messenger_->RegisterSyncService(stickerMgr_->GetSyncService());
    messenger_->SetStickerMgr(stickerMgr_.get());
    stickerMgr_->SetDelegate(messenger_.get());
  }
}

// The marked-unread sync: the messenger configures its service with the web request service when the
// user's data opens; here the service joins the syncs the messenger's timer drives.
void CQVPTApp::WireMessengerRequestService() {
  if (!messenger_) return;
  ns_kelu_messager::UnreadDataAdaptorImpl* adaptor = messenger_->GetUnreadAdaptorImpl();
  if (!adaptor || !adaptor->GetMarkMsgMgr()) return;
  messenger_->RegisterSyncService(adaptor->GetMarkMsgMgr()->GetSyncService());
}

// The link crawler sends through the web service and the chat session and reads the user's messages.
void CQVPTApp::InitLinkCrawlerForUser() {
  if (!linkCrawler_ || !messenger_) return;
  ns_im_crawler::LinkCrawlerContext context;
  context.webRequest = GetWebRequestService();
  context.xmppWrapper = messenger_->GetXmppWrapper();
  context.senderContext = messenger_->GetMessengerData();
  context.messages = messenger_->GetMessengerData();
  context.ownJid = messenger_->GetMessengerData()->GetMyJid();
  linkCrawler_->Init(context);
}

// A new instance of the client installs the shortcut with its install action, so this one goes on at once.
void CQVPTApp::InstallDesktopShortcutIfNeeded() {
  if (IsVazCustomized()) return;
  int needed = 0;
  CheckDesktopShortcutNeeded(needed);
  if (!needed) return;
  if (!Hux::CreateKeluProcessWithParameters({"--action=installDesktopShortcut"}))
    Hux::LogWarning("install", "the client could not be started to install the desktop shortcut");
}
