#include "meetings/conf_instance_mgr.h"

#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr_sink.h"
#include "meetings/pre_scheduled_conf_pool.h"
#include "app/meeting_start_request.h"

// The instance list, launcher, IPC channels and pool arrive with the meeting-process subsystem; until then the
// manager holds no instance and every query and command answers as with an empty list.

int CQVXConfInstanceMgr::CombineConfStates(int a, int b) {
  if (a == kStateNone && b == kStateNone) return kStateNone;
  if (a == kStateInMeeting || b == kStateInMeeting) return kStateInMeeting;
  return kStateStarting;
}

CQVXConfInstanceMgr::CQVXConfInstanceMgr() : pool_(std::make_unique<CPreScheduledConfPool>(0)) {}
CQVXConfInstanceMgr::~CQVXConfInstanceMgr() = default;

void CQVXConfInstanceMgr::OnIdle() {}

void CQVXConfInstanceMgr::CheckInstances(const Hux::Time&) {}
int CQVXConfInstanceMgr::ComputeProcessConfState() const { return kStateNone; }

CQVXConfInstance* CQVXConfInstanceMgr::AddInstance(std::unique_ptr<CQVXConfInstance> instance) {
  instances_.push_back(std::move(instance));
  return instances_.back().get();
}

int CQVXConfInstanceMgr::SendMediaAPIRequest(const pt_media::MediaAPIRequest&, Hux::CStringW&) {
  return kMediaRequestFailed;
}

void CQVXConfInstanceMgr::Init(IQVXConfInstanceMgrSink* sink, IKeluPingListProvider* pingList,
                               MetricsCacheCollector* metrics) {
  sink_ = sink;
  pingList_ = pingList;
  metrics_ = metrics;
}

void CQVXConfInstanceMgr::Term() { sink_ = nullptr; }
void CQVXConfInstanceMgr::ClearPreScheduledPool() {}
void CQVXConfInstanceMgr::ClearPreScheduledPoolAtLogin() {}
void CQVXConfInstanceMgr::ResumeRestartJoin() {}

void CQVXConfInstanceMgr::SetExternalConfState(int state) {
  if (state == externalConfState_) return;
  int before = GetConfBusyState();
  externalConfState_ = state;
  int after = GetConfBusyState();
  if (before != after && sink_) sink_->OnConfStateChanged(after);
}

CQVXConfInstance* CQVXConfInstanceMgr::FindLiveInstance() const { return nullptr; }
CQVXConfInstance* CQVXConfInstanceMgr::FindPreloadedInstance() const { return nullptr; }
Hux::CStringW CQVXConfInstanceMgr::GetActiveMeetingId() const { return Hux::CStringW(); }
int64_t CQVXConfInstanceMgr::GetActiveMeetingNumber() const { return 0; }
MeetingItem* CQVXConfInstanceMgr::GetActiveMeetingItem() const { return nullptr; }
ConfLaunchParam* CQVXConfInstanceMgr::GetActiveLaunchParams() const { return nullptr; }
MeetingItem* CQVXConfInstanceMgr::GetMeetingItemById(const Hux::CStringW&) const { return nullptr; }
Hux::CStringW CQVXConfInstanceMgr::GetConfPassword(const Hux::CStringW&, int64_t) const { return Hux::CStringW(); }
int CQVXConfInstanceMgr::GetCallInNumbers(Hux::CStringW&, Hux::CStringW&) const { return 0; }
int CQVXConfInstanceMgr::IsLiveMeetingSharing() const { return 0; }
int CQVXConfInstanceMgr::GetActiveCallOutState(int&) const { return 0; }
int CQVXConfInstanceMgr::IsInComputerAudio() const { return 0; }
int CQVXConfInstanceMgr::IsParticipantInMeeting(const Hux::CStringW&) const { return 0; }
int CQVXConfInstanceMgr::AddToStartCounter(const Hux::CStringW&, int) { return 0; }
int CQVXConfInstanceMgr::HasLiveInstanceWithFlag() const { return 0; }
int CQVXConfInstanceMgr::GetLiveInstanceValue() const { return 0; }
// The stored client GUID is read and created through the property store once it is reachable.
Hux::CStringW CQVXConfInstanceMgr::GetClientGUID() { return clientGuid_; }

int CQVXConfInstanceMgr::SendInviteWindowStatus(intptr_t, int, intptr_t, intptr_t) { return 0; }
// No meeting process takes the setting: it is kept for the next one.
int CQVXConfInstanceMgr::SendStartSettingToMeeting(int, int, int, int) { return 0; }
int CQVXConfInstanceMgr::ActivateConf(int64_t, const Hux::CStringW&) { return 0; }
int CQVXConfInstanceMgr::ActivateConfById(const Hux::CStringW&, const Hux::CStringW&) { return 0; }
int CQVXConfInstanceMgr::LeaveLiveMeeting(const Hux::CStringW&, const Hux::CStringW&) { return 0; }

int CQVXConfInstanceMgr::LeaveAllMeetings() {
  bool wasSet = confState_ != kStateNone || externalConfState_ != kStateNone;
  confState_ = kStateNone;
  externalConfState_ = kStateNone;
  if (wasSet && sink_) sink_->OnConfStateChanged(kStateNone);
  return 0;
}

void CQVXConfInstanceMgr::RemoveInstanceByProcessId(int) {}
int CQVXConfInstanceMgr::SendInvitationSent(const Hux::CStringA&) { return 0; }
int CQVXConfInstanceMgr::StartCallOut(const Hux::CStringW&, const Hux::CStringW&, int, int) { return 0; }
int CQVXConfInstanceMgr::EndCallOut() { return 0; }
int CQVXConfInstanceMgr::SendCustomMessage(int, const void*, int) { return 0; }
int CQVXConfInstanceMgr::CallActiveConfOp3(int, int, int) { return 0; }

int CQVXConfInstanceMgr::BroadcastNetworkSwitch(int) { return 1; }
void CQVXConfInstanceMgr::BroadcastPTLoginInfo(int, int64_t, int, const Hux::CStringW&, int64_t) {}
int CQVXConfInstanceMgr::BroadcastProxyAuth(const Hux::CStringW&, int, const Hux::CStringW&, const Hux::CStringW&,
                                            int) {
  return 1;
}
int CQVXConfInstanceMgr::BroadcastMeetingImageDownloaded(const Hux::CStringW&, const Hux::CStringW&, int64_t) {
  return 1;
}
void CQVXConfInstanceMgr::BroadcastVTLSConfirm(const VTLSPromptRecord&, int, int) {}
void CQVXConfInstanceMgr::SendLogitechDeviceCommand(int) {}
