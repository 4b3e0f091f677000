/*
 * Lists, creates, updates and deletes calendar events through the meeting manager's host, after
 * finding the ids of the room's calendar and the user's own. Each public operation stores its
 * arguments and calls Run, which notes the operation in pending_ (1 list, 2 create, 3 update, 4
 * delete) and either sends it or first searches the calendars. OnCalendarListResult finishes the
 * search, page by page, and then sends what is pending. Outcomes go out through the manager's
 * RaiseEvent. There is one slot for a pending operation, so a new one replaces the one still
 * waiting.
 */
#include "scheduling/google_calender_schedule_helper.h"

#include "hux/format.h"
#include "hux/prop_sections.h"
#include "kelu_data/app_prop_data.h"
#include "scheduling/meeting_mgr_host.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/user_profile.h"

namespace {

constexpr const char16_t* kSection = Hux::kPropSectionKeluChat;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// marker is the index of the first possible digit. Reading stops at the first non-digit, so
// "123456789?x" gives 123456789, while a run of 8 or 13 digits gives 0. Twelve digits fit easily
// in 64 bits.
int64_t NumberAfter(const Hux::CStringW& word, int marker) {
  int end = marker;
  while (end < word.GetLength() && IsDigit(word[end])) ++end;
  const int digits = end - marker;
  if (digits < 9 || digits > 12) return 0;
  int64_t value = 0;
  for (int i = marker; i < end; ++i) value = value * 10 + (word[i] - u'0');
  return value;
}

int64_t KindOf(const Hux::CStringW& subject, const Hux::CStringW& description) {
  // The subject must match exactly and is tested first, so an instant meeting stays kind 2 even
  // when its description has the product line.
  if (subject == u"Instant Meeting") return 2;
  return description.Find(u"Powered by Kelu") >= 0 ? 1 : 0;
}

}  // namespace

int64_t FindMeetingNumberInText(const Hux::CStringW& text) {
  int start = 0;
  const int n = text.GetLength();
  while (start < n) {
    int space = text.Find(u' ', start);
    if (space < 0) space = n;
    const Hux::CStringW word = text.Mid(start, space - start);
    // Moved on before the tests below, so each continue goes to the next word.
    start = space + 1;
    if (word.IsEmpty() || (word.Find(u"http://") < 0 && word.Find(u"https://") < 0)) continue;
    int marker = word.Find(u"/j/");
    // "/w/" is tried only when the word has no "/j/"; both are three characters long, hence the
    // marker + 3 below.
    if (marker < 0) marker = word.Find(u"/w/");
    if (marker < 0) continue;
    // A link whose number has the wrong length does not end the search; later words are still
    // tried.
    if (int64_t number = NumberAfter(word, marker + 3); number > 0) return number;
  }
  return 0;
}

// Looks only at the events of the last successful listing; 0 means an unknown id or an event
// without a meeting number.
int64_t CKLGoogleCalenderScheduleHelper::GetEventMeetingNumber(const Hux::CStringW& eventId) const {
  if (eventId.IsEmpty()) return 0;
  for (const CalendarEvent& e : events_)
    if (e.eventId == eventId) return e.meetingNumber;
  return 0;
}

void CKLGoogleCalenderScheduleHelper::Reset() {
  roomCalendarId_.Empty();
  calendarId_.Empty();
  eventId_.Empty();
  description_.Empty();
  subject_.Empty();
  events_.clear();
  pending_ = 0;
  if (kelu_data::IKeluAppPropData* store = mgr_->Host()->PropData()) {
    // The stored copies are blanked too, or AccessCheck would bring the old calendar id back.
    store->WriteText(kRoomNameKey, u"", kSection, 0);
    store->WriteText(kCalendarIdKey, u"", kSection, 0);
  }
}

// False means there is no profile or it has no primary text. True does not promise a calendar id,
// so Run still tests for one.
bool CKLGoogleCalenderScheduleHelper::AccessCheck() {
  IQVXPTUserProfile* profile = mgr_->Host()->UserProfile();
  if (!profile || profile->GetPrimaryKWText().IsEmpty()) return false;
  if (!calendarId_.IsEmpty()) return true;
  if (kelu_data::IKeluAppPropData* store = mgr_->Host()->PropData()) {
    Hux::CStringW room, id;
    store->ReadText(kRoomNameKey, room, kSection, 0);
    store->ReadText(kCalendarIdKey, id, kSection, 0);
    // The stored id counts only if it was saved under the same room name; after a change of room
    // it is ignored and Run searches again.
    if (!room.IsEmpty() && room == profile->GetPrimaryKWText()) calendarId_ = id;
  }
  return true;
}

