// The small sends of a chat session and how each sent stanza ends: taken by the server, bounced, or lost
// with the connection. The owners of a stanza are asked in a fixed order; a stanza nobody stored is the
// notification manager's.

#include "sends_fixture.h"

namespace messenger_test {
namespace {

using SendRoadsTest = SendsTest;

// Each road starts from a fresh message and must end in one UI line: "sent", the peer, the local
// id, then 0 for taken or -1 for failed. The notifier hears nothing, because a stored message owns
// the stanza.
TEST_F(SendRoadsTest, AChatMessageEndsSentOrFailedOnceAndStrangersGoToTheNotifier) {
  struct Case {
    const char* road;
    int state;
    std::string ui;
  };
  const Case cases[] = {{"ack", kMessageStateSent, " 0"},
                        {"bounce", kMessageStateSendFailed, " -1"},
                        {"loss", kMessageStateSendFailed, " -1"}};
  SignInAndConnect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    Hux::CStringW localId;
    ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"hello", &localId, {}, nullptr), 1);
    // The server's answer names the stanza by this id, while the store lookup and the UI line use
    // the local id.
    const Hux::CStringW id = LastSent()->record.messageId;
    // Sending may report too; clearing here leaves just the lines that the road causes.
    ui_.calls.clear();
    if (std::string(c.road) == "ack") Ack(id);
    if (std::string(c.road) == "bounce") Ack(id, u"undeliverable");
    if (std::string(c.road) == "loss") Lose(kPeer, id);
    CKeluMessage* m = Data().GetCachedMessage(kPeer, localId);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMessageState(), c.state);
    EXPECT_EQ(ui_.calls, std::vector<std::string>{"sent " + U8(kPeer) + " " + U8(localId) + c.ui});
    EXPECT_TRUE(notifier_.calls.empty());
  }
  // Stanzas no stored message carries: the manager's invitations.
  Hux::CStringW taken;
  Hux::CStringW lost;
  qvx_xmpp::InvitationParam invitation{2, "x", "", u"g", u"", 0};
  // The id comes back through the last argument. With no stored message to claim it, the stanza's
  // end reaches the notifier as a result: code 0 when taken, 10 when lost.
  ASSERT_EQ(messenger_->SendIMChannelMessage(invitation, kPeer, taken), 1);
  Ack(taken);
  ASSERT_EQ(messenger_->SendIMChannelMessage(invitation, kPeer, lost), 1);
  Lose(kPeer, lost);
  EXPECT_EQ(notifier_.calls, (std::vector<std::string>{"result 0 " + U8(kPeer) + " " + U8(taken),
                                                       "result 10 " + U8(kPeer) + " " + U8(lost)}));
}

// A text the user writes is timed by the server's clock, and listed after every message already shown in its chat,
// also one counted up ahead of now within its second.
TEST_F(SendRoadsTest, AWrittenTextIsTimedByTheServersClockAfterEveryMessageShownInItsChat) {
  // The time given is the later of now and one millisecond after the newest message shown. With
  // the newest at -10000 that is now, so 0; with it at 0 it is 1; with it at 700 it is 701. The
  // cases share one chat and so run upward: a message left at 700 would push the other replies
  // behind it.
  struct Case {
    const char* what;
    int64_t shownMs;  // the newest received message, from now
    int64_t sentMs;   // the written text, from now
  } cases[] = {{"an older message", -10000, 0}, {"one timed exactly now", 0, 1}, {"one timed ahead of now", 700, 701}};
  SignInAndConnect();
  // Sets the server's clock an hour ahead of the local one. A text timed by the local clock would
  // miss the expected value by 3600000 ms, so the two cannot be confused.
  Hux::Time::MM_InitWithServerTime(Hux::Time::Now() + Hux::TimeDelta::FromHours(1));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Hux::Time now = Hux::Time::MM_Now();
    // The counter gives each incoming message an id of its own, "in-1" to "in-3", so none repeats
    // an earlier one.
    qvx_xmpp::IMMessageParam r = FromPeer(Hux::FromUtf8("in-" + std::to_string(++n)));
    r.receiptRequested = 0;
    r.time = now + Hux::TimeDelta::FromMilliseconds(c.shownMs);
    messenger_->GetXmppWrapper()->OnIMMessage(r);
    Hux::CStringW localId;
    ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"reply", &localId, {}, nullptr), 1);
    CKeluMessage* m = Data().GetCachedMessage(kPeer, localId);
    ASSERT_NE(m, nullptr);
    // Compared to the exact millisecond, so the clock must not move between reading now and
    // sending.
    EXPECT_EQ((m->GetTime() - now).InMilliseconds(), c.sentMs);
  }
  // The server time is static state that outlives this test; left set, it would shift the clock of
  // tests that run later in the same process.
  Hux::Time::MM_ClearServerTime();
}

