#include "app/pt_app.h"
#include "sync/call_history_mgr_imp.h"

// The call history reads the signed-in user's messenger database.
void CQVPTApp::LoadCallHistory() {
  if (callHistoryMgr_) callHistoryMgr_->LoadLocal();
}

// The other per-user messenger services (file content, stickers, request and notification-setting sync,
// link crawler) are not wired to the messenger yet: each step leaves them as they were made.
void CQVPTApp::InitFileContentMgrForUser() {}
void CQVPTApp::WireStickerMgr() {}
void CQVPTApp::WireMessengerRequestService() {}
void CQVPTApp::WireNotificationSettingMgr() {}
void CQVPTApp::InitLinkCrawlerForUser() {}

// No desktop shortcut is installed on this platform yet.
void CQVPTApp::InstallDesktopShortcutIfNeeded() {}