int CKLGoogleCalenderScheduleHelper::Run(int operation) {
  pending_ = operation;
  if (!AccessCheck()) return 0;
  // Listing needs only calendarId_, which AccessCheck may restore. The other operations need
  // roomCalendarId_, which comes from a search, so the first of them can start one even when
  // listing would not.
  if (operation == 1 && !calendarId_.IsEmpty()) return ListEvents();
  if (operation != 1 && !roomCalendarId_.IsEmpty()) return SendPending();
  return Search(Hux::CStringW());
}

int CKLGoogleCalenderScheduleHelper::RefreshEvents() { return Run(1); }

int CKLGoogleCalenderScheduleHelper::CreateEvent(const Hux::CStringW& subject, Hux::Time start, Hux::Time end,
                                                 const Hux::CStringW& description) {
  // Kept in members because the request may have to wait for the calendar search to finish.
  subject_ = subject;
  startTime_ = start;
  endTime_ = end;
  description_ = description;
  eventId_.Empty();
  return Run(2);
}

int CKLGoogleCalenderScheduleHelper::UpdateEvent(const Hux::CStringW& eventId, const Hux::CStringW& subject,
                                                 Hux::Time start, Hux::Time end, const Hux::CStringW& description) {
  eventId_ = eventId;
  subject_ = subject;
  startTime_ = start;
  endTime_ = end;
  description_ = description;
  return Run(3);
}

int CKLGoogleCalenderScheduleHelper::DeleteEvent(const Hux::CStringW& eventId) {
  // Still needed after sending: OnDeleteEventResult uses it to find the meeting number.
  eventId_ = eventId;
  subject_.Empty();
  return Run(4);
}

int CKLGoogleCalenderScheduleHelper::ListEvents() {
  const int sent = mgr_->Host()->ListCalendarEvents(calendarId_);
  if (sent) listing_ = 1;
  return sent;
}

int CKLGoogleCalenderScheduleHelper::SendPending() {
  IMeetingMgrHost* host = mgr_->Host();
  switch (pending_) {
    case 1:
      return ListEvents();
    case 2:
      return host->CreateCalendarEvent(roomCalendarId_, calendarId_, subject_, startTime_, endTime_, description_);
    case 3:
      return host->UpdateCalendarEvent(roomCalendarId_, eventId_, calendarId_, subject_, startTime_, endTime_,
                                       description_);
    case 4:
      return host->DeleteCalendarEvent(roomCalendarId_, eventId_);
    default:
      return 0;
  }
}

int CKLGoogleCalenderScheduleHelper::Search(const Hux::CStringW& pageToken) {
  if (pageToken.IsEmpty()) {
    // A search already under way serves this call too, since it sends whatever is in pending_ when
    // it ends.
    if (lookup_.searching) return 1;
    lookup_.roomCalendarId.Empty();
    lookup_.calendarId.Empty();
    lookup_.searching = 1;
  }
  // With a page token the ids found on earlier pages are kept, so the two calendars may come from
  // different pages.
  const int sent = mgr_->Host()->ListCalendars(pageToken);
  // Resets searching as well; left set, it would make each later search return 1 without sending
  // anything.
  if (!sent) ClearLookup();
  return sent;
}

void CKLGoogleCalenderScheduleHelper::ClearLookup() {
  lookup_.roomCalendarId.Empty();
  lookup_.calendarId.Empty();
  lookup_.searching = 0;
}

