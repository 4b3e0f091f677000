/*
 * Adds partner behaviour on top of the stock CQVPTApp: sign-in, launch checks, meeting starts and
 * history merging, with most overrides doing a partner step and then handing on to the base.
 * Sign-in requests are started through helper_, which first receives the web service and this
 * object, while web results come back through the sink methods and are relayed to the UI.
 * GetVAZWebService registers that sink, so calls that expect partner results go through it.
 * Deferred work waits in three task queues, drained at idle, on login results and when the meeting
 * process ends.
 */
#include "app/pt_app_vaz.h"

#include <cstring>
#include <set>

#include "hux/prop_sections.h"
#include "kelu_data/app_prop_data.h"
#include "kelu_data/meeting_history_data.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/ipc_listener.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/meeting_info_storage.h"
#include "signin/partner_request.h"
#include "signin/partner_settings.h"
#include "signin/user_profile.h"
#include "messenger_store/vaz_feature_hook.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int kLaunchHookId = 7;
constexpr int kLoginStoppedByPartner = 0;
constexpr int kUIEventSignedOutType = 37;
// Serves twice: as the login type in the sign-out event when there is no profile, and as the
// reason CheckSignedInUser gives Logout.
constexpr int kNoLoginType = 102;
// Must stay equal to kPartnerRecordRefused in the class, which ExtOp40 returns for a null record,
// so that both refusals look the same to the caller.
constexpr int kWebServiceRefused = 11;
constexpr int kLanguageHookId = 2;
constexpr int kPartnerLaunchKind = 4;
// Equal to kPartnerLaunchKind by value only: that one is passed into LaunchConfWithParams as the
// kind, this one is compared with the state it gives back.
constexpr int kConfLaunchRefusedState = 4;
constexpr int kCustomMessageServiceAgreement = 15;
constexpr int kOpenURLAgreement = 5;
constexpr int64_t kPartnerLaunchOption = 0x1;

}  // namespace

// Null when the running application object is not a CQVPTAppVaz, so the result has to be checked
// before use.
IPartnerAppServices* GetPartnerAppServices() { return dynamic_cast<CQVPTAppVaz*>(GetPTApp()); }

IPartnerAppServices* PartnerAppServicesOf(intptr_t hookArg) {
  // The integer must have been made from a CQVPTApp pointer. This class has several bases whose
  // addresses can differ, so a value made from another base pointer would be misread;
  // HandleCommandLineEx casts to CQVPTApp before calling its hook for the same reason.
  return dynamic_cast<CQVPTAppVaz*>(reinterpret_cast<CQVPTApp*>(hookArg));
}

CQVPTAppVaz::CQVPTAppVaz() { featureController_.SetApp(this); }

CQVPTAppVaz::~CQVPTAppVaz() {
  // Queued tasks are dropped unrun: the object they would act on is going.
  DrainTaskQueue(meetingEventQueue_, false);
  DrainTaskQueue(loginResultQueue_, false);
  DrainTaskQueue(idleQueue_, false);
  // Uses the web service the helper holds, because GetVAZWebService would register this object as
  // the partner sink again while it is being destroyed.
  CancelPartnerRequests(helper_.WebService());
}

void CQVPTAppVaz::OnAfterInit() { CQVPTApp::OnAfterInit(); }

Hux::TimeDelta CQVPTAppVaz::IdleDueIn(Hux::Time now) {
  // A waiting idle task makes the next tick due at once with a zero delay; otherwise the base
  // decides.
  return idleQueue_.empty() ? CQVPTApp::IdleDueIn(now) : Hux::TimeDelta();
}

// The queue is drained last, so a task queued by the partner step or by the base tick still runs
// in this tick. One queued by a running task stays for the next, which IdleDueIn then reports as
// due immediately.
void CQVPTAppVaz::OnIdle() {
  VazIdleStep(this);
  CQVPTApp::OnIdle();
  DrainTaskQueue(idleQueue_, true);
}

void CQVPTAppVaz::DrainTaskQueue(TaskQueue& queue, bool run) {
  // Tasks queued while these run wait for the next drain.
  TaskQueue taken;
  // Swapping first leaves the queue empty and valid, so a task may append to it without changing
  // the list being walked.
  taken.swap(queue);
  for (auto& task : taken) {
    if (run) task->Run();
    // Destroys each task before the next one starts, whether or not it ran.
    task.reset();
  }
}

