/*
 * Represents one meeting process to the client: its launch parameters, its state and its
 * participants. CreateListener ties the instance to a started process; from then on incoming
 * messages arrive in the On... methods, which update the state and pass the event to sink_, while
 * the Send... methods write through listener_. Launch parameters can be present from construction
 * or adopted later by a process that was started ahead. Release cuts the links to sink and
 * listener, and Close also lets go of the process handle. lock_ covers the replacement of the
 * listener and the process fields.
 */
#include "meetings/conf_instance.h"


#include <algorithm>

#include "meetings/invitation_record.h"
#include "meetings/meeting_start_request.h"
#include "hux/app_context.h"
#include "hux/log.h"
#include "hux/number.h"
#include "hux/prop_sections.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/conf_instance_host.h"
#include "meetings/conf_instance_sink.h"
#include "meetings/conf_kv_update_handler.h"
#include "meetings/conf_record_keys.h"
#include "meetings/ipc_listener.h"
#include "qv_webservice/conf_launch_param.h"
#include "scheduling/invitation_info_writer.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr char16_t kSectionCorvelChat[] = u"CorvelChat";
constexpr char16_t kKeyDeadlockDetect[] = u"com.kelu.test.disable_deadlock_detect";
constexpr char16_t kKeyDataProtector[] = u"com.kelu.security.dataprotector.password";
constexpr int kUIEventClaimHost = 18;
constexpr int kUIEventCallOut = 22;
constexpr int64_t kItemOptionInvitationBit = int64_t{1} << 22;

// Meeting states reported to the sink.
constexpr int kMeetingNone = 0;
constexpr int kMeetingStarting = 1;
constexpr int kMeetingIn = 2;

IConfInstanceHost* Host() { return GetConfInstanceHost(); }

}  // namespace

// An instance made without launch parameters is a preloaded process: it begins as started and
// waits for AdoptLaunchParams, while one with parameters is joining from the outset.
CQVXConfInstance::CQVXConfInstance(ConfLaunchParam* launchParams)
    : state_(launchParams ? kStateJoining : kStateStarted), createdAt_(Hux::Time::Now()), launchParams_(launchParams) {
  Hux::CStringW value;
  if (Hux::IQVXAppContext* context = Hux::GetAppContext()) {
    // Only the exact text yes switches the detection off; a missing or different value leaves it
    // on.
    if (context->ReadString(kKeyDeadlockDetect, value, kSectionCorvelChat) && value == u"yes")
      deadlockDetectionOff_ = 1;
  }
  for (auto& handler : CreateConfKVUpdateHandlers(this)) RegisterKVHandler(std::move(handler));
}

// Parameters still held (the instance was never released) go back rather than leak.
CQVXConfInstance::~CQVXConfInstance() {
  // The handlers were created with a pointer to this instance, so they are destroyed first, while
  // its members are still intact.
  kvHandlers_.clear();
  // The sink takes the parameters back when there is one; after Release, or if none was ever set,
  // they are deleted directly.
  if (launchParams_ && sink_) {
    sink_->ReleaseLaunchParam(launchParams_);
  } else {
    delete launchParams_;
  }
  launchParams_ = nullptr;
}

void CQVXConfInstance::CreateListener(const LaunchResult& launchResult) {
  Hux::CCriticalLock lock(lock_);
  listener_ = std::make_unique<CQVXPTIPCListener>(launchResult.processId);
  // Messages of the process reach this object from here on, so the listener must not outlive it.
  listener_->SetHandler(this);
  process_ = launchResult;
  // processHandle_ takes over closing the descriptor; process_ keeps only a copy of its number,
  // which Close resets separately.
  processHandle_.Reset(launchResult.processHandle);
  processStarted_ = 1;
}

