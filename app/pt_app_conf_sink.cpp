/*
 * Takes the events and requests of running meetings and spreads them over the application's
 * subsystems. Many events become numbered UI sink events, some with a record of details; state
 * changes also reach the web service, updater, messenger and local share. In the other direction,
 * the meeting side gets meeting items and launch parameters here and hands them back through the
 * matching release. The UI sink, web service, meeting manager and notification manager may be
 * absent: a call then skips that part or gives an empty answer.
 */
#include "app/conf_event_records.h"
#include "meetings/meeting_start_request.h"
#include "app/pt_app.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/log.h"
#include "hux/number.h"
#include "hux/prop_sections.h"
#include "hux/secret_store.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "maintenance/auto_updata_mgr.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/local_share_service.h"
#include "meetings/zar_media_api.h"
#include "messenger/messenger.h"
#include "qv_webservice/invitation_sender_record.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/notification_mgr.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

namespace {
// UI events.
constexpr int kUIEventEndSetting = 17;
constexpr int kUIEventStartSetting = 18;
constexpr int kUIEventConfState = 22;
constexpr int kUIEventParticipants = 23;
constexpr int kUIEventLaunchError = 31;
// UI sink operation 11 kinds.
constexpr int kUIKindInvite = 0;
constexpr int kUIKindRelaunchBegin = 4;
constexpr int kUIKindRelaunching = 5;
constexpr int kUIKindRelaunchDone = 6;
constexpr int kUIKindConfirmLeave = 9;
constexpr int kUIKindKeyValue = 11;
constexpr int kUIKindStartLogin = 12;
// Kinds of the web links.
constexpr int kUrlKindProfile = 1;
constexpr int kUrlKindGiven = 5;
}  // namespace

// Operations whose behaviour arrives with the subsystems that own them answer their fixed defaults here.

void CQVPTApp::OnConfRelaunchBegin(int& outFlag) {
  // Set before the UI check, so the caller gets 1 even when no UI is attached.
  outFlag = 1;
  if (!uiSink_) return;
  uiSink_->OnPTAppEventEx(kUIKindRelaunchBegin, 0, nullptr);
  uiSink_->OnPTAppEventEx(kUIKindRelaunching, 0, nullptr);
}

// The result is not passed on: the UI gets the same closing event for every value.
void CQVPTApp::OnConfRelaunchResult(int) {
  if (uiSink_) uiSink_->OnPTAppEventEx(kUIKindRelaunchDone, 0, nullptr);
}

void CQVPTApp::PostConfEvent5() {
  if (uiSink_) uiSink_->OnPTAppEventEx(kUIKindRelaunching, 0, nullptr);
}

void CQVPTApp::OnConfReconnectResult(int result) { OnConfRelaunchResult(result); }

void CQVPTApp::OnConfStateChanged(int state) {
  if (!uiSink_) return;
  // Only kStateNone counts as the end. Any other state is reported below as being in a meeting,
  // both to the web service and as presence.
  bool ended = state == CQVXConfInstanceMgr::kStateNone;
  // Comes before the UI event, so a handler that looks at the meeting manager finds the ended
  // meeting already dealt with.
  if (ended && meetingMgr_) meetingMgr_->OnMeetingEnded();
  uiSink_->OnPTAppEvent(kUIEventConfState, state);
  if (webService_) {
    if (ended) {
      webService_->NotifyMeetingEnded();
      autoUpdateMgr_->ResetProgressTime();
    } else if (!autoUpdateMgr_->IsUserRequested()) {
      webService_->NotifyBusyInMeeting();
    }
  }
  if (IsMessengerEnabled())
    messenger_->OnFreeBusyChanged(ns_kelu_messager::CKeluMessenger::kPresenceBusy, ended ? 0 : 1);
  if (webService_) webService_->SetInMeeting(ended ? 0 : 1);
  if (ended) autoUpdateMgr_->OnMeetingEnded();
  if (localshare_service::CLocalShareService* share = localshare_service::CLocalShareService::GetInstance())
    share->OnCallStatusChange(state);
}

// The details are dropped; the UI learns only that the participant list has changed.
void CQVPTApp::OnConfPListChanged(const Hux::CStringW&, uint32_t, const Hux::CStringW&, const Hux::CStringW&) {
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventParticipants, 0);
}

