// The partner hooks around the meeting manager: the item lookups of hooks 14 and 16 over a manager with a
// listed meeting, and the empty-subject mark that a schedule request's parse sets and its reply takes.

#include <functional>
#include <memory>
#include <string>

#include "meeting_mgr_fixture.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {

using Item = hux_test::FakeMeetingItem;

class PartnerMeetingHooksTest : public MeetingMgrTest {
 protected:
  void SetUp() override { TakeSubjectMark(); }
  void TearDown() override { TakeSubjectMark(); }
  static uint8_t TakeSubjectMark() {
    uint8_t mark = 0;
    RunVazFeatureHook(21, &mark);
    return mark;
  }
  void Parse(const char16_t* text) { mgr_.FreeMeetingItem(mgr_.ParseMeetingFromString(text)); }
  std::string Reply(MeetingItem& item) {
    Hux::CStringW reply;
    RunVazFeatureHook(16, &item, static_cast<CKLPTMeetingMgr*>(&mgr_), &reply);
    return Hux::Utf16ToUtf8(reply.view());
  }
};

TEST_F(PartnerMeetingHooksTest, ListedMeetingTextIsLoadedByTheItemsOwnNumber) {
  Item* listed = NewItem(77);
  listed->Set(18, u"{\"122\":\"from listed\"}");
  List({listed});
  struct Case {
    int64_t number21, number20;
    const char* loaded;
  };
  // The second number stands in only when the first is 0.
  for (const Case& c : {Case{77, 0, "from listed"}, Case{0, 77, "from listed"}, Case{78, 77, ""}, Case{0, 0, ""}}) {
    Item item;
    item.Set(21, c.number21).Set(20, c.number20);
    RunVazFeatureHook(14, static_cast<MeetingItem*>(&item), static_cast<CKLPTMeetingMgr*>(&mgr_));
    EXPECT_EQ(Hux::Utf16ToUtf8(item.TextAt(122).view()), c.loaded) << c.number21 << "/" << c.number20;
  }
}

TEST_F(PartnerMeetingHooksTest, ReplyComesFromTheCarriedInvitationWhenItParses) {
  Item given;
  given.SetMeetingNumber(5);
  given.SetTopic(u"Given");
  const int liveBefore = host_.ws.live_meeting_items();

  given.Set(122, u"1;;;;;;;;;;;;;{\"meetingKey\":9,\"apptInfo\":{\"subject\":\"Parsed\"}}");
  std::string reply = Reply(given);
  EXPECT_EQ(reply.rfind("9;", 0), 0u) << reply;
  EXPECT_NE(reply.find(";Parsed;"), std::string::npos) << reply;
  EXPECT_EQ(host_.ws.live_meeting_items(), liveBefore) << "the parsed item is given back";

  for (const char16_t* carried : {u"", u"1;;;;;;;;;;;;;{\"setting\":"}) {
    given.Set(122, carried);
    reply = Reply(given);
    EXPECT_EQ(reply.rfind("5;", 0), 0u) << reply;
    EXPECT_NE(reply.find(";Given;"), std::string::npos) << reply;
  }
}

TEST_F(PartnerMeetingHooksTest, EmptySubjectMarkIsSetByTheParseAndTakenByTheReply) {
  Parse(u"1;;;;;;;;;;;;;{\"apptInfo\":{\"subject\":\"Board\"}}");
  EXPECT_EQ(TakeSubjectMark(), 0);
  Parse(u"1;;;;;;;;;;;;;{\"apptInfo\":{\"subject\":\"\"}}");
  EXPECT_EQ(TakeSubjectMark(), 1);
  Parse(u"1;;;;;;;;;;;; ");
  EXPECT_EQ(TakeSubjectMark(), 1) << "the list form's empty subject field";

  // The reply to the add-in takes the mark, so a later reply does not see it.
  Parse(u"1;;;;;;;;;;;;;{\"apptInfo\":{\"subject\":\"\"}}");
  PutRequest(u"4;new");
  ASSERT_EQ(mgr_.ProcessScheduleRequest(), 1);
  EXPECT_EQ(TakeSubjectMark(), 0);
}

// In this edition the reply to an empty-subject request still describes the given item, not the invitation it
// carries.
TEST_F(PartnerMeetingHooksTest, EmptySubjectReplyDescribesTheGivenItemInThisEdition) {
  Item* given = NewItem(5);
  given->SetTopic(u"Given");
  given->Set(122, u"1;;;;;;;;;;;;;{\"meetingKey\":9,\"apptInfo\":{\"subject\":\"Parsed\"}}");
  List({given});
  Parse(u"1;;;;;;;;;;;;;{\"apptInfo\":{\"subject\":\"\"}}");
  PutRequest(u"4;5");
  ASSERT_EQ(mgr_.ProcessScheduleRequest(), 1);
  ASSERT_EQ(host_.replies.size(), 1u);
  EXPECT_EQ(host_.replies[0].second.rfind("5;", 0), 0u) << host_.replies[0].second;
  EXPECT_NE(host_.replies[0].second.find(";Given;"), std::string::npos) << host_.replies[0].second;
  EXPECT_EQ(TakeSubjectMark(), 0) << "taken by the reply";
}

}  // namespace