int CQVXConfInstance::AdoptLaunchParams(ConfLaunchParam* params) {
  // On this refusal the parameters have not been taken over and still belong to the caller.
  if (!params || givenUp_) return 0;
  state_ = kStateJoining;
  selectedAt_ = Hux::Time::Now();
  // The two elevation records are set before SendLaunchParams serializes the object; added later
  // they would not reach the process.
  if (process_.startedElevated) params->SetRecord(u"recordkey.admin.already_is", u"1", kSectionConfAgent);
  IConfInstanceHost* host = Host();
  if (host && host->IsElevatorBroken()) params->SetRecord(u"recordkey.admin.elevator.broken", u"1", kSectionConfAgent);
  SetLaunchParams(params);
  // Without a listener this still counts as success: the parameters are held, and OnConfStart
  // sends them when the process reports in.
  if (!listener_) return 1;
  SendLaunchParams();
  // Sent after the parameters, so the process has them when it learns that it was selected. The
  // action type is read from the parameters just stored.
  listener_->SendConfSelected(static_cast<uint32_t>(GetActionType()), Hux::CStringW());
  return 1;
}

void CQVXConfInstance::SetLaunchParams(ConfLaunchParam* params) {
  // Storing the same pointer again must do nothing, because the release below would otherwise free
  // the object being kept.
  if (params == launchParams_) return;
  if (sink_ && launchParams_) sink_->ReleaseLaunchParam(launchParams_);
  launchParams_ = params;
}

ConfLaunchParam* CQVXConfInstance::GetLaunchParams(int take) {
  // With take zero the instance stays the owner and nothing changes. Otherwise ownership passes to
  // the caller, and GetActionType reports preload afterwards.
  if (!take) return launchParams_;
  ConfLaunchParam* params = launchParams_;
  if (params && params->GetMeetingItem()) {
    MeetingItem* item = params->GetMeetingItem();
    // Clears bit 22 (value 4194304) and keeps the other option bits. This happens only when the
    // parameters are taken, not when they are merely looked at.
    item->SetOptionWord(item->GetOptionWord() & ~kItemOptionInvitationBit);
  }
  launchParams_ = nullptr;
  return params;
}

// Takes ownership; a request still waiting is deleted, and null simply clears it.
void CQVXConfInstance::SetStartRequest(MeetingStartRequest* request) { startRequest_.reset(request); }

void CQVXConfInstance::Release() {
  leftAt_ = Hux::Time::Now();
  // The parameters go back through the sink, so this must come before sink_ is cleared at the end.
  if (sink_ && launchParams_) {
    sink_->ReleaseLaunchParam(launchParams_);
    launchParams_ = nullptr;
  }
  startRequest_.reset();
  EndParticipants();
  {
    Hux::CCriticalLock lock(lock_);
    // Dropped under the lock because CreateListener replaces the listener under the same lock. The
    // process handle is left open, so the process can still be watched until Close.
    listener_.reset();
  }
  state_ = kStateReleased;
  sink_ = nullptr;
}

void CQVXConfInstance::Close() {
  Release();
  // Release takes and frees the lock itself, so it is taken here only afterwards.
  Hux::CCriticalLock lock(lock_);
  processHandle_.Reset();
  process_.processHandle = -1;
  // The instance watches no process from now on, also one never started: every later check finds it gone.
  processStarted_ = 1;
}

// Having no parameters is what marks a preloaded process, so the answer changes as soon as
// parameters are adopted, taken or released.
int CQVXConfInstance::GetActionType() const { return launchParams_ ? launchParams_->GetActionType() : kActionPreload; }

MeetingItem* CQVXConfInstance::GetMeetingItem() const {
  return launchParams_ ? launchParams_->GetMeetingItem() : nullptr;
}

Hux::CStringW CQVXConfInstance::GetMeetingId() const {
  MeetingItem* item = GetMeetingItem();
  return item ? item->GetMeetingId() : Hux::CStringW();
}

int64_t CQVXConfInstance::GetMeetingNumber() const {
  MeetingItem* item = GetMeetingItem();
  // 0 stands for no meeting item, so callers must not treat it as a real number.
  return item ? item->GetMeetingNumber() : 0;
}

Hux::CStringW CQVXConfInstance::GetMeetingPassword() const {
  MeetingItem* item = GetMeetingItem();
  return item ? item->GetPassword() : Hux::CStringW();
}

int CQVXConfInstance::IsInComputerAudio() const {
  Hux::CStringW value;
  return launchParams_ && launchParams_->GetRecord(u"recordkey.in.computer.audio", kSectionConfAgent, value) &&
                 value == u"1"
             ? 1
             : 0;
}

int CQVXConfInstance::HasParticipant(const Hux::CStringW& id) const {
  if (HasEnded()) return 0;
  // Keys are completed ids as built by CompleteParticipantId; a bare user id without the @ part is
  // not found.
  return participantIndex_.count(id.str()) ? 1 : 0;
}

