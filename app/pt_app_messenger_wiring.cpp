#include "app/pt_app.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "sync/call_history_mgr_imp.h"

// The call history reads the signed-in user's messenger database.
void CQVPTApp::LoadCallHistory() {
  if (callHistoryMgr_) callHistoryMgr_->LoadLocal();
}

// The file content manager takes the user's messenger database and starts its file-information sync.
void CQVPTApp::InitFileContentMgrForUser() {
  if (fileContentMgr_) fileContentMgr_->Start();
}

// The other per-user messenger services (stickers, request and notification-setting sync, link crawler)
// are not wired to the messenger yet: each step leaves them as they were made.
void CQVPTApp::WireStickerMgr() {}
void CQVPTApp::WireMessengerRequestService() {}
void CQVPTApp::WireNotificationSettingMgr() {}
void CQVPTApp::InitLinkCrawlerForUser() {}

// No desktop shortcut is installed on this platform yet.
void CQVPTApp::InstallDesktopShortcutIfNeeded() {}