void CKLGoogleCalenderScheduleHelper::OnCalendarListResult(
    int failed, const std::vector<QV_webservice::CalendarListEntry>* calendars, const Hux::CStringW& nextPageToken) {
  if (failed) {
    ClearLookup();
    mgr_->RaiseEvent(kCalendarEventList, kCalendarSearchFailed, nullptr);
    return;
  }
  IQVXPTUserProfile* profile = mgr_->Host()->UserProfile();
  if (!profile || profile->GetPrimaryKWText().IsEmpty()) return;
  const Hux::CStringW roomName = profile->GetPrimaryKWText();
  // The profile's own id wins over a match by name; among calendars with the same name, the last
  // one is taken.
  if (!profile->GetKWText2().IsEmpty()) {
    lookup_.roomCalendarId = profile->GetKWText2();
  } else if (calendars) {
    for (const auto& c : *calendars)
      if (c.name == roomName) lookup_.roomCalendarId = c.id;
  }
  if (calendars) {
    for (const auto& c : *calendars)
      if (c.accessRole == u"owner" && c.primary == 1) lookup_.calendarId = c.id;
  }
  // The last resort, used only when no further page could still bring a match.
  if (lookup_.roomCalendarId.IsEmpty() && nextPageToken.IsEmpty() && !profile->GetKWText3().IsEmpty())
    lookup_.roomCalendarId = profile->GetKWText3();
  if (lookup_.roomCalendarId.IsEmpty() || lookup_.calendarId.IsEmpty()) {
    if (!nextPageToken.IsEmpty()) {
      Search(nextPageToken);
    } else {
      ClearLookup();
      mgr_->RaiseEvent(kCalendarEventList, kCalendarNotFound, nullptr);
    }
    return;
  }
  // Copied before ClearLookup, which empties both ids.
  roomCalendarId_ = lookup_.roomCalendarId;
  calendarId_ = lookup_.calendarId;
  ClearLookup();
  if (kelu_data::IKeluAppPropData* store = mgr_->Host()->PropData()) {
    // The name is saved beside the id so that AccessCheck can tell which room the id belongs to.
    store->WriteText(kRoomNameKey, roomName.c_str(), kSection, 0);
    store->WriteText(kCalendarIdKey, calendarId_.c_str(), kSection, 0);
  }
  // Relies on the four event codes being consecutive in the order of the operations: pending_ 3
  // gives kCalendarEventList + 2. After a Reset pending_ is 0 and nothing is sent.
  if (pending_ >= 1 && pending_ <= 4 && !SendPending())
    mgr_->RaiseEvent(kCalendarEventList + pending_ - 1, kCalendarNotSent, nullptr);
}

void CKLGoogleCalenderScheduleHelper::OnEventListResult(int code,
                                                        const std::vector<QV_webservice::CalendarEventEntry>* events) {
  pending_ = 0;
  // No calendar id means Reset ran meanwhile; the late answer is dropped without an event.
  if (calendarId_.IsEmpty()) return;
  listing_ = 0;
  // A failed listing leaves the earlier events in place; a successful one without entries empties
  // the list.
  if (code == 0) {
    events_.clear();
    if (events) {
      for (const auto& e : *events) {
        CalendarEvent info;
        info.eventId = e.id;
        info.subject = e.subject;
        info.detail1 = e.details[0];
        info.detail2 = e.details[1];
        info.detail3 = e.details[2];
        info.detail4 = e.details[3];
        info.value = e.value;
        info.kind = KindOf(e.subject, e.description);
        info.meetingNumber = FindMeetingNumberInText(e.description);
        events_.push_back(std::move(info));
      }
    }
  }
  mgr_->RaiseEvent(kCalendarEventList, code, nullptr);
}

void CKLGoogleCalenderScheduleHelper::OnEventReply(int event, int code,
                                                   const QV_webservice::CalendarEventReply* reply) {
  pending_ = 0;
  if (roomCalendarId_.IsEmpty()) return;
  if (code != 0 || !reply) {
    mgr_->RaiseEvent(event, code, nullptr);
    return;
  }
  // The reply holds the id, subject, description and two details in slots 0 to 4. The event is a
  // local, so the pointer is good only during RaiseEvent, and events_ is not changed until the
  // next listing.
  CalendarEvent info;
  info.eventId = (*reply)[0];
  info.subject = (*reply)[1];
  info.detail1 = (*reply)[3];
  info.detail2 = (*reply)[4];
  info.meetingNumber = FindMeetingNumberInText((*reply)[2]);
  mgr_->RaiseEvent(event, 0, &info);
}

void CKLGoogleCalenderScheduleHelper::OnCreateEventResult(int code, const QV_webservice::CalendarEventReply* reply) {
  OnEventReply(kCalendarEventCreate, code, reply);
}

void CKLGoogleCalenderScheduleHelper::OnUpdateEventResult(int code, const QV_webservice::CalendarEventReply* reply) {
  OnEventReply(kCalendarEventUpdate, code, reply);
}

void CKLGoogleCalenderScheduleHelper::OnDeleteEventResult(int code) {
  pending_ = 0;
  if (roomCalendarId_.IsEmpty()) return;
  // The number is sent as text and is "0" when the deleted event was not in the last listing.
  Hux::CStringW number = Hux::FormatW(u"%lld", GetEventMeetingNumber(eventId_));
  mgr_->RaiseEvent(kCalendarEventDelete, code, &number);
}
