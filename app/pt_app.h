#pragma once
// The one application object: owns every manager, implements the host's facade and the callback
// interfaces its components report through.

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_interfaces.h"
#include "app/dnd_presence_keeper.h"
#include "app/meeting_start_options.h"
#include "app/meeting_web_image_list.h"
#include "app/pending_invitation_record.h"
#include "app/ptapp_api.h"
#include "hux/app_proxy.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "hux/timer.h"
#include "maintenance/auto_update_callback.h"
#include "maintenance/p2p_logger.h"
#include "meetings/conf_app_services.h"
#include "meetings/conf_instance_mgr_sink.h"
#include "meetings/local_share_service_helper.h"
#include "meetings/media_api_worker.h"
#include "meetings/ping_list_sink.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger_user_info.h"
#include "qv_webservice/app_sinks.h"
#include "qv_webservice/web_service_records.h"
#include "kelu_data/account_store.h"
#include "scheduling/invitation_event_handler.h"
#include "scheduling/notification_helper.h"
#include "scheduling/notification_sink.h"
#include "signin/profile_records.h"
#include "signin/request_records.h"
#include "signin/signin_app_services.h"

class CQVPTWebServiceSink;
class ILegacyChatHost;
class IQVXLoginProfile;
class MeetingItem;
class CKeluAccountManager;
class CQVXConfInstanceMgr;
class CKeluPingListManager;
class CKeluNotificationMgr;
class MeetingStartRequest;
class IQVXLoginProfile;
struct LoginResult;
class CQVXAutoUpdataMgr;
class COutlookPluginDownloadHelper;
class CLyncPluginDownloadHelper;
class CFNP2PHelper;
class MetricsCacheCollector;
class ZARAppIPCWindow;
class COutlookIPC;
class NotificationSettingListener;
namespace ns_kelu_messager {
class CKeluMessenger;
class IKeluBuddy;
}  // namespace ns_kelu_messager
namespace ns_im_crawler {
class LinkCrawlerImpl;
}
namespace QV_webservice {
class FileQueryResult;
class IKeluGoogleAPI;
}
namespace pt_media {
class ZARMediaAPI;
}
namespace localshare_service {
class CLocalShareService;
}

