/*
 * Checks the fake XMPP client that other tests can script in place of a real connection. Logins,
 * disconnects, parsed stanzas and queued calls reach the sinks only inside Process, so a test
 * decides when each callback happens. Requests and sends answer at once and are recorded with
 * their arguments, results and ids. Clients come from the global CreateXmppClient, which yields
 * the fake while a FakeXmppClientFactory is alive.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_xmpp_client.h"
#include "qvx_xmpp/stanza_codec.h"
#include "xmpp_sink_stubs.h"
#include "xmpp_test_records.h"

namespace hux_test {
namespace {

using qvx_xmpp::IMMessageParam;

// Records the connection and message callbacks it receives, with the Process count at the time.
struct RecordingSinks : StubQVXXmppClientSink, StubQVXXmppIMMgrSink {
  // Must be set before the first callback, because At() reads the Process count through it.
  const FakeXmppClient* client = nullptr;
  std::vector<std::string> events;
  std::vector<IMMessageParam> messages;
  Hux::Time serverTime;

  // Gives the suffix of an event: "@2" means that it arrived inside the second Process.
  std::string At() const { return "@" + std::to_string(client->processCount()); }
  int32_t OnLoggedIn(int32_t, const Hux::Time& time, uint32_t flags, const Hux::CStringA& text) override {
    serverTime = time;
    events.push_back("loggedIn " + std::to_string(flags) + " " + std::string(text.view()) + At());
    return 0;
  }
  int32_t OnDisconnected(int32_t type, uint32_t flags) override {
    events.push_back("disconnected " + std::to_string(type) + " " + std::to_string(flags) + At());
    return 0;
  }
  int32_t OnIMMessage(const IMMessageParam& message) override {
    messages.push_back(message);
    events.push_back("message" + At());
    return 0;
  }
};

// Gives each test a fresh fake client with one recorder as both its client sink and its message
// sink. The client is made by the factory member, which has to exist before SetUp runs.
class FakeXmppClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // The cast holds because the installed factory makes FakeXmppClient objects.
    client_ = static_cast<FakeXmppClient*>(qvx_xmpp::CreateXmppClient());
    ASSERT_NE(client_, nullptr);
    sinks_.client = client_;
    client_->SetClientSink(&sinks_);
    client_->SetIMMgrSink(&sinks_);
  }
  // Runs before the members are destroyed, so the factory and the sinks outlive the client.
  void TearDown() override { qvx_xmpp::DestroyXmppClient(client_); }

  int32_t LoggedIn() {
    // Starts as -1 so that a flag the client failed to write cannot pass for 0 or 1.
    int32_t flag = -1;
    EXPECT_EQ(client_->IsLoggedIn(&flag), 0);
    return flag;
  }

  // Installs itself on construction; without it CreateXmppClient returns null.
  FakeXmppClientFactory factory_;
  FakeXmppClient* client_ = nullptr;
  RecordingSinks sinks_;
};

TEST_F(FakeXmppClientTest, ScriptedLoginSucceedsInsideTheNthProcess) {
  const Hux::Time serverTime = Hux::Time::FromTimeT(1700000000);
  // Only sets up the outcome: success comes in the second Process after Login, with flags 0x80,
  // shown as 128 in the event.
  client_->ScriptLoginSuccess(2, serverTime, 0x80, "session");
  // Login itself then returns 0 and writes 1 as the conflict value.
  client_->ScriptLoginAnswer(0, 1);
  qvx_xmpp::LoginParam param(u"chat.example", 443, u"ann@kelu.example", u"secret", 7415);
  int32_t conflict = 0;
  EXPECT_EQ(client_->Login(param, &conflict), 0);
  EXPECT_EQ(conflict, 1);
  EXPECT_EQ(client_->lastLogin().user, u"ann@kelu.example");
  // The password is not among the recorded arguments.
  EXPECT_EQ(client_->CallsOf("Login").at(0).args,
            (std::vector<std::string>{"chat.example", "443", "ann@kelu.example", ""}));
  EXPECT_EQ(LoggedIn(), 0);

  client_->Process();
  EXPECT_TRUE(sinks_.events.empty());
  // An accepted Login is not yet a logged-in client; the flag turns 1 together with the OnLoggedIn
  // callback.
  EXPECT_EQ(LoggedIn(), 0);
  client_->Process();
  EXPECT_EQ(sinks_.events, (std::vector<std::string>{"loggedIn 128 session@2"}));
  EXPECT_EQ(sinks_.serverTime, serverTime);
  EXPECT_EQ(LoggedIn(), 1);
  // The script is used up, so a further Process must not report the login again.
  client_->Process();
  EXPECT_EQ(sinks_.events.size(), 1u);
}

TEST_F(FakeXmppClientTest, ScriptedLoginEndsInADisconnectWithItsFlags) {
  // The two flags combine to 5, which gives the event "disconnected 16 5@1".
  client_->ScriptLoginDisconnect(1, 16, qvx_xmpp::kDisconnectNoRelogin | qvx_xmpp::kDisconnectBlocked);
  int32_t conflict = 0;
  ASSERT_EQ(client_->Login(qvx_xmpp::LoginParam(), &conflict), 0);
  client_->Process();
  EXPECT_EQ(sinks_.events, (std::vector<std::string>{"disconnected 16 5@1"}));
  EXPECT_EQ(LoggedIn(), 0);
}

TEST_F(FakeXmppClientTest, RefusedLoginScriptsNothing) {
  // A non-zero answer refuses the login on the spot, so Process has no outcome to deliver.
  client_->ScriptLoginAnswer(1);
  int32_t conflict = 0;
  EXPECT_EQ(client_->Login(qvx_xmpp::LoginParam(), &conflict), 1);
  client_->Process();
  EXPECT_TRUE(sinks_.events.empty());
}

TEST_F(FakeXmppClientTest, QueuedMessageArrivesInsideTheNextProcessNotBefore) {
  client_->SetLoggedIn(true);
  IMMessageParam m;
  m.type = qvx_xmpp::kMessageTypeChat;
  m.body = u"hello";
  // The message is captured by value, because the call runs later, inside Process.
  client_->Queue([m](const FakeXmppClient::Sinks& s) { s.im->OnIMMessage(m); });
  EXPECT_TRUE(sinks_.messages.empty());
  client_->Process();
  ASSERT_EQ(sinks_.messages.size(), 1u);
  EXPECT_EQ(sinks_.messages[0].body, u"hello");
  EXPECT_EQ(sinks_.events.back(), "message@1");

  // A disconnect queued after it logs the client out inside the following Process.
  client_->QueueDisconnect(1, qvx_xmpp::kDisconnectLongBackoff);
  // Queuing alone changes no state: the client counts as logged in until the disconnect is
  // delivered.
  EXPECT_EQ(LoggedIn(), 1);
  client_->Process();
  EXPECT_EQ(sinks_.events.back(), "disconnected 1 2@2");
  EXPECT_EQ(LoggedIn(), 0);
}

TEST_F(FakeXmppClientTest, CallsQueuedDuringProcessWaitForTheNextOne) {
  int delivered = 0;
  // The outer call queues an inner one while Process is running. A Process that drained the queue
  // until it was empty would deliver both at once and give 2 in the first check; a call that
  // requeues itself would then never let it return.
  client_->Queue([&](const FakeXmppClient::Sinks&) {
    ++delivered;
    client_->Queue([&](const FakeXmppClient::Sinks&) { ++delivered; });
  });
  client_->Process();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(client_->queuedCount(), 1u);
  client_->Process();
  EXPECT_EQ(delivered, 2);
}

TEST_F(FakeXmppClientTest, RecordsEveryCallWithTheRequestIdItReturns) {
  // The third id starts with text so that the test can see a refused request leave it alone.
  Hux::CStringW id1, id2, id3 = u"untouched";
  EXPECT_EQ(client_->RequestRoster(&id1), 0);
  EXPECT_EQ(client_->FetchPrivate(u"kelu:iq:notify", {u"a", u"b"}, 2, &id2), 0);
  // From here on this operation returns 4 and hands out no request id.
  client_->SetResult("RequestVCards", 4);
  EXPECT_EQ(client_->RequestVCards(&id3), 4);
  EXPECT_EQ(id1, u"req-1");
  EXPECT_EQ(id2, u"req-2");
  EXPECT_EQ(id3, u"untouched");

  const auto fetch = client_->CallsOf("FetchPrivate");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0].args, (std::vector<std::string>{"kelu:iq:notify", "a,b", "2"}));
  EXPECT_EQ(fetch[0].requestId, u"req-2");
  const auto vcards = client_->CallsOf("RequestVCards");
  ASSERT_EQ(vcards.size(), 1u);
  EXPECT_EQ(vcards[0].result, 4);
  // A refused call is still recorded, with its result but without an id.
  EXPECT_TRUE(vcards[0].requestId.IsEmpty());
  // The one call was made in SetUp.
  EXPECT_EQ(client_->CountOf("SetClientSink"), 1);
}

TEST_F(FakeXmppClientTest, KeepingSomeCallsRecordsOnlyThoseAndEveryOperationStillAnswers) {
  // Drops the sink calls recorded in SetUp, which would otherwise add to the count checked at the
  // end.
  client_->ForgetCalls();
  client_->KeepCallsOf({"Search"});
  client_->SetResult("RequestVCards", 4);
  Hux::CStringW id1, id2, id3;
  // A result set for an operation applies even when its calls are not recorded.
  EXPECT_EQ(client_->RequestVCards(&id1), 4);
  EXPECT_TRUE(id1.IsEmpty());
  EXPECT_EQ(client_->RequestRoster(&id2), 0);
  client_->FollowStoredMessage(u"bob@chat.example", u"a-1", 5);
  EXPECT_EQ(client_->Search(u"team", 0, 10, &id3), 0);
  qvx_xmpp::IQVXXmppIMMgr* im = nullptr;
  client_->GetIMMgr(&im);
  IMMessageParam m;
  m.type = qvx_xmpp::kMessageTypeChat;
  m.to = u"bob@chat.example";
  m.body = u"hi";
  EXPECT_EQ(im->SendMessage(m), 0);

  // Request ids go on counting across the calls not kept; every send is still kept apart.
  EXPECT_EQ(id2, u"req-1");
  EXPECT_EQ(id3, u"req-2");
  ASSERT_EQ(client_->calls().size(), 1u);
  EXPECT_EQ(client_->calls()[0].op, "Search");
  EXPECT_EQ(client_->calls()[0].requestId, u"req-2");
  EXPECT_EQ(client_->sent().size(), 1u);
}

// Uses no fixture, since it needs several clients at once. Lookup by JID finds the first of two
// items with the same JID, while a full read returns all of them.
TEST(FakeXmppClientRosterTest, OneRosterAnswersEveryClientGivenItWithEachJidsFirstItem) {
  FakeXmppClientFactory factory;
  std::vector<qvx_xmpp::RosterItemParam> items(3);
  items[0].jid = u"bob@chat.example";
  items[0].name = u"Bob";
  items[1].jid = u"cy@chat.example";
  items[2].jid = u"bob@chat.example";
  items[2].name = u"Bob again";
  // Both clients hold the same constant roster, so a large one need not be copied for each client.
  auto roster = std::make_shared<const FakeXmppClient::Roster>(std::move(items));
  // The clients are declared after the factory and so are destroyed before it.
  std::unique_ptr<qvx_xmpp::IQVXXmppClient> a(qvx_xmpp::CreateXmppClient());
  std::unique_ptr<qvx_xmpp::IQVXXmppClient> b(qvx_xmpp::CreateXmppClient());
  std::unique_ptr<qvx_xmpp::IQVXXmppClient> none(qvx_xmpp::CreateXmppClient());
  static_cast<FakeXmppClient*>(a.get())->ScriptRoster(u"ann@chat.example", roster);
  // Here the first argument is empty, and the roster must be answered all the same.
  static_cast<FakeXmppClient*>(b.get())->ScriptRoster(Hux::CStringW(), roster);
  for (auto* client : {static_cast<FakeXmppClient*>(a.get()), static_cast<FakeXmppClient*>(b.get())}) {
    qvx_xmpp::RosterItemParam item;
    ASSERT_EQ(client->ReadRosterItem(u"bob@chat.example", &item), 0);
    EXPECT_EQ(item.name, u"Bob");
    ASSERT_EQ(client->ReadRosterItem(u"cy@chat.example", &item), 0);
    EXPECT_EQ(item.jid, u"cy@chat.example");
    EXPECT_NE(client->ReadRosterItem(u"dee@chat.example", &item), 0);
    std::set<Hux::CStringW> jids;
    std::vector<qvx_xmpp::RosterItemParam> read;
    ASSERT_EQ(client->ReadRoster(nullptr, &jids, &read), 0);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[2].name, u"Bob again");
    // Three items, but two of them share a JID, so the set holds two.
    EXPECT_EQ(jids.size(), 2u);
  }
  // A client given no roster answers an empty one.
  auto* bare = static_cast<FakeXmppClient*>(none.get());
  // Both outputs start with old content to show that ReadRoster clears them even when it has
  // nothing to add.
  std::set<Hux::CStringW> jids{u"stale@chat.example"};
  std::vector<qvx_xmpp::RosterItemParam> read(1);
  ASSERT_EQ(bare->ReadRoster(nullptr, &jids, &read), 0);
  EXPECT_TRUE(jids.empty());
  EXPECT_TRUE(read.empty());
  // The lookup fails for want of an item, with a null output pointer passed as well.
  EXPECT_NE(bare->ReadRosterItem(u"bob@chat.example", nullptr), 0);
}

// Follows a sent message from the caller's record to the encoded stanza and back. A send without
// an id gets the next "msg-" number, written into the caller's record.
TEST_F(FakeXmppClientTest, SendsFillTheMessageIdAndGoThroughTheCodec) {
  qvx_xmpp::IQVXXmppIMMgr* im = nullptr;
  qvx_xmpp::IQVXGroupChatMgr* rooms = nullptr;
  client_->GetIMMgr(&im);
  client_->GetGroupChatMgr(&rooms);
  ASSERT_TRUE(im && rooms);

  IMMessageParam m;
  m.type = qvx_xmpp::kMessageTypeChat;
  m.to = u"bob@x";
  // Holds markup characters and a character outside the BMP, which encoding and decoding must both
  // preserve.
  m.body = u"<hi> & \U0001F600";
  EXPECT_EQ(im->SendMessage(m), 0);
  EXPECT_EQ(m.messageId, u"msg-1");
  // The copy already carries "msg-1", so sending it must not take a new number.
  IMMessageParam resend = m;
  EXPECT_EQ(rooms->SendRoomMessageAlt(resend), 0);
  EXPECT_EQ(resend.messageId, u"msg-1");  // an id already set is kept

  client_->SetResult("SendMessageAlt", 1);
  IMMessageParam refused;
  EXPECT_EQ(im->SendMessageAlt(refused), 1);
  EXPECT_TRUE(refused.messageId.IsEmpty());

  // The two accepted sends are kept; the refused one leaves no stanza and no id.
  ASSERT_EQ(client_->sent().size(), 2u);
  EXPECT_EQ(client_->sent()[1].op, "SendRoomMessageAlt");
  IMMessageParam onWire;
  ASSERT_EQ(qvx_xmpp::StanzaCodec::Decode(client_->sent()[0].stanza, &onWire), qvx_xmpp::StanzaError::kNone);
  EXPECT_EQ(onWire.body, m.body);
  EXPECT_EQ(onWire.messageId, u"msg-1");
  // For a send, the recorded request id is the message id.
  EXPECT_EQ(client_->CallsOf("SendMessage")[0].requestId, u"msg-1");
}

TEST_F(FakeXmppClientTest, ParsedStanzaReachesTheMessageSinkInTheNextProcess) {
  IMMessageParam history;
  history.type = qvx_xmpp::kMessageTypeChat;
  history.messageId = u"ab-1";
  history.body = u"old";
  history.historyBatch.code = qvx_xmpp::HistoryBatchParam::kHistory;
  history.historyBatch.requestId = "r-9";
  // Success means that the stanza was decoded and queued; the sink hears of it in the next
  // Process.
  EXPECT_EQ(client_->ParseStanza(Hux::CStringA(xmpp_test::Encoded(history))), 0);
  // A stanza that cannot be decoded is reported at once and queues nothing, which is why one
  // message arrives below.
  EXPECT_EQ(client_->ParseStanza("<message><body>broken"), qvx_xmpp::kXmppBadInput);
  EXPECT_TRUE(sinks_.messages.empty());
  client_->Process();
  ASSERT_EQ(sinks_.messages.size(), 1u);
  EXPECT_TRUE(sinks_.messages[0].IsHistory());
  EXPECT_EQ(sinks_.messages[0].historyBatch.requestId, "r-9");
  EXPECT_EQ(sinks_.messages[0].body, u"old");
}

TEST_F(FakeXmppClientTest, UnavailableManagerIsWrittenAsNull) {
  client_->SetManagerAvailable(FakeXmppClient::Manager::kPresence, false);
  // A non-null start value shows that the getter really writes null. It points to no object and
  // must not be dereferenced.
  qvx_xmpp::IQVXXmppPresenceMgr* presence = reinterpret_cast<qvx_xmpp::IQVXXmppPresenceMgr*>(1);
  client_->GetPresenceMgr(&presence);
  EXPECT_EQ(presence, nullptr);
  qvx_xmpp::IQVXXmppBuddyListMgr* roster = nullptr;
  // Switching off one manager leaves the others available.
  client_->GetBuddyListMgr(&roster);
  EXPECT_NE(roster, nullptr);
}

TEST(FakeXmppClientFactoryTest, InstallsForItsLifetimeAndTracksLiveClients) {
  // No factory is installed yet, so creation gives null, and destroying null is accepted.
  EXPECT_EQ(qvx_xmpp::CreateXmppClient(), nullptr);
  qvx_xmpp::DestroyXmppClient(nullptr);
  {
    FakeXmppClientFactory factory;
    // The callback prepares each client the factory creates, before the test gets hold of it.
    factory.SetOnCreate([](FakeXmppClient& c) { c.SetClientText(u"kelu.example"); });
    qvx_xmpp::IQVXXmppClient* a = qvx_xmpp::CreateXmppClient();
    qvx_xmpp::IQVXXmppClient* b = qvx_xmpp::CreateXmppClient();
    EXPECT_EQ(factory.live().size(), 2u);
    EXPECT_EQ(factory.last(), b);
    Hux::CStringW text;
    a->GetClientText(&text);
    EXPECT_EQ(text, u"kelu.example");
    qvx_xmpp::DestroyXmppClient(b);
    // last() is the newest client still alive, so it falls back to the first once the second is
    // destroyed.
    EXPECT_EQ(factory.last(), a);
    factory.SetFailCreation(true);
    EXPECT_EQ(qvx_xmpp::CreateXmppClient(), nullptr);
    // The refused creation is not counted.
    EXPECT_EQ(factory.createdCount(), 2);
    qvx_xmpp::DestroyXmppClient(a);
    EXPECT_EQ(factory.last(), nullptr);
  }
  // The end of the block destroyed the factory, which uninstalled it.
  EXPECT_EQ(qvx_xmpp::GetXmppClientFactory(), nullptr);
}

}  // namespace
}  // namespace hux_test