void CQVPTApp::OnInviteFBBuddy(const Hux::CStringW& meetingId, int64_t meetingNumber, intptr_t parentWnd,
                               int tabOrder) {
  if (!uiSink_) return;
  // The record lives on this stack frame, so the sink must copy what it wants to keep after the
  // call. The same goes for the other records passed to the sink in this file.
  ConfInviteRecord record{meetingId, meetingNumber, tabOrder};
  uiSink_->OnPTAppEventEx(kUIKindInvite, static_cast<int>(parentWnd), &record);
}
void CQVPTApp::OnCallCommand(const Hux::CStringW&, uint32_t) {}
void CQVPTApp::OnEndSetting(int param) {
  // The settings are stored before the UI is told, so a handler that reads them back sees the new
  // value.
  if (CQVPTDataHelper* helper = GetPTDataHelper()) helper->SetGeneralSettings(static_cast<uint32_t>(param));
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventEndSetting, param);
}

void CQVPTApp::OnStartSetting(int param) {
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventStartSetting, param);
}
void CQVPTApp::OnAddClientLog(uint32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, uint32_t) {}
void CQVPTApp::OnConfirmConfLeave(const Hux::CStringW& reason, int leave, int errCode, int64_t meetingNumber) {
  if (!uiSink_) return;
  // The last field is the join URL and starts empty. It is filled only if a web service and a
  // launch helper are available; the UI is asked to confirm in any case, if need be without a
  // link.
  ConfLeaveRecord record{reason, leave, errCode, Hux::CStringW()};
  if (webService_) {
    if (QV_webservice::IWebLaunchHelper* builder = webService_->Iface1()->CreateLaunchHelper()) {
      builder->BuildJoinUrl(meetingNumber, Hux::CStringW(), record.text, 1);
      webService_->Iface1()->ReleaseLaunchHelper(builder);
    }
  }
  uiSink_->OnPTAppEventEx(kUIKindConfirmLeave, 0, &record);
}

// Three keys are handled here and return early, even when their value is not understood, so such a
// value does not reach the UI. Any other key goes to the UI sink as a pair.
void CQVPTApp::OnUnhandledKeyValue(const Hux::CStringW& key, const Hux::CStringW& value) {
  if (key == u"com.kelu.ipc.conf.event") {
    if (value == u"com.kelu.ipc.conf.event.sessionexpired") OnMeetingSessionExpired();
    return;
  }
  if (key == u"messenger.idle.inminutes") {
    int minutes = 0;
    CQVPTDataHelper* helper = GetPTDataHelper();
    // A value that is not a number leaves the idle time as it was.
    if (helper && Hux::StringToInt(value, &minutes)) helper->SetIdleMinutes(minutes);
    return;
  }
  if (key == u"com.kelu.conf.leave.complete") {
    int64_t number = 0;
    // The value is the number of the meeting that was left, in decimal; if it does not parse, no
    // invitation is cancelled.
    if (Hux::StringToInt64(value, &number)) messenger_->CancelMeetingInvitations(number);
    return;
  }
  if (!uiSink_) return;
  ConfKeyValueRecord record{key, value};
  uiSink_->OnPTAppEventEx(kUIKindKeyValue, 0, &record);
}

void CQVPTApp::OnStartLoginWithMeeting(const Hux::CStringW&, const Hux::CStringW& meetingId,
                                       const Hux::CStringW& password, const Hux::CStringW& panelistKey,
                                       const Hux::CStringW&, int64_t meetingNumber) {
  // The meeting is parked in the property store, each part under its own key, to be picked up
  // around the sign-in.
  if (kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData()) {
    store->WriteText(u"com.kelu.client.loginAction", u"start", Hux::kPropSectionKeluChat, 0);
    store->WriteText(u"com.kelu.client.loginAction.meetID", meetingId.c_str(), Hux::kPropSectionKeluChat, 0);
    Hux::CStringW number = meetingNumber > 0 ? Hux::Int64ToStringW(meetingNumber) : Hux::CStringW();
    if (!number.IsEmpty()) store->WriteText(u"com.kelu.client.loginAction.meetNO", number.c_str(), Hux::kPropSectionKeluChat, 0);
    // An empty password, or a missing secret store, yields an empty text. It is still written, so
    // it replaces a secret left by an earlier request. The panelist key works the same way.
    store->WriteText(kLoginActionPassword, SealLoginActionSecret(kLoginActionPassword, password).c_str(), Hux::kPropSectionKeluChat, 0);
    store->WriteText(kLoginActionPanelistKey, SealLoginActionSecret(kLoginActionPanelistKey, panelistKey).c_str(),
                     Hux::kPropSectionKeluChat, 0);
  }
  // Sent last, so the stored values are complete when the UI starts the sign-in.
  if (uiSink_) uiSink_->OnPTAppEventEx(kUIKindStartLogin, 0, nullptr);
}