std::vector<Hux::CStringW> CQVXConfInstance::GetParticipants() const {
  return std::vector<Hux::CStringW>(participants_.begin(), participants_.end());
}

int CQVXConfInstance::AddToStartCounter(unsigned int n) {
  if (GetActionType() != kActionStart) return 0;
  // Adds up the invitations of a started meeting and answers 1 while the total is at most one. A
  // first call with 1 gives 1; a second call with 1 makes the total 2 and gives 0; a first call
  // with 3 gives 0 at once.
  startCounter_ += n;
  return startCounter_ <= 1 ? 1 : 0;
}

uint32_t CQVXConfInstance::GetProcessId() {
  Hux::CCriticalLock lock(lock_);
  return process_.processId;
}

int CQVXConfInstance::GetProcessHandle() {
  Hux::CCriticalLock lock(lock_);
  return processHandle_.fd();
}

int CQVXConfInstance::IsProcessStarted() {
  Hux::CCriticalLock lock(lock_);
  return processStarted_;
}

int CQVXConfInstance::SendLaunchParams() {
  if (!listener_) return 0;
  if (!launchParams_) return 0;
  Hux::CStringA text = launchParams_->Serialize();
  // Nothing is sent when serializing gives no text, and the caller sees 0 just as it does without
  // a listener or parameters.
  if (text.IsEmpty()) return 0;
  return listener_->SendLaunchConfParam(text);
}

int CQVXConfInstance::SendLeaveConf(const Hux::CStringW& reason) {
  if (givenUp_ || !listener_) return 0;
  return listener_->SendLeaveConf(reason);
}

int CQVXConfInstance::SendPTLoginInfo(uint32_t updateType, int64_t userOption, int32_t hasMessenger,
                                      const Hux::CStringW& credential, int64_t userOption2) {
  // For these three update types the held parameters are brought up to date too, so a later
  // SendLaunchParams does not carry old option words. The message itself goes out for every type.
  if ((updateType == 0 || updateType == 1 || updateType == 4) && launchParams_) {
    launchParams_->SetUserOption(userOption);
    launchParams_->SetUserOption2(userOption2);
  }
  if (listener_) {
    PTLoginInfoRecord record;
    record.updateType = updateType;
    record.userOption = userOption;
    record.userOption2 = userOption2;
    record.hasKeluIM = hasMessenger;
    record.clientCred = credential;
    listener_->SendPTLoginInfo(record);
  }
  // Also 1 when there was no listener, so the result does not tell whether the message was sent.
  return 1;
}

int CQVXConfInstance::SendCustomMessage(uint32_t type, const void* data, int length) {
  return listener_ ? listener_->SendCustomMessage(type, data, length) : 0;
}

int CQVXConfInstance::SendInvitationSent(const Hux::CStringA& xml) {
  return listener_ ? listener_->SendInvitationSent(xml) : 0;
}

void CQVXConfInstance::SendPendingInvitations() {
  MeetingItem* item = GetMeetingItem();
  // Runs only for a meeting started from here with a request still waiting; in other cases the
  // request, if there is one, stays untouched.
  if (GetActionType() != kActionStart || !startRequest_ || !sink_ || !item) return;
  // The request's phone list is what the web invitation receives as its address list.
  const Hux::CStringW& emails = startRequest_->GetPhoneList();
  // The whole address list counts as one invitation. Two invitees and a list make 3, so firstStart
  // becomes 0; a single invitee without a list makes 1, and firstStart is 1 if nothing was counted
  // before.
  unsigned int count = static_cast<unsigned int>(startRequest_->GetInviteeCount()) + (emails.IsEmpty() ? 0 : 1);
  int firstStart = AddToStartCounter(count);
  const int64_t flags = item->GetInvitationFlag() ? 2 : 6;
  FNAppXML::CFNXML_InvittionInfo_Writer document;
  for (const InviteeEntry& invitee : startRequest_->GetInvitees()) {
    // Fresh for each invitee, so the reason of one failed invitation is not reported for the next.
    int reason = 0;
    InvitationRecord record(invitee.jid, startRequest_->GetTopic(), firstStart);
    record.secondCallee = invitee.phone;
    record.thirdCallee = startRequest_->GetChatJid();
    record.SetMeetingFields(item->GetMeetingNumber(), item->GetMeetingId(), flags, item->GetPassword(),
                            item->GetInvitationOption(), item->GetJoinUrl());
    int result = sink_->SendCallInvitation(record, reason);
    // Result and reason are recorded for each invitee whatever the outcome, so the meeting process
    // is told of failures as well.
    document.AddFBIMBuddy(Hux::ToUtf8(invitee.name), result, reason);
  }
  if (!emails.IsEmpty()) {
    int reason = 0;
    int result = sink_->SendWebInvitation(item->GetMeetingId(), emails, reason);
    document.AddEmailBuddy(Hux::ToUtf8(emails), result, reason);
  }
  // The request is used up here, even if the summary below cannot be sent. This keeps a second
  // call from inviting the same people again.
  startRequest_.reset();
  Hux::CStringA xml;
  if (document.ToString(xml) && !xml.IsEmpty() && listener_) listener_->SendInvitationSent(xml);
}

