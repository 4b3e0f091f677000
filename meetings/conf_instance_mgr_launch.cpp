// Starting and joining meetings: the launch and start roads, the launch parameters, the process start and the
// idle preloaded process.

#include <memory>

#include "meetings/conf_launch_options.h"
#include "meetings/meeting_start_request.h"
#include "hux/join_tracking_code.h"
#include "hux/number.h"
#include "hux/prop_sections.h"
#include "hux/time.h"
#include "hux/video_process_state.h"
#include "kelu_data/app_prop_data.h"
#include "maintenance/metrics_cache_collector.h"
#include "meetings/conf_app_services.h"
#include "meetings/conf_command_line.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/conf_instance_mgr_sink.h"
#include "meetings/conf_instance_sink.h"
#include "meetings/conf_launcher.h"
#include "meetings/conf_record_keys.h"
#include "maintenance/ping_list_provider.h"
#include "qv_webservice/conf_launch_param.h"
#include "qv_webservice/web_service_records.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/user_profile.h"

namespace {

// Turns a start or join request into a running meeting process. StartConf builds an item and hands
// it to StartConfWithItem, while LaunchConf takes an item and launch options. Both roads create a
// parameter object through sink_, fill it in FillLaunchParams and place it with PlaceLaunchParams,
// which uses an idle preloaded process or starts a new one. Until placing succeeds, the road that
// created the parameters has to release them. PreloadIfIdle starts the idle process that a later
// launch can adopt, and both kinds of start pass through LaunchMeetingProcess.
constexpr char16_t kKeySavedJoinName[] = u"com.kelu.client.saved.username.forjoin";
constexpr char16_t kKeyNeedElevator[] = u"dbrecord.key.need_elevator";
constexpr char16_t kRecordUserInputName[] = u"user_input_name";

// Codes handed to the application's failure reports.
constexpr int kFailNoOptionWord = 0;
constexpr int kFailFill = 7;
constexpr int kFailProcess = 8;
constexpr int kFailNoObject = 11;
// Set when an idle preloaded process does not adopt the parameters; callers turn it into
// kLaunchPreloadRefused.
constexpr int kFailRefused = 12;

// The count behind this limit grows with failed preload starts and with processes that
// CheckInstances finds dead before their start.
constexpr int kMaxEarlyDeaths = 4;
constexpr int kPreloadDelaySeconds = 5;
// Stays in force when GetP2PTestInfo leaves the proxy type as it was passed in.
constexpr int kDefaultProxyType = 1;

Hux::CStringW MeetingNumberText(int64_t number) { return Hux::Int64ToStringW(number); }

// The launch parameters keep their own copy of the item: the application's item goes back through its sink.
std::unique_ptr<QV_webservice::LaunchMeetingItem> CopyItem(const MeetingItem& item) {
  // An item that already is a LaunchMeetingItem is cloned directly; any other kind is converted by
  // CopyOf.
  if (auto* own = dynamic_cast<const QV_webservice::LaunchMeetingItem*>(&item)) return own->Clone();
  return QV_webservice::LaunchMeetingItem::CopyOf(item);
}

}  // namespace

// --- Entry operations --------------------------------------------------------------------------------------------