// The meeting's secrets wait for the sign-in sealed under the user's key, bound to their key name; without a
// secret store they are not kept at all.
Hux::CStringW CQVPTApp::SealLoginActionSecret(const char16_t* key, const Hux::CStringW& value) {
  Hux::SecretStore* secrets = Hux::GetSecretStore();
  if (value.IsEmpty() || !secrets) return Hux::CStringW();
  return secrets->SealText(value, Hux::ToUtf8String(key));
}

// Counterpart of SealLoginActionSecret; key must be the name used for sealing, or the text does
// not open. The result is 1 for a text that was opened or was not sealed at all, and 0 when the
// store is missing or refuses.
int CQVPTApp::OpenLoginActionSecret(const char16_t* key, const Hux::CStringW& stored, Hux::CStringW& out) {
  // Emptied before stored is read, so the two arguments must be different objects. It also keeps
  // an old text from surviving when there is no secret store.
  out.Empty();
  if (!Hux::SecretStore::IsSealedText(stored)) {
    out = stored;  // written in the clear by an older client
    return 1;
  }
  Hux::SecretStore* secrets = Hux::GetSecretStore();
  return secrets && secrets->OpenText(stored, out, Hux::ToUtf8String(key)) ? 1 : 0;
}

int CQVPTApp::OnPromptProxyAuth(int, const Hux::CStringW& server, int port, const Hux::CStringW& description) {
  // Without a UI nobody can be asked, so the answer is 0, the same as for a prompt that fails.
  if (!uiSink_) return 0;
  return uiSink_->PromptProxyAuth(server.c_str(), port, description.c_str()) ? 1 : 0;
}

void CQVPTApp::OnStartRecording(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) {
  if (meetingMgr_) meetingMgr_->OnStartRecording(topic, meetingNumber, path);
}

void CQVPTApp::OnSaveChat(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) {
  if (meetingMgr_) meetingMgr_->SetChatSavePath(meetingNumber, topic, path);
}
// "profile" is opened by link kind alone, with no URL. The other pages are built here first, and
// an unknown or empty page name ends up at the billing plan.
void CQVPTApp::OnUpgradeAccount(const Hux::CStringW& page) {
  if (page == u"profile") {
    OpenURL(kUrlKindProfile, Hux::CStringW());
    return;
  }
  Hux::CStringW url;
  if (page == u"profile_setting")
    BuildProfileSettingURL(url);
  else
    BuildBillingPlanURL(url);
  OpenURL(kUrlKindGiven, url);
}

void CQVPTApp::OnJoinFailForForceUpdate(int64_t meetingNumber, const Hux::CStringW& password) {
  RelaunchWithJoinMeeting(meetingNumber, password);
}
void CQVPTApp::OnUserUploadPicture(const Hux::CStringW& path) { UploadProfilePicture(path); }
void CQVPTApp::OnUserUpdateName(const Hux::CStringW& first, const Hux::CStringW& last) { UpdateUserName(first, last); }

// The meeting's host lists become the web service's trusted hosts.
void CQVPTApp::OnLaunchConfParamUpdated() {
  MeetingItem* item = GetActiveMeetingItem();
  if (!item || !webService_) return;
  const std::vector<Hux::CStringW> first = item->GetHostList138();
  const std::vector<Hux::CStringW> second = item->GetHostList139();
  // With both lists empty nothing is sent, so hosts handed over earlier, for example by
  // RefreshServerAddresses, are not touched.
  if (first.empty() && second.empty()) return;
  std::vector<Hux::CStringA> hosts;
  for (const auto* list : {&first, &second}) {
    for (const Hux::CStringW& host : *list) hosts.push_back(Hux::A2BT<Hux::kCodePageUtf8, char, char16_t>(Hux::CStringW(u"https://") + host));
  }
  webService_->Iface4()->SetTrustedHosts(hosts);
}

