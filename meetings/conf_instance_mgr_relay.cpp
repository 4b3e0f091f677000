// What the meeting instances report, relayed to the application or handled by the manager.

#include "hux/string_convert.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_host.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/conf_instance_mgr_sink.h"
#include "meetings/pre_scheduled_conf_pool.h"
#include "qv_webservice/conf_launch_param.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// Relays what the meeting instances report to the application through sink_. Without a sink, plain
// reports are dropped and queries answer with 0, null or an empty text. A few methods do more than
// relay: OnConfStateChanged settles a pending recovery or reconnect and tracks confState_, and
// OnStartLogin also asks the live meeting to leave. Status and flag events take another way,
// through the UI sink of the instance host.
constexpr char16_t kLeaveReasonLogin[] = u"8";
// UI events of the application's UI sink.
constexpr int kUIEventConfStatus = 24;
constexpr int kUIEventConfFlag = 50;

// Does not depend on sink_. The event is lost when there is no host or the host has no UI sink.
void PostUIEvent(int eventId, intptr_t value) {
  IConfInstanceHost* host = GetConfInstanceHost();
  IQVPTAppUISink* ui = host ? host->GetUISink() : nullptr;
  if (ui) ui->OnPTAppEvent(eventId, value);
}

}  // namespace

void CQVXConfInstanceMgr::OnInviteFBBuddy(const Hux::CStringW& meetingId, int64_t meetingNumber, uint32_t parentWnd,
                                          uint32_t tabOrder) {
  if (sink_) sink_->OnInviteFBBuddy(meetingId, meetingNumber, parentWnd, static_cast<int>(tabOrder));
}

void CQVXConfInstanceMgr::OnCallCommand(const Hux::CStringW& meetingId, uint32_t cmd) {
  if (sink_) sink_->OnCallCommand(meetingId, cmd);
}

void CQVXConfInstanceMgr::OnConfPListChanged(const Hux::CStringW& meetingId, uint32_t cmd,
                                             const Hux::CStringW& userFBID, const Hux::CStringW& screenName) {
  if (sink_) sink_->OnConfPListChanged(meetingId, cmd, userFBID, screenName);
}

void CQVXConfInstanceMgr::OnStartSetting(uint32_t param) {
  if (sink_) sink_->OnStartSetting(static_cast<int>(param));
}

void CQVXConfInstanceMgr::OnEndSetting(uint32_t param) {
  if (sink_) sink_->OnEndSetting(static_cast<int>(param));
}

void CQVXConfInstanceMgr::OnAddClientLog(uint32_t action, const Hux::CStringW& p1, const Hux::CStringW& p2,
                                         const Hux::CStringW& p3, const Hux::CStringW& p4, const Hux::CStringW& p5,
                                         uint32_t actionSource) {
  if (sink_) sink_->OnAddClientLog(action, p1, p2, p3, p4, p5, actionSource);
}

void CQVXConfInstanceMgr::OnConfirmConfLeave(const Hux::CStringW& reason, int32_t leave, uint32_t errCode,
                                             int64_t meetingNumber) {
  if (sink_) sink_->OnConfirmConfLeave(reason, leave, static_cast<int>(errCode), meetingNumber);
}

void CQVXConfInstanceMgr::OnUnhandledKeyValue(const Hux::CStringW& key, const Hux::CStringW& value) {
  if (sink_) sink_->OnUnhandledKeyValue(key, value);
}

void CQVXConfInstanceMgr::OnStartLogin(const Hux::CStringW& reason, const Hux::CStringW& meetingId,
                                       const Hux::CStringW& password, const Hux::CStringW& panelistKey,
                                       const Hux::CStringW& secondLoginText, int64_t meetingNumber) {
  // Without a sink nobody can handle the login, so the running meeting is not asked to leave
  // either.
  if (!sink_) return;
  sink_->OnStartLoginWithMeeting(reason, meetingId, password, panelistKey, secondLoginText, meetingNumber);
  // Sent after the sink has received the meeting details. With no live instance, the login request
  // stands alone.
  if (CQVXConfInstance* live = FindLiveInstance()) live->SendLeaveConf(kLeaveReasonLogin);
}

int CQVXConfInstanceMgr::OnPromptProxyAuth(uint32_t proxyType, const Hux::CStringW& server, uint32_t port,
                                           const Hux::CStringW& description) {
  return sink_ ? sink_->OnPromptProxyAuth(static_cast<int>(proxyType), server, static_cast<int>(port), description) : 0;
}