int CQVXConfInstanceMgr::StartConf(MeetingStartRequest* request, int& outCode, int64_t optionWord,
                                   int64_t meetingNumber, int callKind) {
  // This check stands before the reset, so without a sink the caller's outCode keeps its old
  // value.
  if (!sink_) return 0;
  outCode = 0;
  const Hux::CStringW numberText = MeetingNumberText(meetingNumber);
  // A zero option word is turned down before an item exists, so this path has nothing to release.
  if (optionWord == 0) {
    outCode = kLaunchNoSink;
    sink_->OnConfStartFailed(numberText, kFailNoOptionWord, 0);
    return 0;
  }
  // StartConfWithItem takes over this item and releases it on success as well as on a failed fill,
  // so it must not be used after that call.
  MeetingItem* item = sink_->CreateMeetingItem();
  if (!item) {
    outCode = kLaunchNoParam;
    sink_->OnConfStartFailed(numberText, kFailNoObject, 0);
    return 0;
  }
  item->SetOptionWord(optionWord);
  item->SetMeetingNumber(meetingNumber);
  // The marks repeat the call kind for the item's later copy. Call kind 4, for example, sets flag
  // 75 here and secondStartFlag, which sets flag 75 again on the copy; kinds such as 1 or 3 set
  // neither flag.
  StartItemMarks marks;
  if (callKind == 0 || callKind == 6) {
    marks.firstStartFlag = 1;
    item->SetFlag93(1);
  } else if (callKind == 2 || callKind == 4 || callKind == 5) {
    marks.secondStartFlag = 1;
    item->SetFlag75(1);
  }
  // The personal number setting is consulted only when the caller named no meeting number. A
  // missing application service or meeting manager leaves the mark at zero.
  if (meetingNumber == 0) {
    IConfAppServices* app = GetConfAppServices();
    CKLPTMeetingMgr* meetingMgr = app ? app->GetMeetingMgr() : nullptr;
    if (meetingMgr && meetingMgr->IsAlwaysUsePMI()) marks.usePersonalNumber = 1;
  }
  // Read before the call, because StartConfWithItem passes the request on to the instance when it
  // succeeds.
  const bool hasInvitees = request && request->GetInviteeCount() > 0;
  int started = StartConfWithItem(item, request, outCode, marks);
  // Counts the start as one call, whatever the number of invitees: three invitees still add 1.
  if (started && metrics_ && hasInvitees) {
    CallCountPair counts;
    counts.sent = 1;
    metrics_->AddCallCounts(counts);
  }
  return started;
}

// --- Launch road -------------------------------------------------------------------------------------------------

int CQVXConfInstanceMgr::LaunchConf(MeetingItem* item, const ConfLaunchOptions& options, int& outCode) {
  // A failed LaunchConf leaves the item with the caller; only success releases it.
  // StartConfWithItem differs, as it also releases the item when creating or filling the
  // parameters fails.
  outCode = 0;
  if (!sink_) {
    outCode = kLaunchNoSink;
    return 0;
  }
  Hux::CStringW meetingText;
  // The text is the meeting number, else the meeting id, else options.text. An item with number 0
  // and id "abc" gives "abc"; without an item the options decide.
  if (item)
    meetingText = item->GetMeetingNumber() != 0 ? MeetingNumberText(item->GetMeetingNumber()) : item->GetMeetingId();
  if (meetingText.IsEmpty()) meetingText = options.text;
  if (options.actionKind == CQVXConfInstance::kActionJoinByNumber && !meetingText.IsEmpty())
    sink_->LogConfText(meetingText);

  ConfLaunchParam* params = sink_->CreateLaunchParam();
  if (!params) {
    sink_->OnConfLaunchFailed(meetingText, kFailNoObject, 0);
    outCode = kLaunchNoParam;
    return 0;
  }
  params->SetActionType(options.actionKind);
  params->SetInt("launchValue1", options.firstLaunchValue);
  params->SetInt("launchValue2", options.secondLaunchValue);
  params->SetJoinText1(meetingText);
  params->SetJoinText2(options.meetingId);
  params->SetInt("launchOptionValue", options.value);
  params->SetText("joinText3", options.secondText);

  if (!FillLaunchParams(item, params)) {
    sink_->OnConfLaunchFailed(meetingText, kFailFill, 0);
    sink_->ReleaseLaunchParam(params);
    outCode = kLaunchFillFailed;
    return 0;
  }
  // A new launch gets the full allowance of recoveries again; otherwise earlier ones would still
  // count towards the limit in Recover.
  recoveryCount_ = 0;

  int code = 0;
  // Passing 0 for elevation lets an idle preloaded process take this launch.
  if (!PlaceLaunchParams(params, 0, code)) {
    // A refusal by the preloaded process reaches the caller through outCode alone. If the process
    // start fails, code is 8, the sink receives it with lastLaunchError_, and outCode becomes
    // kLaunchProcessFailed.
    if (code != kFailRefused) sink_->OnConfLaunchFailed(meetingText, code, code == kFailProcess ? lastLaunchError_ : 0);
    sink_->ReleaseLaunchParam(params);
    outCode = code == kFailRefused    ? kLaunchPreloadRefused
              : code == kFailNoObject ? kLaunchNoParam
                                      : kLaunchProcessFailed;
    return 0;
  }
  // The parameters hold their own copy of the item.
  if (item) sink_->ReleaseMeetingItem(item);
  // With no instance given, this changes the overall state and leaves a pending recovery or
  // reconnect untouched.
  OnConfStateChanged(nullptr, kStateStarting);
  return 1;
}

