// Meeting invitations carried by chat: what the user interface hears as invitations are answered or
// withdrawn, who may withdraw one, and which sent invitations a leaving user takes back.

#include "hux/string_convert.h"
#include "platform/testing/fake_clock.h"
#include "qv_webservice/channel_message_record.h"
#include "sends_fixture.h"

namespace messenger_test {
namespace {

constexpr int64_t kMeeting = 8123;

Hux::CStringA RecordText(int type, int64_t value = 0) {
  ChannelMessageRecord r;
  r.id = 5;
  r.meetingNumber = kMeeting;
  r.type = type;
  r.text1 = u"a";
  r.text2 = u"b";
  r.text3 = u"c";
  r.text4 = u"d";
  r.value = value;
  Hux::CStringA text;
  r.Build(text);
  return text;
}

class InvitationsTest : public SendsTest {
 protected:
  void SetUp() override { SignInAndConnect(); }
  void Receive(const Hux::CStringW& from, int kind, const Hux::CStringW& id, const Hux::CStringW& resource = u"pc") {
    qvx_xmpp::IMMessageParam r;
    r.type = qvx_xmpp::kMessageTypeChat;
    r.from = from;
    r.senderResource = resource;
    r.messageId = id;
    r.serverTimeText = u"1700000000000";
    r.invitation.kind = kind;
    r.invitation.narrowText1 = RecordText(kind == 1 ? 0 : kind);
    messenger_->OnMeetingInvitationMessage(from, r);
  }
  void Answer(int kind) {
    Hux::CStringW stanza;
    qvx_xmpp::InvitationParam p{kind, RecordText(kind), "", u"g", u"", 1};
    ASSERT_EQ(messenger_->SendIMChannelMessage(p, kPeer, stanza), 1);
  }
};

TEST_F(InvitationsTest, AnswerCodesReachTheUserInterface) {
  struct Case {
    const char* name;
    bool markedHere;
    int answer;
    std::string code;
    bool kept;
  };
  const Case cases[] = {{"declined", false, 3, "52", false},
                        {"declined after the UI answered", true, 3, "50", false},
                        {"withdrawn", false, 4, "54", false},
                        {"accepted", false, 2, "51", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messenger_->Invitations().Clear();
    Receive(kPeer, 1, u"inv-1");
    ASSERT_EQ(notifier_.calls.back().rfind("invite " + U8(kPeer), 0), 0u);
    if (c.markedHere) messenger_->MarkInvitationAnswered(kMeeting);
    ui_.calls.clear();
    Answer(c.answer);
    EXPECT_EQ(ui_.calls, std::vector<std::string>{"invitation " + std::to_string(kMeeting) + " " + c.code + " inv-1"});
    EXPECT_EQ(messenger_->Invitations().HasReceived(kMeeting), c.kept);
  }
  // Answered with kind 2: a new invitation for that meeting is reported at once and not kept.
  ui_.calls.clear();
  Receive(kOther, 1, u"inv-2");
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"invitation " + std::to_string(kMeeting) + " 51 inv-2"});
  EXPECT_EQ(messenger_->Invitations().Entries()[0].waiting, 1u);
}

TEST_F(InvitationsTest, OnlyTheInviterWithdrawsAndOtherDevicesAnswersDropTheEntry) {
  Receive(kPeer, 1, u"inv-1");
  ui_.calls.clear();
  Receive(kOther, 4, u"w-1");  // not the inviter
  EXPECT_TRUE(ui_.calls.empty());
  EXPECT_TRUE(messenger_->Invitations().HasReceived(kMeeting));
  Receive(kPeer, 4, u"w-2");
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"invitation " + std::to_string(kMeeting) + " 54 inv-1"});
  EXPECT_FALSE(messenger_->Invitations().HasReceived(kMeeting));
  // A withdrawal of a meeting not tracked still tells the UI once.
  ui_.calls.clear();
  Receive(kPeer, 4, u"w-3");
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"invitation " + std::to_string(kMeeting) + " 54 "});
  // The user answered on the laptop.
  Receive(kPeer, 1, u"inv-4");
  Receive(kMe, 3, u"a-1", u"laptop");
  EXPECT_FALSE(messenger_->Invitations().HasReceived(kMeeting));
  // This device's own echo is taken out of the pending sends, never handed to the manager.
  const size_t heard = notifier_.calls.size();
  Receive(kMe, 2, u"a-2", messenger_->GetMyResource());
  EXPECT_EQ(notifier_.calls.size(), heard);
}

TEST_F(InvitationsTest, LeavingWithdrawsOnlyInvitationsUpTo60SecondsOld) {
  hux_test::ScopedFakeClock clock;
  struct Case {
    int64_t ageSeconds;
    bool withdrawn;
  };
  const Case cases[] = {{0, true}, {60, true}, {61, false}, {-30, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ageSeconds);
    Hux::CStringW stanza;
    qvx_xmpp::InvitationParam p{1, RecordText(0), "Video meeting with Mo", u"g", u"", 0};
    ASSERT_EQ(messenger_->SendIMChannelMessage(p, kPeer, stanza), 1);
    clock.AdvanceWall(Hux::TimeDelta::FromSeconds(c.ageSeconds));
    const size_t before = client_->sent().size();
    messenger_->CancelMeetingInvitations(kMeeting);
    ASSERT_EQ(client_->sent().size(), before + (c.withdrawn ? 1 : 0));
    if (c.withdrawn) {
      const qvx_xmpp::InvitationParam& sent = LastSent()->record.invitation;
      EXPECT_EQ(sent.kind, 4);
      EXPECT_TRUE(sent.narrowText2.IsEmpty());
      ChannelMessageRecord r;
      ASSERT_EQ(r.Parse(sent.narrowText1), 1);
      EXPECT_EQ(r.type, ChannelMessageRecord::kTypeWithdrawal);
      EXPECT_EQ(r.meetingNumber, kMeeting);
    }
    EXPECT_TRUE(messenger_->Invitations().GetSent(kMeeting).empty());
    clock.AdvanceWall(Hux::TimeDelta::FromSeconds(-c.ageSeconds));
  }
}

TEST(InvitationRecordTest, TheVideoFlagFollowsTheScreenShareAndPhoneBits) {
  int64_t number = 0;
  int32_t video = -1;
  EXPECT_EQ(CKeluMessenger::ParseInvitationRecord("not a record", &number, &video), 0);
  const std::pair<int64_t, int32_t> cases[] = {{0, 1}, {1 << 14, 0}, {1 << 15, 0}, {1 << 13, 1}};
  for (const auto& [value, flag] : cases) {
    ASSERT_EQ(CKeluMessenger::ParseInvitationRecord(RecordText(0, value), &number, &video), 1);
    EXPECT_EQ(number, kMeeting);
    EXPECT_EQ(video, flag) << value;
  }
}

}  // namespace
}  // namespace messenger_test
