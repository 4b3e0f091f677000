#pragma once
// One meeting process this module started: its state, what it reported and its IPC listener. Everything runs on
// the main thread; the instance lock guards only the listener and process information.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "hux/cstring.h"
#include "hux/lock.h"
#include "hux/process.h"
#include "hux/time.h"
#include "meetings/ipc_message_handler.h"
#include "meetings/conf_check_result.h"
#include "meetings/launch_result.h"

class CQVXPTIPCListener;
class ConfLaunchParam;
class IConfKVUpdateHandler;
class IQVXConfInstanceSink;
class MeetingItem;
class MeetingStartRequest;

class CQVXConfInstance : public IQVXPTIPCMessageHandler {
 public:
  // Process states.
  static constexpr int kStateReleased = 0;
  static constexpr int kStateStarted = 1;
  static constexpr int kStateAnnounced = 2;
  static constexpr int kStateJoining = 4;
  static constexpr int kStateInMeeting = 5;
  static constexpr int kStateEnded = 6;
  static constexpr int kStateRestarting = 7;
  static constexpr int kStateStopped = 8;
  static constexpr int kStateGone = 9;
  // Action types.
  static constexpr int kActionStart = 1;
  static constexpr int kActionJoin = 2;
  static constexpr int kActionAcceptCall = 3;
  static constexpr int kActionJoinByNumber = 4;
  static constexpr int kActionRecovery = 6;
  static constexpr int kActionPreload = 12;

  // launchParams (or null for a preloaded process) belongs to the instance from now on; it goes back through the
  // sink's ReleaseLaunchParam.
  explicit CQVXConfInstance(ConfLaunchParam* launchParams);
  ~CQVXConfInstance();
  CQVXConfInstance(const CQVXConfInstance&) = delete;
  CQVXConfInstance& operator=(const CQVXConfInstance&) = delete;

  // Wiring.
  void SetSink(IQVXConfInstanceSink* sink) { sink_ = sink; }
  IQVXConfInstanceSink* GetSink() const { return sink_; }
  void CreateListener(const LaunchResult& launchResult);
  // New parameters for a running (preloaded) process: 0 when refused, else 1.
  int AdoptLaunchParams(ConfLaunchParam* params);
  void SetLaunchParams(ConfLaunchParam* params);
  // take != 0 detaches the parameters: the caller owns them.
  ConfLaunchParam* GetLaunchParams(int take);
  void SetStartRequest(MeetingStartRequest* request);
  void Release();
  void Close();

  // Queries.
  int GetState() const { return state_; }
  int GetActionType() const;
  int IsStartAction() const { return GetActionType() == kActionStart ? 1 : 0; }
  int IsIdlePreloaded() const { return GetActionType() == kActionPreload && state_ <= 3 ? 1 : 0; }
  int HasEnded() const { return state_ == kStateEnded || state_ == kStateStopped || state_ == kStateGone ? 1 : 0; }
  int IsInMeeting() const { return state_ == kStateInMeeting ? 1 : 0; }
  int IsJoining() const { return state_ == kStateJoining ? 1 : 0; }
  MeetingItem* GetMeetingItem() const;
  Hux::CStringW GetMeetingId() const;
  int64_t GetMeetingNumber() const;
  Hux::CStringW GetMeetingPassword() const;
  Hux::CStringW GetCallInNumber() const { return callInNumber_; }
  Hux::CStringW GetTollFreeCallInNumber() const { return tollFreeCallInNumber_; }
  int IsSharing() const { return sharing_; }
  int GetCallOutState(int& status) const {
    status = callOutStatus_;
    return callOutInProgress_;
  }
  int IsInComputerAudio() const;
  int HasParticipant(const Hux::CStringW& id) const;
  int AddToStartCounter(unsigned int n);
  uint32_t GetProcessId();
  int GetProcessHandle();
  int IsProcessStarted();
  CQVXPTIPCListener* GetListener() const { return listener_.get(); }
  // Participants in the order they joined.
  std::vector<Hux::CStringW> GetParticipants() const;
  // Participants kept at most; a meeting larger than this has its later joiners unlisted.
  static constexpr size_t kMaxParticipants = 10000;
  Hux::CStringW GetVideoDeviceState() const { return videoDeviceState_; }
  Hux::CStringW GetMeetingNumberText() const { return meetingNumberText_; }
  Hux::CStringW GetMeetingIdText() const { return meetingIdText_; }
  int IsRestartRequested() const { return restartRequested_; }
  int IsRestartJoin() const { return restartJoin_; }
  int IsDeadlockDetectionOff() const { return deadlockDetectionOff_; }