// --- Start road --------------------------------------------------------------------------------------------------

int CQVXConfInstanceMgr::StartConfWithItem(MeetingItem* item, MeetingStartRequest* request, int& outCode,
                                           const StartItemMarks& marks) {
  // Cleared before the checks, so even a start that fails resets the recovery count.
  recoveryCount_ = 0;
  if (!item || !sink_) return 0;
  ConfLaunchParam* params = sink_->CreateLaunchParam();
  if (!params) {
    outCode = kLaunchNoParam;
    sink_->OnConfStartFailed(MeetingNumberText(item->GetMeetingNumber()), kFailNoObject, 0);
    sink_->ReleaseMeetingItem(item);
    return 0;
  }
  const bool hasInvitees = request && request->GetInviteeCount() > 0;
  if (request) {
    params->SetInt("inviteeCount", static_cast<int64_t>(request->GetInviteeCount()));
    // The phone is passed only for exactly one invitee; with two, the parameters carry the count 2
    // and no phone.
    if (request->GetInviteeCount() == 1 && !request->GetInvitees().front().phone.IsEmpty())
      params->SetText("inviteePhone", request->GetInvitees().front().phone);
    if (!request->GetTopic().IsEmpty()) params->SetText("topic", request->GetTopic());
  }
  params->SetActionType(CQVXConfInstance::kActionStart);
  if (request) {
    // A video call sets both isCall and isVideo, an audio call only isCall, and an invite only
    // kindIsInvite.
    const int kind = request->GetCallKind();
    params->SetInt("kindIsInvite", kind == MeetingStartRequest::kKindInvite ? 1 : 0);
    params->SetInt("isCall", kind == MeetingStartRequest::kKindAudio || kind == MeetingStartRequest::kKindVideo);
    params->SetInt("isVideo", kind == MeetingStartRequest::kKindVideo ? 1 : 0);
  }
  // Both values are read now because the item is released before they are needed.
  const Hux::CStringW meetingId = item->GetMeetingId();
  const bool callsFirstInvitee = (item->GetOptionWord() & 1) != 0 && hasInvitees;

  // The result is kept and tested after the release, so the item goes back whether or not the fill
  // worked.
  int filled = FillLaunchParams(item, params);
  // The parameters hold their own copy of the item from here on.
  sink_->ReleaseMeetingItem(item);
  item = nullptr;
  if (!filled) {
    outCode = kLaunchFillFailed;
    sink_->OnConfStartFailed(meetingId, kFailFill, 0);
    sink_->ReleaseLaunchParam(params);
    return 0;
  }
  // From here only the copy can be changed. The personal number mark and the callee texts enter
  // the parameters at this point, so they have to be set before placing.
  if (QV_webservice::LaunchMeetingItem* copy = params->GetLaunchMeetingItem()) {
    if (marks.firstStartFlag) copy->SetFlag93(1);
    if (marks.secondStartFlag) copy->SetFlag75(1);
    if (marks.usePersonalNumber) copy->SetInt("usePersonalNumber", 1);
    if (callsFirstInvitee) {
      // The list has a first entry here, since callsFirstInvitee includes hasInvitees. An invitee
      // without a name is displayed by phone: an empty name with phone "100" gives "100".
      const InviteeEntry& callee = request->GetInvitees().front();
      copy->SetText("calleeJid", callee.jid);
      copy->SetText("calleeName", callee.name);
      copy->SetText("calleeDisplayText", callee.name.IsEmpty() ? callee.phone : callee.name);
      copy->SetText("calleeEmail", callee.contact);
    }
  }

  int code = 0;
  CQVXConfInstance* instance = PlaceLaunchParams(params, 0, code);
  if (!instance) {
    sink_->OnConfStartFailed(meetingId, code, code == kFailProcess ? lastLaunchError_ : 0);
    sink_->ReleaseLaunchParam(params);
    outCode = code == kFailRefused ? kLaunchPreloadRefused : kLaunchProcessFailed;
    return 0;
  }
  // Attached only after placing, so a failed start leaves the request unattached.
  instance->SetStartRequest(request);
  return 1;
}