class CQVPTApp : public Hux::CQVAppProxy,
                 public IQVPTAppAPI,
                 public IQVXConfInstanceMgrSink,
                 public Hux::IQVIdleHandler,
                 public IFNAutoUpdageCallback,
                 public IFNPTAppIPCSink,
                 public IKeluPingListSink,
                 public IFNP2PLogger,
                 public IKeluNotificationSink,
                 public IKeluNotificationHelper,
                 public IKeluForceUpdateHandler,
                 public ns_kelu_messager::IKeluMessagerUtil,
                 public IConfAppServices,
                 public ISigninAppServices,
                 public QV_webservice::IKeluAppInstance,
                 public IKeluProductHelper,
                 public IKeluPellwayLoginSink,
                 public QV_webservice::IKeluGoogleAPISink,
                 public IInvitationEventHandler,
                 public QV_webservice::IXmppMicroServiceSink,
                 public localshare_service::IKeluLocalShareServiceHelper,
                 public pt_media::IMediaAPIWorker {
 public:
  CQVPTApp();
  ~CQVPTApp() override;
  CQVPTApp(const CQVPTApp&) = delete;
  CQVPTApp& operator=(const CQVPTApp&) = delete;

  // Primary interface: the application's own operations after the host's.
  int HandleCommandLine(const char16_t* text) override;                       // 4
  virtual void CallWebServiceOp13(intptr_t a, intptr_t b);                    // 7
  int InitOutlookIPCWindow(const char16_t* windowClassName) override;         // 9
  CQVPTDataHelper* GetPTDataHelper() override;                                // 11
  virtual void OnAfterInit();                                                 // 20

  // Lifecycle messages and the action mode (switch "action").
  void OnBeforeTerm();
  void OnAppActive();
  void OnAppInactive();
  void OnNetworkStateChanged(unsigned state, unsigned flag) override;
  void OnAppEvent(unsigned eventId, const Hux::CStringW& param);
  int EnterActionMode();
  // The UI provider's start mode: 1 for a stored join, 3 in the background, else 0.
  int StartMode();
  void RunActions();
  void LeaveActionMode();
  void OnActionUploadResult(const Hux::CStringW& requestId) override;

  // Launch actions, addresses and settings used at start-up.
  int LoadSettings();
  Hux::CStringW& GetWebDomain(Hux::CStringW& out, int ignored) override;  // IQVPTAppAPI 83
  Hux::CStringW GetGatewayHost();
  void RefreshServerAddresses();
  // Per-user messenger services after a sign-in, in the order the sign-in calls them.
  void InitFileContentMgrForUser();
  void WireStickerMgr();
  void LoadCallHistory();
  void WireMessengerRequestService();
  void WireNotificationSettingMgr();
  void InitLinkCrawlerForUser();
  void InstallDesktopShortcutIfNeeded();
  int IsLaunchActionJoinOrStart();  // IQVPTAppAPI 50
  int IsLaunchActionJoin();         // IQVPTAppAPI 51
  void RunCommandLineActions(const Hux::CStringW& text);
  void ProbeConfigFile();
  void RunStoredLaunchAction(int& outStarted);
  void RefreshGoogleTokenNow();
  int LoginGoogle(int flag);  // IQVPTAppAPI 57

  // ---- Facebook and Google sign-in, logout (pt_app_facebook.cpp, pt_app_google.cpp) ----
  virtual int LoginFacebookWithToken(const Hux::CStringA& userId, const Hux::CStringW& token);  // IQVPTAppAPI 43
  int LoginFacebookViaWebService(const Hux::CStringW& token, intptr_t unused, int flag) override;  // 44
  virtual int PrepareFacebookLogin(void* passedOn);                                              // 45
  void LoginFacebookWithNewToken(const Hux::CStringW& token, int32_t lifetimeSeconds) override;
  void SetFacebookChatId(const Hux::CStringW& userId) override;
  void SignOutThirdParty(int flag);
  void SignOutFromAuthHelper();
  void ClearGoogleAccount(int flag);
  // 1 when an allowed-domain list refuses social-network sign-in.
  int SocialLoginRefusedByDomainPolicy();
  int RequestGoogleTokenRefresh(const Hux::CStringW& refreshToken, const Hux::CStringW& clientId,
                                const Hux::CStringW& clientSecret, const Hux::CStringW& grantType);
  int CallMessengerWebAPIOp1(const Hux::CStringW& code, const Hux::CStringW& clientId,
                             const Hux::CStringW& clientSecret, const Hux::CStringW& redirect,
                             const Hux::CStringW& grantType) override;
  void LoginGoogleWithAccessToken(const Hux::CStringW& email, const Hux::CStringW& accessToken,
                                  const Hux::CStringW& extra);
  virtual int LoginGoogleWithSavedToken();                                  // IQVPTAppAPI 55
  virtual int RefreshGoogleToken();                                         // 56
  virtual int LoginGoogleWithAuthCode(const Hux::CStringW& code, int flag);  // 58
  virtual int ReloginGoogle();                                              // 59
  virtual int IsGmailAddress(const Hux::CStringW& text);                    // primary 28
  // The Google API object's answers; the sink operations of the same names hand them here.
  void HandleGoogleTokenRefreshed(int errorCode, const Hux::CStringW& accessToken, const Hux::CStringW& refreshToken,
                                  uint32_t lifetimeSeconds);
  void HandleGoogleAccessToken(int errorCode, const Hux::CStringW& accessToken);
  void HandleGoogleUserProfile(int errorCode, const GoogleAccountInfo* profile);
  // External-account sign-out and UI event 8 (3); every login type's failed re-login ends here.
  void ResetGoogleSignIn();
  int GetGoogleErrorCount() const { return static_cast<int>(googleErrorCount_); }
  // The stored account as a social sign-in rewrites it (no longer the default of its type), or a fresh one of
  // that type.
  UserAccountInfo AccountForWrite(int32_t loginType);
  void SyncDndPresence();
  void SendDueProfileAmendment(Hux::Time now);

  // ---- Profile amendment, device info and SIP phone status (pt_app_profile_requests.cpp) ----
  using ProfileAmendentRecord = ::ProfileAmendentRecord;
  using DeviceInfoRecord = ::DeviceInfoRecord;
  class MyProfileAmendentRequest;
  class MyUpdateDeviceInfoRequest;
  class MyUpdateSIPPhoneStatusRequest;
  int SubmitProfileAmendment(const ProfileAmendentRecord& record) override;  // IQVPTAppAPI 3
  int UpdateDeviceInfo(const DeviceInfoRecord& record) override;             // 4
  int UpdateSIPPhoneStatus(const SIPPhoneStatusRecord& record) override;     // 151
  IQVXPTUserProfile* GetUserProfile() override;                              // 25
  void ApplyServerProfileAmendment(const ProfileAmendment& amendment, const Hux::CStringA& utf8Text);
  int OnProfileAmendmentReply(MyProfileAmendentRequest* request);
  int OnDeviceInfoReply(MyUpdateDeviceInfoRequest* request);
  int OnSIPPhoneStatusReply(MyUpdateSIPPhoneStatusRequest* request);
  // Amendment items waiting for the web service to take them.
  const std::vector<AmendmentItem>& GetUnsentAmendmentItems() const { return unsentAmendmentItems_; }
  // Video-background downloads in flight (pt_app_web_images.cpp).
  const MeetingWebImageList& GetWebImageList() const { return webImages_; }
  const MeetingWebImageItem* FindWebImageForTesting(const Hux::CStringW& requestId) {
    return webImages_.FindByRequestId(requestId);
  }
  // 1 when the jid is the chat service's own (its domain or a component of it).
  int IsServicePushSender(const Hux::CStringW& sender);

  // ---- Account queries, schedule-for list and calendar relays (pt_app_account_queries.cpp) ----
  int IsAccountValue16Zero(int ignored);                             // IQVPTAppAPI 71
  int IsAccountType3();                                              // 72
  int GetAccountValue14();                                           // 73
  int GetStoredWebTokens(Hux::CStringW& a, Hux::CStringW& b);        // 116
  int GetScheduleForUserCount();                                     // 119
  int GetScheduleForUser(AccountUserItem& out, int index);           // 120
  int IsProfileOptionBit28();                                        // 128
  int RefreshXmppBuddyAvatar(IQVXBuddyItem* buddy, int value);
  // IQVPTAppAPI 102: whether the social-network chat's reconnect is due (a question only: the reconnect
  // still happens on the chat manager's own tick).
  int IsPTXmppConnected();
  intptr_t CallCalendarAPIOp3(intptr_t a);
  intptr_t CallCalendarAPIOp4(const Hux::CStringW& text);
  intptr_t CallCalendarAPIOp5(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f);
  intptr_t CallCalendarAPIOp6(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g);
  intptr_t CallCalendarAPIOp7(intptr_t a, intptr_t b);
  QV_webservice::IKeluGoogleAPI* CalendarAPI();
  // The facade opens web links for code that has no application reference.
  friend int PTAppOpenURL(int kind, const Hux::CStringW& value);

  // Idle-tick state set by sign-in and meeting launch.
  void ArmDelayedGoogleSignIn();
  // Runs the armed Google sign-in when it is due at `now`; 1 when it ran.
  int RunDelayedGoogleSignInIfDue(Hux::Time now);
  // The one-shot events go out at the next idle pass, which these bring forward.
  void RequestMeetingLaunchedEvents() {
    uiEvent7Sent_ = 1;
    Hux::CMessageLoop::Main()->NoteWork();
  }
  void RequestStartNoLoginEvent() {
    startNoLoginSent_ = 1;
    Hux::CMessageLoop::Main()->NoteWork();
  }
  int GetTokenRefreshRetryCount() const { return tokenRefreshRetryCount_; }
  // The keep-retrying mode (0 stops it; nonzero keeps it only while it is kept) and the refresh time, armed
  // unless already armed.
  void ArmTokenRefresh(int keepRetrying) override;
  bool IsTokenRefreshArmed() const { return !tokenRefreshNextTime_.is_null(); }

  // The application's idle timer: each tick dispatches the idle handlers. Ticks come every 100 ms while the
  // loop has other work; with none, at the soonest time a handler says a duty falls due.
  class MyTimer : public Hux::CTimer {
   public:
    void OnTimer(uint64_t hwnd, unsigned message, uintptr_t id, uint32_t tickMs) override;
  };

  // IQVPTAppAPI
  int SetUISink(IQVPTAppUISink* sink) override;
  CKLPTMeetingMgr* GetMeetingMgr() override;
  CQVPTDataHelper* GetDataHelper() override;
  IQVPTSettingHelper* GetDataHelperIface() override;
  void* GetNull9() override { return nullptr; }
  QV_webservice::IQVWebServiceAPI* GetWebService() override;
  void* GetNull11() override { return nullptr; }
  int IsMessengerAccountReady() override;
  ns_kelu_messager::CKeluMessenger* GetMessenger() override;
  int IsMessengerEnabled() override;
  ns_kelu_messager::CKeluMessenger* GetEnabledMessenger() override;
  ns_kelu_messager::MSGFileContentMgr* GetFileContentMgr() override;
  ns_kelu_messager::MSGFileInfoChecker* GetFileInfoChecker() override;
  ns_kelu_messager::PrivateStickerMgrImp* GetStickerMgr() override;
  ns_kelu_messager::CallHistoryMgrImp* GetCallHistoryMgr() override;
  ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgr() override;
  ns_im_crawler::LinkCrawlerImpl* GetLinkCrawler() override;
  ns_im_crawler::LinkCrawlerImpl* GetLinkCrawler22() override { return GetLinkCrawler(); }
  IKeluProductHelper* GetProductHelper() override;
  CFBAuthHelper* GetFBAuthHelper() override;
  int GetKWInfoFlag() override;
  int IsInMeeting() override;
  CQVXPTXmppMgr* GetPTXmppMgr() override;
  void* GetNull30() override { return nullptr; }
  MeetingItem* GetActiveMeetingItem() override;
  CQVXConfInstance* GetActiveConfInstance() override;
  CKeluABContactsHelper* GetABContactsHelper() override;
  int HasUsableAccount() override;
  void* GetNull68() override { return nullptr; }
  const AutoUpdateInfo* GetAutoUpdateInfo() override;  // 90
  Hux::CStringW GetUpdateVersion() override;
  Hux::CStringW GetUpdateReleaseNotes() override;
  Hux::CStringW GetUpdateManagerValueA() override;
  Hux::CStringW GetUpdateManagerValueB() override;
  Hux::CStringW GetUpdateManagerValueC() override;
  int StartUpdate(int& outReady, int a, int b) override;
  Hux::CMessageLoop* GetMessageLoop() override;
  int IsProfileOption44Bit4() override;

  // IOnPremVersionHelper
  int IsOnPremVersion() override;
  int OnPremOp1() override;
  int OnPremOp2() override;
  void OnPremOp3() override;

  // IQVXConfInstanceMgrSink
  void OnConfRelaunchBegin(int& outFlag) override;
  void OnConfRelaunchResult(int result) override;
  void PostConfEvent5() override;
  void OnConfReconnectResult(int result) override;
  void OnConfStateChanged(int state) override;
  void OnConfPListChanged(const Hux::CStringW& meetingId, uint32_t cmd, const Hux::CStringW& userFBID, const Hux::CStringW& screenName) override;
  void OnInviteFBBuddy(const Hux::CStringW& meetingId, int64_t meetingNumber, intptr_t parentWnd, int tabOrder) override;
  void OnCallCommand(const Hux::CStringW& meetingId, uint32_t cmd) override;
  void OnEndSetting(int param) override;
  void OnStartSetting(int param) override;
  void OnAddClientLog(uint32_t action, const Hux::CStringW& p1, const Hux::CStringW& p2, const Hux::CStringW& p3, const Hux::CStringW& p4, const Hux::CStringW& p5, uint32_t actionSource) override;
  void OnConfirmConfLeave(const Hux::CStringW& reason, int leave, int errCode, int64_t meetingNumber) override;
  void OnUnhandledKeyValue(const Hux::CStringW& key, const Hux::CStringW& value) override;
  void OnStartLoginWithMeeting(const Hux::CStringW& reason, const Hux::CStringW& meetingId, const Hux::CStringW& password, const Hux::CStringW& panelistKey, const Hux::CStringW& further, int64_t meetingNumber) override;
  int OnPromptProxyAuth(int proxyType, const Hux::CStringW& server, int port, const Hux::CStringW& description) override;
  void OnStartRecording(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) override;
  void OnSaveChat(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path) override;
  void OnUpgradeAccount(const Hux::CStringW& page) override;
  void OnJoinFailForForceUpdate(int64_t meetingNumber, const Hux::CStringW& password) override;
  void OnUserUploadPicture(const Hux::CStringW& path) override;
  void OnUserUpdateName(const Hux::CStringW& first, const Hux::CStringW& last) override;
  void OnLaunchConfParamUpdated() override;
  void OnCustomMessage(int type, const void* data, int length) override;
  void OnConfVTLSPrompt(const VTLSPromptRecord& record) override;
  void OnSIPCallMediaInfo(int32_t agcOn, int32_t aecOn, int32_t nsOn, int32_t highPassOn, int32_t hrrOn, const Hux::CStringW& speakerId, const Hux::CStringW& speakerName, const Hux::CStringW& micId, const Hux::CStringW& micName) override;
  void LogConfText(const Hux::CStringW& text) override;
  void LogConfLaunch(const Hux::CStringW& text, int flag, int value) override;
  void OnConfStartFailed(const Hux::CStringW& text, int error, int count) override;
  void OnConfLaunchFailed(const Hux::CStringW& text, int error, int count) override;
  void OnConfRelaunchNote(int a, int b) override;
  void OnConfRelaunchFailed(const Hux::CStringW& text, int error, int count) override;
  int RequestPreScheduledConfs(Hux::CStringW& outRequestId, int count) override;
  MeetingItem* CreateMeetingItem() override;
  void ReleaseMeetingItem(MeetingItem* item) override;
  int64_t ResolveMeetingString(const Hux::CStringW& text) override;
  ConfLaunchParam* CreateLaunchParam() override;
  void ReleaseLaunchParam(ConfLaunchParam* param) override;
  IQVXPTUserProfile* GetConfUserProfile() override;
  int SendWebInvitation(const Hux::CStringW& meetingId, const Hux::CStringW& emails, int& outReason) override;
  int SendCallInvitation(InvitationRecord& record, int& outReason) override;
  int GetP2PTestInfo(int& outType, Hux::CStringW& out1, Hux::CStringW& out2, Hux::CStringW& out3, uint16_t& outPort) override;
  int GetSystemInfo(Hux::CStringW& out) override;
  int GetAccountLoginInfo(Hux::CStringW& outUserId, Hux::CStringW& outKey, Hux::CStringW& outLoginKey, int& outLoginType) override;
  void OnConfJoined(const Hux::CStringW& meetingId, const Hux::CStringW& meetingNumberText, int isStart) override;
  int OpenPostMeetingUrl(const Hux::CStringW& meetingId, const Hux::CStringW& meetingNumberText, const Hux::CStringW& url) override;
  Hux::CStringW GetClientGUIDForMeeting() override;
  void OnConfEvent46(int64_t meetingNumber, const Hux::CStringW& userFBID, const Hux::CStringW& userDeviceID) override;
  int IsUpgradeRequired() override;
  void OnConfLaunchError(int errorCode, int value) override;
  int DecodeBase64Text(const Hux::CStringA& text, Hux::CStringA& out) override;
  int GetJoinDisplayNameSink(Hux::CStringW& out) override;
  int OnConfForceUpdate(const std::vector<InviteeEntry>& contacts, const Hux::CStringW& phone, const Hux::CStringW& topic, int64_t meetingNumber) override;
  void OnJoinFailForForceUpdateEx(int64_t meetingNumber, const Hux::CStringW& password) override;
  Hux::CStringW& GetWebServiceString(Hux::CStringW& out) override;
  Hux::CStringW GetNotificationState() override;
  int IsLoggedInSink() override;
  int HasPendingAction() override;
  void FillInvitationSender(WebInvitationSenderRecord& record) override;
  const TenStringRecord* GetLaunchHelperObject() override;
  pt_media::IMediaAPIResponseHandler* GetMediaAPIResponseHandler() override;
  Hux::CStringW GetDataProtectorPassword() override;
  void OnConfProcessEnded() override;

  // Hux::IQVIdleHandler
  void OnIdle() override;
  Hux::TimeDelta IdleDueIn(Hux::Time now) override;

  // IFNAutoUpdageCallback
  void LogAutoUpdateEvent(int code, const Hux::CStringW& runningVersion, const Hux::CStringW& text) override;
  void OnUpdateEvent25(const Hux::CStringW& version, int flag, const Hux::CStringW& packagePath, const Hux::CStringW& releaseNotes) override;
  void OnUpdateEvent30() override;
  void OnUpdateEvent28() override;
  void OnUpdateEvent26(int value) override;
  void OnUpdateDownloadProgress(double total, double done, int& outChanged) override;
  int IsMeetingBusyForUpdate() override;
  int HasUsableAccountForUpdate() override;

  // IFNP2PLogger
  void LogP2PEvent(int eventType, const Hux::CStringW& first, const Hux::CStringW& second) override;

  // IPTMonitorLogger (pt_app_monitor.cpp): switched off, records nothing.
  void LogMonitorEvent0(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent1(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent2(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent3(const Hux::CStringW& event, const Hux::CStringW& detail, int value) override;
  void LogMonitorEvent4(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent5(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent6(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent7(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent8(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent9(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent10(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent11(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent12(const Hux::CStringW& event, const Hux::CStringW& detail) override;
  void LogMonitorEvent13(const Hux::CStringW& event, const Hux::CStringW& detail, const Hux::CStringW& extra) override;
  void TrackStep(const Hux::CStringW& step, const Hux::CStringW& result, const Hux::CStringW& reason,
                 const Hux::CStringW& detail) override;
  void MonitorStub15() override {}
  void MonitorStub16() override {}
  void MonitorStub17() override {}
  void LogMonitorRecord(const Hux::CStringW& name, int code) override;  // primary 27

  // IFNPTAppIPCSink
  void OnIPCCommand(int kind, const Hux::CStringW& text) override;

  // IKeluPingListSink
  int FetchPingList(Hux::CStringW& outRequestId) override;

  // IKeluNotificationSink
  int OnCallInvitation(InvitationInfo* invitation, const Hux::CStringW& senderJid, const Hux::CStringW& text, const Hux::CStringW& displayText) override;
  int OnInvitationNotice(InvitationInfo* invitation, const Hux::CStringW& senderJid, const Hux::CStringW& text) override;
  int OnInvitationNotice2(InvitationInfo* invitation, const Hux::CStringW& senderJid, const Hux::CStringW& text) override;
  void PassNoticeToMessenger(const Hux::CStringA& a, const Hux::CStringA& b, const Hux::CStringA& c, const Hux::CStringA& d) override;
  void OnNotificationUIEvent(const Hux::CStringW& text, const Hux::CStringW& calleeJid, int64_t id, int success) override;

  // IKeluNotificationHelper
  int IsLoginType97() override;
  int IsMyAccount(Hux::CStringW& outAccount) override;
  Hux::CStringW& SetProfileOption22(Hux::CStringW& value) override;
  Hux::CStringW GetClientGUIDCached() override;
  Hux::CStringW& SetContactsOptionForNotifier(Hux::CStringW& value) override;
  int GetMessengerAccountId(Hux::CStringW& outId) override;
  Hux::CStringW& GetNotificationServer(Hux::CStringW& outHost, int& outPort) override;
  int GetNotificationMgrValue() override;
  void GetActiveMeetingNumberAndTopic(int64_t& outNumber, Hux::CStringW& outTopic) override;
  Hux::CStringW& GetMessengerJidIfEnabled(Hux::CStringW& out) override;
  int SendChatText(const Hux::CStringW& jid, const Hux::CStringW& text) override;
  Hux::CStringW& GetMessengerSelfText(Hux::CStringW& out, const Hux::CStringW& peerJid) override;
  int ForwardNotificationToMessenger(const qvx_xmpp::InvitationParam& payload, const Hux::CStringW& peerJid, Hux::CStringW& outStanzaId) override;
  int GetMessengerValue4() override;
  int GetMessengerText14() override;

  // IInvitationEventHandler
  QV_webservice::IQVWebServiceAPI* GetWebServiceForInvitation() override;
  void OnInvitationEvent(int event, const InvitationNotifyRecord& record) override;

  // IKeluForceUpdateHandler
  void ReplayIPCCommand(int code, const Hux::CStringW& text) override;
  void ReplayLaunchURL(const Hux::CStringW& launchText) override;
  void ReplayCommandLine(const Hux::CStringW& commandLine) override;
  void ReplayJoinMeeting(int64_t meetingNumber, const Hux::CStringW& password) override;
  void ReplayStartMeetingWithContacts(const std::vector<Hux::CStringW>& contacts, const Hux::CStringW& firstText, const Hux::CStringW& message, int64_t meetingNumber) override;
  void OpenForceUpdatePage() override;

  // ns_kelu_messager::IKeluMessagerUtil
  int IsProfileStampOlderThanADay() override;
  Hux::CStringW& GetMyAccountText(Hux::CStringW& out, int kind) override;
  Hux::CStringW& GetPendingPhoneNumber(Hux::CStringW& out) override;
  Hux::CStringW& GetMyMessengerIdOrPhone(Hux::CStringW& out, int kind) override;
  Hux::CStringW& GetMyFirstName(Hux::CStringW& out) override;
  Hux::CStringW& GetMyLastName(Hux::CStringW& out) override;
  Hux::CStringW& GetMySmallAvatarUrl(Hux::CStringW& out) override;
  Hux::CStringW& GetMyLocalAvatarFile(Hux::CStringW& out) override;
  Hux::CStringW& GetMyLoginName(Hux::CStringW& out) override;
  QV_webservice::IKeluFileService* CallWebServiceOp27() override;
  IE2ECryptoService* GetCryptoService() override;
  QV_webservice::IWebServiceIface9* GetWebRequestService() override;
  int RequestWebServiceOp25() override;
  int DownloadFile(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag, Hux::CStringW& outRequestId) override;
  int StartMeetingFromMessenger(int video, const Hux::CStringW& peerJid, const Hux::CStringW& name, const Hux::CStringW& email, const Hux::CStringW& phone, int64_t b, int64_t c, int callKind) override;
  Hux::CStringW& GetXmppDomain(Hux::CStringW& out, int kind) override;
  int64_t GetMessengerClientCode() override;
  int ReturnZeroAfterTextCheck(const Hux::CStringW& text) override;
  int CallWebServiceIface4Op2(const Hux::CStringA& url, std::vector<ns_kelu_messager::ProxyRecord>& out) override;
  int CallWebServiceIface4Op4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) override;
  int CallWebServiceOp52(const Hux::CStringW& text, Hux::CStringW& out1, Hux::CStringW& out2) override;
  int IsBusyInMeeting(int flag) override;
  const Hux::CStringW& GetProfileText37() override;
  const Hux::CStringW& GetProfileText38() override;
  const Hux::CStringW& GetProfileText39() override;
  int GetPolicyBit60() override;
  int GetPolicyBit9() override;
  int GetPolicyBit14() override;
  int GetPolicyBit52() override;
  Hux::CStringW GetWindowsUserSid() override;
  Hux::CStringW GetClientGUID() override;
  Hux::CStringW& GetProfileText24(Hux::CStringW& out) override;
  Hux::CStringW& GetProfileText23(Hux::CStringW& out) override;
  int IsProfileLoaded() override;
  uint64_t GetAccountOptionWord2() override;
  int GetPolicyBit61() override;
  void RefreshProfileViaWebService() override;
  int GetDataHelperState() override;
  int CallWebServiceIface4Op8(int code) override;
  int CallWebServiceIface2Op26(int64_t a, int64_t b) override;
  int CallWebServiceOp61(int64_t a, int64_t b) override;
  void FillClientInfo(qvx_xmpp::LoginParam& record) override;
  ns_im_crawler::LinkCrawlerImpl* GetLinkCrawlerForMessenger() override;
  ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgrForMessenger() override;
  void HandleServerPush(const ns_kelu_messager::ServerPushRecord& push) override;
  ns_kelu_messager::CallHistoryMgrImp* GetCallHistoryMgrForMessenger() override;
  QV_webservice::IQVWebServiceAPI* GetWebServiceForMessenger() override { return GetWebService(); }
  Hux::CStringW GetSignedInJidForStore() override;
  void* GetApplicationForHooks() override;

  // QV_webservice::IKeluAppInstance
  int GetRegisteredPhone(Hux::CStringW& number, Hux::CStringW& second) override;
  void GetWebServerURL(Hux::CStringW& out, int flag) override;
  void GetWebDomainURL(Hux::CStringW& out) override;
  void GetGatewayURL(Hux::CStringW& out) override;
  void GetVerifyPeerSetting(QV_webservice::VerifyPeerRecord& out) override;
  int OnVTLSPrompt(const void* promptRecord) override;

  // IKeluProductHelper
  int ProductOp0() override;
  int IsRegionalProduct() override;
  void ProductCallPrimary7(intptr_t value) override;

  // IKeluPellwayLoginSink
  void OnPellwayLoginEvent63(intptr_t a, intptr_t b) override;
  void OnPellwayLoginEvent64(intptr_t a, const void* record) override;
  void OnPellwayLoginOp2(intptr_t a) override;
  void MergePellwayMeetingHistory(const std::vector<Hux::CStringW>& userIds) override;
  void OnPellwayLoginEvent65(intptr_t a) override;

  // QV_webservice::IKeluGoogleAPISink
  void OnGoogleTokenRefreshed(void* request, int errorCode, const Hux::CStringW& accessToken, const Hux::CStringW& refreshToken, uint32_t lifetimeSeconds, intptr_t extra) override;
  void OnGoogleAccessToken(void* request, int errorCode, const Hux::CStringW& accessToken) override;
  void OnGoogleUserProfile(void* request, int errorCode, const void* profileRecord) override;
  void OnGoogleCalendarResult(void* request, int code, intptr_t events) override;
  void OnGoogleCalendarEvents(void* request, int failed, intptr_t calendars,
                              const Hux::CStringW& nextPageToken) override;
  void OnGoogleCalendarOp5(void* request, int code, intptr_t reply) override;
  void OnGoogleCalendarOp6(void* request, int code, intptr_t reply) override;
  void OnGoogleCalendarOp7(void* request, int code) override;

  // QV_webservice::IXmppMicroServiceSink
  void OnXmppMicroServiceEvent(const Hux::CStringW& requestId, int32_t code, const Hux::CStringA* reply) override;
  void GetXmppUserId(Hux::CStringW& out) override;
  int GetXmppToken(Hux::CStringA& out) override;
  int RequestXmppToken(Hux::CStringW& requestId) override;
  int CheckMessengerValue(intptr_t ignored, intptr_t value) override;

  // localshare_service::IKeluLocalShareServiceHelper
  int QueryRoomAddress(const Hux::CStringW& roomKey, Hux::CStringW& outRequestId) override;
  int JoinByMeetingId(const Hux::CStringW& meetingId, int& outResult) override;
  int JoinByMeetingNumber(int64_t meetingNumber, int& outResult) override;
  int VerifyMeetingNumber(int64_t meetingNumber, Hux::CStringW& outRequestId) override;
  int LaunchWithRecord(const LaunchParameters& record) override;
  pt_media::IPTMediaAPI* GetMediaAPI() override;
  void SetConfState(int state) override;
  void NotifyStep(int step) override;
  void UserStop() override;
  IPTMonitorLogger* GetTracker() override;
  Hux::CStringW& GetMatchText(Hux::CStringW& out) override;

  // pt_media::IMediaAPIWorker
  int SendMediaAPIRequest(const pt_media::MediaAPIRequest& request, Hux::CStringW& outRequestId) override;

  // ==== Meetings: start, answer, leave, invitations, launch, active meeting (pt_app_meeting_*.cpp) ====
  // IPTMeetingAPI
  int GetMeetingState() override;
  int HasConfInstanceFor(const Hux::CStringW& messengerId) override;
  int GetActiveMeetingId(Hux::CStringW& out) override;
  int64_t GetActiveMeetingNumber() override;
  int GetActiveConfInstanceValue() override;
  int StartMeetingWithJid(const Hux::CStringW& jid, const Hux::CStringW& topic, int callKind) override;
  int StartMeetingWithBuddy(IQVXBuddyItem* buddy, const Hux::CStringW& topic, int callKind) override;
  int AcceptCallInvitation(const InvitationNotifyRecord* record, const Hux::CStringW& text, int launchValue) override;
  int DeclineCallInvitation(const InvitationNotifyRecord* record, const Hux::CStringW& text) override;
  int ShareMeetingItem(const InvitationNotifyRecord* record, const Hux::CStringW& format) override;
  int StartMeetingWithJidNumber(const Hux::CStringW& jid, int callKind) override;
  int ReturnNotSupported10(intptr_t, intptr_t) override { return kMeetingNotSupported; }
  int LaunchInvitationMeeting(const InvitationNotifyRecord* record, intptr_t value) override;
  int CannotStartMeeting(int flag, intptr_t value) override;
  int ReturnNotSupported10At14(intptr_t, intptr_t) override { return kMeetingNotSupported; }
  int StartMeetingWithContacts(const StringList& jids, const StringList& phones, const Hux::CStringW& topic,
                               int64_t meetingNumber, int callKind) override;
  int StartMeetingWithBuddies(const BuddyList& buddies, const StringList& phones, const Hux::CStringW& topic,
                              int callKind) override;
  int JoinMeetingFromItem(const InvitationNotifyRecord* record) override;
  int SendMeetingInvitationByIM(const StringList& jids, const StringList& emails, const Hux::CStringW& meetingId,
                                int64_t meetingNumber, const Hux::CStringW& inviter,
                                const Hux::CStringW& password) override;
  int SendMeetingInvitationToContacts(const BuddyList& buddies, const StringList& emails,
                                      const Hux::CStringW& meetingId, int64_t meetingNumber,
                                      const Hux::CStringW& inviter, const Hux::CStringW& password) override;
  int LeaveMeeting(const Hux::CStringW& meetingId, const Hux::CStringW& reason) override;
  int LeaveAllMeetings() override;
  Hux::CStringW& GetMeetingJoinURL(Hux::CStringW& out, int64_t meetingNumber) override;
  Hux::CStringW& GetActiveMeetingJoinURL(Hux::CStringW& out) override;
  Hux::CStringW& BuildDefaultJoinURL(Hux::CStringW& out, int64_t meetingNumber) override;
  void* GetConfManagerNull() override { return nullptr; }
  int StartMeetingWithOptions(int& outCode, const MeetingStartOptions& options) override;
  // The start with options on this web service; the extra bits join the item's launch options.
  int StartMeetingOn(QV_webservice::IQVWebServiceAPI* ws, int& outCode, const MeetingStartOptions& options,
                     int64_t extraOptionBits);
  int StartMeetingWithValues(int& outCode, const Hux::CStringW& text, int64_t meetingNumber,
                             const Hux::CStringW& password, int flagA, int flagB) override;
  void JoinMeetingWithParams(MeetingItem* item, int launchFlag, int resetFlag) override;
  int ActivateMeeting(const Hux::CStringW& meetingId, const Hux::CStringW& reason) override;
  Hux::CStringW& CopyActiveMeetingId(Hux::CStringW& out) override;
  int LaunchScheduledMeeting(int64_t meetingNumber) override;
  void StartScheduledMeeting(int64_t meetingNumber, int flag) override;
  int QueryLaunchFactoryOp23(const Hux::CStringW& text) override;
  void CallConfManagerWithValue(int processId) override;
  int ForwardRecordToLocalShare(const void* record) override;
  int LocalShareQuery() override;
  Hux::CStringW GetLocalShareText() override;

  // Result codes of the start operations.
  static constexpr int kMeetingHandedOver = 0;
  static constexpr int kMeetingBadInput = 1;
  static constexpr int kMeetingLaunchFailed = 2;
  static constexpr int kMeetingNoAccount = 5;
  static constexpr int kMeetingLeaveFailed = 6;
  static constexpr int kMeetingRefused = 7;
  static constexpr int kMeetingUpgradeRequired = 8;
  static constexpr int kMeetingNotSupported = 10;
  static constexpr int kMeetingProcessRefused = 14;
  // Launch kinds of LaunchConfWithParams.
  static constexpr int kLaunchStart = 1;
  static constexpr int kLaunchJoin = 2;
  static constexpr int kLaunchAcceptCall = 3;

  // Primary interface 17: phone invitees, added to the running meeting when there is one.
  virtual int InvitePhonesToMeeting(int callKind, const StringList& phones, const Hux::CStringW& inviteeName,
                                    const Hux::CStringW& topic);
  // Primary interface 18: call invitations to chat contacts from the running meeting.
  virtual int SendInvitationToBuddies(const StringList& jids, const Hux::CStringW& inviter);
  // The pending invitation record (IQVPTAppAPI 103 to 109).
  int SendInvitationTexts1(const Hux::CStringW& a, const Hux::CStringW& b, const Hux::CStringW& c);  // 103
  int ReportInvitationText(int value, const Hux::CStringW& text);                                  // 104
  int SendMessengerNotice(int value, const Hux::CStringW& a, const Hux::CStringW& b,
                          const Hux::CStringW& c);                                                 // 105
  int SendInvitationDefault();                                                                     // 106
  int SendInvitationTexts2(const Hux::CStringW& a, const Hux::CStringW& b, const Hux::CStringW& c);  // 107
  int SetPendingMessengerJID(const Hux::CStringW& text);                                           // 108
  int SendInvitation(const PendingInvitationRecord& record);                                       // 109
  const PendingInvitationRecord& GetPendingInvitation() const { return pendingInvitation_; }
  int IsProfileOptionBit21();  // IQVPTAppAPI 131
  // The meeting password and panelist key kept for after sign-in: sealed when written, opened when read
  // (1 with the text; a value kept in the clear is taken as it is).
  static constexpr const char16_t* kLoginActionPassword = u"com.kelu.client.loginAction.meetPsw";
  static constexpr const char16_t* kLoginActionPanelistKey = u"com.kelu.client.loginAction.meetPanelistKey";
  static Hux::CStringW SealLoginActionSecret(const char16_t* key, const Hux::CStringW& value);
  static int OpenLoginActionSecret(const char16_t* key, const Hux::CStringW& stored, Hux::CStringW& out);
  // IQVPTAppAPI 74: the name with which the user joins a meeting.
  virtual int GetJoinDisplayName(Hux::CStringW& out);
  // An instant start with plain jids; 1 when handed over.
  int StartMeetingWithInvitees(const StringList& jids, const StringList& phones, const Hux::CStringW& topic,
                               int callKind);
  static int64_t MeetingKindToOptions(int callKind);
  ns_kelu_messager::IKeluBuddy* FindMessengerBuddy(const Hux::CStringW& jid);
  int IsMessengerBuddy(const Hux::CStringW& jid);
  // The start number kept for after sign-in.
  int64_t GetDeferredStartNumber() const { return deferredStartNumber_; }
  void SetUpgradeRequiredFlag(int flag) { upgradeRequired_ = flag ? 1 : 0; }
  // The start-up step that found the web-service module (or lost it: null).
  void AttachWebService(QV_webservice::IQVWebServiceAPI* webService) { webService_ = webService; }

  // Launch of a meeting item: 1 when the meeting-process manager took it (it owns the item then).
  int LaunchConfWithParams(int& outState, int actionKind, MeetingItem* item, int logFlag, int firstValue,
                           int secondValue);

  // Web join: launch records with or without the sign-in values of a browser sign-in (pt_app_web_join*.cpp).
  using LaunchParamMap = std::map<Hux::CStringA, Hux::CStringA>;
  void WebJoin(const LaunchParameters& record);
  void StartWithLogin(const LaunchParameters& record, const LaunchParamMap& params);
  void ScheduleWithLogin(const LaunchParameters& record, const LaunchParamMap& params);
  // 1 when the record's sign-in values were stored as the current account.
  int SignInFromLaunchRecord(const LaunchParameters& record, const Hux::CStringW& email);
  int CheckLaunchLoginAllowed(const LaunchParameters& record, const LaunchParamMap& params, Hux::CStringW& outEmail);
  int IsUIHandlingJoin();
  int IsJoinPendingInUI();
  void ParseWebJoinParams(const Hux::CStringW& text, LaunchParamMap& params);
  void CallWebServiceIface2Op23(const Hux::CStringW& text);
  // 1 when the number, password and id texts name the active meeting.
  int MatchesActiveMeeting(const Hux::CStringW& numberText, const Hux::CStringW& password,
                           const Hux::CStringW& meetingId);
  // A start with login type 99 while the launch action is join or start: the account is stored, nobody signs in.
  void StoreLaunchAccountWithoutSignIn(const LaunchParameters& record);
  // IQVPTAppAPI 42 and 47; they arrive with the Facebook sign-in and the sign-out.
  virtual int LoginFacebookWithSavedToken(int flag);
  virtual int Logout(int mode, int reason);

  // Active meeting, call-out and meeting log (IQVPTAppAPI 33 to 38, 85 to 89, 96).
  int GetActiveMeetingInfo(Hux::CStringW& outFirst, Hux::CStringW& outSecond, int& outValue, int64_t& outNumber,
                           Hux::CStringW& outThird) override;
  int GetActiveMeetingText119(Hux::CStringW& out) override;
  int GetActiveMeetingText118(Hux::CStringW& out) override;
  int GetActiveConfStatus(int& outStatus) override;
  int StartCallOut(const Hux::CStringW& number, const Hux::CStringW& userName, int noDialTone, int useDTMF) override;
  int EndCallOut() override;
  int ShouldAutoSignIn() override;
  int AddMeetingLogLine(const Hux::CStringW& text, int leaving, intptr_t value) override;
  // Opens the meeting's page 0, 1 or 2 in the browser; 1 when it opened.
  int OpenMeetingPage(const Hux::CStringW& meetingId, int page) override;
  int GetMeetingText47(const Hux::CStringW& meetingId, Hux::CStringW& out) override;
  int GetMeetingText122(const Hux::CStringW& meetingId, Hux::CStringW& out) override;
  int GetMeetingText26(const Hux::CStringW& meetingId, Hux::CStringW& out) override;
  void SetLeaveAction(int choice) override;
  void SetDeviceScreenName(const Hux::CStringW& text) override;
  Hux::CStringW& GetDeviceScreenName(Hux::CStringW& out) override;
  // A download by the web-service module; 0 without it.
  int StartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag, Hux::CStringW& outRequestId);
  // The legacy chat's file-share entry value of the id; 0 without one.
  intptr_t GetXmppBuddyValue(const Hux::CStringW& id);
  // One more change for the data helper's coalesced refresh of the user interface.
  void ScheduleDataHelperRefresh();
  // E-mail invitations to a running meeting; 1 sent, else 0 with the reason (1 failed, 3 no usable account).
  int SendEmailInvitations(const StringList& emails, const Hux::CStringW& meetingId, Hux::CStringW& outListText,
                           int& outReason);
  // The meeting-log line as it is uploaded.
  Hux::CStringW BuildMeetingLogLine(const Hux::CStringW& text, int leaving);

 protected:
  // The meeting item of a live meeting process with that id; null for an empty id or none.
  virtual MeetingItem* ActiveItemOf(const Hux::CStringW& meetingId);
  // Neighbours that arrive with other parts of the application; each answers its neutral value until then.
  // Brings a running meeting forward, starts at once with an account, or keeps the start for after sign-in.
  virtual void StartOrDeferInstantMeeting(int callKind);
  // Stores a start with contacts for after the update relaunch; 0 when it could not be stored.
  virtual int RelaunchWithContactsMeeting(const StringList& jids, const Hux::CStringW& phoneText,
                                          const Hux::CStringW& topic, int64_t meetingNumber);
  virtual int RelaunchWithJoinMeeting(int64_t meetingNumber, const Hux::CStringW& password);
  // A chat line over the legacy social chat.
  virtual int SendLegacyChatLine(const Hux::CStringW& to, const Hux::CStringW& line);
  // Tells the running meeting's process to come to the front; the reason travels with the request.
  virtual void BringMeetingForward(int64_t meetingNumber, const Hux::CStringW& reason);
  // A meeting process's session expired: the token refresh (keep retrying) takes it from here.
  virtual void OnMeetingSessionExpired();
  // The messenger's buddy of a jid (excludeOwn 1: never the user's own item).
  virtual ns_kelu_messager::IKeluBuddy* LookUpMessengerBuddy(const Hux::CStringW& jid, int excludeOwn);
  // The cached vCard avatar of a caller; empty when the id cannot name a file.
  virtual Hux::CStringW CallerAvatarPath(int loginType, const Hux::CStringW& callerId);
  // The client version (8-bit); empty until the host's version source is reachable.
  virtual Hux::CStringA GetClientVersionText();
  // IQVPTAppAPI 126: no meeting log for the active meeting or the user.
  int IsFeatureBit24();
  // The messenger's auto-accept group holds the jid.
  virtual int IsInAutoAcceptGroup(const Hux::CStringW& jid);
  // Web links (IQVPTAppAPI 81): 0 opened, 6 nothing to open, 7 not opened.
  virtual int OpenURL(int kind, const Hux::CStringW& url);
  virtual void BuildProfileSettingURL(Hux::CStringW& inOut);
  virtual void BuildBillingPlanURL(Hux::CStringW& inOut);

 private:
  // One contact invited from a running meeting: the callee jid and the name in the result document.
  struct Invitation {
    Hux::CStringW jid;
    Hux::CStringW name;
  };
  int SendInvitationsFromMeeting(const std::vector<Invitation>& invitees, const StringList& emails,
                                 const Hux::CStringW& meetingId, int64_t meetingNumber, const Hux::CStringW& inviter,
                                 const Hux::CStringW& password, size_t requested, bool countSentCalls);
  int SendEmailInvitationText(const Hux::CStringW& meetingId, const Hux::CStringW& listText, int& outReason,
                              bool needDataHelper);
  // Hands a start request to the meeting-process manager; the code of the start operations.
  int HandOverStartRequest(std::unique_ptr<MeetingStartRequest> request, int64_t meetingNumber, int callKind);
  void AddMessengerInvitee(MeetingStartRequest& request, ns_kelu_messager::IKeluBuddy* buddy,
                           const Hux::CStringW& jid);
  // A new meeting item with the meeting fields of an invitation; null without one.
  MeetingItem* NewItemFromInvitation(const InvitationNotifyRecord& record);
  // Launches an invitation's item for accepting (3); 0, 2 or 14.
  int LaunchInvitationItem(MeetingItem* item, int type, int launchValue);

  int upgradeRequired_ = 0;
  int64_t deferredStartNumber_ = 0;
  Hux::CStringW pendingLogRequestId_;
  // ==== end of the meetings block ====

 public:
  // ---- Web-service result relays ----
  // Reached from the web-service sink.
  using WsValue = QV_webservice::Value;
  // Sign-in and profile.
  void ApplyServerConfig(const TenStringRecord& config) override;
  int OnUpgradeRequired() override;
  void ScheduleTokenRefresh(int keepRetrying) override;
  void ResetGoogleLogin() override;
  void RefreshMeetingWebImages() override;
  // ---- Sign-in: login state, login type, e-mail and SSO sign-in (pt_app_login.cpp) ----
  int ClearLastLoginTime() override;                                                     // IQVPTAppAPI 49
  int GetLoginType() override;                                                           // 53
  int HasStoredToken() override;                                                         // 54
  int LoginWithEmail(const Hux::CStringW& email, const Hux::CStringW& password, int remember) override;  // 60
  int LoginWithSavedEmailToken() override;                                               // 61
  void GetLastAccountStrings(Hux::CStringW& outToken, Hux::CStringW& outEmail) override;  // 62
  int IsLoggingIn() override;                                                            // 63
  int LoginSSOWithToken(const Hux::CStringW& token) override;                            // 64
  int LoginSSOWithSavedToken() override;                                                 // 65
  Hux::CStringW GetSSOLoginURL() override;                                               // 66
  void SetSSODomain(const Hux::CStringW& text) override;                                 // 67
  int IsPartnerLoginActive() override;                                                   // 69
  int RegisterWithEmail(intptr_t kind, const Hux::CStringW& email, intptr_t a, intptr_t b, intptr_t c,
                        intptr_t d) override;                                            // 115
  intptr_t GetPellwayAccountInfo(Hux::CStringW& outText1, Hux::CStringW& outText2) override;  // IQVPTAppAPIExt 17
  virtual int IsLoginType98();                                                           // primary 16
  void EnterLoginState4();
  void EnterLoginStateOnSuccess();
  void EnterLoginStateOnChatLogin();
  void EnterLoginStateAfterFailure() override;
  void EnterLoginStateOnChatLoss();
  void EnterLoginState9UnlessActive();
  void EnterLoginState9();
  int IsLoginState8() override;
  void SetLoginType(int type, int unused = 0);
  void SyncLoginTypeToAccountMgr() override;
  int IsLoginTypeFacebook();
  int IsLoginTypeGoogle() override;
  int IsLoginTypeEmail();
  int IsLoginTypeSSO() override;
  static int MapXmppLoginResult(int code);
  int GetLoggingInFlag() const { return loggingIn_; }
  void SetLoggingInFlag(int value) { loggingIn_ = value; }
  // Writes now, in seconds since 1970, as the last login time.
  void StampLoginTime() override;
  // Until start-up obtains the web-service module from the message-queue service.
  void SetWebServiceForTesting(QV_webservice::IQVWebServiceAPI* webService) { webService_ = webService; }

  // ---- Sign-in: login success and profile (pt_app_login_success.cpp) ----
  // Hands the messenger the room-system flag of the profile as it now stands.
  void SyncRoomSystemFlag();
  void OnLoginProfile(const LoginResult& result) override;
  void OnLoginSuccess(IQVXLoginProfile* profile) override;
  void SetMyAvatarFile(const Hux::CStringW& path);
  void SetMyName(const Hux::CStringW& name);
  void OnUserProfilePushed(IQVXLoginProfile* profile) override;
  int OnPendingRequestResult(const Hux::CStringW& requestId, int result) override;
  void SetLastNavURLProperty(const Hux::CStringW& address) override;
  Hux::CStringW GetMyUserIdText();
  // The web service's credential text for the meeting processes; empty without web service.
  Hux::CStringW& GetWebServiceText(Hux::CStringW& out);
  const WideTextPair& GetCachedTextPair() const { return cachedTextPair_; }
  // Client strings.
  Hux::CStringW GetComputerName() override;  // primary 15
  // Primary 12 to 14.
  int ReturnTrueThreeArgs(WsValue a, WsValue b, WsValue c) override;
  int ReturnTrueFourArgs(WsValue a, WsValue b, WsValue c, WsValue d) override;
  void OnPingListFetched(const Hux::CStringW& requestId, int result, const Hux::CStringW& text) override;
  // Download-done and version-info chains.
  int OutlookPluginOnDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) override;
  int LyncPluginOnDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) override;
  int MessengerOnDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) override;
  int IsMyAvatarDownloadURL(const Hux::CStringW& url) override;
  void OnMyAvatarDownloaded(const Hux::CStringW& url, const Hux::CStringW& path, int result) override;
  int OnWebImageDownloaded(const Hux::CStringW& requestId, const Hux::CStringW& path, int error) override;
  int NotifyUIDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) override;
  int OutlookPluginOnVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                                 const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId, int flag) override;
  int LyncPluginOnVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                              const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId, int flag) override;
  int NotifyUIVersionInfo(const Hux::CStringW& newVersion, const Hux::CStringW& downloadAddress,
                          const Hux::CStringW& releaseNotes, const Hux::CStringW& requestId, int flag) override;
  COutlookPluginDownloadHelper* OutlookPluginHelper() { return outlookPluginHelper_.get(); }
  CLyncPluginDownloadHelper* LyncPluginHelper() { return lyncPluginHelper_.get(); }
  // Notification manager, phone registration and version notices.
  void PassToNotificationMgr17(WsValue a, WsValue b, WsValue c) override;
  void PassToNotificationMgrText(const Hux::CStringW& requestId, int errorFlag, const Hux::CStringW& text) override;
  void OnNewerVersionNotice(const Hux::CStringW& request, int flag, const Hux::CStringW& version, int value) override;
  void OnRegisterPhoneResult(const Hux::CStringW& request, int result, int state,
                             const Hux::CStringW& countryCode, const Hux::CStringW& number) override;
  void OnVerifyPhoneCodeResult(const Hux::CStringW& request, int result) override;
  void OnUnregisterPhoneResult(const Hux::CStringW& request, int result) override;
  void OnMatchPhoneContactsResult(const Hux::CStringW& request, int result,
                                  const std::vector<TenStringRecord>* matched) override;
  // Local share and account texts.
  int OnLocalShareWebResult2(const Hux::CStringW& requestId, int code, MeetingItem* item) override;
  void OnLocalShareWebResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& roomAddress,
                             const Hux::CStringW& info1, const Hux::CStringW& info2) override;
  void OnAccountTextResult(int code, const Hux::CStringW& first, const Hux::CStringW& second) override;
  // Account, messenger and UI relays.
  void OnMessengerSessionResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& text) override;
  void PassSinkResult49ToMessenger(const Hux::CStringW& requestId, int total,
                                   const std::vector<TenStringRecord>* profiles) override;
  void PassSinkResult50ToMessenger(const void* record, WsValue a, WsValue b) override;
  void InitAccountManagerValues(uint32_t low1, uint32_t high1, uint32_t low2, uint32_t high2) override;
  void OnUploadPictureResult(const Hux::CStringW& requestId, const Hux::CStringW& localFile, int code,
                             IQVXLoginProfile* profile) override;
  void OnProfileUpdated(const Hux::CStringW& requestId, int code, IQVXLoginProfile* profile) override;
  void OnFetchProfileResult(WsValue ignored, int code, IQVXLoginProfile* profile) override;
  void SetAccountText(const Hux::CStringW& id, int code, const Hux::CStringW& text) override;
  void OnPendingRequestResult22(const Hux::CStringW& requestId, WsValue a, WsValue b) override;
  void OnAccountSettingResult(WsValue a, int code, int kind, const Hux::CStringW& text) override;
  void NotifyUISink23(WsValue a, WsValue b) override;
  void PassSinkResult70ToMessenger(const Hux::CStringW& t1, WsValue a, const Hux::CStringW& t3) override;
  void ForwardToOutlookPlugin9(WsValue a, WsValue b, WsValue c) override;
  void OnMetricsUploadResult(const Hux::CStringW& requestId, int result) override;
  void NotifyUISink27(WsValue a, WsValue b, WsValue c) override;
  void PassSinkResult75ToMessenger(const Hux::CStringW& a, int b, int c) override;
  void PassSinkResult76ToMessenger(const Hux::CStringW& t1, WsValue a, const Hux::CStringW& t3) override;
  void PassSinkResult77ToMessenger(const Hux::CStringW& a, int b, const Hux::CStringW& webFileId) override;
  void PassSinkResult78ToMessenger(const Hux::CStringW& a, int b, const Hux::CStringW& webFileId,
                                   const Hux::CStringW& newName) override;
  void PassSinkResult79ToMessenger(const Hux::CStringW& a, int b,
                                   const QV_webservice::FileQueryResult* result) override;
  void PassSinkResult80ToMessenger(const Hux::CStringW& a, int b,
                                   const QV_webservice::FileQueryResult* result) override;
  void OnStickerWebResult(const Hux::CStringW& text, int32_t a, int32_t b) override;
  int PassSinkResult82ToMessenger(WsValue a, WsValue b, WsValue c) override;
  void OnServerTextResult(WsValue a, int code, const WideTextPair* pair) override;
  void OnConfServerResult(int state) override;
  // The requests whose results come back through the sink (slots 53, 54, 67): the ids they were given.
  const Hux::CStringW& GetPendingPictureUploadId() const { return pendingPictureUploadId_; }
  const Hux::CStringW& GetPendingNameUpdateId() const { return pendingNameUpdateId_; }
  const Hux::CStringW& GetPendingIface2Op24Id() const { return pendingIface2Op24Id_; }
  const Hux::CStringW& GetPendingMessengerTokenId() const { return pendingWebRequestIds_[0]; }
  const Hux::CStringW& GetOwnAvatarDownloadId() const { return ownAvatarDownloadId_; }

  // ---- Forwarders of the UI's facade to the web service, the profile and the meeting item
  // (pt_app_forwarders.cpp) ----
  WsValue CallWebServiceIface8Op0(WsValue a, WsValue b);                                         // IQVPTAppAPI 0
  WsValue CallWebServiceOp47();                                                                  // 1
  WsValue CallWebServiceIface8Op1();                                                             // 2
  localshare_service::CLocalShareService* GetLocalShareService();                                // 29
  WsValue CallWebServiceIface2Op31(WsValue a, WsValue b);                                        // 76
  WsValue CallWebServiceIface2Op32(WsValue a, WsValue b);                                        // 77
  WsValue CallWebServiceIface2Op33(WsValue a, WsValue b, WsValue c);                             // 78
  int GetProfileValue73();                                                                       // 121
  int CallProfileOp74(int index, ProfileItem73& item);                                           // 122
  int UploadProfilePicture(const Hux::CStringW& path);                                           // 123
  int UpdateUserName(const Hux::CStringW& first, const Hux::CStringW& last);                     // 124
  int IsFeatureBit12();                                                                          // 127
  int IsProfileOptionBit20();                                                                    // 129
  int IsProfileOptionBit0();                                                                     // 130
  int IsProfileOptionBit31();                                                                    // 132
  int IsProfileOptionBit56();                                                                    // 133
  int IsProfileOptionBit57();                                                                    // 134
  int IsMeetingOptionBit36();                                                                    // 135
  void SendRoomDeviceCallCommand(int command);                                                   // 136
  WsValue CallWebServiceIface2Op24(WsValue a, WsValue b);                                        // 137
  virtual void SetWebServiceOption54(WsValue value);                                             // 138
  WsValue CallWebServiceIface6Op5(WsValue a, WsValue b, WsValue c, WsValue d, const std::vector<Hux::CStringW>* list,
                                  WsValue e);  // 139
  WsValue CallWebServiceIface6Op5List(WsValue a, WsValue b, WsValue c, WsValue d, WsValue e);         // 140
  int IsProfileOp89Allowed();                                                                    // 141
  int GetProfileValue90();                                                                       // 142
  int GetProfileValue91();                                                                       // 143
  int CallActiveConfOp3(const Hux::CStringW& meetingId, int64_t meetingNumber, int status) override;  // 145
  WsValue CallWebServiceOp57(WsValue a, WsValue b);                                              // 146
  int SetCachedTextAndSync(const WideTextPair& pair, int flag);                                  // 147
  Hux::CStringW GetWebServiceText63();                                                           // 150
  // IKeluAppInstance 6 and 7.
  void ForwardToUISink34(int a, int b);
  Hux::CStringW GetClientGUIDForWebService();

  // ---- Account queries and web-service relays of the UI's facade (pt_app_account_queries.cpp) ----
  WsValue CallWebServiceIface3Op0(WsValue a, WsValue b);                                       // primary 21
  WsValue CallWebServiceIface3Op0Flag(WsValue a, WsValue b);                                   // primary 22
  WsValue CallWebServiceIface3Op9(WsValue a);                                                  // primary 23
  WsValue CallWebServiceIface3Op13(WsValue a, WsValue b);                                      // primary 24
  WsValue CallWebServiceIface3Op7(const Hux::CStringW& a, const Hux::CStringW& b);             // primary 25
  WsValue CallWebServiceIface2Op3Primary(WsValue a, WsValue b, WsValue c, WsValue d);          // primary 26
  WsValue CallWebServiceIface4Op3(WsValue a, WsValue b, WsValue c, WsValue d, WsValue e, WsValue f);  // primary 19
  WsValue CallWebServiceIface4Op6(WsValue a, WsValue b, WsValue c, WsValue d, WsValue e);      // IQVPTAppAPI 111
  WsValue CallWebServiceIface2Op3(WsValue a, WsValue b, WsValue c, WsValue d);                 // 112
  WsValue CallWebServiceIface2Op4(WsValue a, WsValue b, WsValue c);                            // 113
  WsValue CallWebServiceIface2Op5(WsValue a);                                                  // 114
  int RequestWebServiceOp16();                                                                 // 75
  int QueryWebServiceEntry(WsValue a, int& outInt1, Hux::CStringA& outText1, int& outInt2, Hux::CStringA& outText2,
                           Hux::CStringA& outText3);                                           // 52
  int SubmitProxyAuth(int proxyType, const Hux::CStringW& server, int port, const Hux::CStringW& user,
                      const Hux::CStringW& password);                                          // 110
  int CheckForUpdate(int flag, int& outReady);                                                 // 97
  int OpenMeetingSettings(int value, int tab, int mode);                                       // 79
  int SendInviteWindowStatus(intptr_t window, int messageKind, intptr_t a, intptr_t b);        // 80
  void NotifyForceUpdateState(int value);
  int OpenBillingPage();                                                                       // 70
  // A local-share join: by the meeting id when it is given, else by the number.
  int JoinLocalShareMeeting(const Hux::CStringW& meetingId, int64_t meetingNumber, int& outResult);
  // The web-service module as the host's message-queue service hands it out; null when any step fails.
  QV_webservice::IQVWebServiceAPI* FindWebServiceModule();
  // ---- end of web-service result relays ----


  // ---- Addresses, web links, launches, IPC commands and the add-in bridge (pt_app_addresses.cpp,
  // pt_app_urls.cpp, pt_app_launch*.cpp, pt_app_ipc_commands.cpp, pt_app_pending_launch.cpp) ----
  virtual Hux::CStringW GetWebURL(int kind);                                                 // IQVPTAppAPI 82
  void ConfirmVTLSCertificate(const VTLSPromptRecord& record, int accept, int permanent);  // 148
  virtual int HandleLaunchURL(const Hux::CStringW& text, int& outStart, int& outLogin, int& outSchedule, int flag);
  int ClassifyLaunchURL(const Hux::CStringW& url, int& outDomainMatch, int& outStartOrSchedule, int& outRegional);
  virtual int DispatchLaunchParameters(LaunchParameters& record, int& outWithLogin, int& outSchedule, int& inOutStart);
  void JoinFromConfigFile();
  int HasPendingStartAction();                      // IQVPTAppAPI 100
  int RunPendingLaunchAction();                     // 101
  void StoreScheduleWithoutLogin(const Hux::CStringW& text);
  void StoreUserProfileRequest(const Hux::CStringW& text);
  void StoreScheduleParameter(const Hux::CStringW& text);
  void SendActiveMeetingToPlugin(const Hux::CStringW& text);
  virtual void SendToOutlookPlugin(int code, const Hux::CStringW& text, const Hux::CStringW& windowText);  // 144
  void ShowMeetingSettings(int value, int flag, int tab);
  Hux::CStringW GetLogsFolder();                    // IQVPTAppAPI 32
  const TenStringRecord& GetServerConfig() const { return serverConfig_; }
  void BuildProfileURL(Hux::CStringW& out);
  void BuildAccountUserURL(Hux::CStringW& out);
  void BuildAccountURL(Hux::CStringW& out);
  // The account manager's SSO sign-out address and invitation mail texts; none are kept in this edition.
  virtual Hux::CStringW GetSSOSignOutAddress();
  virtual void GetInvitationMailTexts(Hux::CStringW& subject, Hux::CStringW& body);
  // The launch record that the command line fills and the stored launch action consumes; the configuration
  // file path is launchTexts_[0].
  struct LaunchRecord {
    int kind = 0;  // 0 none, 1 start, 2 join, 3 schedule
    Hux::CStringW url, loginType, sid, token, userId, userName, meetingId, meetingNumber;
  };
  const LaunchRecord& GetLaunchRecord() const { return launchRecord_; }
 private:
  void AdoptPendingPhoneNumber(int kept);
  int GetWebAccessKey(Hux::CStringW& key);
  void BuildKeyedURL(Hux::CStringW& out, const char16_t* path, const char16_t* tail);
  void BuildMeetingPageURL(Hux::CStringW& inOut, const char16_t* path);

 public:

  // Used inside the module.
  IQVPTAppUISink* GetUISink() const override { return uiSink_; }
  void SetLoginState(int state) { loginState_ = state; }
  int GetLoginState() const { return loginState_; }
  CQVXPTXmppMgr* PTXmppMgr() const { return ptXmppMgr_.get(); }
  CKLPTMeetingMgr* MeetingMgr() const { return meetingMgr_.get(); }
  CKeluNotificationMgr* NotificationMgr() const { return notificationMgr_.get(); }
  CKeluAccountManager& AccountManager() override { return *accountManager_; }
  CQVXConfInstanceMgr& ConfInstanceMgr() { return *confInstanceMgr_; }
  // Puts another meeting-process manager in place of the built one (a host without meeting processes, or a test
  // double). Before InitInstance only, since the start-up wires the manager into the tick; later it is refused (0).
  int InstallConfInstanceMgr(std::unique_ptr<CQVXConfInstanceMgr> mgr);
  ns_kelu_messager::CKeluMessenger& Messenger() { return *messenger_; }
  // What the legacy social-network chat reaches of the application.
  ILegacyChatHost* LegacyChatHost();
  // Replaces the data helper with a fresh one, keeping the login policy; mode 1 also forgets the stored login,
  // mode 0 asks the P2P helper for new network tests.
  void RecreateDataHelper(int mode);
  CFNP2PHelper& P2PHelper() { return *p2pHelper_; }

 protected:
  // Hands the signed-in user to the messenger (the one place login success reaches it with the user's texts).
  virtual void ApplyMessengerUserInfo(const MessengerUserInfo& info);
  // Partner hook 27's veto on the messenger; the partner edition answers from its device.
  int MessengerVetoedByPartner();

 private:
  // Action mode (switch "action").
  int uploadMemlogAction_ = 0;
  int uploadCrashDumpAction_ = 0;
  int updateInstallOptionAction_ = 0;
  int installDesktopShortcutAction_ = 0;
  int monitorAndRecoverRoomsAction_ = 0;
  std::vector<Hux::CStringW> pendingCrashDumpUploads_;
  std::vector<Hux::CStringW> pendingMemlogUploads_;

  // Declared first so it outlives the legacy chat objects that point to it.
  class LegacyChatHostImpl;
  std::unique_ptr<LegacyChatHostImpl> legacyChatHost_;
  QV_webservice::IQVWebServiceAPI* webService_ = nullptr;
  IQVPTAppUISink* uiSink_ = nullptr;
  std::unique_ptr<CQVPTWebServiceSink> webServiceSink_;
  std::unique_ptr<CKeluAccountManager> accountManager_;
  int loginState_ = 0;
  int loginWord1_ = 0;
  int loginWord2_ = 0;
  std::unique_ptr<CQVPTDataHelper> dataHelper_;
  std::unique_ptr<CKLPTMeetingMgr> meetingMgr_;
  std::unique_ptr<CFBAuthHelper> fbAuthHelper_;
  std::unique_ptr<CQVXPTXmppMgr> ptXmppMgr_;
  std::unique_ptr<CKeluABContactsHelper> abContactsHelper_;
  std::unique_ptr<CQVXConfInstanceMgr> confInstanceMgr_;
  // Set once the start-up has handed the manager to the tick: it can no longer be replaced.
  bool confInstanceMgrWired_ = false;
  // Token refresh.
  int tokenRefreshKeepRetrying_ = 0;
  Hux::Time tokenRefreshNextTime_;
  int tokenRefreshRetryCount_ = 0;
  // One-shot UI events and the delayed Google sign-in.
  int uiEvent7Sent_ = 0;
  int uiEvent12Sent_ = 0;
  int startNoLoginSent_ = 0;
  Hux::Time delayedGoogleSignInTime_;
  unsigned int googleErrorCount_ = 0;
  int storedLaunchActionKind_ = 0;
  // Launch and command-line texts; the first is the configuration context handed over by the launcher.
  Hux::CStringW launchTexts_[9];
  std::unique_ptr<CQVXAutoUpdataMgr> autoUpdateMgr_;
  std::unique_ptr<COutlookPluginDownloadHelper> outlookPluginHelper_;
  std::unique_ptr<CLyncPluginDownloadHelper> lyncPluginHelper_;
  std::unique_ptr<ZARAppIPCWindow> ipcWindow_;
  std::unique_ptr<CFNP2PHelper> p2pHelper_;
  std::unique_ptr<CKeluPingListManager> pingListManager_;
  std::unique_ptr<CKeluNotificationMgr> notificationMgr_;
  PendingInvitationRecord pendingInvitation_;
  Hux::CStringW profileTexts_[3];
  std::unique_ptr<MetricsCacheCollector> metricsCollector_;
  std::unique_ptr<ns_kelu_messager::CKeluMessenger> messenger_;
  std::unique_ptr<ns_kelu_messager::MSGFileContentMgr> fileContentMgr_;
  std::unique_ptr<ns_kelu_messager::MSGFileInfoChecker> fileInfoChecker_;
  std::unique_ptr<ns_kelu_messager::PrivateStickerMgrImp> stickerMgr_;
  std::unique_ptr<ns_kelu_messager::CallHistoryMgrImp> callHistoryMgr_;
  std::unique_ptr<ns_im_notification::NotificationSettingMgrImpl> notificationSettingMgr_;
  std::unique_ptr<NotificationSettingListener> notificationSettingListener_;
  std::unique_ptr<ns_im_crawler::LinkCrawlerImpl> linkCrawler_;
  Hux::CStringW pendingProfileRequests_[2];
  Hux::CStringW pendingWebRequestIds_[2];
  std::unique_ptr<MyTimer> timer_;
  std::unique_ptr<COutlookIPC> outlookIPC_;
  std::unique_ptr<pt_media::ZARMediaAPI> mediaAPI_;
  Hux::CStringW pendingSipPhoneStatusRequest_;
  DndPresenceKeeper dndPresence_;
  std::vector<AmendmentItem> unsentAmendmentItems_;
  MeetingWebImageList webImages_;
  Hux::Time amendmentRetryTime_;
  // Web-service result relays.
  Hux::CStringW cachedComputerName_;
  Hux::CStringW pendingPictureUploadId_;
  Hux::CStringW pendingNameUpdateId_;
  Hux::CStringW pendingIface2Op24Id_;
  TenStringRecord serverConfig_;
  LaunchRecord launchRecord_;

  friend class NotificationSettingListener;

  // ---- Sign-in (pt_app_login*.cpp) ----
  int loggingIn_ = 0;
  Hux::CStringW ownAvatarDownloadId_;
  // The own avatar's download under way: its URL and the file it goes to.
  Hux::CStringW ownAvatarUrl_;
  Hux::CStringW ownAvatarPath_;
  WideTextPair cachedTextPair_;
};

// The one application object, or null before construction and after destruction.
CQVPTApp* GetPTApp();