  // Health: 1 while the process counts as present, 0 when it is gone. Never ends the process itself.
  int CheckHealth(ConfCheckResult& result, int64_t leaveLimitSeconds);
  int IsProcessRunning();
  // True once the IPC channel gave up on the process (it flooded us or stopped reading).
  int IsChannelLost();

  // Sends to the process: 0 without a listener, else the listener's result.
  int SendLaunchParams();
  int SendLeaveConf(const Hux::CStringW& reason);
  int SendPTLoginInfo(uint32_t updateType, int64_t userOption, int32_t hasMessenger, const Hux::CStringW& credential,
                      int64_t userOption2);
  int SendCustomMessage(uint32_t type, const void* data, int length);
  int SendInvitationSent(const Hux::CStringA& xml);
  // Invites the contacts of the start request once the started meeting runs.
  void SendPendingInvitations();

  // Key/value updates from the process.
  void RegisterKVHandler(std::unique_ptr<IConfKVUpdateHandler> handler);
  void SetCallInNumber(const Hux::CStringW& number) { callInNumber_ = number; }
  void SetTollFreeCallInNumber(const Hux::CStringW& number) { tollFreeCallInNumber_ = number; }
  void SetSharing(int sharing) { sharing_ = sharing; }
  ConfLaunchParam* launch_params() const { return launchParams_; }

  // IQVXPTIPCMessageHandler.
  void OnConfStart(uint32_t processId, const Hux::CStringW& processName, const Hux::CStringW& recoveryCommand) override;
  void OnConfStop(uint32_t processId, const Hux::CStringW& processName) override;
  void OnInviteFBBuddy(const Hux::CStringW& meetingId, int64_t meetingNumber, uint32_t parentWnd,
                       uint32_t tabOrder) override;
  void OnConferenceStatus(const Hux::CStringW& meetingId, int64_t meetingNumber, uint32_t status) override;
  void OnCallCommand(const Hux::CStringW& meetingId, uint32_t cmd) override;
  void OnConfPListChanged(const Hux::CStringW& meetingId, uint32_t cmd, const Hux::CStringW& userFBID,
                          const Hux::CStringW& userDeviceID, const Hux::CStringW& screenName) override;
  void OnStartSetting(uint32_t param) override;
  void OnEndSetting(uint32_t param) override;
  void OnAnyMessage(const Hux::CStringW& a, const Hux::CStringW& b) override;
  void OnKeyValueUpdate(const Hux::CStringW& key, const Hux::CStringW& value) override;
  void OnAddClientLog(uint32_t action, const Hux::CStringW& p1, const Hux::CStringW& p2, const Hux::CStringW& p3,
                      const Hux::CStringW& p4, const Hux::CStringW& p5, uint32_t actionSource) override;
  void OnConfirmConfLeave(const Hux::CStringW& reason, int32_t leave, uint32_t errCode) override;
  void OnStartLogin(const Hux::CStringW& reason, const Hux::CStringW& meetingId,
                    const Hux::CStringW& password) override;
  void OnPromptProxyAuth(uint32_t proxyType, const Hux::CStringW& server, uint32_t port,
                         const Hux::CStringW& description) override;
  void OnReceivedSelectMe(const Hux::CStringW& ack) override;
  void OnStartRecording(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) override;
  void OnSaveChat(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) override;
  void OnUpgradeAccount(const Hux::CStringW& parameter) override;
  void OnJoinFailForForceUpdate(int64_t meetingNumber, const Hux::CStringW& password) override;
  void OnClaimHost(int32_t hostSnsType) override;
  void OnUpdateLaunchConfParam(const Hux::CStringA& text) override;
  void OnUserUploadPicture(const Hux::CStringW& picturePath) override;
  void OnUserUpdateName(const Hux::CStringW& firstName, const Hux::CStringW& lastName) override;
  void OnCustomMessage(uint32_t type, const void* data, int length) override;
  void OnVTLSPrompt(const VTLSCertInfo& info) override;
  void OnSIPCallMediaInfo(int32_t agcOn, int32_t aecOn, int32_t nsOn, int32_t highPassOn, int32_t hrrOn,
                          const Hux::CStringW& speakerId, const Hux::CStringW& speakerName, const Hux::CStringW& micId,
                          const Hux::CStringW& micName) override;
  pt_media::IMediaAPIResponseHandler* GetMediaAPIResponseHandler() override;

