// Launches kept until sign-in: the pending start and its run, the remembered schedule and profile requests,
// the plug-in's active-meeting query, the replays of a client action and the relaunch of the older client.

#include "app/client_action_helper.h"
#include "app/pt_app.h"
#include "hux/number.h"
#include "hux/prop_sections.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "maintenance/plugin_download_helper.h"
#include "meetings/conf_instance_mgr.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_api.h"
#include "messenger_store/vaz_feature_hook.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr const char16_t* kSection = Hux::kPropSectionKeluChat;
// One slot holds the launch waiting for sign-in: "start-no-login", "schdule-no-login" and
// "get-user-profile" are all written here, so a later one replaces an earlier one.
constexpr char16_t kKeyLaunchAction[] = u"com.kelu.client.launchAction";
constexpr char16_t kKeyLoginAction[] = u"com.kelu.client.loginAction";
constexpr char16_t kKeyMeetId[] = u"com.kelu.client.loginAction.meetID";
constexpr char16_t kKeyMeetNo[] = u"com.kelu.client.loginAction.meetNO";
constexpr char16_t kKeyWebinarToken[] = u"com.kelu.client.loginAction.meetWebinarToken";
constexpr char16_t kKeySchedule[] = u"com.kelu.client.schdulePara";
constexpr char16_t kInstantTopic[] = u"fake message template";
constexpr int kKindNormal = 3;
constexpr int kKindGroupShare = 4;
constexpr int kNoPropertyStore = 7;
constexpr int kPluginAnswerCode = 8;
constexpr int kConfLaunchRefused = 4;

kelu_data::IKeluAppPropData* Props() { return Hux::GetKeluAppPropData(); }

// Without a property store the answer is empty text, so callers compare the result without
// checking for the store first.
Hux::CStringW ReadText(const char16_t* key) {
  Hux::CStringW value;
  if (kelu_data::IKeluAppPropData* props = Props()) props->ReadText(key, value, kSection, 0);
  return value;
}

// Writing empty text is how a stored request is marked as consumed; without a property store the
// write is dropped silently.
void WriteText(const char16_t* key, const Hux::CStringW& value) {
  if (kelu_data::IKeluAppPropData* props = Props()) props->WriteText(key, value.c_str(), kSection, 0);
}

bool IsPluginSource(const Hux::CStringW& from) { return from == u"winOutlookPlugin" || from == u"macOutlookPlugin"; }

}  // namespace

// Only looks and clears nothing, so asking repeatedly is harmless; RunPendingLaunchAction is what
// consumes the stored values. A "start" login action counts even while a meeting is busy, whereas
// "start-no-login" counts only when the busy state is 0. The schedule and profile markers in the
// same slot are not starts and answer 0.
int CQVPTApp::HasPendingStartAction() {
  kelu_data::IKeluAppPropData* props = Props();
  if (!props) return 0;
  const Hux::CStringW loginAction = ReadText(kKeyLoginAction);
  if (loginAction == u"start") return 1;
  if (IsVazCustomized()) {
    int join = 0;
    RunVazFeatureHook(22, &join, &loginAction);
    if (join) return 1;
  }
  Hux::CStringW action;
  if (!props->ReadText(kKeyLaunchAction, action, kSection, 0)) return 0;
  return action == u"start-no-login" && confInstanceMgr_->GetConfBusyState() == 0 ? 1 : 0;
}