// --- Launch parameters -------------------------------------------------------------------------------------------

int CQVXConfInstanceMgr::FillLaunchParams(MeetingItem* item, ConfLaunchParam* params) {
  // The order of the steps below decides the user name, as later ones replace earlier ones. With a
  // profile name "Ann", a saved join name "Guest" and an item text "Bo", the last name set is
  // "Bo".
  if (!params || !sink_) return 0;
  if (item) params->SetMeetingItem(CopyItem(*item));

  IQVXPTUserProfile* profile = sink_->GetConfUserProfile();
  // The option words are passed even when nobody is signed in; the identity fields below need a
  // signed-in profile.
  if (profile) {
    params->SetUserOption(profile->GetOptionWord1());
    params->SetUserOption2(profile->GetOptionWord2());
  }
  if (profile && sink_->IsLoggedInSink()) {
    Hux::CStringW name = profile->GetFirstName();
    if (name.IsEmpty()) name = profile->GetDisplayName(0);
    params->SetUserName(name);
    params->SetText("accountId", profile->GetUserId());
    params->SetText("loginKey", profile->GetLoginKey());
    params->SetInt("loginType", profile->GetLoginType());
    params->SetText("largeAvatarUrl", profile->GetLargeAvatarUrl());
    params->SetText("localAvatarFile", profile->GetLocalAvatarFile());
    params->SetText("avatarUrl", profile->GetSmallAvatarUrl());
    params->SetText("loginName", profile->GetLoginName());
    params->SetInt("accountType", profile->GetAccountType());
  }

  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  // A join name from the sink wins, and the saved one is read only when the sink gives none.
  Hux::CStringW joinName;
  sink_->GetJoinDisplayNameSink(joinName);
  if (!joinName.IsEmpty()) {
    params->SetUserName(joinName);
  } else if (store) {
    Hux::CStringW saved;
    if (store->ReadText(kKeySavedJoinName, saved, kSectionKeluChat, 0) && !saved.IsEmpty()) params->SetUserName(saved);
  }

  if (QV_webservice::LaunchMeetingItem* copy = params->GetLaunchMeetingItem()) {
    params->SetInt("itemValue36", copy->GetValue36());
    params->SetInt("itemFlag92", copy->GetFlag92());
    params->SetInt("itemFlag112", copy->GetFlag112());
    params->SetInt("itemValue97", copy->GetValue97());
    const Hux::CStringW inputName = copy->GetText("userName");
    if (!inputName.IsEmpty()) {
      params->SetUserName(inputName);
      Hux::CStringW existing;
      // A user_input_name record that already holds text is kept, although the user name itself
      // has just been replaced.
      if (!params->GetRecord(kRecordUserInputName, kSectionPT, existing) || existing.IsEmpty())
        params->SetRecord(kRecordUserInputName, inputName, kSectionPT);
    }
  }

  params->SetText("clientGuid", GetClientGUID());
  params->SetText("userOptionText", sink_->GetClientGUIDForMeeting());
  params->SetText("trackingCode", Hux::GetKeluJoinMeetingTrackingCode());

  Hux::CStringW probe;
  if (sink_->GetSystemInfo(probe)) params->SetText("networkProbeInfo", probe);

  // These defaults are what the process receives for anything GetP2PTestInfo does not fill in.
  int proxyType = kDefaultProxyType;
  Hux::CStringW proxyServer, proxyText2, proxyText3;
  uint16_t proxyFlag = 0;
  sink_->GetP2PTestInfo(proxyType, proxyServer, proxyText2, proxyText3, proxyFlag);
  params->SetInt("proxyType", proxyType);
  params->SetText("proxyServer", proxyServer);
  // The flag travels twice: as text here and as a number below, so 1 becomes "true" and 1.
  params->SetText("proxyEnabled", proxyFlag ? u"true" : u"false");
  params->SetText("proxyText2", proxyText2);
  params->SetText("proxyText3", proxyText3);
  params->SetInt("proxyFlag", proxyFlag);

  Hux::CStringW pingFirst, pingSecond;
  // Only the first address of the pair is handed over.
  if (pingList_ && pingList_->GetPingPair(pingFirst, pingSecond)) params->SetText("pingAddress", pingFirst);

  Hux::CStringW webText;
  sink_->GetWebServiceString(webText);
  if (!webText.IsEmpty()) params->SetText("webServiceText", webText);

  params->SetText("notificationState", sink_->GetNotificationState());
  if (const TenStringRecord* helper = sink_->GetLaunchHelperObject()) {
    for (size_t i = 0; i < helper->texts.size(); ++i)
      params->SetText("launchHelper" + std::to_string(i), helper->texts[i]);
  }

  if (screenShareDisabled_) params->SetRecord(u"recordkey.config.disable_screen_share", u"true", kSectionPT);

  // Each stored default reaches one launch only.
  if (store) {
    // Each value is read before its stored copy is blanked; the other order would pass on an empty
    // text. The record is set whatever the read returns, so a key with nothing stored normally
    // yields an empty record.
    for (const char16_t* key : {kKeyMuteAudio, kKeyMuteVideo}) {
      Hux::CStringW value;
      store->ReadExistingText(key, value, kSectionKeluChat, 0);
      params->SetRecord(key, value, kSectionPT);
      store->WriteTextAlt(key, u"", kSectionKeluChat, 0);
    }
  }
  return 1;
}

