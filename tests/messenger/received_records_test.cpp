// Received deletions and edits of stored messages: applied only from the message's author (a deletion also
// from the group's admin or owner), the sender always the stanza's, never the payload's word; the user's own
// echo changes nothing. Messages of an unknown group wait until its session exists.

#include "sends_fixture.h"

namespace messenger_test {
namespace {

constexpr char16_t kMember3[] = u"m3@kelu.example";
constexpr char16_t kMember4[] = u"m4@kelu.example";
constexpr char16_t kStranger[] = u"x@evil.example";

class ReceivedRecordsTest : public SendsTest {
 protected:
  void SetUp() override {
    SignInAndConnect();
    MakeRoom("member");  // owner: peer, admin: other
    Data().FindGroup(kRoom)->SetMembers({kMe, kPeer, kOther, kMember3, kMember4});
  }
  qvx_xmpp::IMMessageParam From(const Hux::CStringW& sender, const Hux::CStringW& resource, bool room) {
    qvx_xmpp::IMMessageParam r;
    r.type = room ? qvx_xmpp::kMessageTypeRoom : qvx_xmpp::kMessageTypeChat;
    r.from = sender;
    r.senderResource = resource;
    r.sessionJid = room ? Hux::CStringW(kRoom) : Hux::CStringW();
    return r;
  }
  // A deletion naming the message; the payload claims the author sent it.
  int Delete(const Hux::CStringW& sender, const Hux::CStringW& session, const Hux::CStringW& id,
             const Hux::CStringW& claimed, const Hux::CStringW& resource = u"phone") {
    qvx_xmpp::IMMessageParam r = From(sender, resource, session == kRoom);
    r.updateReference.texts[qvx_xmpp::EightStringParam::kSessionId] = session;
    r.updateReference.texts[qvx_xmpp::EightStringParam::kSenderJid] = claimed;
    r.updateReference.texts[qvx_xmpp::EightStringParam::kTargetMessageId] = id;
    r.updateReference.texts[qvx_xmpp::EightStringParam::kTime] = u"1700000000000";
    return messenger_->OnMessageUpdateRecord(sender, r);
  }
  int Edit(const Hux::CStringW& sender, const Hux::CStringW& session, const Hux::CStringW& id,
           const Hux::CStringW& text, const Hux::CStringW& resource = u"phone",
           const Hux::CStringW& secondSession = {}) {
    qvx_xmpp::IMMessageParam r = From(sender, resource, session == kRoom);
    r.extensionUpdate.messageId = id;
    r.extensionUpdate.newText = u"1700000000000";
    r.extensionUpdate.text3 = text;
    r.extensionUpdate.sessionId = session;
    r.extensionUpdate.senderJid = kMember3;  // what the payload claims; never believed
    r.extensionUpdate.text9 = secondSession;
    r.extensionUpdate.text10 = u"1700000000900";
    return messenger_->OnMessageExtensionRecord(sender, r);
  }
};

TEST_F(ReceivedRecordsTest, ADeletionAppliesFromTheAuthorTheAdminOrTheOwnerOnly) {
  struct Case {
    const char* who;
    const char16_t* sender;
    bool applied;
  };
  const Case cases[] = {{"author", kMember3, true},
                        {"admin", kOther, true},
                        {"owner", kPeer, true},
                        {"other member", kMember4, false},
                        {"stranger", kStranger, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const Hux::CStringW id = Hux::CStringW(u"r-") + Hux::FromUtf8(std::to_string(++n));
    ASSERT_NE(Stored(kRoom, kMember3, id), nullptr);
    ui_.calls.clear();
    EXPECT_EQ(Delete(c.sender, kRoom, id, kMember3), c.applied ? 1 : 0);
    EXPECT_EQ(Data().FindMessage(kRoom, id) == nullptr, c.applied);
    EXPECT_EQ(ui_.CountPrefix("update "), c.applied ? 1 : 0);
  }
}

TEST_F(ReceivedRecordsTest, AnEditAppliesFromTheAuthorOfATextOnly) {
  ASSERT_NE(Stored(kPeer, kPeer, u"p-1"), nullptr);
  ASSERT_NE(Stored(kPeer, kMe, u"mine-1"), nullptr);
  ASSERT_NE(Stored(kPeer, kPeer, u"pic-1", u"1700000000000", 1), nullptr);
  ui_.calls.clear();
  // The peer edits its own text: the peer names the session after the user.
  EXPECT_EQ(Edit(kPeer, kMe, u"p-1", u"fixed typo"), 1);
  EXPECT_EQ(Data().FindMessage(kPeer, u"p-1")->GetBodyText(), Hux::CStringW(u"fixed typo"));
  EXPECT_EQ(Data().FindMessage(kPeer, u"p-1")->GetUpdateTime(), 1700000000900);
  // Not the author's message, or no text: ignored.
  EXPECT_EQ(Edit(kPeer, kMe, u"mine-1", u"words in my mouth"), 0);
  EXPECT_EQ(Data().FindMessage(kPeer, u"mine-1")->GetBodyText(), Hux::CStringW(u"x"));
  EXPECT_EQ(Edit(kPeer, kMe, u"pic-1", u"caption"), 0);
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"extension " + U8(kPeer) + " p-1 1 t1700000000000"});
  EXPECT_EQ(StoredBodyAfterRestart(u"p-1"), Hux::CStringW(u"fixed typo"));
}

TEST_F(ReceivedRecordsTest, OwnEchoChangesNothingTheUsersOtherDeviceIsApplied) {
  ASSERT_NE(Stored(kPeer, kMe, u"mine-1"), nullptr);
  const Hux::CStringW here = messenger_->GetMyResource();
  ASSERT_FALSE(here.IsEmpty());
  ui_.calls.clear();
  EXPECT_EQ(Edit(kMe, kPeer, u"mine-1", u"echo", here), 1);  // handled: nothing to do
  EXPECT_EQ(Data().FindMessage(kPeer, u"mine-1")->GetBodyText(), Hux::CStringW(u"x"));
  EXPECT_TRUE(ui_.calls.empty());
  // From the laptop, the second session id is the one the user's device names.
  EXPECT_EQ(Edit(kMe, u"ignored@kelu.example", u"mine-1", u"from the laptop", u"laptop", kPeer), 1);
  EXPECT_EQ(Data().FindMessage(kPeer, u"mine-1")->GetBodyText(), Hux::CStringW(u"from the laptop"));
  EXPECT_EQ(Delete(kMe, kPeer, u"mine-1", kMe, here), 1);
  EXPECT_NE(Data().FindMessage(kPeer, u"mine-1"), nullptr);
  EXPECT_EQ(Delete(kMe, kPeer, u"mine-1", kMe, u"laptop"), 1);
  EXPECT_EQ(Data().FindMessage(kPeer, u"mine-1"), nullptr);
}

TEST_F(ReceivedRecordsTest, IncompleteRecordsAndUnknownMessages) {
  qvx_xmpp::EightStringParam reference;
  reference.texts[qvx_xmpp::EightStringParam::kTargetMessageId] = u"m-1";
  EXPECT_EQ(messenger_->ApplyMessageUpdateRecord(reference), 301);
  qvx_xmpp::MessageUpdateParam update;
  update.messageId = u"m-1";
  EXPECT_EQ(messenger_->ApplyMessageExtensionRecord(update), 301);
  EXPECT_EQ(Delete(kPeer, kMe, u"nowhere", kPeer), 1);  // nothing stored: handled, nothing changes
}

TEST_F(ReceivedRecordsTest, ParkedMessagesWaitForTheirGroup) {
  int isNew = -1;
  EXPECT_EQ(messenger_->ParkGroupMessage(u"", u"a", &isNew), 0);
  EXPECT_EQ(isNew, 0);
  EXPECT_EQ(messenger_->ParkGroupMessage(u"new@conference.kelu.example", u"a", &isNew), 1);
  EXPECT_EQ(isNew, 1);
  messenger_->ParkGroupMessage(u"new@conference.kelu.example", u"b", &isNew);
  EXPECT_EQ(isNew, 0);
  EXPECT_EQ(messenger_->UnparkGroupMessage(u"new@conference.kelu.example", u"a"), 1);
  EXPECT_EQ(messenger_->UnparkGroupMessage(u"new@conference.kelu.example", u"a"), 0);
  ui_.calls.clear();
  // No session can be made for a group the store does not know: the ids go without a word.
  messenger_->RefreshGroupSession(u"new@conference.kelu.example");
  EXPECT_EQ(messenger_->ParkedMessageCount(u"new@conference.kelu.example"), 0u);
  EXPECT_EQ(ui_.CountPrefix("new "), 0);
}

TEST_F(ReceivedRecordsTest, AMessageOfAnUnknownGroupAppearsWhenTheGroupArrives) {
  const Hux::CStringW late = u"late@conference.kelu.example";
  CKeluMessage* m = NewMessage(late, kPeer, u"g-1");
  ASSERT_EQ(messenger_->OnMessageReceived(m, {}, {}, {}, 0), 1);
  ASSERT_EQ(messenger_->ParkedMessageCount(late), 1u);
  ui_.calls.clear();
  Data().CreateGroup(late, kPeer, u"Late", 0, 0, {});
  messenger_->RefreshGroupSession(late);
  EXPECT_EQ(messenger_->ParkedMessageCount(late), 0u);
  EXPECT_EQ(ui_.CountPrefix("new " + U8(late)), 1);
  CKeluChatSession* session = Data().FindSession(late);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->GetLoadedMessageCount(), 1);
}

}  // namespace
}  // namespace messenger_test
