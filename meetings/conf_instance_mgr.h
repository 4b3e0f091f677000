#pragma once
// The application object's manager of meeting processes.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "hux/app_proxy.h"
#include "hux/atomic.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "meetings/conf_instance_sink.h"
#include "meetings/ipc_records.h"
#include "meetings/launch_result.h"
#include "meetings/media_api_records.h"
#include "meetings/media_api_worker.h"
#include "meetings/pre_scheduled_conf_pool.h"

class CQVXConfInstance;
class IQVXConfInstanceMgrSink;
class IKeluPingListProvider;
class MeetingItem;
class ConfLaunchParam;
class MeetingStartRequest;
class MetricsCacheCollector;
struct ConfLaunchOptions;

// A certificate prompt as the application hears of it and answers it.
struct VTLSPromptRecord : VTLSCertInfo {};

// A delayed reconnect: the parameters to relaunch with, waiting 1.5 to 6.5 seconds from its start.
class RelaunchTimer {
 public:
  // params stay owned by the manager's relaunch road; the timer only holds them.
  explicit RelaunchTimer(ConfLaunchParam* params);
  // A clock moved back counts as due.
  bool IsDue(const Hux::Time& now) const;
  ConfLaunchParam* GetLaunchParams() const { return params_; }
  ConfLaunchParam* TakeLaunchParams() {
    ConfLaunchParam* params = params_;
    params_ = nullptr;
    return params;
  }
  int64_t GetDelayMs() const { return delayMs_; }

 private:
  ConfLaunchParam* params_;
  Hux::Time start_;
  int64_t delayMs_;
};

