#pragma once
// The meeting manager: the user's scheduled meetings, scheduling through the web service, requests left by
// the Outlook add-in, iCalendar export, meeting history and transcripts, the busy-in-a-meeting rule and the
// room calendar. Everything runs on the main thread.
//
// As built:
// - The application is reached through IMeetingMgrHost at each use (the application's own by default).
// - Items leave the list by going back to the web service's item factory (the item type has no public
//   destructor here); items of a list result that is not applied go back the same way.
// - The item of a result record and of a request-error result passes to the manager.
// - Calendar-events and schedule JSON texts are read strictly (no comments), as every outside JSON is.
// - The destructor releases the call-out client: a client left behind would report into a freed manager.
// - StartCallOut leaves the caller's request unchanged; the option rule applies to the record it sends.

#include <cstdint>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "hux/prop_sections.h"
#include "hux/time.h"
#include "kelu_data/meeting_history_data.h"
#include "callout/call_manager_client.h"
#include "qv_webservice/web_service_records.h"
#include "scheduling/calendar_event_info.h"
#include "scheduling/meeting_helper.h"
#include "scheduling/schedule_params.h"

class CKeluAccountManager;
class CKLGoogleCalenderScheduleHelper;
class IKeluFreeBusyListener;
class IMeetingMgrHost;
class IQVXPTUserProfile;
namespace QV_webservice {
class IQVWebServiceAPI;
class IWebServiceMeetingAPI;
}  // namespace QV_webservice

// Events of IQVPTAppUISink::OnMeetingHelperEvent.
constexpr int kMeetingEventScheduled = 0;
constexpr int kMeetingEventEdited = 2;
constexpr int kMeetingEventDeleted = 3;
constexpr int kMeetingEventListChanged = 4;
constexpr int kMeetingEventHistoryChanged = 5;
constexpr int kMeetingEventCallOut = 8;
constexpr int kMeetingEventPMIEdited = 9;
constexpr int kMeetingEventPMIUpdated = 10;
// The manager's code for a successful edit result without an item.
constexpr int kResultEditedWithoutItem = 5003;