void CQVXConfInstanceMgr::OnStartRecording(int64_t meetingNumber, const Hux::CStringW& topic,
                                           const Hux::CStringW& path) {
  if (sink_) sink_->OnStartRecording(meetingNumber, topic, path);
}

void CQVXConfInstanceMgr::OnSaveChat(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) {
  if (sink_) sink_->OnSaveChat(meetingNumber, topic, path);
}

void CQVXConfInstanceMgr::OnUpgradeAccount(const Hux::CStringW& parameter) {
  if (sink_) sink_->OnUpgradeAccount(parameter);
}

void CQVXConfInstanceMgr::OnJoinFailForForceUpdate(int64_t meetingNumber, const Hux::CStringW& password) {
  if (sink_) sink_->OnJoinFailForForceUpdate(meetingNumber, password);
}

void CQVXConfInstanceMgr::OnUserUploadPicture(const Hux::CStringW& picturePath) {
  if (sink_) sink_->OnUserUploadPicture(picturePath);
}

void CQVXConfInstanceMgr::OnUserUpdateName(const Hux::CStringW& firstName, const Hux::CStringW& lastName) {
  if (sink_) sink_->OnUserUpdateName(firstName, lastName);
}

void CQVXConfInstanceMgr::OnLaunchConfParamUpdated() {
  if (sink_) sink_->OnLaunchConfParamUpdated();
}

void CQVXConfInstanceMgr::OnCustomMessage(uint32_t type, const void* data, int length) {
  // The pointer and length pass through without a copy, so the buffer has to stay valid for the
  // duration of the call.
  if (sink_) sink_->OnCustomMessage(static_cast<int>(type), data, length);
}

void CQVXConfInstanceMgr::OnVTLSPrompt(const VTLSCertInfo& info) {
  if (!sink_) return;
  VTLSPromptRecord record;
  // Assigns only the VTLSCertInfo part of the record; whatever VTLSPromptRecord adds keeps its
  // initial value.
  static_cast<VTLSCertInfo&>(record) = info;
  sink_->OnConfVTLSPrompt(record);
}

void CQVXConfInstanceMgr::OnSIPCallMediaInfo(int32_t agcOn, int32_t aecOn, int32_t nsOn, int32_t highPassOn,
                                             int32_t hrrOn, const Hux::CStringW& speakerId,
                                             const Hux::CStringW& speakerName, const Hux::CStringW& micId,
                                             const Hux::CStringW& micName) {
  if (sink_) sink_->OnSIPCallMediaInfo(agcOn, aecOn, nsOn, highPassOn, hrrOn, speakerId, speakerName, micId, micName);
}

void CQVXConfInstanceMgr::OnConfStateChanged(CQVXConfInstance* instance, int state) {
  // Only these two states decide a pending relaunch: in a meeting means success, none means
  // failure. A state such as starting leaves it pending.
  const bool settled = state == kStateNone || state == kStateInMeeting;
  if (instance && instance == pendingRecovery_ && settled) {
    // Cleared before the sink is called, so a call back into the manager finds no recovery pending
    // and does not report it twice.
    pendingRecovery_ = nullptr;
    if (sink_) sink_->OnConfRelaunchResult(state == kStateInMeeting ? 1 : 0);
  }
  if (instance && instance == pendingReconnect_ && settled) {
    pendingReconnect_ = nullptr;
    if (sink_) sink_->OnConfReconnectResult(state == kStateInMeeting ? 1 : 0);
  }
  // Stands after the pending checks, because a relaunched instance can settle in the state the
  // manager already holds and its result must still be reported.
  if (state == confState_) return;
  // The busy state is taken before and after the change, and the sink hears only of a difference.
  // Two states with the same busy value replace each other silently, though confState_ is updated.
  int before = GetConfBusyState();
  confState_ = state;
  int after = GetConfBusyState();
  if (before != after && sink_) sink_->OnConfStateChanged(after);
}

void CQVXConfInstanceMgr::PostConfStatusEvent(int value) { PostUIEvent(kUIEventConfStatus, value); }

// Any non-zero flag is sent as 1, so a flag of 4 arrives as 1; the status event above passes its
// value unchanged.
void CQVXConfInstanceMgr::PostConfFlagEvent(int flag) { PostUIEvent(kUIEventConfFlag, flag ? 1 : 0); }

void CQVXConfInstanceMgr::LogConfText(const Hux::CStringW& text) {
  if (sink_) sink_->LogConfText(text);
}

// fromPool must match where the item came from, as it decides who takes it back: the pool or the
// application. The pool branch needs pool_ to be set and does not depend on sink_.
void CQVXConfInstanceMgr::ReleaseMeetingItemOrPoolItem(MeetingItem* item, int fromPool) {
  if (fromPool) {
    pool_->ReleaseItem(item);
  } else if (item && sink_) {
    sink_->ReleaseMeetingItem(item);
  }
}

