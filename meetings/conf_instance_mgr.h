#pragma once
// The application object's manager of meeting processes.

#include <cstdint>
#include <memory>
#include <vector>

#include "hux/app_proxy.h"
#include "hux/atomic.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "meetings/launch_result.h"
#include "meetings/media_api_worker.h"

class CQVXConfInstance;
class IQVXConfInstanceMgrSink;
class IKeluPingListProvider;
class MeetingItem;
class ConfLaunchParam;
class MeetingStartRequest;
class MetricsCacheCollector;
class CPreScheduledConfPool;
struct ConfLaunchOptions;
struct VTLSPromptRecord;

// Sees the start and launch requests the manager is asked for while no meeting process can be started
// (the host program prints them, tests decide the answer). Nonzero accepts: the manager then owns the object.
class IConfRequestObserver {
 public:
  virtual int OnStartConf(const MeetingStartRequest& request, int64_t optionWord, int64_t meetingNumber,
                          int callKind, int& outCode) = 0;
  virtual int OnLaunchConf(const MeetingItem& item, const ConfLaunchOptions& options, int& outCode) = 0;

 protected:
  ~IConfRequestObserver() = default;
};

class CQVXConfInstanceMgr : public Hux::IQVIdleHandler, public pt_media::IMediaAPIWorker {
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

  static int CombineConfStates(int a, int b);

  CQVXConfInstanceMgr();
  virtual ~CQVXConfInstanceMgr();
  CQVXConfInstanceMgr(const CQVXConfInstanceMgr&) = delete;
  CQVXConfInstanceMgr& operator=(const CQVXConfInstanceMgr&) = delete;

  // Hux::IQVIdleHandler: the tick.
  void OnIdle() override;
  // pt_media::IMediaAPIWorker
  int SendMediaAPIRequest(const pt_media::MediaAPIRequest& request, Hux::CStringW& outRequestId) override;

  // Lifecycle.
  void Init(IQVXConfInstanceMgrSink* sink, IKeluPingListProvider* pingList, MetricsCacheCollector* metrics);
  void Term();
  void SetMetricsCollector(MetricsCacheCollector* collector) { metrics_ = collector; }
  void ClearPreScheduledPool();
  void ClearPreScheduledPoolAtLogin();
  void ResumeRestartJoin();

  // Starting and joining. A launch that answers 1 owns the item from then on; one that answers 0 leaves it with
  // the caller. A start owns the request only when it answers 1.
  void SetRequestObserver(IConfRequestObserver* observer) { observer_ = observer; }
  int LaunchConf(MeetingItem* item, const ConfLaunchOptions& options, int& outCode);
  int StartConf(MeetingStartRequest* request, int& outCode, int64_t optionWord, int64_t meetingNumber, int callKind);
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
  int DoLaunchConf(MeetingItem* item, const ConfLaunchOptions& options, int& outCode);
  // Gives the item back on every path: the launch parameters keep their own copy of it.
  int StartConfWithItem(MeetingItem* item, MeetingStartRequest* request, int& outCode, const StartItemMarks& marks);
  int FillLaunchParams(MeetingItem* item, ConfLaunchParam* params);
  // Out 0 without sink or parameters, 8 when the process did not start, 11 when no instance was built.
  CQVXConfInstance* CreateInstance(ConfLaunchParam* params, int elevate, int& outCode);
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
  int HasLiveInstanceWithFlag() const;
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
  int CallActiveConfOp3(int a, int b, int c);

  // Broadcasts to every meeting process with an IPC listener.
  int BroadcastNetworkSwitch(int state);
  void BroadcastPTLoginInfo(int updateType, int64_t userOption, int hasMessenger, const Hux::CStringW& credential,
                            int64_t userOption2);
  int BroadcastProxyAuth(const Hux::CStringW& server, int port, const Hux::CStringW& user,
                         const Hux::CStringW& password, int cancel);
  int BroadcastMeetingImageDownloaded(const Hux::CStringW& url, const Hux::CStringW& path, int64_t userData);
  void BroadcastVTLSConfirm(const VTLSPromptRecord& record, int accept, int permanent);
  void SendLogitechDeviceCommand(int accept);

 private:
  // Health of every instance on the tick: removes the gone ones and reports what their checks found.
  void CheckInstances(const Hux::Time& now);
  int ComputeProcessConfState() const;
  // Keeps one idle preloaded process when nothing else runs.
  void PreloadIfIdle();
  // Appends an owned instance to the list; returns it.
  CQVXConfInstance* AddInstance(std::unique_ptr<CQVXConfInstance> instance);

  // Owned instances in creation order; an entry may be null while it is being removed.
  std::vector<std::unique_ptr<CQVXConfInstance>> instances_;
  IQVXConfInstanceMgrSink* sink_ = nullptr;
  IConfRequestObserver* observer_ = nullptr;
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
};