void CQVXConfInstance::RegisterKVHandler(std::unique_ptr<IConfKVUpdateHandler> handler) {
  if (!handler) return;
  Hux::CStringW key(handler->GetKey());
  // A later handler for the same key replaces the earlier one, which is destroyed.
  kvHandlers_[key] = std::move(handler);
}

// --- Received messages -------------------------------------------------------------------------------------------

void CQVXConfInstance::OnAnyMessage(const Hux::CStringW&, const Hux::CStringW&) {
  lastMessageAt_ = Hux::Time::Now();
  // Any message proves that the process is alive, so the counters of silence start over. Clearing
  // givenUp_ lets AdoptLaunchParams and SendLeaveConf work again for an instance already written
  // off.
  missedIntervals_ = 0;
  longGapSeen_ = 0;
  givenUp_ = 0;
}

void CQVXConfInstance::OnConfStart(uint32_t, const Hux::CStringW&, const Hux::CStringW&) {
  if (sink_ && listener_) {
    Hux::CStringW password;
    sink_->GetDataProtectorPassword(password);
    // Goes out ahead of the launch parameters; an empty password is not sent.
    if (!password.IsEmpty()) listener_->SendKeyValue(kKeyDataProtector, password);
  }
  // Does nothing for a preloaded process that has no parameters yet; AdoptLaunchParams sends them
  // later.
  SendLaunchParams();
  // Only a waiting or released instance moves to announced. One created with parameters is already
  // joining and keeps that state.
  if (state_ == kStateReleased || state_ == kStateStarted) state_ = kStateAnnounced;
  if (IConfInstanceHost* host = Host()) host->RunConfStartHook(this);
}

void CQVXConfInstance::OnConfStop(uint32_t, const Hux::CStringW&) { state_ = kStateStopped; }

void CQVXConfInstance::OnInviteFBBuddy(const Hux::CStringW& meetingId, int64_t meetingNumber, uint32_t parentWnd,
                                       uint32_t tabOrder) {
  // The process may leave the number at 0; the one from the held meeting item then takes its
  // place.
  if (meetingNumber == 0 && GetMeetingItem()) meetingNumber = GetMeetingItem()->GetMeetingNumber();
  if (sink_) sink_->OnInviteFBBuddy(meetingId, meetingNumber, parentWnd, tabOrder);
}

Hux::CStringW CQVXConfInstance::MeetingNumberText() const { return Hux::Int64ToStringW(GetMeetingNumber()); }

void CQVXConfInstance::PostUIEventEx(int eventId, int value) {
  IConfInstanceHost* host = Host();
  IQVPTAppUISink* ui = host ? host->GetUISink() : nullptr;
  if (ui) ui->OnPTAppEventEx(eventId, value, nullptr);
}

void CQVXConfInstance::StartedMeeting() {
  // Invitations go out before the sink hears that the meeting is on. A repeated call finds no
  // start request and sends none.
  SendPendingInvitations();
  state_ = kStateInMeeting;
  if (sink_) sink_->OnConfStateChanged(this, kMeetingIn);
}

