// Web-service results the sink hands to the application, each passed to the manager, helper or UI that
// owns it.

#include "app/client_action_helper.h"
#include "app/pt_app.h"
#include "hux/main_db.h"
#include "maintenance/auto_updata_mgr.h"
#include "maintenance/os_helpers.h"
#include "maintenance/p2p_helper.h"
#include "maintenance/plugin_download_helper.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/local_share_service.h"
#include "meetings/ping_list_manager.h"
#include "messenger/messenger.h"
#include "scheduling/ab_contacts_helper.h"
#include "scheduling/notification_mgr.h"
#include "signin/account_manager.h"
#include "ui/phone_result_record.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// The fetch result travels as this event's value, so the UI hears of failures as well as
// successes.
constexpr int kUIEventPingListFetched = 61;
// Kinds of the UI's phone results.
constexpr int kPhoneResultRegister = 0;
constexpr int kPhoneResultVerify = 1;
constexpr int kPhoneResultUnregister = 2;
constexpr int kPhoneResultMatch = 3;
// Match answers after which the address-book group is read again.
constexpr int kMatchNoContacts = 1102;
// Handled exactly like kMatchNoContacts: the messenger refreshes its group instead of receiving
// matches.
constexpr int kMatchContactsGone = 1104;
// The browser sign-in code raises the same event number, 12, after a started login, so the UI
// cannot tell the two causes apart by number.
constexpr int kUIEventOwnAvatar = 12;
// The meeting processes' update kind for a changed own avatar.
constexpr int kLoginInfoAvatarChanged = 3;

}  // namespace

// Sign-in and profile (login success, login state and type are in pt_app_login*.cpp).
int CQVPTApp::OnUpgradeRequired() {
  // The flag is set before the update check starts, so code that runs during the check already
  // sees it. The check's own answer is returned unchanged.
  upgradeRequired_ = 1;
  return autoUpdateMgr_->OnUserCheckForUpdate();
}
void CQVPTApp::ResetGoogleLogin() { ResetGoogleSignIn(); }

// Client strings.
Hux::CStringW CQVPTApp::GetComputerName() {
  // The name is looked up on the first call and then kept. If a lookup leaves the text empty, the
  // next call tries again.
  if (cachedComputerName_.IsEmpty()) GetComputerNameText(cachedComputerName_);
  return cachedComputerName_;
}

// Primary 12 to 14.
int CQVPTApp::ReturnTrueThreeArgs(WsValue, WsValue, WsValue) { return 1; }
// The arguments are ignored and the answer is fixed at 1.
int CQVPTApp::ReturnTrueFourArgs(WsValue, WsValue, WsValue, WsValue) { return 1; }

// The list manager takes the new list before the p2p helper is told that it changed, and the UI
// hears last. Swapping the first two would let the helper act on the old list. The result is not
// tested here, so failures pass along the same path.
void CQVPTApp::OnPingListFetched(const Hux::CStringW& requestId, int result, const Hux::CStringW& text) {
  pingListManager_->OnListFetched(requestId, result, text);
  p2pHelper_->OnPingListChanged();
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventPingListFetched, result);
}

// Download-done and version-info chains.
int CQVPTApp::OutlookPluginOnDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) {
  // With no helper the answer is 0. The two download relays below follow the same pattern for
  // their own receivers.
  return outlookPluginHelper_ ? outlookPluginHelper_->OnDownloadDone(url, path, result) : 0;
}
int CQVPTApp::LyncPluginOnDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) {
  return lyncPluginHelper_ ? lyncPluginHelper_->OnDownloadDone(url, path, result) : 0;
}
int CQVPTApp::MessengerOnDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) {
  return messenger_ ? messenger_->OnDownloadDone(url, path, result) : 0;
}
// The empty test matters because ownAvatarUrl_ may be empty too, and two empty texts would
// otherwise count as a match.
int CQVPTApp::IsMyAvatarDownloadURL(const Hux::CStringW& url) { return !url.IsEmpty() && url == ownAvatarUrl_ ? 1 : 0; }