// Tries the sources in a fixed order and stops at the first that applies: the deferred meeting
// number, the stored "start" login action, the customised edition's hook, then a plain instant
// meeting. The launch action is cleared before any of them, so whichever branch runs, the next
// sign-in does not start it again.
int CQVPTApp::RunPendingLaunchAction() {
  kelu_data::IKeluAppPropData* props = Props();
  if (!props) return kNoPropertyStore;
  WriteText(kKeyLaunchAction, Hux::CStringW());
  if (deferredStartNumber_ != 0) {
    // The member is reset before the start, so a call that comes back here during the start cannot
    // use the same number twice.
    const int64_t number = deferredStartNumber_;
    deferredStartNumber_ = 0;
    return StartMeetingWithContacts({}, {}, kInstantTopic, number, kKindNormal);
  }
  if (ReadText(kKeyLoginAction) == u"start") {
    const Hux::CStringW meetingId = ReadText(kKeyMeetId);
    const Hux::CStringW number = ReadText(kKeyMeetNo);
    Hux::CStringW password, panelistKey;
    // Each secret is opened under the name of the key it was stored with, so the name and the
    // stored text must stay paired.
    OpenLoginActionSecret(kLoginActionPassword, ReadText(kLoginActionPassword), password);
    OpenLoginActionSecret(kLoginActionPanelistKey, ReadText(kLoginActionPanelistKey), panelistKey);
    const Hux::CStringW webinarToken = ReadText(kKeyWebinarToken);
    // Everything has been read by now. Clearing before WebJoin keeps the join from repeating and
    // the password and panelist key from staying in the store.
    for (const char16_t* key :
         {kKeyLoginAction, kKeyMeetId, kKeyMeetNo, kLoginActionPassword, kLoginActionPanelistKey, kKeyWebinarToken})
      WriteText(key, Hux::CStringW());
    LaunchParamMap params;
    ParseWebJoinParams(meetingId, params);
    LaunchParameters record;
    record.texts[kLaunchMeetingNumber] = number;
    record.texts[kLaunchPassword] = password;
    record.texts[kLaunchPanelistKey] = panelistKey;
    record.texts[kLaunchWebinarToken] = webinarToken;
    record.values[kLaunchValueStoredJoin] = 1;
    WebJoin(record);
    return 0;
  }
  if (IsVazCustomized()) {
    // The customised edition may take the pending action itself; a result it leaves set means it did.
    const Hux::CStringW loginAction = ReadText(kKeyLoginAction);
    void* taken = nullptr;
    RunVazFeatureHook(23, this, &loginAction, &taken);
    if (taken) return 0;
  }
  int kind = kKindNormal;
  Hux::CStringW from, launchType;
  // Both launch hints are used once: a value that was found is emptied, so it cannot colour a
  // later start.
  if (props->ReadText(u"from", from, kSection, 0)) WriteText(u"from", Hux::CStringW());
  if (props->ReadText(u"launchtype", launchType, kSection, 0)) WriteText(u"launchtype", Hux::CStringW());
  // Both hints must match: "winOutlookPlugin" with "groupShare" gives kind 4, while "groupShare"
  // from another source stays at kind 3.
  if (IsPluginSource(from) && launchType == u"groupShare") kind = kKindGroupShare;
  return StartMeetingWithContacts({}, {}, kInstantTopic, 0, kind);
}

// The marker is written only when no account is usable, but the text is kept and event 21 raised
// either way. Empty text leaves an earlier stored parameter in place.
void CQVPTApp::StoreScheduleWithoutLogin(const Hux::CStringW& text) {
  if (!HasUsableAccount()) WriteText(kKeyLaunchAction, u"schdule-no-login");
  if (!text.IsEmpty()) WriteText(kKeySchedule, text);
  if (uiSink_) uiSink_->OnPTAppEventEx(21, 0, nullptr);
}

// The text shares its key with the schedule parameter, so the newest of the two requests is the
// one remembered.
void CQVPTApp::StoreUserProfileRequest(const Hux::CStringW& text) {
  if (!HasUsableAccount()) WriteText(kKeyLaunchAction, u"get-user-profile");
  if (!text.IsEmpty()) WriteText(kKeySchedule, text);
  if (uiSink_) uiSink_->OnPTAppEventEx(24, 0, nullptr);
}

// Unlike the two requests above, this one is dropped whole without a usable account: nothing is
// stored and no event is raised.
void CQVPTApp::StoreScheduleParameter(const Hux::CStringW& text) {
  if (!HasUsableAccount()) return;
  if (!text.IsEmpty()) WriteText(kKeySchedule, text);
  if (uiSink_) uiSink_->OnPTAppEventEx(25, 0, nullptr);
}

