// The room calendar: join links, the calendar search and its paging, and the event replies.

#include "meeting_mgr_fixture.h"
#include "scheduling/google_calender_schedule_helper.h"

namespace {

using QV_webservice::CalendarListEntry;

// A link needs its scheme and a number of acceptable length: eight and thirteen digits are
// refused, not padded or cut. A /j/ link wins over a /w/ link even when it stands later in the
// text, and an all-zero number is passed over in favour of the next link.
TEST(JoinLinkTest, FindsTheMeetingNumber) {
  struct Case {
    const char16_t* text;
    int64_t number;
  } cases[] = {
      {u"Join https://kelu.example/j/123456789 now", 123456789},
      {u"https://kelu.example/j/12345678 x", 0},
      {u"https://kelu.example/j/1234567890123", 0},
      {u"https://kelu.example/w/123456789?pwd=1", 123456789},
      {u"https://kelu.example/w/111111111/j/222222222", 222222222},
      {u"https://a/j/000000000 https://b/j/987654321", 987654321},
      {u"Notes\nhttps://kelu.example/j/555666777", 555666777},
      {u"kelu.example/j/123456789", 0},
      {u"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FindMeetingNumberInText(c.text), c.number) << Hux::Utf16ToUtf8(c.text);
}

class RoomCalendarTest : public MeetingMgrTest {
 protected:
  // Set for each test because a refresh with an empty room name returns 0 and asks for nothing.
  RoomCalendarTest() { host_.profile.roomName = u"Room A"; }
  // Fetched from the manager each time, so replies go to the same helper that issued the requests.
  CKLGoogleCalenderScheduleHelper& helper() { return *mgr_.CalendarHelper(); }
};

// The second create arrives while the search is running: it starts no second search and replaces
// the first, so only Retro is created. Page one matches the room by name and yields room-1; the
// own calendar is still unknown, so page p2 is requested. There own-1 is taken, an owner entry
// with its last field 1, and x is passed over, an owner entry with 0.
TEST_F(RoomCalendarTest, SearchPagesUntilBothCalendarsAreKnown) {
  EXPECT_EQ(mgr_.CreateCalendarEvent(u"Standup", Hux::Time(), Hux::Time(), u"d"), 1);
  EXPECT_EQ(mgr_.CreateCalendarEvent(u"Retro", Hux::Time(), Hux::Time(), u"d"), 1);
  EXPECT_EQ(host_.calendarCalls, (std::vector<std::string>{"list-calendars "}));

  std::vector<CalendarListEntry> page1 = {{u"Room A", u"room-1", u"reader", 0}};
  helper().OnCalendarListResult(0, &page1, u"p2");
  std::vector<CalendarListEntry> page2 = {{u"me", u"own-1", u"owner", 1}, {u"other", u"x", u"owner", 0}};
  helper().OnCalendarListResult(0, &page2, u"");
  EXPECT_EQ(host_.calendarCalls,
            (std::vector<std::string>{"list-calendars ", "list-calendars p2", "create room-1 own-1 Retro"}));
  EXPECT_EQ(Hux::Utf16ToUtf8(host_.doubles.propData.Get(u"KeluChat", u"com.kelu.cache.googlecalendar.calendarID").view()),
            "own-1");

  // Events read as event number, result code and whether data came along: creation reports 12,
  // deletion 14, and the result 3 is passed on unchanged.
  QV_webservice::CalendarEventReply reply = {u"ev-1", u"Retro", u"https://k/j/123456789", u"d1", u"d2"};
  helper().OnCreateEventResult(0, &reply);
  helper().OnDeleteEventResult(3);
  EXPECT_EQ(Events(), (std::vector<std::string>{"12 0 ptr", "14 3 ptr"}));
}

// Three ways to fail, in order: the listing itself reports an error (5017), the list holds no
// calendar for this room (5016), and the follow-up request is refused (5015).
TEST_F(RoomCalendarTest, FailuresEndInEvents) {
  mgr_.RefreshCalendarEvents();
  helper().OnCalendarListResult(1, nullptr, u"");
  mgr_.RefreshCalendarEvents();
  std::vector<CalendarListEntry> none = {{u"Room B", u"b", u"owner", 1}};
  helper().OnCalendarListResult(0, &none, u"");
  host_.profile.fallbackCalendarId = u"fallback";
  mgr_.RefreshCalendarEvents();
  // Changed only after the refresh, so the listing is accepted and the request that follows it is
  // the one refused.
  host_.calendarAnswer = 0;
  helper().OnCalendarListResult(0, &none, u"");
  EXPECT_EQ(Events(), (std::vector<std::string>{"11 5017 null", "11 5016 null", "11 5015 null"}));

  host_.profile.roomName = u"";
  EXPECT_EQ(mgr_.RefreshCalendarEvents(), 0);
}

// The cached room name equals the profile's, so the cached calendar id is used at once and no
// calendar search takes place.
TEST_F(RoomCalendarTest, EventListIsClassified) {
  host_.doubles.propData.Set(u"KeluChat", u"com.kelu.cache.googlecalendar.roomname", u"Room A");
  host_.doubles.propData.Set(u"KeluChat", u"com.kelu.cache.googlecalendar.calendarID", u"own-9");
  EXPECT_EQ(mgr_.RefreshCalendarEvents(), 1);
  EXPECT_EQ(host_.calendarCalls, (std::vector<std::string>{"list-events own-9"}));
  std::vector<QV_webservice::CalendarEventEntry> events(3);
  events[0].id = u"a";
  events[0].subject = u"Instant Meeting";
  events[1].id = u"b";
  events[1].subject = u"instant meeting";
  events[1].description = u"Powered by Kelu https://k/j/123456789";
  events[2].id = u"c";
  // The callback gets only the vector's address, so the type cast here must stay the one the
  // receiver casts back to.
  mgr_.OnEventListResult(0, reinterpret_cast<QV_webservice::Value>(&events));
  std::vector<CalendarEvent> listed;
  mgr_.GetCalendarEvents(listed);
  ASSERT_EQ(listed.size(), 3u);
  // The subject alone gives kind 2. A description with a join link gives kind 1 and supplies the
  // number, although the subject differs from the first only in case. An event with neither gets
  // kind 0.
  EXPECT_EQ(listed[0].kind, 2);
  EXPECT_EQ(listed[1].kind, 1);
  EXPECT_EQ(listed[1].meetingNumber, 123456789);
  EXPECT_EQ(listed[2].kind, 0);
  EXPECT_EQ(helper().GetEventMeetingNumber(u"b"), 123456789);
  // Logging out drops the known events, so a lookup by an id that worked before gives 0.
  mgr_.ResetForLogout();
  EXPECT_EQ(helper().GetEventMeetingNumber(u"b"), 0);
}

}  // namespace