class CQVXConfInstanceMgr : public Hux::IQVIdleHandler,
                            public IQVXConfInstanceSink,
                            public IFNPreScheduleConfPoolSink,
                            public pt_media::IMediaAPIWorker {
 public:
  // Meeting states.
  static constexpr int kStateNone = 0;
  static constexpr int kStateStarting = 1;
  static constexpr int kStateInMeeting = 2;
  // Out codes of LaunchConf and StartConf.
  static constexpr int kLaunchNoParam = 1;
  static constexpr int kLaunchProcessFailed = 2;
  static constexpr int kLaunchFillFailed = 3;
  static constexpr int kLaunchPreloadRefused = 4;
  static constexpr int kLaunchNoSink = 5;
  // The media-API worker's answer for a request it could not hand on.
  static constexpr int kMediaRequestFailed = 3;
  // A retried media request waits this much longer than asked.
  static constexpr uint32_t kMediaRetryExtraSeconds = 2;
  // Leave limits of the health check: on the tick and while shutting down.
  static constexpr int64_t kTickLeaveLimitSeconds = 25;
  static constexpr int64_t kTermLeaveLimitSeconds = 8;
  // Codes of OnConfLaunchError: a hung process while a meeting runs, a refused relaunch.
  static constexpr int kLaunchErrorHungInMeeting = 3;
  static constexpr int kLaunchErrorPreloadRefused = 4;
  // The relaunch kind reported with a failed recovery or reconnect.
  static constexpr int kRelaunchKind = 2;

  static int CombineConfStates(int a, int b);

  CQVXConfInstanceMgr();
  virtual ~CQVXConfInstanceMgr();
  CQVXConfInstanceMgr(const CQVXConfInstanceMgr&) = delete;
  CQVXConfInstanceMgr& operator=(const CQVXConfInstanceMgr&) = delete;

  // Hux::IQVIdleHandler: the tick.
  void OnIdle() override;
  Hux::TimeDelta IdleDueIn(Hux::Time now) override;
  // pt_media::IMediaAPIWorker
  int SendMediaAPIRequest(const pt_media::MediaAPIRequest& request, Hux::CStringW& outRequestId) override;

  // Lifecycle.
  void Init(IQVXConfInstanceMgrSink* sink, IKeluPingListProvider* pingList, MetricsCacheCollector* metrics);
  void Term();
  void SetMetricsCollector(MetricsCacheCollector* collector) { metrics_ = collector; }
  void ClearPreScheduledPool();
  void ClearPreScheduledPoolAtLogin();
  // Relaunches the meeting of a restart-join record stored less than 30 minutes ago; the record goes either way.
  void ResumeRestartJoin();
  // Replaces the restart of the computer for a restart-join (nonzero when it began). By default the maintenance
  // services are asked, which never restart Linux, so the request is undone.
  void SetComputerRestarter(std::function<int()> restarter) { restarter_ = std::move(restarter); }

  // Starting and joining. A launch that answers 1 owns the item from then on; one that answers 0 leaves it with
  // the caller. A start owns the request only when it answers 1. Virtual so that a host without meeting processes
  // (or a test) can install a manager that answers them itself (CQVPTApp::InstallConfInstanceMgr).
  virtual int LaunchConf(MeetingItem* item, const ConfLaunchOptions& options, int& outCode);
  virtual int StartConf(MeetingStartRequest* request, int& outCode, int64_t optionWord, int64_t meetingNumber,
                        int callKind);
  // The folder of the meeting-process program; empty (the default) is the host program's own folder.
  void SetConfProgramFolder(const Hux::CStringW& folder) { programFolder_ = folder; }
  const Hux::CStringW& GetConfProgramFolder() const { return programFolder_; }
  int GetLastLaunchError() const { return lastLaunchError_; }
  // Hands the parameters to the idle preloaded process (unless elevated) or to a new process: the instance, or null
  // with out 4 (refused) or 2 (not started); the parameters stay the caller's on failure.
  CQVXConfInstance* CreateAndStartInstance(ConfLaunchParam* params, int elevated, int& outCode);

 private:
  // Item values that the meeting item's interface can set but not give back; they also go onto the launch copy.
  struct StartItemMarks {
    int firstStartFlag = 0;
    int secondStartFlag = 0;
    int usePersonalNumber = 0;
  };
  // Gives the item back on every path: the launch parameters keep their own copy of it.
  int StartConfWithItem(MeetingItem* item, MeetingStartRequest* request, int& outCode, const StartItemMarks& marks);
  int FillLaunchParams(MeetingItem* item, ConfLaunchParam* params);
  // Out 0 without sink or parameters, 8 when the process did not start, 11 when no instance was built.
  CQVXConfInstance* CreateInstance(ConfLaunchParam* params, int elevate, int& outCode);
  // The idle preloaded process takes the parameters (unless elevate is set), else a new process starts: the instance,
  // or null with failCode 12 (refused), 8 (not started) or 11 (no instance); the parameters then stay the caller's.
  CQVXConfInstance* PlaceLaunchParams(ConfLaunchParam* params, int elevate, int& failCode);
  int LaunchMeetingProcess(int action, int elevate, LaunchResult& result);
  int PreloadProcess();
  // Wires a new instance to the manager and its started process.
  void AttachInstance(CQVXConfInstance* instance, const LaunchResult& result);

  Hux::CStringW programFolder_;

 public:
  // State.
  int GetConfBusyState() const { return CombineConfStates(confState_, externalConfState_); }
  void SetExternalConfState(int state);
  int GetExternalConfState() const { return externalConfState_; }
  // While non-zero every launch carries "recordkey.config.disable_screen_share" = "true".
  void SetScreenShareDisabled(int value) { screenShareDisabled_ = value; }
  int GetScreenShareDisabled() const { return screenShareDisabled_; }

  // Queries.
  CQVXConfInstance* FindLiveInstance() const;
  CQVXConfInstance* FindPreloadedInstance() const;
  Hux::CStringW GetActiveMeetingId() const;
  int64_t GetActiveMeetingNumber() const;
  MeetingItem* GetActiveMeetingItem() const;
  ConfLaunchParam* GetActiveLaunchParams() const;
  MeetingItem* GetMeetingItemById(const Hux::CStringW& meetingId) const;
  Hux::CStringW GetConfPassword(const Hux::CStringW& meetingId, int64_t meetingNumber) const;
  int GetCallInNumbers(Hux::CStringW& outCallIn, Hux::CStringW& outTollFree) const;
  int IsLiveMeetingSharing() const;
  int GetActiveCallOutState(int& outStatus) const;
  int IsInComputerAudio() const;
  int IsParticipantInMeeting(const Hux::CStringW& id) const;
  int AddToStartCounter(const Hux::CStringW& meetingId, int count);
  // 1 when a live instance's process still runs.
  int HasLiveInstanceWithFlag();
  int GetLiveInstanceValue() const;
  Hux::CStringW GetClientGUID();

  // Commands to meeting processes.
  int SendInviteWindowStatus(intptr_t window, int messageType, intptr_t wParam, intptr_t lParam);
  int SendStartSettingToMeeting(int param, int preferLive, int tab, int fromTick);
  int ActivateConf(int64_t meetingNumber, const Hux::CStringW& reason);
  int ActivateConfById(const Hux::CStringW& meetingId, const Hux::CStringW& reason);
  int LeaveLiveMeeting(const Hux::CStringW& meetingId, const Hux::CStringW& reason);
  int LeaveAllMeetings();
  void RemoveInstanceByProcessId(int processId);
  int SendInvitationSent(const Hux::CStringA& xml);
  int StartCallOut(const Hux::CStringW& number, const Hux::CStringW& userName, int useDTMF, int noDialTone);
  int EndCallOut();
  int SendCustomMessage(int type, const void* data, int length);
  // Hands a conference status to the live meeting process's instance, else to the preloaded one's; 0 without
  // either.
  int CallActiveConfOp3(const Hux::CStringW& meetingId, int64_t meetingNumber, uint32_t status);

  // Broadcasts to every meeting process with an IPC listener.
  int BroadcastNetworkSwitch(int state);
  void BroadcastPTLoginInfo(int updateType, int64_t userOption, int hasMessenger, const Hux::CStringW& credential,
                            int64_t userOption2);
  int BroadcastProxyAuth(const Hux::CStringW& server, int port, const Hux::CStringW& user,
                         const Hux::CStringW& password, int cancel);
  int BroadcastMeetingImageDownloaded(const Hux::CStringW& url, const Hux::CStringW& path, int64_t userData);
  void BroadcastVTLSConfirm(const VTLSPromptRecord& record, int accept, int permanent);
  void SendLogitechDeviceCommand(int accept);
  // NotifyDeviceReady to the live meeting processes.
  void BroadcastDeviceReady();

  // IQVXConfInstanceSink: what the instances report.
  void OnInviteFBBuddy(const Hux::CStringW& meetingId, int64_t meetingNumber, uint32_t parentWnd,
                       uint32_t tabOrder) override;
  void OnCallCommand(const Hux::CStringW& meetingId, uint32_t cmd) override;
  void OnConfPListChanged(const Hux::CStringW& meetingId, uint32_t cmd, const Hux::CStringW& userFBID,
                          const Hux::CStringW& screenName) override;
  void OnStartSetting(uint32_t param) override;
  void OnEndSetting(uint32_t param) override;
  void OnAddClientLog(uint32_t action, const Hux::CStringW& p1, const Hux::CStringW& p2, const Hux::CStringW& p3,
                      const Hux::CStringW& p4, const Hux::CStringW& p5, uint32_t actionSource) override;
  void OnConfirmConfLeave(const Hux::CStringW& reason, int32_t leave, uint32_t errCode, int64_t meetingNumber) override;
  void OnUnhandledKeyValue(const Hux::CStringW& key, const Hux::CStringW& value) override;
  void OnStartLogin(const Hux::CStringW& reason, const Hux::CStringW& meetingId, const Hux::CStringW& password,
                    const Hux::CStringW& panelistKey, const Hux::CStringW& secondLoginText,
                    int64_t meetingNumber) override;
  int OnPromptProxyAuth(uint32_t proxyType, const Hux::CStringW& server, uint32_t port,
                        const Hux::CStringW& description) override;
  void OnStartRecording(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) override;
  void OnSaveChat(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) override;
  void OnUpgradeAccount(const Hux::CStringW& parameter) override;
  void OnJoinFailForForceUpdate(int64_t meetingNumber, const Hux::CStringW& password) override;
  void OnUserUploadPicture(const Hux::CStringW& picturePath) override;
  void OnUserUpdateName(const Hux::CStringW& firstName, const Hux::CStringW& lastName) override;
  void OnLaunchConfParamUpdated() override;
  void OnCustomMessage(uint32_t type, const void* data, int length) override;
  void OnVTLSPrompt(const VTLSCertInfo& info) override;
  void OnSIPCallMediaInfo(int32_t agcOn, int32_t aecOn, int32_t nsOn, int32_t highPassOn, int32_t hrrOn,
                          const Hux::CStringW& speakerId, const Hux::CStringW& speakerName, const Hux::CStringW& micId,
                          const Hux::CStringW& micName) override;
  void OnConfStateChanged(CQVXConfInstance* instance, int state) override;
  void PostConfStatusEvent(int value) override;
  void PostConfFlagEvent(int flag) override;
  void LogConfText(const Hux::CStringW& text) override;
  void ReleaseMeetingItemOrPoolItem(MeetingItem* item, int fromPool) override;
  void ReleaseLaunchParam(ConfLaunchParam* params) override;
  ConfLaunchParam* CreateLaunchParam() override;
  int SendWebInvitation(const Hux::CStringW& meetingId, const Hux::CStringW& emails, int& outReason) override;
  int SendCallInvitation(InvitationRecord& record, int& outReason) override;
  void OnConfJoined(const Hux::CStringW& meetingId, const Hux::CStringW& meetingNumberText, int isStart) override;
  void OnConfEndedUrl(const Hux::CStringW& meetingId, const Hux::CStringW& meetingNumberText,
                      const Hux::CStringW& postMeetingUrl) override;
  void OnConfEvent46(int64_t meetingNumber, const Hux::CStringW& userFBID, const Hux::CStringW& userDeviceID) override;
  int HasOtherLiveInstance(CQVXConfInstance* instance) override;
  int DecodeBase64Text(const Hux::CStringA& text, Hux::CStringA& out) override;
  int64_t ResolveMeetingString(const Hux::CStringW& text) override;
  void FillInvitationSender(WebInvitationSenderRecord& record) override;
  void OnConfRestartJoin(CQVXConfInstance* instance) override;
  pt_media::IMediaAPIResponseHandler* GetMediaAPIResponseHandler() override;
  void GetDataProtectorPassword(Hux::CStringW& out) override;

  // IFNPreScheduleConfPoolSink.
  void Op0() override {}
  int RequestPreScheduledConfs(Hux::CStringW& outRequestId, int count) override;
  void ReleasePoolMeetingItem(MeetingItem* item) override;

 private:
  friend class ConfInstanceMgrTestAccess;

  // Health of every instance on the tick: removes the gone ones and reports what their checks found.
  void CheckInstances(const Hux::Time& now);
  int ComputeProcessConfState() const;
  // Keeps one idle preloaded process when nothing else runs.
  void PreloadIfIdle();
  // Appends an owned instance to the list, with the manager as its sink; returns it.
  CQVXConfInstance* AddInstance(std::unique_ptr<CQVXConfInstance> instance);

  // Restart-join.
  int NeedRestartJoinAutoStart();
  void ClearRestartJoinAutoStart();
  int StoreRestartJoinAction(ConfLaunchParam* params);
  // The stored parameters (the caller owns them), or null.
  ConfLaunchParam* LoadRestartJoinAction();
  void RestartForRejoin();

  // Recovery and reconnect of ended meeting processes.
  void Recover(ConfLaunchParam* launchParams, int fromFailure);
  void ScheduleReconnect(ConfLaunchParam* launchParams, int wasStart, int anyReason);
  void Relaunch(ConfLaunchParam* launchParams);
  // Starts the process of a recovery or reconnect (the preloaded one when allowed); null with outCode 2 or 4
  // when none was started, the parameters then stay with the caller.
  CQVXConfInstance* StartRelaunchInstance(ConfLaunchParam* launchParams, int& outCode);
  // Parameters nobody relaunches go back to the application.
  void GiveBackLaunchParams(ConfLaunchParam* launchParams);
  void DeleteRelaunchTimer();
  // Closes, deletes and unlists the instance at the index.
  void RemoveInstanceAt(size_t index);
  void DispatchIPCQueues();
  // Closes the instances removed while handlers ran, once the outermost of them has returned.
  void EndDispatch();
  void RetryMediaAPIRequest();
  bool IsListed(const CQVXConfInstance* instance) const;

  // Owned instances in creation order; an entry may be null while it is being removed.
  std::vector<std::unique_ptr<CQVXConfInstance>> instances_;
  IQVXConfInstanceMgrSink* sink_ = nullptr;
  IKeluPingListProvider* pingList_ = nullptr;
  MetricsCacheCollector* metrics_ = nullptr;
  int confState_ = kStateNone;
  int externalConfState_ = kStateNone;
  int screenShareDisabled_ = 0;
  Hux::CStringW clientGuid_;
  Hux::Time lastTick_;
  Hux::CAtomicInt tickGuard_;
  Hux::Time constructedAt_;
  std::unique_ptr<CPreScheduledConfPool> pool_;
  CQVXConfInstance* pendingRecovery_ = nullptr;
  CQVXConfInstance* pendingReconnect_ = nullptr;
  int earlyDeathCount_ = 0;
  int launchFailureCount_ = 0;
  int recoveryCount_ = 0;
  // errno of the last failed process start.
  int lastLaunchError_ = 0;
  int startSettingPending_ = 0;
  int startSettingParam_ = 0;
  int startSettingTab_ = 0;
  // Instances removed while IPC queues are being drained: closed and deleted once the draining is over, since
  // the removed one may be the instance whose listener is draining.
  int dispatchDepth_ = 0;
  std::vector<std::unique_ptr<CQVXConfInstance>> retired_;
  std::unique_ptr<RelaunchTimer> relaunchTimer_;
  int reconnectReason1_ = 0;
  int reconnectReason2_ = 0;
  int reconnectReason3_ = 0;
  int reconnectReason4_ = 0;
  // The next relaunch starts a new elevated process rather than adopting the preloaded one.
  int elevatedRelaunch_ = 0;
  // A media-API request waiting for the preloaded process to listen.
  int mediaRequestPending_ = 0;
  pt_media::MediaAPIRequest mediaRequest_;
  Hux::CStringW mediaRequestId_;
  std::function<int()> restarter_;
};
