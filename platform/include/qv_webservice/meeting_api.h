#pragma once
// The web-service module's meeting interface and item factory as the meeting manager uses them, with the
// records that travel with the results. Every request writes its request id into the text it is given and
// answers nonzero when it was accepted; its result comes later through IQVWebServiceSink.

#include <array>
#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "hux/time.h"
#include "qv_webservice/web_service_records.h"

class MeetingItem;

namespace QV_webservice {

// The result record of a schedule, edit or update: kind 0 carries an item, kind 1 an error text.
struct MeetingResultRecord {
  int32_t kind = 0;
  MeetingItem* item = nullptr;
  Hux::CStringW errorText;
};

// The record of the two-text request; only the first two texts are filled here.
struct EditMeetingRecord {
  std::array<Hux::CStringW, 4> texts;
};

// One entry of a calendar-list reply.
struct CalendarListEntry {
  Hux::CStringW name;
  Hux::CStringW id;
  Hux::CStringW accessRole;
  int32_t primary = 0;
};

// One event of an event-list reply.
struct CalendarEventEntry {
  Hux::CStringW id;
  Hux::CStringW subject;
  Hux::CStringW description;
  std::array<Hux::CStringW, 4> details;
  int32_t value = 0;
};

// A create or update reply: id, subject, description and two further texts.
using CalendarEventReply = std::array<Hux::CStringW, 5>;

class HUX_API IWebServiceMeetingAPI {
 public:
  // Item factory: no bytes gives a fresh empty item; bytes give the item they serialise (none when they do not).
  virtual MeetingItem* CreateMeetingItem(const void* bytes, int length) = 0;
  virtual void FreeMeetingItem(MeetingItem* item) = 0;
  virtual MeetingItem* CopyMeetingItem(const MeetingItem* item) = 0;
  // The item's serialised form; the buffer goes back through FreeBytes.
  virtual int SerializeMeetingItem(const MeetingItem* item, char** bytes, int* length) = 0;
  virtual void FreeBytes(char* bytes) = 0;

  // Requests.
  virtual int ListMeetings(Hux::CTime start, Hux::CTime end, int value, Hux::CStringW& requestId) = 0;
  virtual int RequestHistoryList(Hux::CStringW& requestId) = 0;
  virtual int RequestHistoryRecords(Hux::CStringW& requestId) = 0;
  virtual int RequestListWithPair(int64_t a, int64_t b, Hux::CStringW& requestId) = 0;
  virtual int ScheduleMeeting(MeetingItem* item, const Hux::CStringW& a, const Hux::CStringW& b,
                              Hux::CStringW& requestId) = 0;
  virtual int EditMeeting(int value, MeetingItem* item, const Hux::CStringW& a, const Hux::CStringW& b,
                          Hux::CStringW& requestId) = 0;
  virtual int DeleteMeeting(int64_t meetingNumber, Hux::CStringW& requestId) = 0;
  virtual int RequestByNumber(int64_t meetingNumber, Hux::CStringW& requestId) = 0;
  virtual int RequestWithRecord(const EditMeetingRecord& record, Hux::CStringW& requestId) = 0;
  virtual int RequestWithFourValues(int32_t a, int32_t b, int32_t c, int32_t d, Hux::CStringW& requestId) = 0;
  virtual int RequestMeetingText(int64_t meetingNumber, const Hux::CStringW& text, const Hux::CStringW& password,
                                 Hux::CStringW& requestId) = 0;
  virtual int DescribeMeeting(Hux::CStringW& out, const Hux::CStringW& meetingNumberText,
                              Hux::CStringW& requestId) = 0;
  // The user's web token; false when there is none.
  virtual int GetWebToken(Hux::CStringW& token) = 0;

 protected:
  ~IWebServiceMeetingAPI() = default;
};

}  // namespace QV_webservice