// Drives the instance's state from the status numbers the process reports. Numbers not listed
// change nothing. Where both happen, the state is normally set before the sink is called, so a
// sink that asks back sees the new value.
void CQVXConfInstance::OnConferenceStatus(const Hux::CStringW&, int64_t, uint32_t status) {
  switch (status) {
    case 2:
      state_ = kStateJoining;
      // The device is offered only when the sink reports no other live instance.
      if (sink_ && sink_->HasOtherLiveInstance(this) == 0 && listener_) listener_->SendDeviceReady(Hux::CStringW());
      break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 10:
      state_ = kStateJoining;
      if (sink_) sink_->OnConfStateChanged(this, kMeetingStarting);
      break;
    case 9:
      if (sink_) sink_->PostConfStatusEvent(0);
      break;
    case 11:
      if (sink_) {
        // The last argument is 1 for a meeting started here and 0 for one joined. Other actions,
        // such as a reconnect, announce no join but still enter the meeting below.
        int action = GetActionType();
        if (action == kActionStart) {
          sink_->OnConfJoined(GetMeetingId(), MeetingNumberText(), 1);
        } else if (action == kActionJoin || action == kActionAcceptCall || action == kActionJoinByNumber) {
          sink_->OnConfJoined(GetMeetingId(), MeetingNumberText(), 0);
        }
      }
      StartedMeeting();
      break;
    case 12:
      // Status 12 enters the meeting as 11 does, without the join notice. If both arrive, the
      // invitations still go out once, because the first pass uses up the request.
      StartedMeeting();
      break;
    case 13: {
      // Noted before the sink is called, so the end of the meeting is already on record as a
      // proper exit.
      if (IConfInstanceHost* host = Host()) host->MarkVideoProcessExitCorrectly();
      if (sink_) {
        MeetingItem* item = GetMeetingItem();
        Hux::CStringW url = item && item->HasPostMeetingUrl() ? item->GetPostMeetingUrl() : Hux::CStringW();
        sink_->OnConfEndedUrl(GetMeetingId(), MeetingNumberText(), url);
      }
      state_ = kStateEnded;
      leftAt_ = Hux::Time::Now();
      if (sink_) sink_->OnConfStateChanged(this, kMeetingNone);
      // Participants are ended after the sink was told, so the sink can still read the list during
      // its calls.
      EndParticipants();
      break;
    }
    case 14:
      restartRequested_ = 1;
      EndParticipants();
      break;
    case 15:
      // Statuses 15 to 18 and 60 each set a reason of their own together with the common restart
      // request, so a later check can tell why the restart is wanted.
      reason1_ = restartRequested_ = 1;
      if (sink_) sink_->PostConfStatusEvent(1);
      break;
    case 16:
      reason2_ = restartRequested_ = 1;
      if (sink_) sink_->PostConfStatusEvent(2);
      break;
    case 17:
      reason3_ = restartRequested_ = 1;
      if (sink_) sink_->PostConfFlagEvent(1);
      break;
    case 18:
      reason4_ = restartRequested_ = 1;
      if (sink_) sink_->PostConfFlagEvent(0);
      break;
    case 19:
      if (IConfInstanceHost* host = Host()) host->MarkVideoProcessExitCorrectly();
      // The restart is now under way, so the request gives way to restarting_. The reason flags
      // are left as they are.
      restartRequested_ = 0;
      state_ = kStateRestarting;
      restarting_ = 1;
      leftAt_ = Hux::Time::Now();
      // Reported as starting and not as none, because the meeting is to continue after the
      // restart.
      if (sink_) sink_->OnConfStateChanged(this, kMeetingStarting);
      EndParticipants();
      break;
    case 50:
      restartJoin_ = 1;
      if (sink_) sink_->OnConfRestartJoin(this);
      break;
    case 60:
      reason5_ = restartRequested_ = 1;
      break;
    default:
      break;
  }
}

void CQVXConfInstance::OnCallCommand(const Hux::CStringW& meetingId, uint32_t cmd) {
  if (sink_) sink_->OnCallCommand(meetingId, cmd);
}

// Gives a participant one comparable id. Text with an @ is kept; a bare 123 with chat domain d
// becomes -123@d, and without a host the domain part is empty.
Hux::CStringW CQVXConfInstance::CompleteParticipantId(const Hux::CStringW& userFBID) const {
  if (userFBID.Find(u'@') >= 0) return userFBID;
  IConfInstanceHost* host = Host();
  Hux::CStringW domain = host ? host->GetChatDomain() : Hux::CStringW();
  return Hux::CStringW(u"-") + userFBID + u"@" + domain;
}

