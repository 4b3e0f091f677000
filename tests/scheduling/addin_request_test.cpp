// Requests the Outlook add-in leaves in the property store: parsing, the web request they cause and the replies.

#include "meeting_mgr_fixture.h"

namespace {

using Reply = std::pair<int, std::string>;
using hux_test::kWsMeeting;

TEST_F(MeetingMgrTest, AddinRequestsWithoutWebResult) {
  struct Case {
    const char16_t* request;
    int result;
    std::vector<Reply> replies;
    std::string deleted;  // arguments of the delete request, when one is sent
  } cases[] = {
      {u"5", 1, {{5, "1; version"}}, ""},
      {u"3", 0, {{3, "0; Invaid Parameters"}}, ""},
      {u"3;", 0, {{3, "0; Invaid Parameters"}}, ""},
      {u"3; 123 ", 1, {}, "123"},
      {u"3;abc", 0, {{3, "0; Invaid Parameters"}}, ""},
      {u"9;anything", 1, {}, ""},
      {u"9", 0, {{9, "0; Invaid Parameters"}}, ""},
      {u"4;PMI", 0, {{4, "0; Invaid Parameters"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hux::Utf16ToUtf8(c.request));
    host_.replies.clear();
    host_.ws.ClearCalls();
    PutRequest(c.request);
    EXPECT_EQ(mgr_.ProcessScheduleRequest(), c.result);
    EXPECT_EQ(host_.replies, c.replies);
    auto deletes = host_.ws.CallsTo(kWsMeeting, 11);
    ASSERT_EQ(deletes.size(), c.deleted.empty() ? 0u : 1u);
    if (!c.deleted.empty()) {
      EXPECT_EQ(deletes[0].args, c.deleted);
    }
    // The slot is emptied before the work: a second call finds nothing.
    EXPECT_EQ(mgr_.ProcessScheduleRequest(), 0);
  }
}

TEST_F(MeetingMgrTest, DescribesFreshListedAndUnknownMeetings) {
  PutRequest(u"4;new");
  EXPECT_EQ(mgr_.ProcessScheduleRequest(), 1);
  ASSERT_EQ(host_.replies.size(), 1u);
  EXPECT_EQ(host_.replies[0].first, 4);
  // Fields 0-12 of a fresh item, then the plug-in JSON ("{}" in Base64) and the serialised item.
  EXPECT_EQ(host_.replies[0].second.rfind("0;0;0;0;;;0;1;1;1;1;;;e30=;", 0), 0u) << host_.replies[0].second;

  auto* listed = NewItem(123456789, 1700000000, 45, 2, u"Plan; review");
  listed->SetPassword(u"pw");
  listed->Set(26, u"https://j.example/j/123456789");
  List({listed});
  host_.replies.clear();
  PutRequest(u"4;123456789");
  EXPECT_EQ(mgr_.ProcessScheduleRequest(), 1);
  ASSERT_EQ(host_.replies.size(), 1u);
  EXPECT_EQ(host_.replies[0].second.rfind("123456789;0;1700000000;45;;pw;0;1;1;1;1;Plan  review;"
                                          "https://j.example/j/123456789;e30=;",
                                          0),
            0u)
      << host_.replies[0].second;
  EXPECT_EQ(host_.ws.CountCalls(kWsMeeting, 16), 0);

  // Not listed: the service is asked, and its error answer is replied.
  host_.replies.clear();
  PutRequest(u"4;555000111");
  EXPECT_EQ(mgr_.ProcessScheduleRequest(), 1);
  auto describes = host_.ws.CallsTo(kWsMeeting, 16);
  ASSERT_EQ(describes.size(), 1u);
  EXPECT_EQ(describes[0].args, "\"\", \"555000111\"");
  mgr_.OnMeetingRequestError(Hux::CStringW(u"req-9"), 3001, nullptr);  // another request: ignored
  mgr_.OnMeetingRequestError(Hux::FromUtf8(host_.ws.last_request_id().c_str()), 3001, nullptr);
  EXPECT_EQ(host_.replies, (std::vector<Reply>{{4, "0;Error 3001"}}));
}

TEST_F(MeetingMgrTest, ScheduleRequestRepliesFromItsResult) {
  PutRequest(u"1;;0;1700000000;30;Europe/Paris;pw;1;1;0;1;0;Board review");
  EXPECT_EQ(mgr_.ProcessScheduleRequest(), 1);
  auto schedules = host_.ws.CallsTo(kWsMeeting, 9);
  ASSERT_EQ(schedules.size(), 1u);
  EXPECT_EQ(schedules[0].args, "ptr, \"Europe/Paris\", \"Europe/Paris\"");
  const Hux::CStringW requestId = Hux::FromUtf8(host_.ws.last_request_id().c_str());

  QV_webservice::MeetingResultRecord ok;
  ok.item = NewItem(987654321);
  static_cast<hux_test::FakeMeetingItem*>(ok.item)->Set(hux_test::FakeMeetingItem::kInvitationEmail, u"Join at x");
  mgr_.OnScheduleMeetingResult(requestId, 0, &ok);
  QV_webservice::MeetingResultRecord failed;
  failed.kind = 1;
  failed.errorText = u"Busy";
  mgr_.OnScheduleMeetingResult(requestId, 3001, &failed);
  mgr_.OnEditMeetingResult(requestId, 0, nullptr);
  mgr_.OnDeleteMeetingResult(requestId, 7, 987654321);
  mgr_.OnDeleteMeetingResult(requestId, 0, 987654321);
  EXPECT_EQ(host_.replies, (std::vector<Reply>{{1, "987654321;Join at x"},
                                               {1, "0;Error 3001;Busy"},
                                               {2, "0;Error 5003"},
                                               {3, "0;Error 7"},
                                               {3, "987654321"}}));
  // Add-in results raise no schedule, edit or delete event; the list changed after the two successes (an edit
  // without an item counts as 5003, not as a success).
  EXPECT_EQ(Events(), (std::vector<std::string>{"4 0 null", "4 0 null"}));
  EXPECT_EQ(mgr_.GetMeetingCount(), 0);
}

TEST_F(MeetingMgrTest, EditRequestUsesTheOriginalNumberOfAPersonalMeetingCopy) {
  auto* listed = NewItem(111222333);
  List({listed});
  host_.doubles.propData.Set(u"KeluChat", u"com.kelu.client.schdulePara",
                             u"2;;;;;;;;;;;;;{\"meetingKey\":\"111222333\",\"originalMeetingNumber\":444555666}");
  EXPECT_EQ(mgr_.ProcessScheduleRequest(), 1);
  auto edits = host_.ws.CallsTo(kWsMeeting, 10);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(host_.ws.live_meeting_items(), 1);  // the parsed copy went back
}

}  // namespace