void CQVPTApp::OnCustomMessage(int type, const void* data, int length) {
  if (uiSink_) uiSink_->OnCustomMessage(type, static_cast<const uint8_t*>(data), length);
}

void CQVPTApp::OnSIPCallMediaInfo(int32_t agcOn, int32_t aecOn, int32_t nsOn, int32_t highPassOn, int32_t hrrOn,
                                  const Hux::CStringW& speakerId, const Hux::CStringW& speakerName,
                                  const Hux::CStringW& micId, const Hux::CStringW& micName) {
  if (uiSink_) {
    uiSink_->OnSIPCallMediaInfo(agcOn, aecOn, nsOn, highPassOn, hrrOn, speakerId.c_str(), speakerName.c_str(),
                                micId.c_str(), micName.c_str());
  }
}
void CQVPTApp::LogConfText(const Hux::CStringW&) {}
void CQVPTApp::LogConfLaunch(const Hux::CStringW&, int, int) {}
void CQVPTApp::OnConfStartFailed(const Hux::CStringW&, int, int) {}
void CQVPTApp::OnConfLaunchFailed(const Hux::CStringW&, int, int) {}
void CQVPTApp::OnConfRelaunchNote(int, int) {}
void CQVPTApp::OnConfRelaunchFailed(const Hux::CStringW&, int, int) {}
int CQVPTApp::RequestPreScheduledConfs(Hux::CStringW& outRequestId, int count) {
  // No request goes out without a web service, while an upgrade is required, or without a usable
  // account.
  if (!webService_ || upgradeRequired_ || !HasUsableAccount()) return 0;
  return static_cast<int>(
      webService_->Iface3()->RequestPreScheduledConfs(count, reinterpret_cast<QV_webservice::Value>(&outRequestId)));
}

// The caller has to give the item back through ReleaseMeetingItem unless a launch takes it over.
// The result is null without a web service.
MeetingItem* CQVPTApp::CreateMeetingItem() {
  return webService_ ? webService_->Iface1()->CreateMeetingItem(0, 0) : nullptr;
}

void CQVPTApp::ReleaseMeetingItem(MeetingItem* item) {
  if (item && webService_) webService_->Iface1()->ReleaseMeetingItem(item);
}
int64_t CQVPTApp::ResolveMeetingString(const Hux::CStringW& text) {
  if (!webService_ || text.IsEmpty()) return 0;
  int64_t number = 0;
  // The result is 0 for an unresolved text as well as for an empty one or a missing service, so
  // callers cannot tell these apart. On failure number is ignored, whatever the call left in it.
  return webService_->Iface1()->ResolveMeetingString(text, number, 1) ? number : 0;
}
// Same contract as CreateMeetingItem: may be null, and is handed back through ReleaseLaunchParam.
ConfLaunchParam* CQVPTApp::CreateLaunchParam() {
  return webService_ ? webService_->Iface1()->CreateConfLaunchParam() : nullptr;
}

void CQVPTApp::ReleaseLaunchParam(ConfLaunchParam* params) {
  if (params && webService_) webService_->Iface1()->ReleaseConfLaunchParam(params);
}
// The pointer is borrowed; the account manager remains owned by the application and must not be
// deleted by the caller.
IQVXPTUserProfile* CQVPTApp::GetConfUserProfile() { return accountManager_.get(); }
void CQVPTApp::OnConfJoined(const Hux::CStringW&, const Hux::CStringW&, int) {}
int CQVPTApp::OpenPostMeetingUrl(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW& url) {
  // Having no page to open counts as success, so the caller gets 1 and nothing is opened.
  if (url.IsEmpty()) return 1;
  return OpenURL(kUrlKindGiven, url);
}

Hux::CStringW CQVPTApp::GetClientGUIDForMeeting() { return GetClientGUIDCached(); }
void CQVPTApp::OnConfEvent46(int64_t, const Hux::CStringW&, const Hux::CStringW&) {}
int CQVPTApp::IsUpgradeRequired() { return upgradeRequired_; }

