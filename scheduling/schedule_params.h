#pragma once
// Schedule and edit parameters that the Outlook add-in leaves for the client: a ';'-separated list of twelve
// fields after the request code, or the code, thirteen ';' and a JSON document. Both become a new meeting
// item and a time-zone text.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

class MeetingItem;

// What the parser needs of the meeting manager.
class IScheduleParamsContext {
 public:
  // No bytes: a fresh item. Null when none can be made.
  virtual MeetingItem* NewItem(const void* bytes, int length) = 0;
  virtual void FreeItem(MeetingItem* item) = 0;
  // A copy of the listed meeting with that number; null when none is listed.
  virtual MeetingItem* CopyListedMeeting(int64_t number) = 0;
  // The item that a Base64 text of the web service's serialised form gives; null when it gives none.
  virtual MeetingItem* ItemFromBase64(const Hux::CStringA& text) = 0;
  // The user id of the schedule-for user with that e-mail (case ignored); empty when none.
  virtual Hux::CStringW FindScheduleForUserId(const Hux::CStringW& email) = 0;
  virtual Hux::CStringW DefaultTopic() = 0;

 protected:
  ~IScheduleParamsContext() = default;
};

// The topic of a request that names none, when no default topic is set.
inline constexpr const char16_t* kNewMeetingTopic = u"[New Kelu Meeting]";
// A request in JSON form holds this run of separators after its code.
inline constexpr const char16_t* kScheduleJsonMarker = u";;;;;;;;;;;;;";

// Splits at ';', keeping empty fields between separators, dropping the empty field after a final ';', and
// trimming white space from both ends of every field.
std::vector<Hux::CStringW> SplitScheduleFields(const Hux::CStringW& text);
// A decimal field as a number; 0 when it is not one.
int64_t ScheduleFieldNumber(const Hux::CStringW& field);

// The item the request describes (owned by the caller, given back with FreeItem), or null. The time-zone
// text is set only when the request carries one.
MeetingItem* ParseScheduleJson(IScheduleParamsContext& context, const Hux::CStringW& request, Hux::CStringW& timeZone);