// --- Process start -----------------------------------------------------------------------------------------------

void CQVXConfInstanceMgr::AttachInstance(CQVXConfInstance* instance, const LaunchResult& result) {
  // The sink is set first, so the manager is already in place when the listener is created.
  instance->SetSink(this);
  instance->CreateListener(result);
}

// The process is started first, and an instance is built only if that worked. On a null return the
// parameters still belong to the caller, which must release them.
CQVXConfInstance* CQVXConfInstanceMgr::CreateInstance(ConfLaunchParam* params, int elevate, int& outCode) {
  if (!sink_ || !params) {
    outCode = 0;
    return nullptr;
  }
  LaunchResult result;
  if (!LaunchMeetingProcess(params->GetActionType(), elevate, result)) {
    outCode = kFailProcess;
    return nullptr;
  }
  auto instance = std::make_unique<CQVXConfInstance>(params);
  AttachInstance(instance.get(), result);
  // Whether the process runs elevated is known only from the result of the start, so this record
  // cannot be written sooner.
  if (result.startedElevated) params->SetRecord(u"recordkey.admin.already_is", u"1", kSectionConfAgent);
  if (IsElevatorBroken()) params->SetRecord(u"recordkey.admin.elevator.broken", u"1", kSectionConfAgent);
  return AddInstance(std::move(instance));
}

