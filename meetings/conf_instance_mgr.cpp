/*
 * Keeps the list of meeting-process instances, picks the right one for each query or command and
 * passes messages to its IPC listener. OnIdle drives the work: a pass drains the queued IPC
 * messages, and about every half second it also ticks the pool, checks the instances, recomputes
 * the meeting state and retries what is still waiting. Most lookups turn on two kinds of instance:
 * a live one, neither idle-preloaded nor ended, and an idle preloaded one that waits for work.
 * Handlers run while messages are drained may remove instances, so removed ones are parked until
 * the outermost dispatch ends. Init supplies the sink that hears of state changes, and Term closes
 * the instances and blocks until the list is empty.
 */
#include "meetings/conf_instance_mgr.h"

#include "meetings/crash_report.h"
#include "meetings/meeting_start_request.h"
#include "hux/guid.h"
#include "hux/prop_sections.h"
#include "hux/security_state.h"
#include "hux/thread.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr_sink.h"
#include "meetings/conf_record_keys.h"
#include "meetings/ipc_listener.h"
#include "meetings/pre_scheduled_conf_pool.h"

namespace {

constexpr char16_t kKeyClientGUID[] = u"com.kelu.client.GUID";
constexpr char16_t kKeyCallOutInProgress[] = u"conf.callout.inprogress";
constexpr char16_t kKeyLogitechDeviceCmd[] = u"com.kelu.app.logitech_device_cmd";
constexpr char16_t kLeaveReasonAll[] = u"9";
// Shared by OnIdle, which tests it, and IdleDueIn, which asks to be woken by it; the two have to
// agree or the loop would wake too early or too late for the tick.
constexpr int64_t kTickIntervalMs = 500;
constexpr unsigned int kTermPassSleepMs = 10;
constexpr uint32_t kProxyTypeUser = 1;

}  // namespace

// The further state wins: none with in-meeting gives 2, none with starting gives 1. A value
// outside the three states counts as starting.
int CQVXConfInstanceMgr::CombineConfStates(int a, int b) {
  if (a == kStateNone && b == kStateNone) return kStateNone;
  if (a == kStateInMeeting || b == kStateInMeeting) return kStateInMeeting;
  return kStateStarting;
}

// constructedAt_ copies lastTick_, which works because lastTick_ is declared first in the class
// and members are initialised in declaration order. With lastTick_ set to now, the first tick's
// work comes half a second after construction.
CQVXConfInstanceMgr::CQVXConfInstanceMgr()
    : lastTick_(Hux::Time::Now()), constructedAt_(lastTick_), pool_(std::make_unique<CPreScheduledConfPool>(0)) {}

CQVXConfInstanceMgr::~CQVXConfInstanceMgr() {
  // Without Term the instances still go closed, but nothing is reported any more.
  sink_ = nullptr;
  DeleteRelaunchTimer();
  for (auto& instance : instances_) {
    if (instance) instance->Close();
  }
  // Runs after each Close, so an instance is closed before its destructor runs.
  instances_.clear();
}

// --- Tick --------------------------------------------------------------------------------------------------------

Hux::TimeDelta CQVXConfInstanceMgr::IdleDueIn(Hux::Time now) {
  // Queued messages are dispatched at the next pass (their arrival wakes the loop). The processes' exit checks
  // and pending retries come at the half-second tick; without either, the tick's checks (the pool, the preload
  // delay) count in seconds.
  for (const auto& instance : instances_) {
    CQVXPTIPCListener* listener = instance ? instance->GetListener() : nullptr;
    // A zero delay asks for a pass at once; one waiting queue is enough, so the other instances
    // need no look.
    if (listener && listener->HasQueuedMessages()) return Hux::TimeDelta();
  }
  // Any listed instance, even an idle preloaded one, keeps the half-second rhythm, as does a
  // stored settings or media request. Leaving out a pending flag here would delay its retry to the
  // quiet check.
  if (!instances_.empty() || startSettingPending_ || mediaRequestPending_)
    return Hux::IdleDueAfter(lastTick_, now, Hux::TimeDelta::FromMilliseconds(kTickIntervalMs));
  return Hux::kIdleQuietCheck;
}

