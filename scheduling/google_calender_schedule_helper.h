#pragma once
// The room account's calendar: finds the room's resource calendar and the account's own calendar, lists,
// creates, updates and deletes events, and reads the meeting number out of each event's join link. Every
// result goes to the user interface as a meeting-manager event (11 list, 12 create, 13 update, 14 delete).
//
// As built: the profile's room name is its primary room text, the configured room calendar id its second
// room text and the fallback id its third.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "qv_webservice/meeting_api.h"
#include "scheduling/calendar_event_info.h"

class CKLPTMeetingMgr;

constexpr int kCalendarEventList = 11;
constexpr int kCalendarEventCreate = 12;
constexpr int kCalendarEventUpdate = 13;
constexpr int kCalendarEventDelete = 14;
constexpr int kCalendarNotSent = 5015;
constexpr int kCalendarNotFound = 5016;
constexpr int kCalendarSearchFailed = 5017;

// The meeting number in a text's join link ("/j/" or "/w/" then 9 to 12 digits); 0 without one.
int64_t FindMeetingNumberInText(const Hux::CStringW& text);

class CKLGoogleCalendarInfoItem {
 public:
  virtual ~CKLGoogleCalendarInfoItem() = default;
  Hux::CStringW roomCalendarId;
  Hux::CStringW calendarId;
  int searching = 0;
};

class CKLGoogleCalenderScheduleHelper {
 public:
  static constexpr const char16_t* kRoomNameKey = u"com.kelu.cache.googlecalendar.roomname";
  static constexpr const char16_t* kCalendarIdKey = u"com.kelu.cache.googlecalendar.calendarID";

  explicit CKLGoogleCalenderScheduleHelper(CKLPTMeetingMgr* mgr) : mgr_(mgr) {}
  virtual ~CKLGoogleCalenderScheduleHelper() = default;
  CKLGoogleCalenderScheduleHelper(const CKLGoogleCalenderScheduleHelper&) = delete;
  CKLGoogleCalenderScheduleHelper& operator=(const CKLGoogleCalenderScheduleHelper&) = delete;

  int RefreshEvents();
  int CreateEvent(const Hux::CStringW& subject, Hux::Time start, Hux::Time end, const Hux::CStringW& description);
  int UpdateEvent(const Hux::CStringW& eventId, const Hux::CStringW& subject, Hux::Time start, Hux::Time end,
                  const Hux::CStringW& description);
  int DeleteEvent(const Hux::CStringW& eventId);
  void GetEvents(std::vector<CalendarEvent>& out) const { out = events_; }
  int64_t GetEventMeetingNumber(const Hux::CStringW& eventId) const;
  void Reset();
  const Hux::CStringW& GetCalendarId() const { return calendarId_; }
  const Hux::CStringW& GetRoomCalendarId() const { return roomCalendarId_; }
  int pending_operation() const { return pending_; }

  void OnCalendarListResult(int failed, const std::vector<QV_webservice::CalendarListEntry>* calendars,
                            const Hux::CStringW& nextPageToken);
  void OnEventListResult(int code, const std::vector<QV_webservice::CalendarEventEntry>* events);
  void OnCreateEventResult(int code, const QV_webservice::CalendarEventReply* reply);
  void OnUpdateEventResult(int code, const QV_webservice::CalendarEventReply* reply);
  void OnDeleteEventResult(int code);

 private:
  bool AccessCheck();
  int Run(int operation);
  int SendPending();
  int ListEvents();
  int Search(const Hux::CStringW& pageToken);
  void ClearLookup();
  void OnEventReply(int event, int code, const QV_webservice::CalendarEventReply* reply);

  CKLPTMeetingMgr* mgr_;
  int listing_ = 0;
  int pending_ = 0;
  Hux::CStringW roomCalendarId_;
  Hux::CStringW calendarId_;
  Hux::CStringW eventId_;
  std::vector<CalendarEvent> events_;
  Hux::CStringW subject_;
  Hux::Time startTime_;
  Hux::Time endTime_;
  CKLGoogleCalendarInfoItem lookup_;
  Hux::CStringW description_;
};