// Handles two successful cases. A file at the path already in use means the picture was replaced
// in place, so the change is stored and announced here. A file at a new path for the current
// address goes through SetMyAvatarFile. A download that matches neither, such as one for an
// address replaced meanwhile, is ignored.
void CQVPTApp::OnMyAvatarDownloaded(const Hux::CStringW& url, const Hux::CStringW& path, int result) {
  if (result != 0 || path.IsEmpty()) return;
  // The block lives until the function returns, so the stored path, the broadcast and the UI event
  // all happen inside its scope.
  Hux::CKeluMainDBTransactionBlock block(nullptr);
  if (path == ownAvatarPath_) {
    accountManager_->SetStoredAvatarFile(path);
    confInstanceMgr_->BroadcastPTLoginInfo(kLoginInfoAvatarChanged, 0, 0, Hux::CStringW(), 0);
    if (uiSink_) uiSink_->OnPTAppEvent(kUIEventOwnAvatar, 0);
  } else if (url == ownAvatarUrl_) {
    // Reached only when the path differs from ownAvatarPath_, so the new path still has to be
    // adopted.
    SetMyAvatarFile(path);
  }
}

int CQVPTApp::NotifyUIDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) {
  // The UI gets raw pointers into the caller's strings, which hold only as long as those strings
  // live; a sink that needs the texts later must copy them.
  if (!uiSink_) return 0;
  return uiSink_->OnDownloadDone(url.c_str(), path.c_str(), result);
}

int CQVPTApp::OutlookPluginOnVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                                         const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId,
                                         int flag) {
  if (!outlookPluginHelper_) return 0;
  // The four texts share one type, so the compiler would not catch a swapped pair; keep this order
  // in step with the parameter list.
  return outlookPluginHelper_->OnVersionInfo(newVersion, downloadAddress, releaseNotes, requestId, flag);
}
int CQVPTApp::LyncPluginOnVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                                      const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId, int flag) {
  if (!lyncPluginHelper_) return 0;
  return lyncPluginHelper_->OnVersionInfo(newVersion, downloadAddress, releaseNotes, requestId, flag);
}

// The UI takes the five values in the order they came.
int CQVPTApp::NotifyUIVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                                  const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId, int flag) {
  if (!uiSink_) return 0;
  return uiSink_->OnVersionInfo(newVersion.c_str(), downloadAddress.c_str(), releaseNotes.c_str(), requestId.c_str(),
                                flag);
}

// Notification manager, phone registration and version notices.
void CQVPTApp::PassToNotificationMgr17(WsValue a, WsValue b, WsValue c) {
  if (notificationMgr_) notificationMgr_->PassToThirdChannel17(a, b, c);
}
void CQVPTApp::PassToNotificationMgrText(const Hux::CStringW& requestId, int errorFlag, const Hux::CStringW& text) {
  if (notificationMgr_) notificationMgr_->OnCredentialQueryResult(requestId, errorFlag, text);
}

// Three conditions must hold before the UI is told: a nonzero flag, a sink, and a client action
// helper that judges the version newer. The first text is not used.
void CQVPTApp::OnNewerVersionNotice(const Hux::CStringW&, int flag, const Hux::CStringW& version, int value) {
  if (!flag || !uiSink_) return;
  CClientActionHelper* helper = GetClientActionHelper();
  if (helper && helper->IsNewerVersion(version, 0)) uiSink_->OnNewerVersion(version.c_str(), value);
}

// A registration the address book kept makes the number the notification channel's account text.
void CQVPTApp::AdoptPendingPhoneNumber(int kept) {
  // abContactsHelper_ is used without a test because kept can be nonzero only when that helper set
  // it: both callers start it at 0 and leave it there when there is no helper. A new caller must
  // keep to this.
  if (kept && notificationMgr_) notificationMgr_->SetAccountString(abContactsHelper_->GetPendingNumber());
}