// The guard turns away a second entry while a pass is running, for instance when a message handler
// spins a nested loop that calls back here. Each way out after this line has to reach the reset at
// the end, or no later pass would do anything.
void CQVXConfInstanceMgr::OnIdle() {
  if (tickGuard_.Exchange(1) == 1) return;
  DispatchIPCQueues();
  Hux::Time now = Hux::Time::Now();
  // A clock set back makes the tick due at once; otherwise it would stall until the clock caught
  // up with lastTick_. In normal running 499 ms since the last tick is too early and 500 ms is
  // due.
  if (lastTick_ > now || (now - lastTick_).InMilliseconds() >= kTickIntervalMs) {
    lastTick_ = now;
    pool_->Tick();
    CheckInstances(now);
    int state = ComputeProcessConfState();
    // Null stands for the instance because this state is worked out over the whole list, not
    // reported by one process.
    if (state != confState_) OnConfStateChanged(nullptr, state);
    if (sink_ && sink_->HasPendingAction() == 0) PreloadIfIdle();
    // Called with preferLive 0, so only the preloaded process is tried, and with fromTick 1, so
    // the early-death count survives the retry. On failure the call stores the same values again
    // and the request stays pending.
    if (startSettingPending_ && SendStartSettingToMeeting(startSettingParam_, 0, startSettingTab_, 1)) {
      startSettingPending_ = 0;
      startSettingParam_ = 0;
      startSettingTab_ = 0;
    }
    // Comes after PreloadIfIdle, since the request needs a preloaded process to go to.
    if (mediaRequestPending_) RetryMediaAPIRequest();
  }
  tickGuard_.Set(0);
}

// Works on a copy of the pointers because a handler may add or remove instances, which would
// invalidate iterators into instances_. An instance added meanwhile waits for the next pass. The
// raised depth makes RemoveInstanceAt park what it takes out, so the instance whose listener is
// draining stays in memory until EndDispatch.
void CQVXConfInstanceMgr::DispatchIPCQueues() {
  std::vector<CQVXConfInstance*> snapshot;
  snapshot.reserve(instances_.size());
  for (const auto& instance : instances_) snapshot.push_back(instance.get());
  ++dispatchDepth_;
  for (CQVXConfInstance* instance : snapshot) {
    // A handler may have removed an instance further down the snapshot.
    if (!instance || !IsListed(instance)) continue;
    if (CQVXPTIPCListener* listener = instance->GetListener()) listener->DispatchQueuedMessages();
  }
  EndDispatch();
}

// Dispatches can nest: going from depth 2 to 1 returns, and from 1 to 0 closes the parked
// instances. The swap empties retired_ first, so the loop walks a list that nothing called from
// Close can change. The instances are destroyed when the local vector goes out of scope, after all
// of them are closed.
void CQVXConfInstanceMgr::EndDispatch() {
  if (--dispatchDepth_ > 0) return;
  std::vector<std::unique_ptr<CQVXConfInstance>> retired;
  retired.swap(retired_);
  for (auto& instance : retired) instance->Close();
}

// Compares addresses and never follows the pointer, so it can be asked about an instance already
// taken off the list.
bool CQVXConfInstanceMgr::IsListed(const CQVXConfInstance* instance) const {
  for (const auto& listed : instances_) {
    if (listed.get() == instance) return true;
  }
  return false;
}