// Parses the text only to look at its launch type; HandleCommandLineEx parses it again and decides
// the outcome. A text that fails to parse is therefore not refused here, and a type such as 3
// leaves the stored mute setting as it was.
int CQVPTAppVaz::HandleCommandLine(const char16_t* text) {
  const Hux::CStringW line(text);
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  if (store && !line.IsEmpty()) {
    LaunchParameters record;
    QV_webservice::IQVWebServiceAPI* ws = GetVAZWebService();
    if (ws && ws->ParseLaunchText(line, &record)) {
      const int type = record.values[kLaunchValueType];
      if (type == 1 || type == 2)
        store->WriteTextAlt(u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_VIDEO", u"1", Hux::kPropSectionKeluChat, 0);
    }
  }
  return HandleCommandLineEx(line);
}

// Empty text returns 1 with nothing done. In the partner edition 0 means refused: no web service,
// a text that does not parse, or a stop by the hook. In all other cases the base handles the text
// and its result is returned.
int CQVPTAppVaz::HandleCommandLineEx(const Hux::CStringW& text) {
  if (text.IsEmpty()) return 1;
  if (IsVazEdition()) {
    LaunchParameters record;
    QV_webservice::IQVWebServiceAPI* ws = GetVAZWebService();
    if (!ws || !ws->ParseLaunchText(text, &record)) return 0;
    // Starts at 1 so that a hook which leaves it alone lets the launch continue; only a 0 written
    // by the hook stops it.
    int result = 1;
    RunVazFeatureHook(kLaunchHookId, static_cast<CQVPTApp*>(this), &record, &text, GetUISink(), &result);
    if (result == kLoginStoppedByPartner) return 0;
  }
  return CQVPTApp::HandleCommandLine(text.c_str());
}

// The partner login is reset and the UI told before the base signs out, so the event carries the
// login type of the account that is leaving.
int CQVPTAppVaz::Logout(int mode, int reason) {
  helper_.ResetLogin();
  if (IQVPTAppUISink* ui = GetUISink()) {
    int type = kNoLoginType;
    if (IQVXPTUserProfile* profile = GetConfUserProfile()) type = profile->GetLoginType();
    ui->OnPTAppEvent(kUIEventSignedOutType, type);
  }
  return CQVPTApp::Logout(mode, reason);
}

QV_webservice::IQVWebServiceAPI* CQVPTAppVaz::GetVAZWebService() {
  QV_webservice::IQVWebServiceAPI* ws = GetWebService();
  if (ws) {
    // Repeated on every call, so a web service object that was created later still gets the sink
    // the next time it is fetched.
    if (QV_webservice::IWebServicePartnerIface* partner = ws->IfacePartner()) partner->SetPartnerSink(this);
  }
  return ws;
}

// Null if the web service, its partner interface or the user API is absent. The CallPartnerAPIOp
// methods turn that into 0, which a caller cannot tell from an operation that itself returned 0.
QV_webservice::IPartnerUserAPI* CQVPTAppVaz::PartnerUserAPI() {
  QV_webservice::IQVWebServiceAPI* ws = GetVAZWebService();
  QV_webservice::IWebServicePartnerIface* partner = ws ? ws->IfacePartner() : nullptr;
  return partner ? partner->GetPartnerUserAPI() : nullptr;
}

intptr_t CQVPTAppVaz::CallPartnerAPIOp0(intptr_t a, intptr_t b) {
  QV_webservice::IPartnerUserAPI* api = PartnerUserAPI();
  return api ? api->Op0(a, b) : 0;
}

intptr_t CQVPTAppVaz::CallPartnerAPIOp1(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  QV_webservice::IPartnerUserAPI* api = PartnerUserAPI();
  return api ? api->Op1(a, b, c, d, e, f) : 0;
}

intptr_t CQVPTAppVaz::CallPartnerAPIOp2(intptr_t a, intptr_t b) {
  QV_webservice::IPartnerUserAPI* api = PartnerUserAPI();
  return api ? api->Op2(a, b) : 0;
}

void CQVPTAppVaz::OnPellwayLoginEvent63(intptr_t a, intptr_t) {
  if (IQVPTAppUISink* ui = GetUISink()) ui->OnPTAppEvent(63, a);
}

void CQVPTAppVaz::OnPellwayLoginEvent64(intptr_t, const void* record) {
  IQVPTAppUISink* ui = GetUISink();
  if (!ui || !record) return;
  int32_t values[2];
  // Needs at least eight readable bytes behind the record. Copying them avoids any assumption
  // about the alignment of the untyped pointer; a record starting with the values 5 and 9 sends 9.
  std::memcpy(values, record, sizeof(values));
  ui->OnPTAppEvent(64, values[1]);
}

void CQVPTAppVaz::OnPellwayLoginEvent65(intptr_t a) {
  if (IQVPTAppUISink* ui = GetUISink()) ui->OnPTAppEvent(65, a);
}

IQVPTAppPartnerUISink* CQVPTAppVaz::PartnerUISink() {
  IQVPTAppUISink* ui = GetUISink();
  return ui ? ui->GetPartnerSink() : nullptr;
}

void CQVPTAppVaz::OnVAZWebResult0(intptr_t a, intptr_t b, void* c) {
  if (IQVPTAppPartnerUISink* ui = PartnerUISink()) ui->OnPartnerWebResult0(static_cast<int>(a), static_cast<int>(b), c);
}

void CQVPTAppVaz::OnVAZWebResult1(intptr_t a, intptr_t b, void* c) {
  if (IQVPTAppPartnerUISink* ui = PartnerUISink()) ui->OnPartnerWebResult1(static_cast<int>(a), static_cast<int>(b), c);
}

void CQVPTAppVaz::OnVAZWebResult2(intptr_t a, intptr_t b, void* c) {
  if (IQVPTAppPartnerUISink* ui = PartnerUISink()) ui->OnPartnerWebResult2(static_cast<int>(a), static_cast<int>(b), c);
}

// The context is set before every start, so the helper works with the current web service. The
// result is 0 for an unknown kind, and for kAuto when the helper cannot sign in automatically.
int CQVPTAppVaz::LoginPartnerAccount(const PartnerLoginRequest& request) {
  helper_.SetContext(GetVAZWebService(), this);
  switch (request.kind) {
    case PartnerLoginRequest::kDevice:
      return helper_.StartDeviceLogin(0);
    case PartnerLoginRequest::kUser:
      return helper_.StartUserLogin(request.text, 0);
    case PartnerLoginRequest::kAuto:
      return helper_.CanAutoLogin() ? helper_.StartAutoLogin(0) : 0;
    default:
      return 0;
  }
}

intptr_t CQVPTAppVaz::ExtOp25(const void* request) {
  return request ? LoginPartnerAccount(*static_cast<const PartnerLoginRequest*>(request)) : 0;
}

int CQVPTAppVaz::LoginWithPartnerRecord(const QV_webservice::PartnerLoginRecord& record) {
  QV_webservice::IQVWebServiceAPI* ws = GetVAZWebService();
  QV_webservice::IWebServicePartnerIface* partner = ws ? ws->IfacePartner() : nullptr;
  if (!partner) return 1;
  // The login type and state 4 are set before the request is sent, so they are already in place
  // when its result arrives.
  SetLoginType(record.loginType, 1);
  EnterLoginState4();
  QV_webservice::PartnerLoginRecord login;
  login.loginType = record.loginType;
  login.text = record.text;
  if (!record.values.empty()) login.values = record.values;
  // The partner interface reports success as 1 while this method reports it as 0: a returned 1
  // becomes 0, and anything else becomes 11.
  return partner->LoginWithPartnerRecord(login) == 1 ? 0 : kWebServiceRefused;
}

int CQVPTAppVaz::IsPartnerLoginActive() {
  const int state = helper_.GetState();
  return state == CWebRequestHelper4CorVel::kRequesting || state == CWebRequestHelper4CorVel::kServiceSignIn ? 1 : 0;
}

// The page "profile_setting" deliberately matches neither branch and starts nothing, while an
// empty or unknown page asks for the upgrade URL. The URLs are read later through GetProfileURL
// and GetUpgradeUserURL.
void CQVPTAppVaz::OnUpgradeAccount(const Hux::CStringW& page) {
  if (page == u"profile") {
    GenerateProfileURL();
  } else if (page != u"profile_setting") {
    GenerateUpgradeUserURL();
  }
}

void CQVPTAppVaz::CheckSignedInUser(const Hux::CStringW& userId) {
  IQVXPTUserProfile* profile = GetConfUserProfile();
  // All three conditions must hold to stay signed in; a missing profile or an unusable account
  // also leads to Logout, not just a different id.
  if (HasUsableAccount() == 1 && profile && profile->GetUserId() == userId) return;
  Logout(0, kNoLoginType);
}

int CQVPTAppVaz::HasDeviceSerialNumber() { return helper_.HasDeviceSerialNumber(); }

void CQVPTAppVaz::LoadSSODomainList(ISSODomainListListener* listener) {
  // The answer comes back through PassSSODomainListToUserService, which hands it to the same
  // userService_ that holds the listener.
  userService_.Init(listener, GetVAZWebService());
}

void CQVPTAppVaz::RunQueuedTasksA() { DrainTaskQueue(loginResultQueue_, true); }

int CQVPTAppVaz::GenerateContactID() { return helper_.GenerateContactID(); }

int CQVPTAppVaz::PassSSODomainListToUserService(const Hux::CStringW& requestId, int resultCode,
                                                const QV_webservice::WebList* list) {
  return userService_.OnSSODomainListResult(requestId, resultCode, list);
}

void CQVPTAppVaz::SetPartnerLastResult(int32_t code, const Hux::CStringW& message) {
  helper_.SetLastResult(PartnerResult{code, message});
}

void CQVPTAppVaz::SetPartnerSignedIn(int signedIn) { helper_.SetSignedIn(signedIn); }

int CQVPTAppVaz::IsAppInstanceText3Empty() {
  Hux::CStringW url;
  GetGatewayURL(url);
  return url.IsEmpty() ? 1 : 0;
}

int CQVPTAppVaz::SendKeyValueToMeeting(const Hux::CStringW& key, const Hux::CStringW& value) {
  // A preloaded meeting process is tried only when no live one exists, and an instance without a
  // listener also gives 0.
  CQVXConfInstance* instance = ConfInstanceMgr().FindLiveInstance();
  if (!instance) instance = ConfInstanceMgr().FindPreloadedInstance();
  CQVXPTIPCListener* listener = instance ? instance->GetListener() : nullptr;
  return listener ? listener->SendKeyValue(key, value) : 0;
}

void CQVPTAppVaz::SetWebServiceOption54(WsValue text) {
  // The value is a pointer to zero-terminated UTF-16 text carried as an integer. Zero skips the
  // hook but is still passed to the base.
  if (const auto* chars = reinterpret_cast<const char16_t*>(text)) {
    const Hux::CStringW language(chars);
    RunVazFeatureHook(kLanguageHookId, &language);
  }
  CQVPTApp::SetWebServiceOption54(text);
}

void CQVPTAppVaz::MergePellwayMeetingHistory(const std::vector<Hux::CStringW>& userIds) {
  MergeMeetingHistoryOnce(this, userIds);
}

int CQVPTAppVaz::GetJoinDisplayName(Hux::CStringW& out) {
  if (IQVXPTUserProfile* profile = GetUserProfile()) {
    Hux::CStringW name = profile->GetFirstName();
    if (name.IsEmpty()) name = profile->GetShortName();
    if (!name.IsEmpty()) {
      // The output is written only once a non-empty name is found; until then the base gets it
      // untouched.
      out = name;
      return 0;
    }
  }
  return CQVPTApp::GetJoinDisplayName(out);
}

void CQVPTAppVaz::StartPartnerMeeting(const PartnerMeetingRecord& record) {
  QV_webservice::IQVWebServiceAPI* ws = GetVAZWebService();
  if (!ws || record.meetingNumber == 0) return;
  MeetingItem* item = ws->Iface1()->CreateMeetingItem(0, 0);
  if (!item) return;
  item->SetMeetingNumber(record.meetingNumber);
  // Empty texts are not set, so the new item keeps whatever it was created with.
  if (!record.userName.IsEmpty()) item->SetUserName(record.userName);
  if (!record.password.IsEmpty()) item->SetPassword(record.password);
  LaunchPartnerMeeting(item, Hux::CStringW(), kPartnerLaunchKind);
}

int CQVPTAppVaz::StartPartnerMeetingWithOptions(int& outCode, const PartnerMeetingStartOptions& options) {
  return StartMeetingOn(GetVAZWebService(), outCode, options, options.partnerFlag ? kPartnerLaunchOption : 0);
}

intptr_t CQVPTAppVaz::ExtOp24(int* outCode, const void* record) {
  // A local code lets the caller pass a null outCode; a null record yields 0 for both the result
  // and the code.
  int code = 0;
  const int result =
      record ? StartPartnerMeetingWithOptions(code, *static_cast<const PartnerMeetingStartOptions*>(record)) : 0;
  if (outCode) *outCode = code;
  return result;
}

// The order matters: the running meeting is left and the meeting manager told it ended before the
// new launch begins. State 4 coming back from the launch is reported as a launch error.
void CQVPTAppVaz::LaunchPartnerMeeting(MeetingItem* item, const Hux::CStringW& text, int kind) {
  if (!item || !GetVAZWebService()) return;
  LeaveMeeting(Hux::CStringW(), text);
  if (CKLPTMeetingMgr* mgr = GetMeetingMgr()) mgr->OnMeetingEnded();
  int state = 0;
  LaunchConfWithParams(state, kind, item, 1, 0, 0);
  if (state == kConfLaunchRefusedState) OnConfLaunchError(kConfLaunchRefusedState, 0);
}

void CQVPTAppVaz::OnConfStateChanged(int state) {
  CQVPTApp::OnConfStateChanged(state);
  IQVPTAppPartnerUISink* ui = PartnerUISink();
  if (!ui) return;
  // Without an active meeting item the UI still gets the state, with number 0 and an empty id. The
  // record lives on the stack, so the pointer is valid only during the call.
  PartnerConfStateRecord record;
  if (MeetingItem* item = GetActiveMeetingItem()) {
    record.meetingNumber = item->GetMeetingNumber();
    record.meetingId = item->GetMeetingId();
  }
  ui->OnPartnerConfState(state, &record);
}

void CQVPTAppVaz::OnCustomMessage(int type, const void* data, int length) {
  if (type == kCustomMessageServiceAgreement) {
    OpenURL(kOpenURLAgreement, PartnerAccountServer() + u"/static/agreements/kelu-service-agreement-zh_cn.html");
  }
  CQVPTApp::OnCustomMessage(type, data, length);
}

void CQVPTAppVaz::OnConfProcessEnded() {
  // Cleared before the queued tasks run, so they do not find the ended meeting's stored
  // information.
  GetMeetingInfoStorage().Clear();
  DrainTaskQueue(meetingEventQueue_, true);
}

void VazIdleStep(CQVPTApp* app) {
  auto* vaz = dynamic_cast<CQVPTAppVaz*>(app);
  if (!vaz) return;
  const Hux::Time now = Hux::Time::Now();
  vaz->RunDelayedGoogleSignInIfDue(now);
  vaz->GetPartnerLoginHelper().OnIdle(now);
}

void MergeMeetingHistoryOnce(CQVPTApp* app, const std::vector<Hux::CStringW>& userIds) {
  if (!app) return;
  IQVXPTUserProfile* profile = app->GetUserProfile();
  const Hux::CStringW userId = profile ? profile->GetUserId() : Hux::CStringW();
  kelu_data::IKLMeetingHistoryData* history = Hux::GetMeetingHistoryData();
  // Starts as merged, so with no accounts or no history store the flag is still written and
  // listeners are notified. Only a 0 from MergeUsersHistory ends the function early, leaving the
  // flag unset.
  int merged = 1;
  if (!userIds.empty() && history) {
    // The set drops duplicates and the loop drops empty ids: "a", "", "a" becomes just "a".
    std::set<Hux::CStringW> ids;
    for (const Hux::CStringW& id : userIds)
      if (!id.IsEmpty()) ids.insert(id);
    merged = history->MergeUsersHistory(userId, ids);
  }
  if (!merged) return;
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  // The flag is stored under the user id, so nothing is written when nobody is signed in. It is
  // not read here; a further call merges again.
  if (store && !userId.IsEmpty()) {
    const int done = 1;
    store->WriteFlag(u"flag.mergedhistory.pellway_upgrade_150723", &done, userId.c_str(), 0);
  }
  CKLPTMeetingMgr* mgr = app->GetMeetingMgr();
  if (history) {
    history->CompleteHistoryMerge(userId);
    if (history->NeedsHistoryReload() && mgr) mgr->LoadHistory();
  }
  // Comes last so that whoever is notified sees the reloaded list.
  if (mgr) mgr->NotifyHistoryChanged();
}