// The helper processes the answer first and reports through kept whether the pending number may be
// adopted. The UI is called last, so it finds the helper and the notification channel already up
// to date.
void CQVPTApp::OnRegisterPhoneResult(const Hux::CStringW&, int result, int state, const Hux::CStringW& countryCode,
                                     const Hux::CStringW& number) {
  int kept = 0;
  if (abContactsHelper_) abContactsHelper_->OnRegisterPhoneResult(0, result, state, countryCode, number, kept);
  AdoptPendingPhoneNumber(kept);
  if (!uiSink_) return;
  // The record is a local, so the pointer given to the UI is good only during the call.
  PhoneRegistrationRecord record{state, countryCode, number};
  uiSink_->OnPhoneResult(kPhoneResultRegister, result, &record);
}

// The messenger reads its address-book group again whatever the result, after the UI has been
// told.
void CQVPTApp::OnVerifyPhoneCodeResult(const Hux::CStringW&, int result) {
  if (uiSink_) uiSink_->OnPhoneResult(kPhoneResultVerify, result, nullptr);
  if (messenger_) messenger_->RefreshAddressBookGroup();
}

// The UI gets the result even without a contacts helper, and always with a null record, since
// there is no number to show.
void CQVPTApp::OnUnregisterPhoneResult(const Hux::CStringW&, int result) {
  int kept = 0;
  if (abContactsHelper_) abContactsHelper_->OnVerifyPhoneResult(0, result, kept);
  AdoptPendingPhoneNumber(kept);
  if (uiSink_) uiSink_->OnPhoneResult(kPhoneResultUnregister, result, nullptr);
}

// Without a pending number the answer is dropped whole: neither the helper, the messenger nor the
// UI hears of it.
void CQVPTApp::OnMatchPhoneContactsResult(const Hux::CStringW&, int result,
                                          const std::vector<TenStringRecord>* matched) {
  if (!abContactsHelper_ || abContactsHelper_->GetPendingNumber().IsEmpty()) return;
  std::vector<TenStringRecord> entries;
  if (matched) {
    for (const TenStringRecord& entry : *matched) {
      // Entries whose first text is empty are left out of this copy. Of three matches with one
      // such entry, the helper and the UI see two, while the messenger below is handed the full
      // list of three.
      if (!entry.texts[0].IsEmpty()) entries.push_back(entry);
    }
  }
  // The helper receives the address of a local vector as an integer. It must read it as a vector
  // of TenStringRecord and must not keep it, because the vector is gone when this function
  // returns.
  abContactsHelper_->OnMatchResult(0, result, reinterpret_cast<intptr_t>(&entries));
  if (result == 0) {
    // Success with a null list gives the messenger nothing, though the UI is still called with an
    // empty vector.
    if (messenger_ && matched) messenger_->OnMatchedPhoneContacts(*matched);
  } else if (result == kMatchNoContacts || result == kMatchContactsGone) {
    if (messenger_) messenger_->RefreshAddressBookGroup();
  }
  if (uiSink_) uiSink_->OnPhoneResult(kPhoneResultMatch, result, &entries);
}

// Local share and account texts.
// The local-share service's answers: a meeting-number check (answering whether the service took it) and a room
// address.
int CQVPTApp::OnLocalShareWebResult2(const Hux::CStringW& requestId, int code, MeetingItem*) {
  // The instance may be null, and then the answer is 0. The meeting item argument is not used.
  localshare_service::CLocalShareService* share = localshare_service::CLocalShareService::GetInstance();
  return share ? share->OnVerifyMeetingInfo(requestId, code) : 0;
}
void CQVPTApp::OnLocalShareWebResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& roomAddress,
                                     const Hux::CStringW& info1, const Hux::CStringW& info2) {
  if (localshare_service::CLocalShareService* share = localshare_service::CLocalShareService::GetInstance())
    share->OnQueryRoomAddress(requestId, code, roomAddress, info1, info2);
}
void CQVPTApp::OnAccountTextResult(int code, const Hux::CStringW& first, const Hux::CStringW& second) {
  // Names are stored only on code 0, so a failed request keeps the old ones. The UI is told either
  // way and has to look at the code.
  if (code == 0) accountManager_->SetUserNames(first, second);
  if (uiSink_) uiSink_->OnAccountNames(code, first.c_str(), second.c_str());
}