void CQVXConfInstance::OnConfPListChanged(const Hux::CStringW& meetingId, uint32_t cmd, const Hux::CStringW& userFBID,
                                          const Hux::CStringW& userDeviceID, const Hux::CStringW& screenName) {
  // Command 1 adds and 2 removes; any other command leaves the list alone and is only passed on
  // below.
  if (cmd == 1) {
    Hux::CStringW id = CompleteParticipantId(userFBID);
    if (participantIndex_.count(id.str()) == 0) {
      if (participants_.size() < kMaxParticipants) {
        // The index stores the entry's position in participants_, so list and index must change
        // together.
        participantIndex_.emplace(id.str(), participants_.insert(participants_.end(), id));
      } else if (participants_.size() == kMaxParticipants && !participantsCapped_) {
        // Set with the first participant over the limit, so the warning is logged once and not for
        // each later arrival.
        participantsCapped_ = 1;
        Hux::LogWarning("meetings", "meeting process %u: more than %u participants; later ones are not listed",
                        GetProcessId(), static_cast<unsigned>(kMaxParticipants));
      }
      // Sent only for an id that is not listed yet, so a repeated add is quiet. Those beyond the
      // limit are still announced, although they are not stored.
      if (sink_) sink_->OnConfEvent46(GetMeetingNumber(), userFBID, userDeviceID);
    }
  } else if (cmd == 2) {
    Hux::CStringW id = CompleteParticipantId(userFBID);
    auto it = participantIndex_.find(id.str());
    if (it != participantIndex_.end()) {
      // The list entry goes first, since its position is read from the index entry that the next
      // line removes.
      participants_.erase(it->second);
      participantIndex_.erase(it);
    }
  }
  if (sink_) {
    sink_->OnConfStateChanged(this, kMeetingIn);
    sink_->OnConfPListChanged(meetingId, cmd, userFBID, screenName);
  }
}

void CQVXConfInstance::OnStartSetting(uint32_t param) {
  if (sink_) sink_->OnStartSetting(param);
}

void CQVXConfInstance::OnEndSetting(uint32_t param) {
  if (sink_) sink_->OnEndSetting(param);
}

void CQVXConfInstance::OnAddClientLog(uint32_t action, const Hux::CStringW& p1, const Hux::CStringW& p2,
                                      const Hux::CStringW& p3, const Hux::CStringW& p4, const Hux::CStringW& p5,
                                      uint32_t actionSource) {
  if (sink_) sink_->OnAddClientLog(action, p1, p2, p3, p4, p5, actionSource);
}

void CQVXConfInstance::OnConfirmConfLeave(const Hux::CStringW& reason, int32_t leave, uint32_t errCode) {
  int64_t meetingNumber = 0;
  MeetingItem* item = GetMeetingItem();
  // The number is passed on only when bit 0 of the launch option is clear, the meeting was not
  // started here and the item's leave flag is unset; otherwise the sink gets 0. A non-null item
  // implies launchParams_ is set.
  if (item && (launchParams_->GetLaunchOption() & 1) == 0 && GetActionType() != kActionStart && !item->GetLeaveFlag()) {
    meetingNumber = item->GetMeetingNumber();
  }
  if (sink_) sink_->OnConfirmConfLeave(reason, leave, errCode, meetingNumber);
}

void CQVXConfInstance::OnStartLogin(const Hux::CStringW& reason, const Hux::CStringW& meetingId,
                                    const Hux::CStringW& password) {
  int64_t meetingNumber = 0;
  if (MeetingItem* item = GetMeetingItem()) {
    meetingNumber = item->GetMeetingNumber();
  } else if (!Hux::StringToInt64(meetingNumberText_, &meetingNumber)) {
    meetingNumber = 0;
  }
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  if (props && launchParams_) {
    // The two mute choices of this meeting are copied into the application's settings before the
    // sink is asked to sign in.
    for (const char16_t* key : {kKeyMuteAudio, kKeyMuteVideo}) {
      Hux::CStringW value;
      launchParams_->GetRecord(key, kSectionPT, value);
      props->WriteText(key, value.c_str(), kSectionKeluChat, 0);
    }
  }
  if (sink_) {
    Hux::CStringW panelistKey = launchParams_ ? launchParams_->GetLoginText1() : Hux::CStringW();
    Hux::CStringW second = launchParams_ ? launchParams_->GetLoginText2() : Hux::CStringW();
    sink_->OnStartLogin(reason, meetingId, password, panelistKey, second, meetingNumber);
  }
}