// Three stanzas are under way at once and are answered in the reverse of the order they were sent.
// Each must find its owner by id, so the reports follow the order of the answers.
TEST_F(SendRoadsTest, AcknowledgedUpdatesAreResolvedByTheirOwnerInOrder) {
  SignInAndConnect();
  Stored(kPeer, kMe, u"mine-1");
  Stored(kPeer, kMe, u"mine-2");
  ASSERT_EQ(messenger_->SendMessageUpdate(kPeer, u"mine-1", 0), 1);
  const Hux::CStringW deletion = LastSent()->record.messageId;
  // The update travels under a stanza id of its own and names the message it is about in this
  // field. The acknowledgement carries the stanza id, the report the target's id.
  EXPECT_EQ(LastSent()->record.updateReference.texts[qvx_xmpp::EightStringParam::kTargetMessageId],
            Hux::CStringW(u"mine-1"));
  ASSERT_EQ(messenger_->SendMessageExtensionUpdate(kPeer, u"mine-2", u"better words", {}, {}), 1);
  const Hux::CStringW edit = LastSent()->record.messageId;
  ASSERT_EQ(messenger_->SendSessionSignal(kPeer, u"typing-done", u"mine-2", {}), 1);
  const Hux::CStringW signal = LastSent()->record.messageId;
  ui_.calls.clear();

  Ack(signal);
  Ack(edit);
  Ack(deletion);
  // The signal is reported under its own stanza id, the edit and the deletion under the id of the
  // message they change. Their time is the stored message's 1700000000000, not the
  // acknowledgement's 1700000000500.
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{
                           "signal " + U8(signal) + " 1", "extension " + U8(kPeer) + " mine-2 1 t1700000000000",
                           "update " + U8(kPeer) + " mine-1 1 by " + U8(kMe) + " t1700000000000"}));
  EXPECT_EQ(Data().FindMessage(kPeer, u"mine-1"), nullptr);
  ASSERT_NE(Data().FindMessage(kPeer, u"mine-2"), nullptr);
  // The new text is in the store once the acknowledgement has come; the lost edit in the next test
  // leaves the old one.
  EXPECT_EQ(Data().FindMessage(kPeer, u"mine-2")->GetBodyText(), Hux::CStringW(u"better words"));
  EXPECT_TRUE(notifier_.calls.empty());
  // Each was resolved once: the same acknowledgements again change nothing.
  Ack(signal);
  Ack(edit);
  EXPECT_EQ(ui_.calls.size(), 3u);
}

// A lost deletion and a lost edit both report 0 to the UI but differ in the store: the first
// message goes, the second stays with its old text. Compare the bounced deletion further down,
// which reports the same and keeps the message.
TEST_F(SendRoadsTest, LostUpdatesReportFailureAndALostEditKeepsTheMessage) {
  SignInAndConnect();
  Stored(kPeer, kMe, u"mine-1");
  Stored(kPeer, kMe, u"mine-2");
  Stored(kPeer, kMe, u"mine-3");
  ASSERT_EQ(messenger_->SendMessageUpdate(kPeer, u"mine-1", 0), 1);
  const Hux::CStringW deletion = LastSent()->record.messageId;
  ASSERT_EQ(messenger_->SendMessageExtensionUpdate(kPeer, u"mine-2", u"never arrives", {}, {}), 1);
  const Hux::CStringW edit = LastSent()->record.messageId;
  // The last argument is 0 for the deletion whose end is reported; 7 stands for another value,
  // whose end the UI never hears of.
  ASSERT_EQ(messenger_->SendMessageUpdate(kPeer, u"mine-3", 7), 1);
  const Hux::CStringW quiet = LastSent()->record.messageId;
  ui_.calls.clear();

  Lose(kPeer, deletion);
  Lose(kPeer, edit);
  Lose(kPeer, quiet);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"update " + U8(kPeer) + " mine-1 0 by " + U8(kMe) + " t1700000000000",
                                                 "extension " + U8(kPeer) + " mine-2 0 t1700000000000"}));
  EXPECT_EQ(Data().FindMessage(kPeer, u"mine-1"), nullptr);  // the user asked for it gone
  ASSERT_NE(Data().FindMessage(kPeer, u"mine-2"), nullptr);
  // Stored sets no body, so "x" is the text the message had before the edit.
  EXPECT_EQ(Data().FindMessage(kPeer, u"mine-2")->GetBodyText(), Hux::CStringW(u"x"));
  ASSERT_NE(Data().FindMessage(kPeer, u"mine-3"), nullptr);
  // An update with another value is dropped without a report and the stanza goes on to the manager.
  EXPECT_EQ(notifier_.calls, std::vector<std::string>{"result 10 " + U8(kPeer) + " " + U8(quiet)});
}

