/*
 * Exercises invitations in both directions: outgoing records pass through the manager and its chat
 * channel to the helper double, and received texts pass through the manager to the sink double.
 * The stanza id given to a send ties it to its later result and to the copy waiting in pending.
 * Sent texts are parsed back into records, so most checks concern fields and not raw strings. The
 * text tests at the end of the first namespace use a channel alone, since the wording and length
 * rules need no manager.
 */
#include "scheduling/notification_mgr.h"

#include <gtest/gtest.h>

#include "hux/command_line.h"
#include "notification_fakes.h"
#include "qv_webservice/channel_message_record.h"
#include "scheduling/im_channel.h"
#include "scoped_random.h"

namespace {

using notify_test::FakeHelper;
using notify_test::FakeSink;

class InvitationSendTest : public ::testing::Test {
 protected:
  // Init has to come first: before it the manager has no channel that could be configured.
  void SetUp() override {
    mgr.Init(&sink, &helper);
    mgr.SetWebService(&ws);
    mgr.ConfigureChannels();
  }

  // The id is set separately because SetMeetingFields does not take it; this 5 is what the parsed
  // record and the UI event must show later.
  InvitationRecord Invitation(const char16_t* callee = u"bob@chat") {
    InvitationRecord r(callee, u"Weekly sync", 1);
    r.SetMeetingFields(123456789, u"mid", 6, u"pw", 0, u"https://j/123");
    r.id = 5;
    return r;
  }

  // at() throws when there was no such send, so a missing payload fails the test and nothing is
  // read past the end. The check is an EXPECT because an ASSERT cannot be used in a function that
  // returns a value.
  ChannelMessageRecord SentRecord(size_t i) {
    ChannelMessageRecord r;
    EXPECT_EQ(r.Parse(helper.sent.at(i).payload.narrowText1), 1);
    return r;
  }

