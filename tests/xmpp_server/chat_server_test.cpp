// The XMPP client against a real prosody on loopback: login over verified TLS, one-to-one chat with
// receipts, presence, rooms, a server restart and refused certificates.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "chat_peer.h"
#include "chat_peer_fixture.h"
#include "chat_server_fixture.h"
#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "local_chat_server.h"
#include "qvx_xmpp/private_store_request.h"
#include "qvx_xmpp/xmpp_sinks.h"

namespace xmpp_server_test {
namespace {

using qvx_xmpp::IMMessageParam;

using ChatServerTest = ChatPeerFixture;

TEST_F(ChatServerTest, MessageArrivesExactlyAndIsAcknowledgedByServerAndReceipt) {
  auto alice = LoggedIn("alice@localhost", "alice-pass");
  auto bob = LoggedIn("bob@localhost", "bob-pass");
  ASSERT_TRUE(alice->Saw("progress 2"));
  int32_t loggedIn = 0;
  ASSERT_EQ(0, alice->client().IsLoggedIn(&loggedIn));
  EXPECT_EQ(1, loggedIn);

  IMMessageParam message;
  message.to = u"bob@localhost";
  message.body = Hux::FromUtf8("Grüße <&> \"quoted\" — ☃ 𝄞");
  ASSERT_EQ(0, alice->im().SendMessage(message));
  ASSERT_FALSE(message.messageId.IsEmpty());
  const std::string id = Hux::ToUtf8String(message.messageId);

  ASSERT_TRUE(PumpUntil({alice.get(), bob.get()}, [&] { return bob->lastMessage().body == message.body; }));
  const IMMessageParam& got = bob->lastMessage();
  EXPECT_EQ(u"alice@localhost", got.from);
  EXPECT_EQ(u"test", got.senderResource);
  EXPECT_EQ(u"bob@localhost", got.to);
  EXPECT_EQ(qvx_xmpp::kMessageTypeChat, got.type);
  EXPECT_EQ(message.messageId, got.messageId);
  EXPECT_EQ(message.messageId, got.serverTimeText);
  // A live message is timed when it arrives, in milliseconds.
  int64_t arrivedMs = 0;
  ASSERT_TRUE(Hux::StringToInt64(got.serverTimeValue, &arrivedMs)) << Hux::ToUtf8String(got.serverTimeValue);
  EXPECT_NEAR(static_cast<double>(arrivedMs), static_cast<double>(std::time(nullptr)) * 1000, 60 * 1000);
  EXPECT_EQ(1, got.receiptRequested);
  // The server took it: the sender's message counts as sent.
  ASSERT_TRUE(PumpUntil({alice.get(), bob.get()}, [&] { return alice->Saw("updated " + id + " " + id); }));

  // A receipt counts only from the peer the message went to; a third account's does not.
  ASSERT_EQ(0, LocalChatServer::Run({"bash", std::string(getenv("KCHAT_SOURCE_DIR")) + "/scripts/chat-server.sh",
                                     "register", "carol", "carol-pass"},
                                    {"CHAT_SERVER_DIR=" + server_.dir(), "CHAT_SERVER_PORT=" + std::to_string(server_.port())},
                                    true));
  auto carol = LoggedIn("carol@localhost", "carol-pass");
  const std::vector<ChatPeer*> all = {alice.get(), bob.get(), carol.get()};
  ASSERT_EQ(0, carol->client().SendReceipt(u"alice@localhost", got.serverTimeText, 0));
  // Carol's message after it arrives after it too: by then her receipt has been weighed and refused.
  IMMessageParam after;
  after.to = u"alice@localhost";
  after.body = u"after the receipt";
  ASSERT_EQ(0, carol->im().SendMessage(after));
  ASSERT_TRUE(PumpUntil(all, [&] { return alice->Saw("im carol@localhost after the receipt"); }));
  EXPECT_EQ(1, alice->CountOf("updated " + id + " " + id));

  // The receiver's receipt quotes the server-time text and reaches the sender.
  ASSERT_EQ(0, bob->client().SendReceipt(got.from, got.serverTimeText, 0));
  EXPECT_TRUE(PumpUntil(all, [&] { return alice->CountOf("updated " + id + " " + id) == 2; }));
}

// A message the server returns undeliverable (no such account) is reported with the error condition, and the
// server's answer to the ping behind it no longer reports it taken.
// The host calls Process on a tick (100 ms); the server answers each negotiation step within it. Every step must go
// out in the Process that read the answer before it, or each would wait for the next tick.
// The server script adds new accounts but keeps an existing one's password unless told to replace it.
TEST_F(ChatServerTest, RegisterRefusesAnExistingAccountUnlessReplacing) {
  EXPECT_FALSE(server_.Register("alice", false));
  EXPECT_TRUE(server_.Register("alice", true));
  EXPECT_TRUE(server_.Register("dora", false));
}

TEST_F(ChatServerTest, TheLoginNegotiatesOneStepPerTickNotTwo) {
  ChatPeer alice(settings_, "alice@localhost", "alice-pass");
  ASSERT_EQ(0, alice.Login());
  int ticks = 0;
  for (; ticks < 60 && !alice.Saw("loggedin") && !alice.Saw("disconnected 2 0"); ++ticks) {
    alice.client().Process();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(alice.Saw("loggedin"));
  // Connect, TLS and its handshake, SASL's rounds, the stream restart and the bind: 9 ticks here when each
  // step goes out at once, 13 or more when each waits for the tick after its answer.
  EXPECT_LE(ticks, 11);
}

TEST_F(ChatServerTest, ABouncedMessageIsReportedFailedNeverTaken) {
  auto alice = LoggedIn("alice@localhost", "alice-pass");
  IMMessageParam message;
  message.to = u"nobody@localhost";
  message.body = u"anyone?";
  message.receiptRequested = 1;
  ASSERT_EQ(0, alice->im().SendMessage(message));
  const std::string id = Hux::ToUtf8String(message.messageId);
  const std::string bounced = "updated " + id + " " + id + " error service-unavailable";
  ASSERT_TRUE(PumpUntil({alice.get()}, [&] { return alice->Saw(bounced); }));
  // A later message is taken as usual, and its ping's answer comes after the bounced one's would have.
  IMMessageParam later;
  later.to = u"alice@localhost";
  later.body = u"later";
  ASSERT_EQ(0, alice->im().SendMessage(later));
  const std::string laterId = Hux::ToUtf8String(later.messageId);
  ASSERT_TRUE(PumpUntil({alice.get()}, [&] { return alice->Saw("updated " + laterId + " " + laterId); }));
  EXPECT_FALSE(alice->Saw("updated " + id + " " + id));
}

TEST_F(ChatServerTest, SubscriptionAndPresenceChangesAreSeen) {
  auto alice = LoggedIn("alice@localhost", "alice-pass");
  auto bob = LoggedIn("bob@localhost", "bob-pass");
  qvx_xmpp::SubscriptionRequestParam request;
  request.jid = u"bob@localhost";
  ASSERT_EQ(0, alice->roster().RequestSubscription(request));
  ASSERT_TRUE(PumpUntil({alice.get(), bob.get()}, [&] { return bob->Saw("subscribe-request alice@localhost"); }));
  ASSERT_EQ(0, bob->roster().AnswerSubscription(u"alice@localhost", 1));
  ASSERT_TRUE(PumpUntil({alice.get(), bob.get()}, [&] { return alice->Saw("subscribe-accepted bob@localhost"); }));
  ASSERT_TRUE(PumpUntil({alice.get(), bob.get()}, [&] { return alice->Saw("presence bob@localhost 0 "); }));

  ASSERT_EQ(0, bob->presence().SetPresence(3, Hux::FromUtf8("in a meeting ☎")));
  EXPECT_TRUE(PumpUntil({alice.get(), bob.get()},
                        [&] { return alice->Saw("presence bob@localhost 3 in a meeting ☎"); }));
  ASSERT_EQ(0, bob->presence().GoAway());
  EXPECT_TRUE(PumpUntil({alice.get(), bob.get()},
                        [&] { return alice->Saw("presence bob@localhost 2 in a meeting ☎"); }));
  ASSERT_EQ(0, bob->client().Disconnect(1));
  EXPECT_TRUE(PumpUntil({alice.get(), bob.get()}, [&] { return alice->Saw("presence bob@localhost 5 "); }));
  // Ending the session on purpose is no disconnect report.
  EXPECT_FALSE(bob->Saw("disconnected 2 0"));
}

// The server sends a contact's presence as soon as the initial presence is out; it is reported only after
// the roster answer, whose items come first, so the messenger knows the contact when its presence arrives.
TEST_F(ChatServerTest, RosterItemsComeBeforeTheRosterAndPresenceAfterIt) {
  ASSERT_TRUE(server_.Befriend("alice", "bob"));
  auto bob = LoggedIn("bob@localhost", "bob-pass");
  ChatPeer alice(settings_, "alice@localhost", "alice-pass");
  ASSERT_EQ(0, alice.Login());
  ASSERT_TRUE(PumpUntil({&alice, bob.get()}, [&] { return alice.Saw("ready"); }));
  // Time for bob's presence to reach alice before she asks for her roster.
  PumpUntil({&alice, bob.get()}, [] { return false; }, std::chrono::milliseconds(500));
  Hux::CStringW requestId;
  ASSERT_EQ(0, alice.client().RequestRoster(&requestId));
  ASSERT_TRUE(PumpUntil({&alice, bob.get()},
                        [&] { return alice.Saw("roster") && alice.Saw("presence bob@localhost 0 "); }));
  const std::vector<std::string>& events = alice.events();
  auto at = [&](const std::string& event) { return std::find(events.begin(), events.end(), event) - events.begin(); };
  EXPECT_LT(at("roster-item bob@localhost"), at("roster"));
  EXPECT_LT(at("roster"), at("presence bob@localhost 0 "));
}

TEST_F(ChatServerTest, RoomIsCreatedJoinedByTheInviteeAndCarriesMessages) {
  auto alice = LoggedIn("alice@localhost", "alice-pass");
  auto bob = LoggedIn("bob@localhost", "bob-pass");
  qvx_xmpp::RoomItemParam room;
  room.name = u"Team";
  room.roomJid = u"team@conference.localhost";
  qvx_xmpp::RoomMemberParam member;
  member.jid = u"bob@localhost";
  Hux::CStringW requestId;
  ASSERT_EQ(0, alice->groupChat().CreateRoom(room, {member}, &requestId));
  EXPECT_FALSE(requestId.IsEmpty());
  ASSERT_TRUE(PumpUntil({alice.get(), bob.get()}, [&] { return alice->Saw("room-created 0 team@conference.localhost"); }));
  ASSERT_TRUE(PumpUntil({alice.get(), bob.get()},
                        [&] { return bob->Saw("room-event 1 team@conference.localhost alice@localhost"); }));

  IMMessageParam message;
  message.sessionJid = u"team@conference.localhost";
  message.body = Hux::FromUtf8("hello room <&> ü");
  ASSERT_EQ(0, alice->groupChat().SendRoomMessage(message));
  ASSERT_TRUE(PumpUntil({alice.get(), bob.get()}, [&] {
    return bob->Saw("room-message team@conference.localhost alice@localhost hello room <&> ü");
  }));
  EXPECT_EQ(qvx_xmpp::kMessageTypeRoom, bob->lastMessage().type);
  const std::string id = Hux::ToUtf8String(message.messageId);
  EXPECT_TRUE(PumpUntil({alice.get(), bob.get()}, [&] { return alice->Saw("updated " + id + " " + id); }));
  // The room's reflection of the sender's own message is not news to the sender.
  EXPECT_FALSE(alice->Saw("room-message team@conference.localhost alice@localhost hello room <&> ü"));

  message = IMMessageParam();
  message.sessionJid = u"team@conference.localhost";
  message.body = u"answer";
  ASSERT_EQ(0, bob->groupChat().SendRoomMessage(message));
  EXPECT_TRUE(PumpUntil({alice.get(), bob.get()},
                        [&] { return alice->Saw("room-message team@conference.localhost bob@localhost answer"); }));
}

TEST_F(ChatServerTest, ServerRestartEndsTheSessionAndALaterLoginSucceeds) {
  auto alice = LoggedIn("alice@localhost", "alice-pass");
  ASSERT_TRUE(server_.Stop());
  ASSERT_TRUE(PumpUntil({alice.get()}, [&] { return alice->Saw("disconnected 2 0"); }));
  int32_t loggedIn = 1;
  ASSERT_EQ(0, alice->client().IsLoggedIn(&loggedIn));
  EXPECT_EQ(0, loggedIn);

  std::string why;
  ASSERT_TRUE(server_.Start(&why)) << why;
  ASSERT_EQ(0, alice->Login());
  EXPECT_TRUE(PumpUntil({alice.get()}, [&] { return alice->CountOf("loggedin") == 2; }));
  IMMessageParam message;
  message.to = u"alice@localhost";
  message.body = u"after restart";
  ASSERT_EQ(0, alice->im().SendMessage(message));
  EXPECT_TRUE(PumpUntil({alice.get()}, [&] { return alice->Saw("im alice@localhost after restart"); }));
}

// Refused servers: the login fails with a clear error before any credential goes out.
TEST_F(ChatServerTest, RefusedCertificatesFailTheLoginAndSendNoCredential) {
  std::string otherCa = server_.dir() + "/other-ca.pem";
  ASSERT_EQ(0, LocalChatServer::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                     "/CN=Untrusted CA", "-keyout", server_.dir() + "/other-ca.key", "-out", otherCa},
                                    {}, true));
  struct Case {
    const char* what;
    std::string jid;
    std::string password;
    std::string trustFile;
    std::string expected;
  };
  const Case cases[] = {
      {"certificate for another name", "alice@wrongname.test", "alice-pass", settings_.trustFile, "disconnected 3 2"},
      {"untrusted CA", "alice@localhost", "alice-pass", otherCa, "disconnected 3 2"},
      // The control: a trusted server does see the (wrong) credential, and says so.
      {"wrong password", "bob@localhost", "not-bobs", settings_.trustFile, "disconnected 1 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t logBefore = server_.ServerLog().size();
    Hux::SetLogCapture(true);
    qvx_xmpp::StropheClientSettings settings = settings_;
    settings.trustFile = c.trustFile;
    ChatPeer peer(settings, c.jid, c.password);
    ASSERT_EQ(0, peer.Login());
    ASSERT_TRUE(PumpUntil({&peer}, [&] { return !peer.events().empty() && peer.events().back().rfind("disc", 0) == 0; }));
    EXPECT_TRUE(peer.Saw(c.expected)) << peer.events().back();
    EXPECT_FALSE(peer.Saw("loggedin"));
    const std::string logged = Hux::TakeCapturedLog();
    Hux::SetLogCapture(false);
    const std::string serverLog = server_.ServerLog().substr(logBefore);
    const bool sawAuth = serverLog.find("urn:ietf:params:xml:ns:xmpp-sasl") != std::string::npos &&
                         serverLog.find("<auth") != std::string::npos;
    if (c.expected == "disconnected 3 2") {
      EXPECT_NE(std::string::npos, logged.find("certificate refused")) << logged;
      EXPECT_FALSE(sawAuth) << serverLog;
    } else {
      EXPECT_NE(std::string::npos, logged.find("refused the credentials")) << logged;
      EXPECT_TRUE(sawAuth) << serverLog;
    }
  }
}

// A client that signed in once (which quiets libstrophe's lines) still hears a refused password at its next login.
TEST_F(ChatServerTest, AWrongPasswordAtALaterLoginIsStillToldAsRefusedCredentials) {
  auto bob = LoggedIn("bob@localhost", "bob-pass");
  qvx_xmpp::LoginParam wrong(u"", 0, u"bob@localhost", u"not-bobs", 0);
  wrong.SetResourcePart(u"test", 0, 0, u"");
  int32_t conflict = 0;
  ASSERT_EQ(0, bob->client().Login(wrong, &conflict));
  ASSERT_TRUE(PumpUntil({bob.get()}, [&] { return bob->events().back().rfind("disc", 0) == 0; }));
  EXPECT_EQ("disconnected 1 1", bob->events().back());
  EXPECT_EQ(1, bob->CountOf("loggedin"));
}

TEST_F(ChatServerTest, PrivateStorageAndVCardsRoundTrip) {
  auto alice = LoggedIn("alice@localhost", "alice-pass");
  qvx_xmpp::PSStoreRequest store;
  store.key = "kelu:test:settings";
  store.element = "prefs";
  store.elementValues = {{"theme", "dark <&>"}};
  store.entries = {{{"name", "a"}, {"value", "1"}}, {{"name", "b"}, {"value", "ü"}}};
  Hux::CStringW storeId;
  ASSERT_EQ(0, alice->client().RunPSStore(&store, &storeId));
  ASSERT_TRUE(PumpUntil({alice.get()}, [&] { return alice->Saw("ps-result " + Hux::ToUtf8String(storeId) + " 0"); }));

  qvx_xmpp::PSFetchRequest fetch;
  fetch.key = "kelu:test:settings";
  fetch.element = "prefs";
  Hux::CStringW fetchId;
  ASSERT_EQ(0, alice->client().RunPSFetch(&fetch, &fetchId));
  EXPECT_TRUE(PumpUntil({alice.get()}, [&] {
    return alice->Saw("ps-fetched " + Hux::ToUtf8String(fetchId) +
                      " theme=dark <&> [name=a] [value=1] [name=b] [value=ü]");
  })) << alice->events().back();

  qvx_xmpp::VCardParam card;
  card.texts[5] = u"Ally";
  ASSERT_EQ(0, alice->presence().PublishVCard(card));
  ASSERT_EQ(0, alice->presence().RequestVCard(u"alice@localhost"));
  EXPECT_TRUE(PumpUntil({alice.get()}, [&] { return alice->Saw("vcard alice@localhost Ally"); }));
}

}  // namespace
}  // namespace xmpp_server_test