// A bounce is an answer from the server, while a loss is none. After the bounce the message is
// still there, after a loss it is gone, though the UI line is the same in both.
TEST_F(SendRoadsTest, BouncedDeletionKeepsTheMessageAndReportsFailure) {
  SignInAndConnect();
  Stored(kPeer, kMe, u"mine-1");
  ASSERT_EQ(messenger_->SendMessageUpdate(kPeer, u"mine-1", 0), 1);
  const Hux::CStringW deletion = LastSent()->record.messageId;
  ui_.calls.clear();
  Ack(deletion, u"undeliverable");
  EXPECT_EQ(ui_.calls,
            (std::vector<std::string>{"update " + U8(kPeer) + " mine-1 0 by " + U8(kMe) + " t1700000000000"}));
  EXPECT_NE(Data().FindMessage(kPeer, u"mine-1"), nullptr);
}

// With 7 instead of 0 the acknowledgement still removes the message, but neither the UI nor the
// notifier is told. When such an update is lost, the message stays and the notifier gets the
// result.
TEST_F(SendRoadsTest, AnAcknowledgedUpdateWithAnotherValueRemovesTheMessageWithoutAReport) {
  SignInAndConnect();
  Stored(kPeer, kMe, u"mine-1");
  ASSERT_EQ(messenger_->SendMessageUpdate(kPeer, u"mine-1", 7), 1);
  ui_.calls.clear();
  Ack(LastSent()->record.messageId);
  EXPECT_TRUE(ui_.calls.empty());
  EXPECT_EQ(Data().FindMessage(kPeer, u"mine-1"), nullptr);
  EXPECT_TRUE(notifier_.calls.empty());
}

// Both need a message the server has timed. An edit also needs the user's own message of content
// type 0, which shuts out the picture. A deletion takes the user's own message of either kind, or
// another member's when the user is admin or owner of the room. In the admin case the sender is
// the room's owner, and the deletion is still sent.
TEST_F(SendRoadsTest, WhoMayDeleteOrEditWhat) {
  struct Case {
    const char* name;
    const char* role;  // the user's role in the room, "" for the one-to-one session
    const char16_t* sender;
    const char16_t* timeText;
    int kind;
    // This and the next field serve twice: as the value the call returns and as the number of
    // stanzas it adds.
    int deleteSent;
    int editSent;
  };
  const Case cases[] = {
      {"own text", "", kMe, u"1700000000000", 0, 1, 1},
      {"peer's text", "", kPeer, u"1700000000000", 0, 0, 0},
      {"never acknowledged", "", kMe, u"", 0, 0, 0},
      {"own picture", "", kMe, u"1700000000000", 1, 1, 0},
      // In this order: the room stays stored between the cases.
      {"room member's text, I am a member", "member", kPeer, u"1700000000000", 0, 0, 0},
      {"room member's text, I administer it", "admin", kPeer, u"1700000000000", 0, 1, 0},
      {"room member's text, I own the room", "owner", kPeer, u"1700000000000", 0, 1, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    SignInAndConnect();
    const Hux::CStringW session = *c.role ? Hux::CStringW(kRoom) : Hux::CStringW(kPeer);
    if (*c.role) MakeRoom(c.role);
    // Ids count up from m-1 to m-7, because the store keeps its contents between cases and a
    // repeated id could meet an older message.
    const Hux::CStringW id = Hux::CStringW(u"m-") + Hux::FromUtf8(std::to_string(++n));
    ASSERT_NE(Stored(session, c.sender, id, c.timeText, c.kind), nullptr);
    // Taken after the message is stored, so the difference counts the two sends below and nothing
    // before them.
    const size_t before = client_->sent().size();
    // The edit goes first, while no deletion of the same message is under way.
    EXPECT_EQ(messenger_->SendMessageExtensionUpdate(session, id, u"edited", {}, {}), c.editSent);
    EXPECT_EQ(messenger_->SendMessageUpdate(session, id, 0), c.deleteSent);
    EXPECT_EQ(client_->sent().size(), before + c.editSent + c.deleteSent);
  }
}

TEST_F(SendRoadsTest, SendsNeedTheConnectionAndTypingIsForOneToOne) {
  SignInAll();
  Stored(kPeer, kMe, u"mine-1");
  // The message is the user's own and has a server time, so the missing connection is the one
  // thing that stops the deletion.
  EXPECT_EQ(messenger_->SendMessageUpdate(kPeer, u"mine-1", 0), 0);
  EXPECT_EQ(messenger_->SendSessionSignal(kPeer, u"s", u"mine-1", {}), 0);
  Connect();
  MakeRoom("member");
  CKeluChatSession* room = Data().GetOrCreateSession(kRoom, nullptr);
  CKeluChatSession* peer = Data().GetOrCreateSession(kPeer, nullptr);
  ASSERT_NE(room, nullptr);
  ASSERT_NE(peer, nullptr);
  // Refused while connected, so the cause is the room. The count below shows that the refused call
  // never reached the client.
  EXPECT_EQ(messenger_->SendChatState(room, 2), 0);
  EXPECT_EQ(messenger_->SendChatState(peer, 2), 1);
  EXPECT_EQ(client_->CountOf("SendChatState"), 1);
}

// The chat client's flag events and the store's jid changes reach the UI with their values.
TEST_F(SendRoadsTest, ClientFlagEventsAndJidChangesReachTheUI) {
  SignInAll();
  ui_.calls.clear();
  // The bool reaches the UI as an integer: true becomes -1, not 1, and false 0.
  messenger_->GetXmppWrapper()->OnClientFlagEvent(u"away", true);
  messenger_->GetXmppWrapper()->OnClientFlagEvent(u"away", false);
  Data().ChangeBuddyJid(u"token", kPeer, u"pia@kelu.example");
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"clientflag away -1", "clientflag away 0",
                                                 "jidchanged token " + U8(kPeer) + " pia@kelu.example"}));
}