  FakeHelper helper;
  FakeSink sink;
  // The stand-in's factory is the platform's: every object it hands out must come back.
  hux_test::FakeWebService ws;
  // Declared last so that it is destroyed first, while the helper, sink and web service it points
  // to still exist.
  CKeluNotificationMgr mgr;
};

// Payload kind and record type are numbered separately: an invitation is kind 1 but type 0,
// whereas the answers further down use 2 and 3 for both. A maintainer who merges the two would
// break invitations only.
TEST_F(InvitationSendTest, AnInvitationGoesOutAsAChatPayloadAndWaitsUnderItsStanzaId) {
  InvitationRecord r = Invitation();
  r.thirdCallee = u"bob@other";
  int flag = 0;
  ASSERT_EQ(mgr.SendInvitation(r, flag, u"Ann"), 1);
  ASSERT_EQ(helper.sent.size(), 1u);
  const auto& sent = helper.sent[0];
  EXPECT_EQ(sent.peer, u"bob@other") << "the alternative callee wins";
  EXPECT_EQ(sent.payload.kind, 1);
  EXPECT_EQ(sent.payload.wideText1, u"GUID-1");
  EXPECT_EQ(sent.payload.narrowText2, "Video meeting with Ann");
  ChannelMessageRecord rec = SentRecord(0);
  EXPECT_EQ(rec.type, 0);
  EXPECT_EQ(rec.id, 5);
  EXPECT_EQ(rec.meetingNumber, 123456789);
  EXPECT_EQ(rec.text1, u"ann@example.com") << "no self text: the account text";
  EXPECT_EQ(rec.text2, u"GUID-1");
  EXPECT_EQ(rec.text4, u"Weekly sync");
  EXPECT_EQ(rec.sequence, 7);
  // The key is the id the helper wrote during the send, because that id is all a later send result
  // brings back.
  ASSERT_EQ(mgr.pending().count(u"stanza-1"), 1u);
  EXPECT_FALSE(mgr.pending().at(u"stanza-1").created.is_null());
}

TEST_F(InvitationSendTest, NothingIsKeptWhenTheChannelCannotSend) {
  int flag = 0;
  InvitationRecord noCallee = Invitation(u"");
  EXPECT_EQ(mgr.SendInvitation(noCallee, flag, u"Ann"), 0);
  helper.sendResult = 0;
  InvitationRecord refused = Invitation();
  EXPECT_EQ(mgr.SendInvitation(refused, flag, u"Ann"), 0);
  // sendResult is still 0 here, so the return value alone could not show that the logged-out case
  // stops earlier; the final count of one send does.
  helper.loggedIn = 0;
  InvitationRecord offline = Invitation();
  EXPECT_EQ(mgr.SendInvitation(offline, flag, u"Ann"), 0);
  EXPECT_TRUE(mgr.pending().empty());
  EXPECT_EQ(helper.sent.size(), 1u) << "only the refused send reached the messenger";
}

// With code 0 the first send is the only one and success is 1. With 10 or 3 the same invitation
// goes out again at once, and the failure is reported without waiting for the second result: two
// sends, one event, success 0.
TEST_F(InvitationSendTest, AFailedSendIsResentOnceAndReportedFailed) {
  struct Case {
    int code;
    size_t sends;
    int success;
  };
  for (const Case& c : {Case{0, 1, 1}, Case{10, 2, 0}, Case{3, 2, 0}}) {
    helper.sent.clear();
    sink.uiEvents.clear();
    InvitationRecord r = Invitation();
    int flag = 0;
    ASSERT_EQ(mgr.SendInvitation(r, flag, u"Ann"), 1);
    // The counter is not reset between cases, so the id has to be worked out: the cases use
    // stanza-1, stanza-2 and stanza-4, because the resends take stanza-3 and stanza-5.
    const Hux::CStringW id = Hux::FromUtf8("stanza-" + std::to_string(helper.nextStanza));
    mgr.OnSendResult(c.code, u"session", id);
    ASSERT_EQ(helper.sent.size(), c.sends) << c.code;
    ASSERT_EQ(sink.uiEvents.size(), 1u) << c.code;
    EXPECT_EQ(sink.uiEvents[0].success, c.success) << c.code;
    EXPECT_EQ(sink.uiEvents[0].callee, u"bob@chat");
    EXPECT_EQ(sink.uiEvents[0].id, 5);
    EXPECT_EQ(mgr.pending().count(id), 1u) << "the pending copy stays";
    if (c.sends == 2) {
      EXPECT_EQ(helper.sent[1].peer, u"bob@chat");
      EXPECT_EQ(helper.sent[1].payload.narrowText1.Find("Weekly sync"),
                helper.sent[0].payload.narrowText1.Find("Weekly sync"));
      // The resend's own failure is not pending: no third send, no second report.
      const Hux::CStringW resendId = Hux::FromUtf8("stanza-" + std::to_string(helper.nextStanza));
      mgr.OnSendResult(10, u"session", resendId);
      EXPECT_EQ(helper.sent.size(), 2u);
      EXPECT_EQ(sink.uiEvents.size(), 1u);
    }
  }
}

TEST_F(InvitationSendTest, SequenceStartsAtRandomAndWrapsBeforeAThousand) {
  // Has to be in place before the manager is built, so that the starting number is drawn from it.
  // 2997 leaves 997 modulo 1000, and the first call returns the number after that, 998.
  hux_test::ScopedRandom random({2997});
  CKeluNotificationMgr fresh;
  fresh.Init(&sink, &helper);
  EXPECT_EQ(fresh.NextSequence(), 998);
  EXPECT_EQ(fresh.NextSequence(), 999);
  EXPECT_EQ(fresh.NextSequence(), 0);
  EXPECT_EQ(fresh.NextSequence(), 1);
  EXPECT_EQ(fresh.GetChannelStatusText(), u"**NA**");
}

// The texts hold semicolon-separated fields: two empty ones, the id 9, the meeting number 555, the
// record type, then the texts, of which the third, "Bob", becomes the display name.
TEST_F(InvitationSendTest, ReceivedRecordsReachTheSinkAsInvitationObjects) {
  mgr.OnInvitationMessage(u"bob@chat/r", u"t1", u"chan", ";;9;555;0;bob;G;Bob;Topic;32768;0;4;");
  mgr.OnType2Message(u"bob@chat/r", u"t1", u"chan2", ";;9;0;2;bob@chat;accepted;;;0;0;-1;");
  mgr.OnType3Message(u"bob@chat/r", u"t1", u"chan3", ";;9;0;3;bob;G;;;0;0;-1;");
  // Nothing for an empty text or fewer than eight fields.
  mgr.OnInvitationMessage(u"bob@chat/r", u"t1", u"chan", "");
  // Seven fields, one short of the minimum: two empty ones, 9, 555, 0, bob and G.
  mgr.OnInvitationMessage(u"bob@chat/r", u"t1", u"chan", ";;9;555;0;bob;G");
  ASSERT_EQ(sink.incoming.size(), 3u);
  EXPECT_EQ(sink.incoming[0].sinkOp, 0);
  EXPECT_EQ(sink.incoming[0].kind, 1);
  EXPECT_EQ(sink.incoming[0].id, 9);
  EXPECT_EQ(sink.incoming[0].number, 555);
  EXPECT_EQ(sink.incoming[0].text, u"chan");
  EXPECT_EQ(sink.incoming[0].display, u"Bob");
  EXPECT_EQ(sink.incoming[1].sinkOp, 1);
  EXPECT_EQ(sink.incoming[1].kind, 2);
  EXPECT_EQ(sink.incoming[2].sinkOp, 2);
  EXPECT_EQ(sink.incoming[2].kind, 3);
  // Each received record borrows an object from the web service's factory for the length of the
  // sink call; a count above 0 would mean that one was not returned.
  EXPECT_EQ(ws.invitations().LiveCount(), 0);

  // The two texts differ only in the fifth field, the type: 0 is reported and 4 is not. The
  // refused one must not leave an object behind either.
  EXPECT_EQ(mgr.ReportInvitation(0, u";;9;555;0;bob;G;Bob;Topic;0;0;4;"), 1);
  EXPECT_EQ(mgr.ReportInvitation(0, u";;9;555;4;bob;G;Bob;Topic;0;0;4;"), 0) << "a withdrawal is not reported here";
  EXPECT_EQ(ws.invitations().LiveCount(), 0);
}

TEST_F(InvitationSendTest, AnswersCarryTheirKindAndTheDisabledSwitchStopsOnlyTheAcceptAnswer) {
  ASSERT_EQ(mgr.SendAnswerType3(9, u"bob@chat", u"busy"), 1);
  // An id of 0 refers to no invitation, so the answer is refused before it reaches the helper and
  // the count stays at one.
  EXPECT_EQ(mgr.SendAnswerType3(0, u"bob@chat", u"busy"), 0);
  ASSERT_EQ(helper.sent.size(), 1u);
  EXPECT_EQ(helper.sent[0].payload.kind, 3);
  EXPECT_EQ(helper.sent[0].payload.wideText2, u"busy");
  EXPECT_EQ(helper.sent[0].payload.value, 1);
  ChannelMessageRecord rec = SentRecord(0);
  EXPECT_EQ(rec.type, 3);
  EXPECT_EQ(rec.id, 9);
  EXPECT_EQ(rec.sequence, -1);

  // The switch is read once per process: check it in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the threadsafe style the child process runs this test again from its start up to
  // EXPECT_EXIT. Nothing above may therefore send an accept answer, or the switch would be read
  // before the command line below is set.
  auto runDisabled = [this] {
    const char* argv[] = {"kchat", "--msgcall=disabled"};
    Hux::CommandLine::Init(2, argv);
    // The decline answer sent at the top of the test is already in the list, so the accept answer
    // is judged by growth and not by an empty list.
    const size_t before = helper.sent.size();
    mgr.SendAnswerType2(9, u"bob@chat", u"GUID-1");
    const bool acceptSent = helper.sent.size() != before;
    const int declined = mgr.SendAnswerType3(9, u"bob@chat", u"busy");
    InvitationRecord r = Invitation();
    int flag = 0;
    const int invited = mgr.SendInvitation(r, flag, u"Ann");
    // Failed expectations in the child would not reach the parent, so all three results are folded
    // into the exit code: 0 only if the accept answer was held back and both other sends went out.
    std::exit(!acceptSent && declined == 1 && invited == 1 ? 0 : 1);
  };
  EXPECT_EXIT(runDisabled(), ::testing::ExitedWithCode(0), "");
}

// The first text holds the address passed in; an invitation puts the sender's self or account text
// in that place.
TEST_F(InvitationSendTest, TheAcceptAnswerNamesThePeerAndItsText) {
  mgr.SendAnswerType2(9, u"me@chat", u"GUID-1");
  ASSERT_EQ(helper.sent.size(), 1u);
  EXPECT_EQ(helper.sent[0].payload.kind, 2);
  ChannelMessageRecord rec = SentRecord(0);
  EXPECT_EQ(rec.type, 2);
  EXPECT_EQ(rec.text1, u"me@chat");
  EXPECT_EQ(rec.text2, u"GUID-1");
}

// Bit 14 wins over bit 15 when both are set. The line cuts a 31-letter name to 27 letters plus
// dots, 30 in all, while the record keeps 31 whole and adds dots from 32 on. A semicolon in a name
// becomes a comma, because it would otherwise split the record into an extra field.
TEST(IMChannelTextTest, ReadableLineAndRecordNameFollowTheBitsAndLengths) {
  struct Case {
    int64_t value;
    std::u16string name;
    std::string line;
    std::u16string text3;
  };
  const std::u16string n31(31, u'n'), n32(32, u'n');
  const Case cases[] = {
      {0, u"Ann", "Video meeting with Ann", u"Ann"},
      {1 << 14, u"Ann", "Screen sharing with Ann", u"Ann"},
      {1 << 15, u"Ann", "Phone call with Ann", u"Ann"},
      {(1 << 14) | (1 << 15), u"Ann", "Screen sharing with Ann", u"Ann"},
      {0, n31, "Video meeting with " + std::string(27, 'n') + "...", n31},
      {0, n32, "Video meeting with " + std::string(27, 'n') + "...", n32 + u"..."},
      {0, u"a;b", "Video meeting with a,b", u"a,b"},
  };
  FakeHelper helper;
  CKeluIMChannel channel(nullptr, &helper);
  for (const Case& c : cases) {
    InvitationRecord r(u"bob@chat", u"T", 1);
    r.itemValue = c.value;
    Hux::CStringA record, line;
    ASSERT_EQ(channel.BuildInvitationText(r, Hux::CStringW(c.name), record, line), 1);
    EXPECT_EQ(line, c.line.c_str());
    ChannelMessageRecord back;
    back.Parse(record);
    EXPECT_EQ(back.text3, Hux::CStringW(c.text3));
  }
}

TEST(IMChannelTextTest, TheTextsFitIn195BytesByHalvingTheName) {
  FakeHelper helper;
  CKeluIMChannel channel(nullptr, &helper);
  const Hux::CStringW name(std::u16string(31, u'n'));
  // Grow the topic until the name has to be halved; the largest fit before that is exactly 195 bytes.
  size_t lastFullTotal = 0;
  bool halved = false;
  // Each round adds one single-byte letter to the topic, so the total grows in steps of one and
  // the last full fit must land exactly on the limit.
  for (int len = 40; len < 200 && !halved; ++len) {
    InvitationRecord r(u"bob@chat", Hux::CStringW(std::u16string(len, u't')), 1);
    Hux::CStringA record, line;
    ASSERT_EQ(channel.BuildInvitationText(r, name, record, line), 1) << len;
    ChannelMessageRecord back;
    back.Parse(record);
    if (back.text3 == name) {
      lastFullTotal = record.GetLength() + line.GetLength();
    } else {
      // Half of 31 is 15 in integer division; the shortened name with its dots now appears in the
      // record and in the line alike.
      halved = true;
      EXPECT_EQ(back.text3, Hux::CStringW(std::u16string(15, u'n') + u"..."));
      EXPECT_EQ(line, ("Video meeting with " + std::string(15, 'n') + "...").c_str());
      EXPECT_LE(record.GetLength() + line.GetLength(), 195);
    }
  }
  EXPECT_TRUE(halved);
  EXPECT_EQ(lastFullTotal, 195u);

  // A topic too long for any name is refused with the out flag set.
  helper.loggedIn = 1;
  // The topic alone is longer than 195 bytes, so no amount of halving the name can make the texts
  // fit. The helper is logged in, which rules out that cause for the refusal.
  InvitationRecord big(u"bob@chat", Hux::CStringW(std::u16string(200, u't')), 1);
  int flag = 0;
  Hux::CStringW requestId;
  EXPECT_EQ(channel.SendInvitation(big, flag, name, requestId), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(helper.sent.empty());
}

}  // namespace

namespace {

// A phone number registered through the address book makes the channel forget the number it was given.
TEST_F(InvitationSendTest, ARegisteredPhoneNumberClearsTheChannelsStoredNumber) {
  // This number came from the helper's contacts option while the fixture was being set up.
  ASSERT_EQ(mgr.GetIMChannel()->phoneNumber(), u"+15550100");
  mgr.ResetChannelAccountText(u"");
  EXPECT_EQ(mgr.GetIMChannel()->phoneNumber(), u"+15550100") << "an empty number changes nothing";
  mgr.ResetChannelAccountText(u"+4930123");
  EXPECT_EQ(mgr.GetIMChannel()->phoneNumber(), u"");
  CKeluNotificationMgr idle;
  idle.ResetChannelAccountText(u"+4930123");  // no channel before Init
}

}  // namespace