// Shared by real launches and preloading. The stored need_elevator flag can raise elevate from 0
// to 1, but it is consulted only while the elevator is not marked broken. An explicit request for
// elevation is kept either way.
int CQVXConfInstanceMgr::LaunchMeetingProcess(int action, int elevate, LaunchResult& result) {
  if (!elevate && !IsElevatorBroken()) {
    if (kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData()) {
      int needed = 0;
      if (store->ReadFlag(kKeyNeedElevator, needed, kSectionKeluChat, 0)) elevate = needed;
    }
  }
  result = LaunchResult();
  if (!BuildConfCommandLine(action, sink_, programFolder_, elevate, result)) {
    // Kept for the launch and start roads, which report it together with kFailProcess.
    lastLaunchError_ = result.launchError;
    return 0;
  }
  Hux::KeluVideoProcess_NormalStart();
  return 1;
}

// Used for relaunches, whose parameters were filled by an earlier launch. FillLaunchParams is not
// run again; only the two profile option words are refreshed. outCode is written only when placing
// fails.
CQVXConfInstance* CQVXConfInstanceMgr::CreateAndStartInstance(ConfLaunchParam* params, int elevated, int& outCode) {
  if (!params) return nullptr;
  if (sink_) {
    if (IQVXPTUserProfile* profile = sink_->GetConfUserProfile()) {
      params->SetUserOption(profile->GetOptionWord1());
      params->SetUserOption2(profile->GetOptionWord2());
    }
  }
  int code = 0;
  CQVXConfInstance* instance = PlaceLaunchParams(params, elevated, code);
  if (!instance) outCode = code == kFailRefused ? kLaunchPreloadRefused : kLaunchProcessFailed;
  return instance;
}

// An elevated launch skips the idle preloaded process and gets a new one. If the preloaded process
// refuses the parameters, the launch fails with kFailRefused and no second process is tried.
CQVXConfInstance* CQVXConfInstanceMgr::PlaceLaunchParams(ConfLaunchParam* params, int elevate, int& failCode) {
  if (CQVXConfInstance* preloaded = elevate ? nullptr : FindPreloadedInstance()) {
    if (preloaded->AdoptLaunchParams(params)) return preloaded;
    failCode = kFailRefused;
    return nullptr;
  }
  return CreateInstance(params, elevate, failCode);
}

// --- Preloading --------------------------------------------------------------------------------------------------

void CQVXConfInstanceMgr::PreloadIfIdle() {
  if (earlyDeathCount_ >= kMaxEarlyDeaths) return;
  // Preloading waits for 5 seconds after construction: at 3 seconds this returns, at 5 it goes on.
  Hux::TimeDelta sinceBuilt = Hux::Time::Now() - constructedAt_;
  // A wall clock set back does not hold preloading off.
  if (sinceBuilt >= Hux::TimeDelta() && sinceBuilt < Hux::TimeDelta::FromSeconds(kPreloadDelaySeconds)) return;
  // An idle preloaded instance counts too, so a second one is not started beside it.
  if (!instances_.empty()) return;
  // A failed start counts like an early death; after four of them in total, preloading stops.
  if (!PreloadProcess()) ++earlyDeathCount_;
}

// The instance starts without parameters and receives them later through AdoptLaunchParams.
// Elevation is not requested here, though the stored flag may still add it.
int CQVXConfInstanceMgr::PreloadProcess() {
  LaunchResult result;
  if (!LaunchMeetingProcess(CQVXConfInstance::kActionPreload, 0, result)) return 0;
  auto instance = std::make_unique<CQVXConfInstance>(nullptr);
  AttachInstance(instance.get(), result);
  AddInstance(std::move(instance));
  return 1;
}