// The host that answers the chat client's questions: the proxies of an address, and five opaque values.
class ProxyHost : public MessengerHost {
 public:
  // Adds to the list without clearing it, so a caller that reuses a list keeps its earlier
  // entries.
  int CallWebServiceIface4Op2(const Hux::CStringA& url, std::vector<ProxyRecord>& out) override {
    asked.push_back(url.str());
    ProxyRecord proxy;
    proxy.type = 2;
    proxy.host = u"proxy.example";
    proxy.port = 3128;
    out.push_back(proxy);
    return 1;
  }
  // Reads the first argument as an int64_t, so the caller must pass the address of one; the test
  // passes 42.
  int CallWebServiceIface4Op4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) override {
    asked.push_back("op4 " + std::to_string(*static_cast<int64_t*>(first)) + " " + std::to_string(a) + " " +
                    std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d));
    return 7;
  }
  std::vector<std::string> asked;
};

TEST_F(SendRoadsTest, TheChatClientsHostQuestionsGetTheHostsAnswers) {
  CKeluMMXmppWrapper* wrapper = messenger_->GetXmppWrapper();
  std::vector<qvx_xmpp::ProxyRecord> proxies;
  int64_t value = 42;
  // Without a host both questions are answered 0. The list is reused below and then holds exactly
  // one proxy, so this call added nothing.
  EXPECT_EQ(wrapper->OnHostWebServiceCall2(Hux::CStringA("https://chat.kelu.example"), proxies), 0);
  EXPECT_EQ(wrapper->OnHostWebServiceCall4(&value, 1, 2, 3, 4), 0);

  ProxyHost host;
  messenger_->Init(&host, 1, nullptr, nullptr, nullptr);
  EXPECT_EQ(wrapper->OnHostWebServiceCall2(Hux::CStringA("https://chat.kelu.example"), proxies), 1);
  ASSERT_EQ(proxies.size(), 1u);
  EXPECT_EQ(proxies[0].host, u"proxy.example");
  EXPECT_EQ(proxies[0].port, 3128);
  // The 7 is the host's own return value handed through, different from the 0 given without a
  // host.
  EXPECT_EQ(wrapper->OnHostWebServiceCall4(&value, 1, 2, 3, 4), 7);
  EXPECT_EQ(host.asked, (std::vector<std::string>{"https://chat.kelu.example", "op4 42 1 2 3 4"}));
}

// A buddy is found in the store (the user's own object too) or made from the last contact search, never
// from nothing.
TEST_F(SendRoadsTest, GetOrAddBuddyTakesTheStoreAndNeverMakesAStranger) {
  SignInAll();
  IKeluBuddyExt* peer = messenger_->GetOrAddBuddy(kPeer);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->GetJid(), kPeer);
  // An empty JID gives null rather than a new buddy.
  EXPECT_EQ(messenger_->GetOrAddBuddy(Hux::CStringW()), nullptr);
  // Compares pointers: the user's own buddy is the store's object, not a copy.
  EXPECT_EQ(messenger_->GetOrAddBuddy(kMe), Data().GetBuddy(kMe, 0));
  EXPECT_EQ(messenger_->GetOrAddBuddy(u"nobody@kelu.example"), nullptr);
  // The failed lookup must leave no entry behind. No contact search ran in this test, so there was
  // nothing to make a buddy from.
  EXPECT_EQ(Data().GetBuddy(u"nobody@kelu.example", 0), nullptr);
}

}  // namespace
}  // namespace messenger_test