class CKLPTMeetingMgr : public IQVPTMeetingHelper,
                        public callout::CallManagerClientSink,
                        private IScheduleParamsContext {
 public:
  static constexpr const char16_t* kSection = Hux::kPropSectionKeluChat;
  static constexpr const char16_t* kAlwaysUsePMIKey = u"com.kelu.alwaysusepmi.support";
  static constexpr const char16_t* kVideoOnKey = u"com.kelu.mobile.videoon";
  static constexpr const char16_t* kGeneralExKey = u"com.kelu.pt.settings.general.ex";
  static constexpr const char16_t* kScheduleRequestKey = u"com.kelu.client.schdulePara";
  static constexpr int kBusyCheckSeconds = 16;

  // Reaches the application through GetPTApp().
  CKLPTMeetingMgr();
  // Reaches it through the given host (not owned; it outlives the manager).
  explicit CKLPTMeetingMgr(IMeetingMgrHost* host);
  ~CKLPTMeetingMgr() override;
  CKLPTMeetingMgr(const CKLPTMeetingMgr&) = delete;
  CKLPTMeetingMgr& operator=(const CKLPTMeetingMgr&) = delete;

  // IQVPTMeetingHelper
  int GetMeetingCount() override { return static_cast<int>(meetings_.size()); }
  MeetingItem* GetMeetingAt(int index) override;
  MeetingItem* FindMeetingById(const Hux::CStringW& id) override;
  MeetingItem* FindMeetingByNumber(int64_t number) override;
  MeetingItem* FindMeetingByNumberText(const Hux::CStringW& number) override;
  int GetMeetingsStartingNow(std::vector<MeetingItem*>& out) override;
  MeetingItem* CreateMeetingItem(const void* bytes, int length) override;
  void FreeMeetingItem(MeetingItem* item) override;
  int ScheduleMeeting(MeetingItem* item, const Hux::CStringW& a, const Hux::CStringW& scheduleFor,
                      const Hux::CStringW& b, Hux::CStringW& outRequestId) override;
  int EditMeeting(MeetingItem* item, const Hux::CStringW& a, const Hux::CStringW& b) override;
  int ProcessScheduleRequest() override;
  int SetCalendarEventsJson(const Hux::CStringW& json) override;
  int IsInMeetingNow(int& outKind, int& outBusy) override;
  int DeleteMeeting(int64_t number) override;
  int RequestByNumber2(int64_t number) override;
  int RequestWithTwoStrings(const Hux::CStringW& a, const Hux::CStringW& b) override;
  int ExportIcs(MeetingItem* item, Hux::CStringW& path, int ignored) override;
  int OpenMeetingUrl(MeetingItem* item) override;
  int ListMeetingsFromToday() override;
  int IsListRequested() override { return listRequested_ ? 1 : 0; }
  int RequestMeetingHistory() override;
  int IsHistoryRequested() override { return historyRequested_ ? 1 : 0; }
  int AppendTokenToUrl(Hux::CStringW& url) override;
  void SetRefreshPending(int flag) override { refreshPending_ = flag != 0; }
  int RequestHistoryRecords() override;
  int RequestListWithParam(int64_t a, int64_t b) override;
  int RefreshCalendarEvents() override;
  const Hux::CStringW& GetCalendarInfo() override;
  int CreateCalendarEvent(const Hux::CStringW& subject, Hux::Time start, Hux::Time end,
                          const Hux::CStringW& description) override;
  int UpdateCalendarEvent(const Hux::CStringW& eventId, const Hux::CStringW& subject, Hux::Time start, Hux::Time end,
                          const Hux::CStringW& description) override;
  int DeleteCalendarEvent(const Hux::CStringW& eventId) override;
  int RequestWithFourValues(int32_t a, int32_t b, int32_t c, int32_t d) override;
  int IsAlwaysUsePMI() override;
  int SetAlwaysUsePMI(int value) override;
  int64_t GetPMINumber() override;
  int SetSyncOutlookFreeBusy(int value) override;
  int IsSyncOutlookFreeBusy() override;
  int GetOutlookPluginState() override;
  int IsVideoOn() override;
  int SetVideoOn(int value) override;
  int RequestListWithParam2(int64_t a, int64_t b) override { return RequestListWithParam(a, b); }
  int GetHistoryCount() override;
  int OpenWebinarEditPage(int64_t webinarNumber) override;
  int BuildWebinarEditUrl(Hux::CStringW& out, int64_t webinarNumber) override;
  int LoadHistory() override;
  MeetingHistoryRecord* GetHistoryAt(int index) override;
  MeetingHistoryRecord* GetHistoryById(int64_t id) override;
  MeetingHistoryRecord* FindHistoryByNumber(int64_t number) override;
  int RefreshIfStale() override { return RefreshIfIdle(); }
  int RequestForMeetingText(int64_t number, const Hux::CStringW& text, int useActive) override;
  void SetChatSaveLabels(const Hux::CStringW& privately, const Hux::CStringW& from, const Hux::CStringW& unused1,
                         const Hux::CStringW& unused2, const Hux::CStringW& to, const Hux::CStringW& allPanelists,
                         const Hux::CStringW& allPanelistsAdded) override;
  void SetDefaultMeetingTopic(const Hux::CStringW& topic) override { defaultTopic_ = topic; }
  int GetCalendarEvents(std::vector<CalendarEvent>& out) override;
  MeetingItem* CloneMeetingItem(MeetingItem* item) override;
  // Call-out (pt_meeting_mgr_callout.cpp): one call at a time into the active meeting.
  int GetCallOutServers(std::vector<Hux::CStringW>& out) override;
  int StartCallOut(const CallOutRequest& request) override;
  int HangUpCallOut() override;
  int IsCallingOut() override { return calling_ ? 1 : 0; }
  int GetCallOutStatus() override { return callOutStatus_; }
  IQVPTMeetingHelper* ReleaseCallOutClient() override;

  // callout::CallManagerClientSink
  void OnCallOutStatus(int callId, int code, const std::string& serverAddress) override;
  bool GetProxiesForUrl(const std::string& url, std::vector<callout::ProxyServerInfo>& out) override;

  // Entry points of the application object.
  void Init(IKeluFreeBusyListener* listener, QV_webservice::IQVWebServiceAPI* webService,
            CKeluAccountManager* accountManager);
  // Forgets the listener given to Init (first step of shut-down after the timer).
  void ClearMessengerLink() { freeBusyListener_ = nullptr; }
  void OnIdle();
  // A history refresh waits for the next idle pass.
  bool IsRefreshPending() const { return refreshPending_; }
  void ClearMeetingList();
  void ReleaseServerHistory();
  void ResetForLogout();
  void OnStartRecording(const Hux::CStringW& topic, int64_t meetingNumber, const Hux::CStringW& folder);
  void OnMeetingEnded();
  // The folder for the chat and caption files written at meeting end; number and topic are not used.
  void SetChatSavePath(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path);
  const Hux::CStringW& GetChatSavePath() const { return chatSavePath_; }
  // The application's second list call after sign-in: the same request as ListMeetingsFromToday.
  int ListMeetings() { return ListMeetingsFromToday(); }
  void NotifyHistoryChanged() { RaiseEvent(kMeetingEventHistoryChanged, 0, nullptr); }
  // A schedule-parameter text (list or JSON form) as a new item, or null; the caller frees it.
  MeetingItem* ParseMeetingFromString(const Hux::CStringW& text);
  // Appends the ';'-separated add-in reply for the item.
  void AppendMeetingReply(MeetingItem* item, Hux::CStringW& reply);
  int RefreshIfIdle();
  int64_t GetOpenHistoryId() const { return openHistoryId_; }
  CKLGoogleCalenderScheduleHelper* CalendarHelper() { return calendarHelper_.get(); }
  // Sends an event to the user interface; dropped without a UI sink.
  void RaiseEvent(int event, int value, void* record);
  // The room calendar's requests and settings go through the same host.
  IMeetingMgrHost* Host() { return host_; }

  // Web-service results relayed by the web-service sink (virtual so a test can stand in for the manager).
  virtual void OnMeetingListResult(int resultCode, MeetingItem* const* items, int count);
  virtual void OnMeetingHistoryResult(int resultCode, const void* historyList, QV_webservice::Value ignored);
  virtual void OnDeleteMeetingHistoryResult(QV_webservice::Value a, QV_webservice::Value b);
  virtual void OnUpdateMeetingHistoryResult(QV_webservice::Value a, int flag);
  virtual void OnScheduleMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer);
  virtual void OnEditMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer);
  virtual void OnMeetingRequestError(const Hux::CStringW& requestId, int errorCode, MeetingItem* item);
  virtual void OnPMIMeetingResult(int resultCode, const void* answer, int flag);
  virtual void OnDeleteMeetingResult(const Hux::CStringW& requestId, int resultCode, int64_t meetingNumber);
  virtual int OnMeetingURLResult(const Hux::CStringW& requestId, const Hux::CStringW& text);

  // Room-calendar relays.
  void OnEventListResult(int code, QV_webservice::Value events);
  void OnCalendarListResult(int failed, QV_webservice::Value calendars, const Hux::CStringW& nextPageToken);
  void OnCreateEventResult(int code, QV_webservice::Value reply);
  void OnUpdateEventResult(int code, QV_webservice::Value reply);
  void OnDeleteEventResult(int code);

 private:
  // IScheduleParamsContext
  MeetingItem* NewItem(const void* bytes, int length) override { return CreateMeetingItem(bytes, length); }
  void FreeItem(MeetingItem* item) override { FreeMeetingItem(item); }
  MeetingItem* CopyListedMeeting(int64_t number) override;
  MeetingItem* ItemFromBase64(const Hux::CStringA& text) override { return CreateMeetingFromBase64(text); }
  Hux::CStringW FindScheduleForUserId(const Hux::CStringW& email) override;
  Hux::CStringW DefaultTopic() override { return defaultTopic_; }

  QV_webservice::IQVWebServiceAPI* WebService();
  QV_webservice::IWebServiceMeetingAPI* MeetingAPI();
  IQVXPTUserProfile* Profile();

  // Meeting list (pt_meeting_mgr_list.cpp).
  void SortMeetings();
  void AddMeeting(MeetingItem* item) { meetings_.push_back(item); }
  void ApplyMeetingList(MeetingItem* const* items, int count);
  void RemoveMeetingsByNumber(int64_t number);
  void AddPMICopy(MeetingItem* item);
  void RenumberPMIMeetings(int64_t oldNumber, int64_t newNumber);
  void SyncThirdPartyAudioText(MeetingItem* item);
  // Computer-audio-only accounts and third-party audio before a schedule or edit.
  void PrepareAudio(MeetingItem* item, bool withProfile);
  Hux::CStringA SerializeMeetingBase64(MeetingItem* item);
  MeetingItem* CreateMeetingFromBase64(const Hux::CStringA& text);

  // Add-in requests (pt_meeting_mgr_addin.cpp).
  void SendAddinReply(int code, const Hux::CStringW& text);
  int DeleteMeetingByNumber(const Hux::CStringW& text);
  int DescribeMeeting(const Hux::CStringW& text);
  int FormatMeetingReply(MeetingItem* item);
  void ReplyToResult(int code, int resultCode, MeetingItem* item, const void* answer);

  // Busy rule.
  void CheckBusy();

  // Creates and initialises the call-out client with the item's call servers; 1 when it was initialised.
  int InitCallOutClient(MeetingItem* item);

  // History (pt_meeting_mgr_history.cpp).
  void MergeHistory();
  void SaveTranscripts(const Hux::CStringA& pathList);

  std::unique_ptr<IMeetingMgrHost> ownHost_;
  IMeetingMgrHost* host_ = nullptr;
  callout::ICallOutClient* callOutClient_ = nullptr;
  int currentCallId_ = 0;
  bool calling_ = false;
  int callOutStatus_ = 0;
  IKeluFreeBusyListener* freeBusyListener_ = nullptr;
  std::unique_ptr<CKLGoogleCalenderScheduleHelper> calendarHelper_;
  std::vector<MeetingItem*> meetings_;
  Hux::CStringW lastRequestId_;
  Hux::CStringW pmiRequestId_;
  Hux::CStringW linkRequestIds_[2];
  Hux::CStringW externalRequestId_;
  bool listRequested_ = false;
  bool historyRequested_ = false;
  bool refreshPending_ = false;
  int64_t openHistoryId_ = 0;
  int64_t pmiNumber_ = 0;
  Hux::Time lastRefresh_;
  Hux::Time lastBusyCheck_;
  MeetingHistoryRecord* openHistory_ = nullptr;
  bool alwaysUsePMI_ = false;
  bool alwaysUsePMILoaded_ = false;
  bool videoOn_ = true;
  // privately, from, two unused, to, all panelists, all panelists added.
  Hux::CStringW chatLabels_[7] = {u"(privately)", u"From", u"", u"", u"To", u"All Panelists", u" and  All Panelists"};
  Hux::CStringW defaultTopic_;
  Hux::CStringW chatSavePath_;
  std::vector<MeetingHistoryRecord*> serverHistory_;
  std::vector<MeetingHistoryRecord*> mergedHistory_;
  int lastBusyState_ = 0;
  Hux::CStringW calendarEvents_;
  Hux::CStringW calendarInfo_;
};