// Account, messenger and UI relays.
void CQVPTApp::PassSinkResult49ToMessenger(const Hux::CStringW& requestId, int total,
                                           const std::vector<TenStringRecord>* profiles) {
  if (!messenger_) return;
  // A null list becomes an empty one, so the messenger still receives the request id and the total
  // and can finish that search.
  messenger_->OnDirectorySearchResult(requestId, total, profiles ? *profiles : std::vector<TenStringRecord>());
}

void CQVPTApp::InitAccountManagerValues(uint32_t low1, uint32_t high1, uint32_t low2, uint32_t high2) {
  // The four words are handed on in parameter order; they share one type, so a swap would go
  // unnoticed by the compiler.
  accountManager_->SetOptionWords(low1, high1, low2, high2);
}

void CQVPTApp::SetAccountText(const Hux::CStringW& id, int code, const Hux::CStringW& text) {
  accountManager_->SetStringIfIdMatches(id, code, text);
}

void CQVPTApp::NotifyUISink23(WsValue a, WsValue b) {
  // The UI operation takes plain ints, so a value beyond the range of int does not survive the
  // cast.
  if (uiSink_) uiSink_->OnAppNotice23(static_cast<int>(a), static_cast<int>(b));
}

void CQVPTApp::NotifyUISink27(WsValue a, WsValue b, WsValue c) {
  if (uiSink_) uiSink_->OnAppNotice27(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
}

void CQVPTApp::PassSinkResult75ToMessenger(const Hux::CStringW& a, int b, int c) {
  // Without a messenger the answer is dropped, and the same holds for the file relays that follow.
  if (messenger_) messenger_->PassFileResultToContentMgr(a, b, c);
}
void CQVPTApp::PassSinkResult76ToMessenger(const Hux::CStringW& requestKey, WsValue forward,
                                           const Hux::CStringW& newWebFileId) {
  if (messenger_) messenger_->OnShareFileWebResult(requestKey, static_cast<int>(forward), newWebFileId);
}
void CQVPTApp::PassSinkResult77ToMessenger(const Hux::CStringW& a, int b, const Hux::CStringW& webFileId) {
  if (messenger_) messenger_->OnShareToSessionAnswer(a, b, webFileId);
}
void CQVPTApp::PassSinkResult78ToMessenger(const Hux::CStringW& a, int b, const Hux::CStringW& webFileId,
                                           const Hux::CStringW& newName) {
  if (messenger_) messenger_->OnFileRenameAnswer(a, b, webFileId, newName);
}
// A query that brought no result reaches the messenger too, which reports it to the user interface.
void CQVPTApp::PassSinkResult79ToMessenger(const Hux::CStringW& a, int b,
                                           const QV_webservice::FileQueryResult* result) {
  if (messenger_) messenger_->OnFileQueryAnswer(a, b, result);
}
void CQVPTApp::PassSinkResult80ToMessenger(const Hux::CStringW& a, int b,
                                           const QV_webservice::FileQueryResult* result) {
  if (messenger_) messenger_->OnFileQueryAnswerEx(a, b, result);
}
int CQVPTApp::PassSinkResult82ToMessenger(WsValue text, WsValue a, WsValue b) {
  // The three values are passed on untouched, and 0 is the answer when no messenger exists.
  return messenger_ ? messenger_->OnWebResult82(text, a, b) : 0;
}

void CQVPTApp::OnConfServerResult(int state) {
  // The meeting processes are told before the UI. The manager is used untested, so it must exist
  // before web-service results can arrive.
  confInstanceMgr_->BroadcastNetworkSwitch(state);
  if (uiSink_) uiSink_->OnConfServerResult(state);
}