// A waiting reconnect counts as starting, so the gap between the lost process and its successor
// does not read as no meeting. After that, the first instance in a meeting decides at once, while
// a joining one is only noted: joining followed by in-meeting gives 2, joining alone gives 1.
int CQVXConfInstanceMgr::ComputeProcessConfState() const {
  if (relaunchTimer_) return kStateStarting;
  int state = kStateNone;
  for (const auto& instance : instances_) {
    if (!instance || instance->IsIdlePreloaded()) continue;
    if (instance->IsInMeeting()) return kStateInMeeting;
    if (instance->IsJoining()) state = kStateStarting;
  }
  return state;
}

// The list takes ownership and the caller gets a borrowed pointer. It stays valid when the vector
// grows, since only the unique_ptr moves, but not past the instance's removal.
CQVXConfInstance* CQVXConfInstanceMgr::AddInstance(std::unique_ptr<CQVXConfInstance> instance) {
  if (!instance) return nullptr;
  instance->SetSink(this);
  instances_.push_back(std::move(instance));
  return instances_.back().get();
}

// The instance leaves the list before it is closed, so whatever Close sets off finds a list
// without it. Later entries move down one place, so a caller looping by index must stop or adjust.
void CQVXConfInstanceMgr::RemoveInstanceAt(size_t index) {
  if (index >= instances_.size()) return;
  std::unique_ptr<CQVXConfInstance> instance = std::move(instances_[index]);
  instances_.erase(instances_.begin() + static_cast<std::ptrdiff_t>(index));
  if (!instance) return;
  // These two are plain pointers into the list; left set, they would dangle once the instance is
  // destroyed.
  if (instance.get() == pendingRecovery_) pendingRecovery_ = nullptr;
  if (instance.get() == pendingReconnect_) pendingReconnect_ = nullptr;
  // Inside a dispatch the instance may be the one whose code is on the call stack, so closing and
  // deleting wait for EndDispatch.
  if (dispatchDepth_ > 0) {
    retired_.push_back(std::move(instance));
    return;
  }
  instance->Close();
}

// --- Media-API worker --------------------------------------------------------------------------------------------

int CQVXConfInstanceMgr::SendMediaAPIRequest(const pt_media::MediaAPIRequest& request, Hux::CStringW& outRequestId) {
  // Set before anything is tried, so the caller has an id on every path, including failure.
  outRequestId = Hux::HuxGUID().ToString();
  if (CQVXConfInstance* preload = FindPreloadedInstance()) {
    CQVXPTIPCListener* listener = preload->GetListener();
    if (!listener) return kMediaRequestFailed;
    // A 0 means sent here, or merely stored on the path below. A preloaded process that refuses
    // the request is reported as a failure and nothing is kept for a retry.
    return listener->SendMediaAPIRequest(request, outRequestId) ? 0 : kMediaRequestFailed;
  }
  // Delivered on a later tick, once the new process listens; a newer request replaces an older one.
  PreloadProcess();
  mediaRequestPending_ = 1;
  mediaRequest_ = request;
  mediaRequestId_ = outRequestId;
  return 0;
}

// Runs on each tick while a request is stored. It reuses the id already handed to the caller, so
// the answer can be matched, and leaves the pending flag set until a send succeeds.
void CQVXConfInstanceMgr::RetryMediaAPIRequest() {
  CQVXConfInstance* preload = FindPreloadedInstance();
  CQVXPTIPCListener* listener = preload ? preload->GetListener() : nullptr;
  if (!listener) return;
  // The process has just started: give it the time it spent starting.
  pt_media::MediaAPIRequest request = mediaRequest_;
  // Changes the local copy, so repeated attempts do not add up: a stored 10 goes out as 12 on
  // every try. Zero stays zero.
  if (request.timeoutSeconds != 0) request.timeoutSeconds += kMediaRetryExtraSeconds;
  if (listener->SendMediaAPIRequest(request, mediaRequestId_)) mediaRequestPending_ = 0;
}

// --- Lifecycle ---------------------------------------------------------------------------------------------------