// A busy meeting process wins over a new start and is activated instead. Otherwise a usable
// account starts at once, and without one the "start-no-login" marker is left for
// HasPendingStartAction to find.
void CQVPTApp::StartOrDeferInstantMeeting(int callKind) {
  if (confInstanceMgr_->GetConfBusyState() != 0) {
    const int64_t number = confInstanceMgr_->GetActiveMeetingNumber();
    if (!Hux::Int64ToStringW(number).IsEmpty()) confInstanceMgr_->ActivateConf(number, u"Web Join");
    return;
  }
  if (HasUsableAccount()) {
    StartMeetingWithInvitees({}, {}, Hux::CStringW(), callKind);
    return;
  }
  WriteText(kKeyLaunchAction, u"start-no-login");
  if (uiSink_) uiSink_->OnPTAppEventEx(12, 0, nullptr);
}

// The plug-in gets an answer even with no active meeting, namely an empty JSON object.
void CQVPTApp::SendActiveMeetingToPlugin(const Hux::CStringW& text) {
  Hux::CStringW json = u"{}";
  if (MeetingItem* item = confInstanceMgr_->GetActiveMeetingItem()) {
    Hux::CStringA built;
    BuildMeetingJsonForPlugin(item, built);
    json = Hux::FromUtf8(built);
  }
  // Only the part before the first semicolon is sent back: "a;b" gives "a", and text without a
  // semicolon goes back whole.
  const size_t semi = text.view().find(u';');
  SendToOutlookPlugin(kPluginAnswerCode, json, Hux::CStringW(text.view().substr(0, semi)));
}

void CQVPTApp::ReplayIPCCommand(int code, const Hux::CStringW& text) { OnIPCCommand(code, text); }

void CQVPTApp::ReplayLaunchURL(const Hux::CStringW& launchText) { HandleCommandLine(launchText.c_str()); }

void CQVPTApp::ReplayCommandLine(const Hux::CStringW& commandLine) { RunCommandLineActions(commandLine); }

// A number of zero or below is ignored, as is a replay before the web service exists. A refused
// launch shows up in the state value, not as a return value, and is passed on to
// OnConfLaunchError.
void CQVPTApp::ReplayJoinMeeting(int64_t meetingNumber, const Hux::CStringW& password) {
  if (meetingNumber <= 0 || !webService_) return;
  MeetingItem* item = webService_->Iface1()->CreateMeetingItem(0, 0);
  if (!item) return;
  item->SetPassword(password);
  item->SetMeetingNumber(meetingNumber);
  item->SetOptionWord(6);
  int state = 0;
  LaunchConfWithParams(state, kLaunchJoin, item, 0, 0, 0);
  if (state == kConfLaunchRefused) OnConfLaunchError(kConfLaunchRefused, 0);
}

// The second text is not used, and a replayed start always has the normal kind.
void CQVPTApp::ReplayStartMeetingWithContacts(const std::vector<Hux::CStringW>& contacts, const Hux::CStringW&,
                                              const Hux::CStringW& message, int64_t meetingNumber) {
  StartMeetingWithContacts(contacts, {}, message, meetingNumber, kKindNormal);
}

void CQVPTApp::OpenForceUpdatePage() { OpenURL(3, Hux::CStringW()); }

int CQVPTApp::RelaunchWithContactsMeeting(const StringList& jids, const Hux::CStringW& phoneText,
                                          const Hux::CStringW& topic, int64_t meetingNumber) {
  return GetClientActionHelper()->RelaunchWithContactsMeeting(jids, phoneText, topic, meetingNumber);
}

int CQVPTApp::RelaunchWithJoinMeeting(int64_t meetingNumber, const Hux::CStringW& password) {
  return GetClientActionHelper()->RelaunchWithJoinMeeting(meetingNumber, password);
}
