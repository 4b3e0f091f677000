/*
 * Declares an abstract interface for finding, scheduling and editing meetings, handling calendar
 * events and history, and placing phone calls, along with the request that describes such a call.
 * Calls return their status or value directly and hand further results back through reference
 * parameters, so the caller supplies the strings and vectors to be filled. Meetings and history
 * records are passed as plain pointers to types that are only named here.
 */
#pragma once
// The meeting manager as the user interface reaches it through the application's facade.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"

// Naming these is enough for pointers and references. Code that calls GetCalendarEvents needs the
// full CalendarEvent, since it has to create a vector of them.
class MeetingItem;
struct MeetingHistoryRecord;
struct CalendarEvent;

// A phone call the user interface asks for: the second text is the dial string (optionally with ";rc=" and a
// server address); call type 1 to 3, option 0 to 2.
struct CallOutRequest {
  Hux::CStringW text1;
  Hux::CStringW dialString;
  Hux::CStringW text3;
  // The default 0 is outside the range 1 to 3, so a caller has to set it; the option's default 0
  // is already a valid choice.
  int32_t callType = 0;
  int32_t option = 0;
};

// The number behind each method is its position in the virtual table. Inserting, removing or
// reordering methods shifts the later ones, and a caller built against the old order would then
// reach the wrong method, so callers and implementations must be rebuilt together.
class IQVPTMeetingHelper {
 public:
  virtual int GetMeetingCount() = 0;                                              // 0
  virtual MeetingItem* GetMeetingAt(int index) = 0;                               // 1
  virtual MeetingItem* FindMeetingById(const Hux::CStringW& id) = 0;              // 2
  // Meeting numbers run to 12 digits, and a 32-bit integer ends at 2147483647, so a number must
  // stay 64 bits wide on its way here.
  virtual MeetingItem* FindMeetingByNumber(int64_t number) = 0;                   // 3
  virtual MeetingItem* FindMeetingByNumberText(const Hux::CStringW& number) = 0;  // 4
  // The vector receives pointers, so clearing or destroying it does not free the meetings.
  virtual int GetMeetingsStartingNow(std::vector<MeetingItem*>& out) = 0;         // 5
  // An untyped pointer carries no size, so the length has to be passed along with it.
  virtual MeetingItem* CreateMeetingItem(const void* bytes, int length) = 0;      // 6
  // MeetingItem is incomplete in this header, so a caller with nothing else could not delete one
  // properly; this call lets the implementation do it.
  virtual void FreeMeetingItem(MeetingItem* item) = 0;                            // 7
  virtual int ScheduleMeeting(MeetingItem* item, const Hux::CStringW& a, const Hux::CStringW& scheduleFor,
                              const Hux::CStringW& b, Hux::CStringW& outRequestId) = 0;            // 8
  // Unlike ScheduleMeeting this has no output for a request id, so the caller gets only the int.
  virtual int EditMeeting(MeetingItem* item, const Hux::CStringW& a, const Hux::CStringW& b) = 0;  // 9
  virtual int ProcessScheduleRequest() = 0;                                                        // 10
  virtual int SetCalendarEventsJson(const Hux::CStringW& json) = 0;                                // 11
  // Both outputs are references, so variables are needed even by a caller interested only in the
  // result.
  virtual int IsInMeetingNow(int& outKind, int& outBusy) = 0;                                      // 12
  virtual int DeleteMeeting(int64_t number) = 0;                                                   // 13
  virtual int RequestByNumber2(int64_t number) = 0;                                                // 14
  virtual int RequestWithTwoStrings(const Hux::CStringW& a, const Hux::CStringW& b) = 0;           // 15
  virtual int ExportIcs(MeetingItem* item, Hux::CStringW& path, int ignored) = 0;                  // 16
  virtual int OpenMeetingUrl(MeetingItem* item) = 0;                                               // 17
  virtual int ListMeetingsFromToday() = 0;                                                         // 18
  virtual int IsListRequested() = 0;                                                               // 19
  virtual int RequestMeetingHistory() = 0;                                                         // 20
  virtual int IsHistoryRequested() = 0;                                                            // 21
  // The text is changed in place; a caller that still needs the plain URL has to copy it first.
  virtual int AppendTokenToUrl(Hux::CStringW& url) = 0;                                            // 22
  virtual void SetRefreshPending(int flag) = 0;                                                    // 23
  virtual int RequestHistoryRecords() = 0;                                                         // 24
  // RequestListWithParam2 takes the same argument types, so the compiler does not notice when one
  // is called in place of the other.
  virtual int RequestListWithParam(int64_t a, int64_t b) = 0;                                      // 25
  virtual int RefreshCalendarEvents() = 0;                                                         // 26
  // Returns a reference, not a copy; copy the text to keep it independent of later changes in the
  // manager.
  virtual const Hux::CStringW& GetCalendarInfo() = 0;                                              // 27
  // Start and end have the same type, so swapped times compile without complaint; start comes
  // first, here and in UpdateCalendarEvent.
  virtual int CreateCalendarEvent(const Hux::CStringW& subject, Hux::Time start, Hux::Time end,
                                  const Hux::CStringW& description) = 0;  // 28
  virtual int UpdateCalendarEvent(const Hux::CStringW& eventId, const Hux::CStringW& subject, Hux::Time start,
                                  Hux::Time end, const Hux::CStringW& description) = 0;             // 29
  virtual int DeleteCalendarEvent(const Hux::CStringW& eventId) = 0;                                // 30
  virtual int RequestWithFourValues(int32_t a, int32_t b, int32_t c, int32_t d) = 0;                // 31
  virtual int IsAlwaysUsePMI() = 0;                                                                 // 32
  virtual int SetAlwaysUsePMI(int value) = 0;                                                       // 33
  virtual int64_t GetPMINumber() = 0;                                                               // 34
  virtual int SetSyncOutlookFreeBusy(int value) = 0;                                                // 35
  virtual int IsSyncOutlookFreeBusy() = 0;                                                          // 36
  virtual int GetOutlookPluginState() = 0;                                                          // 37
  virtual int IsVideoOn() = 0;                                                                      // 38
  virtual int SetVideoOn(int value) = 0;                                                            // 39
  virtual int RequestListWithParam2(int64_t a, int64_t b) = 0;                                      // 40
  virtual int GetHistoryCount() = 0;                                                                // 41
  virtual int OpenWebinarEditPage(int64_t webinarNumber) = 0;                                       // 42
  virtual int BuildWebinarEditUrl(Hux::CStringW& out, int64_t webinarNumber) = 0;                   // 43
  virtual int LoadHistory() = 0;                                                                    // 44
  virtual MeetingHistoryRecord* GetHistoryAt(int index) = 0;                                        // 45
  // An id and a meeting number are both 64-bit integers, so passing one to the lookup meant for
  // the other compiles but searches by the wrong key.
  virtual MeetingHistoryRecord* GetHistoryById(int64_t id) = 0;                                     // 46
  virtual MeetingHistoryRecord* FindHistoryByNumber(int64_t number) = 0;                            // 47
  virtual int RefreshIfStale() = 0;                                                                 // 48
  virtual int RequestForMeetingText(int64_t number, const Hux::CStringW& text, int useActive) = 0;  // 49
  // The seven labels are told apart only by position, so their order must match between caller and
  // implementation.
  virtual void SetChatSaveLabels(const Hux::CStringW& l1, const Hux::CStringW& l2, const Hux::CStringW& l3,
                                 const Hux::CStringW& l4, const Hux::CStringW& l5, const Hux::CStringW& l6,
                                 const Hux::CStringW& l7) = 0;          // 50
  virtual void SetDefaultMeetingTopic(const Hux::CStringW& topic) = 0;  // 51
  virtual int GetCalendarEvents(std::vector<CalendarEvent>& out) = 0;   // 52
  virtual MeetingItem* CloneMeetingItem(MeetingItem* item) = 0;         // 53
  virtual int GetCallOutServers(std::vector<Hux::CStringW>& out) = 0;   // 54
  virtual int StartCallOut(const CallOutRequest& request) = 0;          // 55
  virtual int HangUpCallOut() = 0;                                      // 56
  virtual int IsCallingOut() = 0;                                       // 57
  virtual int GetCallOutStatus() = 0;                                   // 58
  // Holds the last position: a method added after it leaves the existing numbers unchanged.
  virtual IQVPTMeetingHelper* ReleaseCallOutClient() = 0;               // 59

 protected:
  // Protected, so deleting through this interface does not compile, and not virtual, so it takes
  // no place in the numbering above.
  ~IQVPTMeetingHelper() = default;
};