void CQVXConfInstanceMgr::Init(IQVXConfInstanceMgrSink* sink, IKeluPingListProvider* pingList,
                               MetricsCacheCollector* metrics) {
  sink_ = sink;
  pingList_ = pingList;
  metrics_ = metrics;
  pool_->SetSink(this);
  if (!Hux::BAASecurity_IsEnabled()) AddCrashReportProperty(u"Client ID", GetClientGUID(), 1);
}

// Blocks the calling thread for at least 10 ms per listed instance, since each pass sleeps first
// and removes at most one. Stopping the timer first keeps a delayed reconnect from outliving the
// shutdown.
void CQVXConfInstanceMgr::Term() {
  DeleteRelaunchTimer();
  for (auto& instance : instances_) {
    if (instance) instance->Close();
  }
  pendingRecovery_ = nullptr;
  pendingReconnect_ = nullptr;
  // Closed instances have forgotten their processes, so each pass lets one go; the processes keep running.
  while (!instances_.empty()) {
    Hux::CThread::Sleep(kTermPassSleepMs);
    for (size_t i = 0; i < instances_.size(); ++i) {
      if (!instances_[i]) {
        instances_.erase(instances_.begin() + static_cast<std::ptrdiff_t>(i));
        // The erase shifted the entries behind this index, so the scan starts over in a new pass.
        break;
      }
      ConfCheckResult result;
      // A result of 0 lets the instance go. The leave limit passed is the shutdown one of 8
      // seconds, against 25 for the tick.
      if (instances_[i]->CheckHealth(result, kTermLeaveLimitSeconds) == 0) {
        instances_.erase(instances_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  pool_->Clear();
  sink_ = nullptr;
}

void CQVXConfInstanceMgr::ClearPreScheduledPool() { pool_->Clear(); }
void CQVXConfInstanceMgr::ClearPreScheduledPoolAtLogin() { pool_->Clear(); }

// Reports only when the combined state changes. With an own state of 2, an external change from 0
// to 1 leaves the result at 2 and the sink hears nothing; with an own state of 0 it hears 1.
void CQVXConfInstanceMgr::SetExternalConfState(int state) {
  if (state == externalConfState_) return;
  int before = GetConfBusyState();
  externalConfState_ = state;
  int after = GetConfBusyState();
  if (before != after && sink_) sink_->OnConfStateChanged(after);
}

// --- Queries -----------------------------------------------------------------------------------------------------

CQVXConfInstance* CQVXConfInstanceMgr::FindLiveInstance() const {
  for (const auto& instance : instances_) {
    // The earliest created match wins, as instances are appended in creation order.
    if (instance && !instance->IsIdlePreloaded() && !instance->HasEnded()) return instance.get();
  }
  return nullptr;
}

CQVXConfInstance* CQVXConfInstanceMgr::FindPreloadedInstance() const {
  for (const auto& instance : instances_) {
    if (instance && instance->IsIdlePreloaded()) return instance.get();
  }
  return nullptr;
}

namespace {

// Same test as in FindLiveInstance, for loops that must go on to the next live instance when the
// first has nothing to offer.
bool IsLive(const CQVXConfInstance* instance) {
  return instance && !instance->IsIdlePreloaded() && !instance->HasEnded();
}

}  // namespace

// Passes over a live instance that has no id yet, so the answer need not come from the instance
// FindLiveInstance returns. The number and item queries below skip in the same way.
Hux::CStringW CQVXConfInstanceMgr::GetActiveMeetingId() const {
  for (const auto& instance : instances_) {
    if (!IsLive(instance.get())) continue;
    Hux::CStringW id = instance->GetMeetingId();
    if (!id.IsEmpty()) return id;
  }
  return Hux::CStringW();
}

int64_t CQVXConfInstanceMgr::GetActiveMeetingNumber() const {
  for (const auto& instance : instances_) {
    if (!IsLive(instance.get())) continue;
    if (int64_t number = instance->GetMeetingNumber()) return number;
  }
  return 0;
}

MeetingItem* CQVXConfInstanceMgr::GetActiveMeetingItem() const {
  for (const auto& instance : instances_) {
    if (!IsLive(instance.get())) continue;
    if (MeetingItem* item = instance->GetMeetingItem()) return item;
  }
  return nullptr;
}

// The parameters are borrowed from the live instance; null without one.
ConfLaunchParam* CQVXConfInstanceMgr::GetActiveLaunchParams() const {
  CQVXConfInstance* live = FindLiveInstance();
  return live ? live->GetLaunchParams(0) : nullptr;
}

// An empty id asks for the active meeting. A given id is looked up in the whole list, ended and
// preloaded instances included, and the first match decides even if its item is null.
MeetingItem* CQVXConfInstanceMgr::GetMeetingItemById(const Hux::CStringW& meetingId) const {
  if (meetingId.IsEmpty()) return GetActiveMeetingItem();
  for (const auto& instance : instances_) {
    if (instance && instance->GetMeetingId() == meetingId) return instance->GetMeetingItem();
  }
  return nullptr;
}

Hux::CStringW CQVXConfInstanceMgr::GetConfPassword(const Hux::CStringW& meetingId, int64_t meetingNumber) const {
  // With neither key there is nothing to look for; without this check the empty id would match an
  // instance that has no meeting item.
  if (meetingId.IsEmpty() && meetingNumber == 0) return Hux::CStringW();
  for (const auto& instance : instances_) {
    if (!instance) continue;
    // An empty id matches an instance without meeting item; a number 0 matches nothing.
    if (instance->GetMeetingId() == meetingId || (meetingNumber != 0 && instance->GetMeetingNumber() == meetingNumber))
      return instance->GetMeetingPassword();
  }
  return Hux::CStringW();
}

// Both numbers come from the same instance, and one of them may be empty. When the result is 0 the
// out parameters are left as they were.
int CQVXConfInstanceMgr::GetCallInNumbers(Hux::CStringW& outCallIn, Hux::CStringW& outTollFree) const {
  for (const auto& instance : instances_) {
    if (!IsLive(instance.get())) continue;
    Hux::CStringW callIn = instance->GetCallInNumber();
    Hux::CStringW tollFree = instance->GetTollFreeCallInNumber();
    if (callIn.IsEmpty() && tollFree.IsEmpty()) continue;
    outCallIn = callIn;
    outTollFree = tollFree;
    return 1;
  }
  return 0;
}

int CQVXConfInstanceMgr::IsLiveMeetingSharing() const {
  CQVXConfInstance* live = FindLiveInstance();
  return live ? live->IsSharing() : 0;
}

// outStatus is not written when there is no live instance.
int CQVXConfInstanceMgr::GetActiveCallOutState(int& outStatus) const {
  CQVXConfInstance* live = FindLiveInstance();
  return live ? live->GetCallOutState(outStatus) : 0;
}

int CQVXConfInstanceMgr::IsInComputerAudio() const {
  for (const auto& instance : instances_) {
    if (instance && !instance->IsIdlePreloaded() && instance->IsInComputerAudio()) return 1;
  }
  return 0;
}

int CQVXConfInstanceMgr::IsParticipantInMeeting(const Hux::CStringW& id) const {
  for (const auto& instance : instances_) {
    if (instance && instance->HasParticipant(id)) return 1;
  }
  return 0;
}

int CQVXConfInstanceMgr::AddToStartCounter(const Hux::CStringW& meetingId, int count) {
  if (meetingId.IsEmpty()) return 0;
  for (const auto& instance : instances_) {
    if (instance && instance->GetMeetingId() == meetingId)
      return instance->AddToStartCounter(static_cast<unsigned int>(count));
  }
  return 0;
}

// Asking a process whether it runs forgets one that ended, so this is no const query.
int CQVXConfInstanceMgr::HasLiveInstanceWithFlag() {
  for (const auto& instance : instances_) {
    if (IsLive(instance.get()) && instance->IsProcessRunning()) return 1;
  }
  return 0;
}
int CQVXConfInstanceMgr::GetLiveInstanceValue() const { return 0; }

// Looks in the member, then the stored property, and makes a new GUID as a last resort. Writing it
// back lets a later run find the same one; without a property store it lasts as long as this
// object.
Hux::CStringW CQVXConfInstanceMgr::GetClientGUID() {
  if (!clientGuid_.IsEmpty()) return clientGuid_;
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  if (props) props->ReadText(kKeyClientGUID, clientGuid_, kSectionKeluChat, 0);
  if (clientGuid_.IsEmpty()) {
    clientGuid_ = Hux::HuxGUID().ToString();
    if (props) props->WriteText(kKeyClientGUID, clientGuid_.c_str(), kSectionKeluChat, 0);
  }
  return clientGuid_;
}

// --- Commands ----------------------------------------------------------------------------------------------------

namespace {

// Accepts null, so a Find call can be passed straight in and one check covers both no instance and
// no listener.
CQVXPTIPCListener* ListenerOf(const CQVXConfInstance* instance) { return instance ? instance->GetListener() : nullptr; }

}  // namespace

int CQVXConfInstanceMgr::SendInviteWindowStatus(intptr_t window, int messageType, intptr_t wParam, intptr_t lParam) {
  CQVXPTIPCListener* listener = ListenerOf(FindLiveInstance());
  if (!listener) return 0;
  InviteWinStatusRecord record;
  record.hWndInvite = static_cast<uint32_t>(window);
  record.msgType = static_cast<uint32_t>(messageType);
  record.wParam = static_cast<uint32_t>(wParam);
  record.lParam = static_cast<uint32_t>(lParam);
  return listener->SendInviteWinStatus(record);
}

// Tries the live process if preferred, then the preloaded one, then, if preferred, any instance
// not yet ended that listens. The first listener found settles the result, even if its send fails;
// the request is stored only when no listener was found.
int CQVXConfInstanceMgr::SendStartSettingToMeeting(int param, int preferLive, int tab, int fromTick) {
  // Opening the settings lets preloading try again.
  if (!fromTick) earlyDeathCount_ = 0;
  const auto p = static_cast<uint32_t>(param);
  const auto t = static_cast<uint32_t>(tab);
  if (preferLive) {
    if (CQVXPTIPCListener* listener = ListenerOf(FindLiveInstance())) return listener->SendStartSetting(p, t);
  }
  if (CQVXPTIPCListener* listener = ListenerOf(FindPreloadedInstance())) return listener->SendStartSetting(p, t);
  if (preferLive) {
    for (const auto& instance : instances_) {
      if (instance && !instance->HasEnded() && instance->GetListener())
        return instance->GetListener()->SendStartSetting(p, t);
    }
  }
  // Kept until the preloaded process the tick starts can take it.
  startSettingPending_ = 1;
  // There is one slot, so a newer request replaces a waiting one.
  startSettingParam_ = param;
  startSettingTab_ = tab;
  return 0;
}

// The first listed instance that either carries the number or is live takes the request, so a live
// meeting with another number is brought up too. The result is 1 once such an instance is found,
// even if it has no listener to send to.
int CQVXConfInstanceMgr::ActivateConf(int64_t meetingNumber, const Hux::CStringW& reason) {
  if (meetingNumber == 0) return 0;
  for (const auto& instance : instances_) {
    if (!instance || (instance->GetMeetingNumber() != meetingNumber && !IsLive(instance.get()))) continue;
    if (CQVXPTIPCListener* listener = instance->GetListener()) listener->SendActivateConf(reason);
    return 1;
  }
  return 0;
}

// Chooses like ActivateConf, with the id in place of the number.
int CQVXConfInstanceMgr::ActivateConfById(const Hux::CStringW& meetingId, const Hux::CStringW& reason) {
  if (meetingId.IsEmpty()) return 0;
  for (const auto& instance : instances_) {
    if (!instance || (instance->GetMeetingId() != meetingId && !IsLive(instance.get()))) continue;
    if (CQVXPTIPCListener* listener = instance->GetListener()) listener->SendActivateConf(reason);
    return 1;
  }
  return 0;
}

// An empty id means whichever meeting is live; a given id must match it, or nothing is sent and
// the answer is 0.
int CQVXConfInstanceMgr::LeaveLiveMeeting(const Hux::CStringW& meetingId, const Hux::CStringW& reason) {
  CQVXConfInstance* live = FindLiveInstance();
  if (!live) return 0;
  if (!meetingId.IsEmpty() && meetingId != live->GetMeetingId()) return 0;
  return live->SendLeaveConf(reason);
}

int CQVXConfInstanceMgr::LeaveAllMeetings() {
  bool wasSet = confState_ != kStateNone || externalConfState_ != kStateNone;
  // Both states are cleared before the sink is told, so a handler that asks for the busy state
  // already reads none.
  confState_ = kStateNone;
  externalConfState_ = kStateNone;
  if (wasSet && sink_) sink_->OnConfStateChanged(kStateNone);
  pendingRecovery_ = nullptr;
  pendingReconnect_ = nullptr;
  // A waiting reconnect and the stored reasons are dropped as well, or a meeting could be
  // relaunched after the user left everything.
  DeleteRelaunchTimer();
  startSettingPending_ = 0;
  startSettingParam_ = 0;
  startSettingTab_ = 0;
  reconnectReason1_ = reconnectReason2_ = reconnectReason3_ = reconnectReason4_ = 0;
  elevatedRelaunch_ = 0;
  for (const auto& instance : instances_) {
    // This only sends the request: the instances stay listed until a later check or removal takes
    // them out. Idle preloaded processes are in no meeting and are left alone.
    if (instance && !instance->IsIdlePreloaded()) instance->SendLeaveConf(kLeaveReasonAll);
  }
  return 0;
}

void CQVXConfInstanceMgr::RemoveInstanceByProcessId(int processId) {
  for (size_t i = 0; i < instances_.size(); ++i) {
    if (instances_[i] && instances_[i]->GetProcessId() == static_cast<uint32_t>(processId)) {
      RemoveInstanceAt(i);
      // Returns right after the removal, because the index no longer points at the same entry.
      return;
    }
  }
}

int CQVXConfInstanceMgr::SendInvitationSent(const Hux::CStringA& xml) {
  CQVXPTIPCListener* listener = ListenerOf(FindLiveInstance());
  return listener ? listener->SendInvitationSent(xml) : 0;
}

int CQVXConfInstanceMgr::StartCallOut(const Hux::CStringW& number, const Hux::CStringW& userName, int useDTMF,
                                      int noDialTone) {
  if (number.IsEmpty() || userName.IsEmpty()) return 0;
  CQVXPTIPCListener* listener = ListenerOf(FindLiveInstance());
  return listener ? listener->SendStartCallOut(number, userName, useDTMF, noDialTone) : 0;
}

int CQVXConfInstanceMgr::EndCallOut() {
  CQVXPTIPCListener* listener = ListenerOf(FindLiveInstance());
  return listener ? listener->SendKeyValue(kKeyCallOutInProgress, u"'end") : 0;
}

// The preloaded process is used only when no instance is live. A live one without a listener gives
// 0 rather than falling back.
int CQVXConfInstanceMgr::SendCustomMessage(int type, const void* data, int length) {
  CQVXConfInstance* target = FindLiveInstance();
  if (!target) target = FindPreloadedInstance();
  CQVXPTIPCListener* listener = ListenerOf(target);
  return listener ? listener->SendCustomMessage(static_cast<uint32_t>(type), data, length) : 0;
}

// A 1 says that an instance was there to take the status, not what came of it.
int CQVXConfInstanceMgr::CallActiveConfOp3(const Hux::CStringW& meetingId, int64_t meetingNumber, uint32_t status) {
  CQVXConfInstance* target = FindLiveInstance();
  if (!target) target = FindPreloadedInstance();
  if (!target) return 0;
  // The status reaches the sink, whose handlers may remove this very instance: it is closed afterwards.
  ++dispatchDepth_;
  target->OnConferenceStatus(meetingId, meetingNumber, status);
  EndDispatch();
  return 1;
}

// --- Broadcasts --------------------------------------------------------------------------------------------------

int CQVXConfInstanceMgr::BroadcastNetworkSwitch(int state) {
  // The result is 1 even if no process was listening; the same holds for the other broadcasts that
  // return a value.
  for (const auto& instance : instances_) {
    if (CQVXPTIPCListener* listener = ListenerOf(instance.get()))
      listener->SendNetworkSwitch(static_cast<uint32_t>(state));
  }
  return 1;
}

// Goes through the instance rather than its listener, and includes the idle preloaded one, which
// may later host a meeting under this login.
void CQVXConfInstanceMgr::BroadcastPTLoginInfo(int updateType, int64_t userOption, int hasMessenger,
                                               const Hux::CStringW& credential, int64_t userOption2) {
  for (const auto& instance : instances_) {
    if (instance)
      instance->SendPTLoginInfo(static_cast<uint32_t>(updateType), userOption, hasMessenger, credential, userOption2);
  }
}

int CQVXConfInstanceMgr::BroadcastProxyAuth(const Hux::CStringW& server, int port, const Hux::CStringW& user,
                                            const Hux::CStringW& password, int cancel) {
  // One record serves all the processes, so each gets the same answer; cancel travels with the
  // server and user data instead of taking another path.
  ProxyAuthRecord record;
  record.proxyType = kProxyTypeUser;
  record.server = server;
  record.port = static_cast<uint32_t>(port);
  record.userName = user;
  record.password = password;
  record.cancel = cancel;
  for (const auto& instance : instances_) {
    if (CQVXPTIPCListener* listener = ListenerOf(instance.get())) listener->SendUserInputProxyAuth(record);
  }
  return 1;
}

int CQVXConfInstanceMgr::BroadcastMeetingImageDownloaded(const Hux::CStringW& url, const Hux::CStringW& path,
                                                         int64_t userData) {
  for (const auto& instance : instances_) {
    if (CQVXPTIPCListener* listener = ListenerOf(instance.get()))
      listener->SendMeetingImageDownloaded(url, path, static_cast<int32_t>(userData));
  }
  return 1;
}

void CQVXConfInstanceMgr::BroadcastVTLSConfirm(const VTLSPromptRecord& record, int accept, int permanent) {
  for (const auto& instance : instances_) {
    if (CQVXPTIPCListener* listener = ListenerOf(instance.get())) listener->SendVTLSConfirm(record, accept, permanent);
  }
}

void CQVXConfInstanceMgr::SendLogitechDeviceCommand(int accept) {
  // Only 1 accepts; any other value is sent as a decline.
  const char16_t* value = accept == 1 ? u"accept" : u"decline";
  for (const auto& instance : instances_) {
    if (CQVXPTIPCListener* listener = ListenerOf(instance.get())) listener->SendKeyValue(kKeyLogitechDeviceCmd, value);
  }
}

// Unlike the broadcasts above, this skips idle preloaded and ended instances.
void CQVXConfInstanceMgr::BroadcastDeviceReady() {
  for (const auto& instance : instances_) {
    if (!IsLive(instance.get())) continue;
    if (CQVXPTIPCListener* listener = instance->GetListener()) listener->SendDeviceReady(Hux::CStringW());
  }
}