 private:
  // Built-in keys of OnKeyValueUpdate; true when the key was taken.
  bool ApplyBuiltInKey(const Hux::CStringW& key, const Hux::CStringW& value);
  void StartedMeeting();
  void EndParticipants() {
    participants_.clear();
    participantIndex_.clear();
  }
  Hux::CStringW CompleteParticipantId(const Hux::CStringW& userFBID) const;
  void PostUIEventEx(int eventId, int value);
  Hux::CStringW MeetingNumberText() const;
  // Health-check steps; the time-outs take and return the running answer r.
  void ProcessGone(ConfCheckResult& result, int prevState);
  int LeaveTimeout(ConfCheckResult& result, int64_t limitSeconds, int r);
  int MessageTimeout(ConfCheckResult& result, int prevState, int r);
  int SelectionTimeout(ConfCheckResult& result, int prevState, int r);
  int LaunchTimeout(ConfCheckResult& result, int r);

  // Process state and reasons.
  int state_ = kStateStarted;
  int restarting_ = 0;
  int reason1_ = 0;
  int reason2_ = 0;
  int reason3_ = 0;
  int reason4_ = 0;
  int reason5_ = 0;
  int restartJoin_ = 0;
  int restartRequested_ = 0;

  // Times (null until set) and the health check's state.
  Hux::Time createdAt_;
  Hux::Time selectedAt_;
  Hux::Time leftAt_;
  Hux::Time lastMessageAt_;
  Hux::Time selectAckAt_;
  int longGapSeen_ = 0;
  int givenUp_ = 0;
  int missedIntervals_ = 0;
  int deadlockDetectionOff_ = 0;
  // Checks that found the process ended while its last messages were still on their way.
  static constexpr int kGoneGraceChecks = 4;
  int goneGraceChecks_ = 0;

  // What the process reported.
  int sharing_ = 0;
  int callOutInProgress_ = 0;
  int callOutStatus_ = 0;
  Hux::CStringW meetingNumberText_;
  Hux::CStringW meetingIdText_;
  Hux::CStringW videoDeviceState_;
  Hux::CStringW callInNumber_;
  Hux::CStringW tollFreeCallInNumber_;
  // Join order, indexed by id: a join or leave costs the same in a meeting of any size.
  std::list<Hux::CStringW> participants_;
  std::unordered_map<std::u16string, std::list<Hux::CStringW>::iterator> participantIndex_;
  int participantsCapped_ = 0;
  unsigned int startCounter_ = 0;

  // Owned through the sink's create and release operations.
  ConfLaunchParam* launchParams_ = nullptr;
  std::unique_ptr<MeetingStartRequest> startRequest_;
  IQVXConfInstanceSink* sink_ = nullptr;
  std::map<Hux::CStringW, std::unique_ptr<IConfKVUpdateHandler>> kvHandlers_;

  // Guarded by lock_.
  Hux::CCritical lock_;
  int processStarted_ = 0;
  // The start's result; its descriptor is owned by processHandle_.
  LaunchResult process_;
  Hux::ProcessHandle processHandle_;
  std::unique_ptr<CQVXPTIPCListener> listener_;
};
