// Web-service results the sink hands to the application. Where the owning feature is not built yet the
// operation answers its neutral value and changes nothing.

#include "app/pt_app.h"
#include "hux/main_db.h"
#include "maintenance/auto_updata_mgr.h"
#include "maintenance/os_helpers.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/ping_list_manager.h"
#include "messenger/messenger.h"
#include "scheduling/notification_mgr.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int kUIEventPingListFetched = 61;
constexpr int kUIEventOwnAvatar = 12;
// The meeting processes' update kind for a changed own avatar.
constexpr int kLoginInfoAvatarChanged = 3;

}  // namespace

// Sign-in and profile (login success, login state and type are in pt_app_login*.cpp).
int CQVPTApp::OnUpgradeRequired() {
  upgradeRequired_ = 1;
  return autoUpdateMgr_->OnUserCheckForUpdate();
}
void CQVPTApp::ResetGoogleLogin() { ResetGoogleSignIn(); }

// Client strings.
Hux::CStringW CQVPTApp::GetComputerName() {
  if (cachedComputerName_.IsEmpty()) GetComputerNameText(cachedComputerName_);
  return cachedComputerName_;
}

// Primary 12 to 14.
int CQVPTApp::ReturnTrueThreeArgs(WsValue, WsValue, WsValue) { return 1; }
int CQVPTApp::ReturnTrueFourArgs(WsValue, WsValue, WsValue, WsValue) { return 1; }

void CQVPTApp::OnPingListFetched(const Hux::CStringW& requestId, int result, const Hux::CStringW& text) {
  pingListManager_->OnListFetched(requestId, result, text);
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventPingListFetched, result);
}

// Download-done and version-info chains.
int CQVPTApp::OutlookPluginOnDownloadDone(const Hux::CStringW&, const Hux::CStringW&, int) { return 0; }
int CQVPTApp::LyncPluginOnDownloadDone(const Hux::CStringW&, const Hux::CStringW&, int) { return 0; }
int CQVPTApp::MessengerOnDownloadDone(const Hux::CStringW&, const Hux::CStringW&, int) { return 0; }
int CQVPTApp::IsMyAvatarDownloadURL(const Hux::CStringW& url) { return !url.IsEmpty() && url == ownAvatarUrl_ ? 1 : 0; }

void CQVPTApp::OnMyAvatarDownloaded(const Hux::CStringW& url, const Hux::CStringW& path, int result) {
  if (result != 0 || path.IsEmpty()) return;
  Hux::CKeluMainDBTransactionBlock block(nullptr);
  if (path == ownAvatarPath_) {
    accountManager_->SetStoredAvatarFile(path);
    confInstanceMgr_->BroadcastPTLoginInfo(kLoginInfoAvatarChanged, 0, 0, Hux::CStringW(), 0);
    if (uiSink_) uiSink_->OnPTAppEvent(kUIEventOwnAvatar, 0);
  } else if (url == ownAvatarUrl_) {
    SetMyAvatarFile(path);
  }
}

int CQVPTApp::NotifyUIDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) {
  if (!uiSink_) return 0;
  return uiSink_->OnDownloadDone(url.c_str(), path.c_str(), result);
}

int CQVPTApp::OutlookPluginOnVersionInfo(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                                         const Hux::CStringW&, int) {
  return 0;
}
int CQVPTApp::LyncPluginOnVersionInfo(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                                      const Hux::CStringW&, int) {
  return 0;
}

int CQVPTApp::NotifyUIVersionInfo(const Hux::CStringW& requestId, const Hux::CStringW& version,
                                  const Hux::CStringW& notes, const Hux::CStringW& checksum, int flag) {
  if (!uiSink_) return 0;
  return uiSink_->OnVersionInfo(requestId.c_str(), version.c_str(), notes.c_str(), checksum.c_str(), flag);
}

// Notification manager, phone registration and version notices.
void CQVPTApp::PassToNotificationMgr17(WsValue, WsValue, WsValue) {}
void CQVPTApp::PassToNotificationMgrText(WsValue, WsValue, WsValue) {}
void CQVPTApp::OnNewerVersionNotice(WsValue, WsValue, WsValue, WsValue) {}
void CQVPTApp::OnRegisterPhoneResult(WsValue, WsValue, WsValue, WsValue, WsValue, WsValue, WsValue) {}
void CQVPTApp::OnVerifyPhoneCodeResult(WsValue, WsValue) {}
void CQVPTApp::OnUnregisterPhoneResult(WsValue, WsValue, WsValue, WsValue) {}
void CQVPTApp::OnMatchPhoneContactsResult(WsValue, WsValue, WsValue) {}

// Local share and account texts.
int CQVPTApp::OnLocalShareWebResult2(const Hux::CStringW&, int, MeetingItem*) { return 0; }
void CQVPTApp::OnLocalShareWebResult(WsValue, WsValue, const Hux::CStringW&, const Hux::CStringW&,
                                     const Hux::CStringW&) {}
void CQVPTApp::OnAccountTextResult(int code, const Hux::CStringW& first, const Hux::CStringW& second) {
  if (code == 0) accountManager_->SetUserNames(first, second);
  if (uiSink_) uiSink_->OnAccountNames(code, first.c_str(), second.c_str());
}

// Account, messenger and UI relays. Results 49, 75, 77 to 80 and 82 carry a request id or file key as one
// of the module's untyped values, which this platform does not define as text: they are not passed on.
void CQVPTApp::PassSinkResult49ToMessenger(WsValue, WsValue, const void*) {}

void CQVPTApp::InitAccountManagerValues(uint32_t low1, uint32_t high1, uint32_t low2, uint32_t high2) {
  accountManager_->SetOptionWords(low1, high1, low2, high2);
}

void CQVPTApp::SetAccountText(const Hux::CStringW& id, int code, const Hux::CStringW& text) {
  accountManager_->SetStringIfIdMatches(id, code, text);
}

void CQVPTApp::NotifyUISink23(WsValue a, WsValue b) {
  if (uiSink_) uiSink_->OnAppNotice23(static_cast<int>(a), static_cast<int>(b));
}

void CQVPTApp::NotifyUISink27(WsValue a, WsValue b, WsValue c) {
  if (uiSink_) uiSink_->OnAppNotice27(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
}

void CQVPTApp::PassSinkResult75ToMessenger(WsValue, WsValue, WsValue) {}
void CQVPTApp::PassSinkResult76ToMessenger(const Hux::CStringW& requestKey, WsValue forward,
                                           const Hux::CStringW& newWebFileId) {
  if (messenger_) messenger_->OnShareFileWebResult(requestKey, static_cast<int>(forward), newWebFileId);
}
void CQVPTApp::PassSinkResult77ToMessenger(WsValue, WsValue result, const Hux::CStringW& webFileId) {
  if (messenger_) messenger_->OnShareToSessionAnswer(Hux::CStringW(), static_cast<int>(result), webFileId);
}
void CQVPTApp::PassSinkResult78ToMessenger(WsValue, WsValue, const Hux::CStringW&, const Hux::CStringW&) {}
void CQVPTApp::PassSinkResult79ToMessenger(WsValue, WsValue, const void*) {}
void CQVPTApp::PassSinkResult80ToMessenger(WsValue, WsValue, const void*) {}
int CQVPTApp::PassSinkResult82ToMessenger(WsValue, WsValue, WsValue) { return 0; }

void CQVPTApp::OnConfServerResult(int state) {
  confInstanceMgr_->BroadcastNetworkSwitch(state);
  if (uiSink_) uiSink_->OnConfServerResult(state);
}