void CQVPTApp::OnConfLaunchError(int errorCode, int value) {
  // Only a refused preload is shown to the user through this event; other error codes end here.
  if (!uiSink_ || errorCode != CQVXConfInstanceMgr::kLaunchPreloadRefused) return;
  // The record holds the value first and the error code second, the reverse of the parameters. Its
  // address travels as an integer and is good only during the call.
  ConfLaunchErrorRecord pair{value, errorCode};
  uiSink_->OnPTAppEvent(kUIEventLaunchError, reinterpret_cast<intptr_t>(&pair));
}

int CQVPTApp::DecodeBase64Text(const Hux::CStringA& text, Hux::CStringA& out) {
  if (text.IsEmpty() || !webService_) return 0;
  char* buffer = nullptr;
  int length = 0;
  int decoded = webService_->Base64Decode(text.c_str(), static_cast<int>(text.GetLength()), &buffer, &length);
  // out is written only after a successful decode, so on failure it keeps its old text. A negative
  // length is taken as 0.
  if (decoded && buffer) out = Hux::CStringA(buffer, length > 0 ? length : 0);
  // Freed by the service that allocated it, and also when decoding failed but left a buffer
  // behind.
  if (buffer) webService_->FreeBuffer(buffer);
  return decoded;
}
int CQVPTApp::OnConfForceUpdate(const std::vector<InviteeEntry>& contacts, const Hux::CStringW& phone,
                                const Hux::CStringW& topic, int64_t meetingNumber) {
  StringList jids;
  // Only the jid of each contact is carried into the relaunch; the other fields of the entry are
  // dropped.
  for (const InviteeEntry& c : contacts) jids.push_back(c.jid);
  return RelaunchWithContactsMeeting(jids, phone, topic, meetingNumber);
}

void CQVPTApp::OnJoinFailForForceUpdateEx(int64_t meetingNumber, const Hux::CStringW& password) {
  OnJoinFailForForceUpdate(meetingNumber, password);
}
Hux::CStringW& CQVPTApp::GetWebServiceString(Hux::CStringW& out) {
  return out = webService_ ? webService_->Iface4()->GetText1() : Hux::CStringW();
}
Hux::CStringW CQVPTApp::GetNotificationState() {
  return notificationMgr_ ? notificationMgr_->GetChannelStatusText() : Hux::CStringW();
}
int CQVPTApp::IsLoggedInSink() { return HasUsableAccount(); }
// Answers 1 as soon as one of the listed actions exists, whatever its progress.
int CQVPTApp::HasPendingAction() {
  return (uploadMemlogAction_ || uploadCrashDumpAction_ || updateInstallOptionAction_ ||
          installDesktopShortcutAction_ || monitorAndRecoverRoomsAction_)
             ? 1
             : 0;
}
void CQVPTApp::FillInvitationSender(WebInvitationSenderRecord& record) {
  if (!webService_) return;
  // Set before the call, so the sender's id is already in the record when the web service fills in
  // the invitation.
  record.senderText = accountManager_->GetUserId();
  webService_->Iface8()->FillInvitation(&record, Hux::CStringW());
}
pt_media::IMediaAPIResponseHandler* CQVPTApp::GetMediaAPIResponseHandler() { return mediaAPI_.get(); }
// A key derived for this purpose from the random per-user secret: the user's identity is public, so it
// could protect nothing. Empty (and logged) when the secret store is missing.
Hux::CStringW CQVPTApp::GetDataProtectorPassword() {
  Hux::SecretStore* secrets = Hux::GetSecretStore();
  // The label is part of the derivation. Changing it gives a different key, and data protected
  // under the old password could no longer be opened.
  const std::vector<uint8_t> key = secrets ? secrets->DeriveKey("kchat data protector") : std::vector<uint8_t>();
  if (key.empty()) {
    Hux::LogError("app", "no secret store: the data-protector password is empty");
    return Hux::CStringW();
  }
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  Hux::CStringW text;
  for (uint8_t b : key) {
    // High half first, always two digits per byte: 0x3A becomes "3a" and 0x05 becomes "05". The
    // text is therefore twice as long as the key and holds only printable characters.
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}
void CQVPTApp::OnConfProcessEnded() {}