void CQVXConfInstance::OnPromptProxyAuth(uint32_t proxyType, const Hux::CStringW& server, uint32_t port,
                                         const Hux::CStringW& description) {
  if (sink_) sink_->OnPromptProxyAuth(proxyType, server, port, description);
}

void CQVXConfInstance::OnReceivedSelectMe(const Hux::CStringW&) { selectAckAt_ = Hux::Time::Now(); }

void CQVXConfInstance::OnStartRecording(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) {
  // An empty path does not overwrite the one held, but the sink is told in either case.
  if (!path.IsEmpty() && launchParams_) launchParams_->SetRecordingPath(path);
  if (sink_) sink_->OnStartRecording(meetingNumber, topic, path);
}

void CQVXConfInstance::OnSaveChat(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) {
  if (sink_) sink_->OnSaveChat(meetingNumber, topic, path);
}

void CQVXConfInstance::OnUpgradeAccount(const Hux::CStringW& parameter) {
  if (sink_) sink_->OnUpgradeAccount(parameter);
}

void CQVXConfInstance::OnJoinFailForForceUpdate(int64_t meetingNumber, const Hux::CStringW& password) {
  if (sink_) sink_->OnJoinFailForForceUpdate(meetingNumber, password);
}

void CQVXConfInstance::OnClaimHost(int32_t hostSnsType) { PostUIEventEx(kUIEventClaimHost, hostSnsType); }

void CQVXConfInstance::OnUpdateLaunchConfParam(const Hux::CStringA& text) {
  if (!sink_ || text.IsEmpty()) return;
  ConfLaunchParam* params = sink_->CreateLaunchParam();
  if (!params) return;
  // The text is loaded into a new object first, so the parameters in use survive if it cannot be
  // read. On success SetLaunchParams releases the old object, so pointers from GetLaunchParams or
  // GetMeetingItem must not be kept across messages.
  if (params->Load(text)) {
    SetLaunchParams(params);
    sink_->OnLaunchConfParamUpdated();
  } else {
    sink_->ReleaseLaunchParam(params);
  }
}

void CQVXConfInstance::OnUserUploadPicture(const Hux::CStringW& picturePath) {
  if (sink_) sink_->OnUserUploadPicture(picturePath);
}

void CQVXConfInstance::OnUserUpdateName(const Hux::CStringW& firstName, const Hux::CStringW& lastName) {
  if (sink_) sink_->OnUserUpdateName(firstName, lastName);
}

void CQVXConfInstance::OnCustomMessage(uint32_t type, const void* data, int length) {
  if (sink_) sink_->OnCustomMessage(type, data, length);
}

void CQVXConfInstance::OnVTLSPrompt(const VTLSCertInfo& info) {
  if (sink_) sink_->OnVTLSPrompt(info);
}

void CQVXConfInstance::OnSIPCallMediaInfo(int32_t agcOn, int32_t aecOn, int32_t nsOn, int32_t highPassOn, int32_t hrrOn,
                                          const Hux::CStringW& speakerId, const Hux::CStringW& speakerName,
                                          const Hux::CStringW& micId, const Hux::CStringW& micName) {
  if (sink_) sink_->OnSIPCallMediaInfo(agcOn, aecOn, nsOn, highPassOn, hrrOn, speakerId, speakerName, micId, micName);
}

pt_media::IMediaAPIResponseHandler* CQVXConfInstance::GetMediaAPIResponseHandler() {
  return sink_ ? sink_->GetMediaAPIResponseHandler() : nullptr;
}

// --- Key/value updates -------------------------------------------------------------------------------------------

void CQVXConfInstance::OnKeyValueUpdate(const Hux::CStringW& key, const Hux::CStringW& value) {
  // Registered handlers come first, then the built-in keys, and the sink gets what is left.
  // Registering a handler for a built-in key therefore hides the built-in treatment.
  auto it = kvHandlers_.find(key);
  if (it != kvHandlers_.end()) {
    it->second->Handle(value);
    return;
  }
  if (ApplyBuiltInKey(key, value)) return;
  if (sink_) sink_->OnUnhandledKeyValue(key, value);
}