// Takes the same way as the manager's own releases, so the caller must not use the parameters
// afterwards.
void CQVXConfInstanceMgr::ReleaseLaunchParam(ConfLaunchParam* params) { GiveBackLaunchParams(params); }

// Returns null without a sink, so the caller has to check the result.
ConfLaunchParam* CQVXConfInstanceMgr::CreateLaunchParam() { return sink_ ? sink_->CreateLaunchParam() : nullptr; }

int CQVXConfInstanceMgr::SendWebInvitation(const Hux::CStringW& meetingId, const Hux::CStringW& emails,
                                           int& outReason) {
  // Without a sink the answer is 0 and outReason is not written, so the caller should set it
  // beforehand.
  return sink_ ? sink_->SendWebInvitation(meetingId, emails, outReason) : 0;
}

int CQVXConfInstanceMgr::SendCallInvitation(InvitationRecord& record, int& outReason) {
  // The record is passed on by reference, not as a copy, and outReason is again left alone without
  // a sink.
  return sink_ ? sink_->SendCallInvitation(record, outReason) : 0;
}

void CQVXConfInstanceMgr::OnConfJoined(const Hux::CStringW& meetingId, const Hux::CStringW& meetingNumberText,
                                       int isStart) {
  if (sink_) sink_->OnConfJoined(meetingId, meetingNumberText, isStart);
}

void CQVXConfInstanceMgr::OnConfEndedUrl(const Hux::CStringW& meetingId, const Hux::CStringW& meetingNumberText,
                                         const Hux::CStringW& postMeetingUrl) {
  if (sink_) sink_->OpenPostMeetingUrl(meetingId, meetingNumberText, postMeetingUrl);
}

void CQVXConfInstanceMgr::OnConfEvent46(int64_t meetingNumber, const Hux::CStringW& userFBID,
                                        const Hux::CStringW& userDeviceID) {
  if (sink_) sink_->OnConfEvent46(meetingNumber, userFBID, userDeviceID);
}

// Idle preloaded instances do not count, since they hold no meeting. With the asking instance and
// one idle preloaded one in the list the answer is 0; a further running instance makes it 1. A
// null argument gives 0 without looking at the list.
int CQVXConfInstanceMgr::HasOtherLiveInstance(CQVXConfInstance* instance) {
  if (!instance) return 0;
  for (const auto& other : instances_) {
    if (other && other.get() != instance && !other->IsIdlePreloaded()) return 1;
  }
  return 0;
}

int CQVXConfInstanceMgr::DecodeBase64Text(const Hux::CStringA& text, Hux::CStringA& out) {
  // A return of 0 for want of a sink leaves out as the caller passed it.
  return sink_ ? sink_->DecodeBase64Text(text, out) : 0;
}

int64_t CQVXConfInstanceMgr::ResolveMeetingString(const Hux::CStringW& text) {
  return sink_ ? sink_->ResolveMeetingString(text) : 0;
}

void CQVXConfInstanceMgr::FillInvitationSender(WebInvitationSenderRecord& record) {
  // Without a sink the record keeps what the caller put in it.
  if (sink_) sink_->FillInvitationSender(record);
}

// Restart-join is not handled by this client yet: the request is dropped.

pt_media::IMediaAPIResponseHandler* CQVXConfInstanceMgr::GetMediaAPIResponseHandler() {
  return sink_ ? sink_->GetMediaAPIResponseHandler() : nullptr;
}

void CQVXConfInstanceMgr::GetDataProtectorPassword(Hux::CStringW& out) {
  // Assigned in both cases, so an earlier text in out does not survive a missing sink.
  out = sink_ ? sink_->GetDataProtectorPassword() : Hux::CStringW();
}

// --- IFNPreScheduleConfPoolSink ----------------------------------------------------------------------------------

int CQVXConfInstanceMgr::RequestPreScheduledConfs(Hux::CStringW& outRequestId, int count) {
  // Asks the application for count meetings. Without a sink it returns 0 and outRequestId stays
  // unchanged.
  return sink_ ? sink_->RequestPreScheduledConfs(outRequestId, count) : 0;
}

void CQVXConfInstanceMgr::ReleasePoolMeetingItem(MeetingItem* item) {
  // Goes straight to the application, not through pool_, unlike ReleaseMeetingItemOrPoolItem with
  // fromPool set. The item is passed on without a null check.
  if (sink_) sink_->ReleaseMeetingItem(item);
}
