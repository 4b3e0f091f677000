#include "app/pt_app.h"

// The per-user messenger services (file content, stickers, call history, request and notification-setting
// sync, link crawler) are not wired to the messenger yet: each step leaves them as they were made.
void CQVPTApp::InitFileContentMgrForUser() {}
void CQVPTApp::WireStickerMgr() {}
void CQVPTApp::LoadCallHistory() {}
void CQVPTApp::WireMessengerRequestService() {}
void CQVPTApp::WireNotificationSettingMgr() {}
void CQVPTApp::InitLinkCrawlerForUser() {}

// No desktop shortcut is installed on this platform yet.
void CQVPTApp::InstallDesktopShortcutIfNeeded() {}
