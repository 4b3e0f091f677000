#pragma once
// The meeting manager: the user's scheduled meetings, meeting history, external scheduling requests and call-out.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "qv_webservice/web_service_records.h"
#include "scheduling/meeting_helper.h"

class CKeluAccountManager;
class IKeluFreeBusyListener;
namespace QV_webservice {
class IQVWebServiceAPI;
}

class CKLPTMeetingMgr : public IQVPTMeetingHelper {
 public:
  CKLPTMeetingMgr();
  virtual ~CKLPTMeetingMgr();
  CKLPTMeetingMgr(const CKLPTMeetingMgr&) = delete;
  CKLPTMeetingMgr& operator=(const CKLPTMeetingMgr&) = delete;

  // IQVPTMeetingHelper
  int GetMeetingCount() override;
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
  int IsVideoOn() override { return videoOn_ ? 1 : 0; }
  int SetVideoOn(int value) override;
  int RequestListWithParam2(int64_t a, int64_t b) override { return RequestListWithParam(a, b); }
  int GetHistoryCount() override;
  int OpenWebinarEditPage(int64_t webinarNumber) override;
  int BuildWebinarEditUrl(Hux::CStringW& out, int64_t webinarNumber) override;
  int LoadHistory() override;
  MeetingHistoryRecord* GetHistoryAt(int index) override;
  MeetingHistoryRecord* GetHistoryById(int64_t id) override;
  MeetingHistoryRecord* FindHistoryByNumber(int64_t number) override;
  int RefreshIfStale() override;
  int RequestForMeetingText(int64_t number, const Hux::CStringW& text, int useActive) override;
  void SetChatSaveLabels(const Hux::CStringW& l1, const Hux::CStringW& l2, const Hux::CStringW& l3,
                         const Hux::CStringW& l4, const Hux::CStringW& l5, const Hux::CStringW& l6,
                         const Hux::CStringW& l7) override;
  void SetDefaultMeetingTopic(const Hux::CStringW& topic) override { defaultTopic_ = topic; }
  int GetCalendarEvents(std::vector<CalendarEvent>& out) override;
  MeetingItem* CloneMeetingItem(MeetingItem* item) override;
  int GetCallOutServers(std::vector<Hux::CStringW>& out) override;
  int StartCallOut(const CallOutRequest& request) override;
  int HangUpCallOut() override;
  int IsCallingOut() override { return calling_ ? 1 : 0; }
  int GetCallOutStatus() override { return callOutStatus_; }
  IQVPTMeetingHelper* ReleaseCallOutClient() override;

  // Entry points of the application object.
  void Init(IKeluFreeBusyListener* listener, QV_webservice::IQVWebServiceAPI* webService,
            CKeluAccountManager* accountManager);
  // Forgets the listener given to Init (first step of shut-down after the timer).
  void ClearMessengerLink() { freeBusyListener_ = nullptr; }
  void OnIdle();
  void ClearMeetingList();
  void ReleaseServerHistory();
  void ResetForLogout();
  void OnStartRecording(const Hux::CStringW& topic, int64_t meetingNumber, const Hux::CStringW& path);
  void OnMeetingEnded();
  // The folder for the chat and caption files written at meeting end; number and topic are not used.
  void SetChatSavePath(int64_t meetingNumber, const Hux::CStringW& topic, const Hux::CStringW& path);
  const Hux::CStringW& GetChatSavePath() const { return chatSavePath_; }
  int ListMeetings();
  void NotifyHistoryChanged();
  MeetingItem* ParseMeetingFromString(const Hux::CStringW& text);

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

  // Google calendar relays (sink slots 3 to 7).
  void OnEventListResult(int code, QV_webservice::Value events);
  void OnCalendarListResult(int failed, QV_webservice::Value calendars, const Hux::CStringW& nextPageToken);
  void OnCreateEventResult(int code, QV_webservice::Value value);
  void OnUpdateEventResult(int code, QV_webservice::Value value);
  void OnDeleteEventResult(int code);

 private:
  IKeluFreeBusyListener* freeBusyListener_ = nullptr;
  bool calling_ = false;
  int callOutStatus_ = 0;
  bool listRequested_ = false;
  bool historyRequested_ = false;
  bool refreshPending_ = false;
  bool videoOn_ = true;
  Hux::CStringW chatLabels_[7] = {u"(privately)", u"From", u"To", u"All Panelists", u" and  All Panelists", u"", u""};
  Hux::CStringW defaultTopic_;
  Hux::CStringW chatSavePath_;
  Hux::CStringW calendarEvents_;
  Hux::CStringW calendarInfo_;
};