// True means the key is used up, even if there was no object to store its value in. Most keys need
// a value: when it is empty they fall through to false, and the sink receives them.
bool CQVXConfInstance::ApplyBuiltInKey(const Hux::CStringW& key, const Hux::CStringW& value) {
  const bool hasValue = !value.IsEmpty();
  auto number64 = [&value]() {
    int64_t n = 0;
    // Text that is not a number gives 0.
    return Hux::StringToInt64(value, &n) ? n : 0;
  };
  if (key == u"conf.callout.inprogress" && hasValue) {
    callOutInProgress_ = value == u"'start" ? 1 : 0;
    PostUIEventEx(kUIEventCallOut, 0);
    return true;
  }
  if (key == u"conf.callout.staus" && hasValue) {
    int32_t v = 0;
    if (!Hux::StringToInt(value, &v)) v = 0;
    // Values 1 to 3 and 10 are stored, 4 to 9 and 11 to 16 clear the status, and others leave it
    // alone. The event always carries the received value: 12 stores 0 but posts 12, while 20 posts
    // 20 and keeps the stored status.
    if ((v >= 1 && v <= 3) || v == 10) {
      callOutStatus_ = v;
    } else if ((v >= 4 && v <= 9) || (v >= 11 && v <= 16)) {
      callOutStatus_ = 0;
    }
    PostUIEventEx(kUIEventCallOut, v);
    return true;
  }
  if (key == u"com.kelu.conf.reconnectReason" && hasValue) {
    int64_t n = number64();
    // Keeps the low 32 bits: 4294967297 becomes 1.
    if (launchParams_) launchParams_->SetReconnectReason(static_cast<uint32_t>(n & 0xffffffff));
    return true;
  }
  if (key == u"com.kelu.conf.reconnect.cmrIndex" && hasValue) {
    int64_t n = number64();
    if (launchParams_) launchParams_->SetReconnectCmrIndex(n);
    return true;
  }
  if (key == u"com.kelu.conf.reconnectErrorCode" && hasValue) {
    int64_t n = number64();
    if (launchParams_) launchParams_->SetReconnectErrorCode(static_cast<uint32_t>(n & 0xffffffff));
    return true;
  }
  // Swallowed on purpose of the return value: the key has no effect here and does not reach the
  // sink.
  if (key == u"conf.zcaddress") return true;
  if (key == u"com.kelu.conf.initVideoDeviceState") {
    // An empty value is accepted and clears the stored state.
    videoDeviceState_ = value;
    return true;
  }
  if (key == u"pwd" && hasValue) {
    if (MeetingItem* item = GetMeetingItem()) item->SetPassword(value);
    return true;
  }
  if (key == u"uname" && hasValue) {
    if (launchParams_) launchParams_->SetUserName(value);
    return true;
  }
  if (key == u"confno" && hasValue) {
    if (MeetingItem* item = GetMeetingItem()) {
      int64_t n = number64();
      // Zero, negative or unreadable numbers leave the item's number as it is.
      if (n > 0) item->SetMeetingNumber(n);
    } else if (!launchParams_) {
      // Kept as text while there are no parameters; OnStartLogin falls back on it for the meeting
      // number.
      meetingNumberText_ = value;
    }
    if (sink_ && GetActionType() == kActionJoinByNumber) sink_->LogConfText(value);
    return true;
  }
  if (key == u"confid" && hasValue) {
    if (launchParams_) {
      // The parameters receive the id when they exist; the member below holds it only for an
      // instance without them.
      launchParams_->SetConfIdText(value);
    } else {
      meetingIdText_ = value;
    }
    if (sink_ && GetActionType() == kActionJoinByNumber) sink_->LogConfText(value);
    return true;
  }
  if (key == u"com.kelu.client.conf.uuuid" && hasValue) {
    if (launchParams_) launchParams_->SetConfUUID(value);
    return true;
  }
  if (key == u"com.kelu.client.meet.appContext") {
    // Also runs for an empty value, so the process can clear the context.
    if (launchParams_) launchParams_->SetAppContext(value);
    return true;
  }
  return false;
}
