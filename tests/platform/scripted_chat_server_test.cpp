// The stand-in chat server's script: what it accepts, how it refuses, and what a client sees when it runs.

#include "platform/testing/scripted_chat_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hux/string_convert.h"
#include "platform/testing/chat_script.h"
#include "platform/testing/manual_loop.h"
#include "platform/testing/xmpp_sink_stubs.h"

namespace {

using hux_test::ChatScript;
using hux_test::FakeXmppClient;
using hux_test::ParseChatScript;

// Turns the wide strings of the client interface into UTF-8, so expectations can be written as
// plain literals.
std::string U8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

// Feeds one script that uses each section and checks the parsed form, including the defaults
// filled in for members left out, such as the acknowledgement and the reply.
TEST(ChatScriptTest, ReadsEveryRule) {
  ChatScript script;
  std::string error;
  ASSERT_TRUE(ParseChatScript(R"({"login": {"outcome": "disconnect", "type": 7, "flags": 3},
      "roster": [{"jid": "bob@chat.example", "name": "Bob", "group": "Team"}],
      "presence": [{"jid": "bob@chat.example", "resource": "pc", "show": "dnd", "status": "busy"},
                   {"jid": "cy@chat.example", "show": "offline", "after_ms": 5}],
      "messages": [{"from": "cy@chat.example", "body": "second", "after_ms": 900},
                   {"from": "bob@chat.example", "body": "first <&>", "id": "m-1", "after_ms": 10}],
      "outbound": [{"to": "bob@chat.example", "reply": "ok <&>", "after_ms": 20},
                   {"to": "cy@chat.example", "ack": false}],
      "rooms": [{"jid": "lunch@conference.chat.example", "name": "Team lunch"}]})",
                              &script, &error))
      << error;
  EXPECT_EQ(script.login, ChatScript::Login::kDisconnect);
  EXPECT_EQ(script.disconnectType, 7);
  EXPECT_EQ(script.disconnectFlags, 3u);
  ASSERT_EQ(script.roster.size(), 1u);
  EXPECT_EQ(U8(script.roster[0].jid), "bob@chat.example");
  EXPECT_EQ(U8(script.roster[0].text4), "Team");
  ASSERT_EQ(script.presence.size(), 2u);
  // The words of "show" become the numeric states the presence sink reports: dnd is 3 and offline
  // is 5, and a later test sees away as 2.
  EXPECT_EQ(script.presence[0].record.state, 3);
  EXPECT_EQ(script.presence[1].record.state, 5);
  // Delivered in time order whatever the order written.
  ASSERT_EQ(script.messages.size(), 2u);
  EXPECT_EQ(U8(script.messages[0].id), "m-1");
  // The body is escaped when the stanza is built, so text such as <&> cannot break the XML around
  // it.
  EXPECT_NE(script.messages[0].stanza.find("first &lt;&amp;&gt;"), std::string::npos);
  EXPECT_EQ(script.messages[1].afterMs, 900);
  ASSERT_EQ(script.outbound.size(), 2u);
  // This rule has no "ack" member, so true is the default; the second rule turns it off explicitly
  // and has no reply.
  EXPECT_TRUE(script.outbound[0].ack);
  EXPECT_TRUE(script.outbound[0].reply);
  EXPECT_EQ(U8(script.outbound[0].answer.from), "bob@chat.example");
  EXPECT_NE(script.outbound[0].answer.stanza.find("ok &lt;&amp;&gt;"), std::string::npos);
  // For an outbound rule the delay belongs to the reply, not to the acknowledgement.
  EXPECT_EQ(script.outbound[0].answer.afterMs, 20);
  EXPECT_FALSE(script.outbound[1].ack);
  EXPECT_FALSE(script.outbound[1].reply);
  ASSERT_EQ(script.rooms.size(), 1u);
  EXPECT_EQ(U8(script.rooms[0].roomJid), "lunch@conference.chat.example");
  EXPECT_EQ(U8(script.rooms[0].name), "Team lunch");

  // No member is required: an empty object is a valid script whose login succeeds.
  ChatScript empty;
  ASSERT_TRUE(ParseChatScript("{}", &empty, &error));
  EXPECT_EQ(empty.login, ChatScript::Login::kSuccess);
}

TEST(ChatScriptTest, RefusesBadScriptsAndKeepsTheOldOne) {
  // 300 * 1024 is 307200 bytes, above the 262144 a body or reply may have but well under the 1 MiB
  // limit on the whole script, so the body check is the one that fires.
  const std::string bigBody(300 * 1024, 'x');
  std::string manyRoster = R"({"roster": [)";
  // The <= makes one entry more than the limit, 10001. The entries are empty objects that lack a
  // jid, so the expected error also shows that the count is checked before the entries are.
  for (size_t i = 0; i <= ChatScript::kMaxEntries; ++i) manyRoster += std::string(i ? "," : "") + "{}";
  manyRoster += "]}";
  // Each case pairs a script with a fragment of its error. The fragments carry the section, the
  // index and the member name where the error gives them, because that is what lets a script's
  // writer find the bad entry.
  const struct {
    std::string json;
    std::string reason;  // a part of the error
  } cases[] = {
      {"[]", "not a JSON object"},
      {"{\"rules\": []}", "unknown member \"rules\""},
      {R"({"roster": {}})", "\"roster\" is not a list"},
      {manyRoster, "more than 10000 entries"},
      {R"({"roster": [{"jid": "bob"}]})", "roster[0] has \"jid\" that is not a bare jid"},
      {R"({"roster": [{"jid": "bob@x/pc"}]})", "not a bare jid"},
      {R"({"roster": [{"jid": "@x"}]})", "not a bare jid"},
      {R"({"roster": [{"jid": "bob@x", "nick": "b"}]})", "roster[0] has an unknown member \"nick\""},
      {R"({"presence": [{"jid": "bob@x", "show": "chatty"}]})", "presence[0] needs \"show\""},
      {R"({"messages": [{"from": "bob@x"}]})", "messages[0] needs \"body\""},
      {R"({"messages": [{"from": "bob@x", "body": ""}]})", "messages[0] has an empty \"body\""},
      {R"({"messages": [{"from": "bob@x", "body": "a", "after_ms": -1}]})", "\"after_ms\" as a whole number"},
      {R"({"messages": [{"from": "bob@x", "body": "a", "after_ms": 600001}]})", "from 0 to 600000"},
      {R"({"messages": [{"from": "bob@x", "body": "a", "after_ms": 1.5}]})", "\"after_ms\""},
      {R"({"messages": [{"from": "bob@x", "body": "a\u0000b"}]})", "NUL"},
      {R"({"messages": [{"from": "bob@x", "body": ")" + bigBody + R"("}]})", "over 262144 bytes"},
      {R"({"outbound": [{"ack": true}]})", "outbound[0] needs \"to\""},
      {R"({"outbound": [{"to": "bob@x/pc"}]})", "not a bare jid"},
      {R"({"outbound": [{"to": "bob@x", "ack": 1}]})", "outbound[0] needs \"ack\" as true or false"},
      {R"({"outbound": [{"to": "bob@x", "echo": true}]})", "unknown member \"echo\""},
      {R"({"outbound": [{"to": "bob@x", "bounce": 5}]})", "needs \"bounce\" as a text"},
      {R"({"outbound": [{"to": "bob@x", "reply": ")" + bigBody + R"("}]})", "over 262144 bytes"},
      {R"({"outbound": [{"to": "bob@x", "after_ms": 600001}]})", "from 0 to 600000"},
      {R"({"outbound": {}})", "\"outbound\" is not a list"},
      {R"({"rooms": {}})", "\"rooms\" is not a list"},
      {R"({"rooms": [{"jid": "team@conference.x"}]})", "rooms[0] needs \"name\""},
      {R"({"rooms": [{"jid": "team", "name": "Team"}]})", "rooms[0] has \"jid\" that is not a bare jid"},
      {R"({"rooms": [{"jid": "team@x", "name": 7}]})", "rooms[0] needs \"name\" as a text"},
      {R"({"rooms": [{"jid": "team@x", "name": "Team", "members": 4}]})", "unknown member \"members\""},
      {R"({"rooms": [{"jid": "team@x", "name": ")" + std::string(1025, 'n') + R"("}]})", "over 1024 bytes"},
      {R"({"login": {"outcome": "maybe"}})", "\"login\" needs \"outcome\""},
      {R"({"login": "success"})", "\"login\" is not an object"},
      {std::string(ChatScript::kMaxBytes + 1, ' '), "larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    ChatScript script;
    // A marker value: if a refused parse wrote into the caller's script, even with defaults, the
    // 42 would be gone.
    script.disconnectType = 42;
    std::string error;
    EXPECT_FALSE(ParseChatScript(c.json, &script, &error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "error: " << error;
    EXPECT_EQ(script.disconnectType, 42) << c.reason;
  }
}

// Records what the client reports, in order.
class Sinks : public hux_test::StubQVXXmppClientSink,
              public hux_test::StubQVXXmppBuddyListMgrSink,
              public hux_test::StubQVXXmppPresenceMgrSink,
              public hux_test::StubQVXXmppIMMgrSink,
              public hux_test::StubQVXGroupChatMgrSink {
 public:
  // Renders one page of results as a single line: request id, result code, next start, then
  // jid=name for each room in the order received.
  int32_t OnPublicRoomSearchResult(int32_t code, int32_t next, const std::vector<qvx_xmpp::RoomItemParam>& rooms,
                                   const Hux::CStringW& requestId) override {
    std::string line = "rooms " + U8(requestId) + " " + std::to_string(code) + " next " + std::to_string(next);
    for (const auto& room : rooms) line.append(" ").append(U8(room.roomJid)).append("=").append(U8(room.name));
    return Add(line);
  }
  // Ignores its arguments, so the login line is the same whatever the time and flags are.
  int32_t OnLoggedIn(int32_t, const Hux::Time&, uint32_t, const Hux::CStringA&) override { return Add("logged-in"); }
  int32_t OnDisconnected(int32_t type, uint32_t flags) override {
    return Add("disconnected " + std::to_string(type) + " " + std::to_string(flags));
  }
  int32_t OnRosterReceived() override { return Add("roster"); }
  // Records just the number of positions; the tests compare the line as "read positions 0".
  int32_t OnSessionMarkSync(const std::vector<qvx_xmpp::ReadStateEntry>& positions) override {
    return Add("read positions " + std::to_string(positions.size()));
  }
  int32_t OnPresence(const Hux::CStringW& jid, const Hux::CStringW& resource, int32_t state,
                     const qvx_xmpp::PresenceResourceRecord& status) override {
    return Add("presence " + U8(jid) + "/" + U8(resource) + " " + std::to_string(state) + " " + U8(status.statusText));
  }
  // The receipt flag is part of the line, so a message that stops asking for a receipt changes the
  // expected text.
  int32_t OnIMMessage(const qvx_xmpp::IMMessageParam& m) override {
    return Add("message " + U8(m.messageId) + " " + U8(m.from) + ">" + U8(m.to) + " " + U8(m.body) + " receipt " +
               std::to_string(m.receiptRequested));
  }
  // Reduces the two texts to whether the first is filled and whether both are equal, since the
  // actual value varies between runs. An acknowledgement gives "time same []", a bounce "time
  // differs [service-unavailable]".
  int32_t OnMessageUpdated(const Hux::CStringW& id, const Hux::CStringW& text, const Hux::CStringW& value,
                           const Hux::CStringW& error) override {
    return Add("ack " + U8(id) + " " + (text.IsEmpty() ? "-" : "time") + " " + (text == value ? "same" : "differs") +
               " [" + U8(error) + "]");
  }
  // Returns 0 so that each callback can record and answer in one statement.
  int32_t Add(const std::string& line) {
    seen.push_back(line);
    return 0;
  }
  // One list for all five sink interfaces, which is what makes the order between roster, presence,
  // messages and acknowledgements testable.
  std::vector<std::string> seen;
};

// Holds the server, one client and the sinks that record its reports. A test loads a script,
// connects, then moves time on with Step and compares the recorded lines. Load has to come before
// Connect, because a client takes its roster from the script in force when it is made.
class ScriptedChatServerTest : public ::testing::Test {
 protected:
  // A failed assertion here leaves this helper but not the calling test; the printed error tells
  // why the script was refused.
  void Load(const std::string& json) {
    std::string error;
    ASSERT_TRUE(server_.LoadText(json, &error)) << error;
  }
  // Creates the client through the public factory function, as the product code would, then
  // fetches the same object from the server's factory under its fake type. The fixture owns it;
  // the returned pointer is borrowed and dies with the next Connect. The five sinks are set before
  // the login so that no report is missed.
  FakeXmppClient* Connect() {
    qvx_xmpp::IQVXXmppClient* made = qvx_xmpp::CreateXmppClient();
    client_.reset(made);
    auto* client = server_.factory().last();
    client->SetClientSink(&sinks_);
    client->SetBuddyListMgrSink(&sinks_);
    client->SetPresenceMgrSink(&sinks_);
    client->SetIMMgrSink(&sinks_);
    client->SetGroupChatMgrSink(&sinks_);
    qvx_xmpp::LoginParam login(u"chat.example", 443, u"ann@chat.example/desk", u"secret", 7415);
    int32_t conflict = 0;
    // Kept for the tests, because a refused login shows up in this return value and not as a sink
    // call.
    loginResult_ = client->Login(login, &conflict);
    return client;
  }
  // One tick of the server at `ms`, then one Process of the client (where queued reports run).
  void Step(FakeXmppClient* client, uint32_t ms) {
    // The time is an absolute reading, not a step: 1000 and then 1050 means 50 ms passed. The
    // server goes first, so what it queues in this tick is delivered by the Process that follows.
    server_.OnTimer(0, 0, 0, ms);
    client->Process();
  }

  // Declared before server_, which is constructed with it and writes its log there.
  std::ostringstream out_;
  hux_test::ScriptedChatServer server_{out_};
  // Declared after server_, so the client is destroyed while the server and its factory still
  // exist.
  std::unique_ptr<qvx_xmpp::IQVXXmppClient> client_;
  Sinks sinks_;
  // Starts at a failure value, so a test that expects 0 cannot pass without a login.
  int32_t loginResult_ = -1;
};

TEST_F(ScriptedChatServerTest, LoggedInClientGetsRosterPresenceThenMessagesOnTime) {
  Load(R"({"roster": [{"jid": "bob@chat.example"}],
           "presence": [{"jid": "bob@chat.example", "resource": "pc", "show": "away", "status": "lunch"}],
           "messages": [{"from": "bob@chat.example", "body": "hé <&>", "id": "m-1", "after_ms": 300},
                        {"from": "bob@chat.example", "body": "two", "after_ms": 300}]})");
  FakeXmppClient* client = Connect();
  ASSERT_EQ(loginResult_, 0);
  Step(client, 1000);  // the login completes inside this Process
  EXPECT_EQ(sinks_.seen, std::vector<std::string>{"logged-in"});
  Step(client, 1050);  // roster, the read positions (the stand-in keeps none) and the presence due at once
  // Script delays count from the tick that finds the login complete, here 1050 and not 1000: 1050
  // + 300 = 1350, so this is one millisecond early.
  Step(client, 1349);  // not yet
  EXPECT_EQ(sinks_.seen, (std::vector<std::string>{"logged-in", "roster", "read positions 0",
                                                   "presence bob@chat.example/pc 2 lunch"}));
  Step(client, 1350);
  ASSERT_EQ(sinks_.seen.size(), 6u);
  EXPECT_EQ(sinks_.seen[4], "message m-1 bob@chat.example>ann@chat.example hé <&> receipt 1");
  // The second message has no id in the script and is given one from its position. Both are due at
  // 1350 and keep the order in which they were written.
  EXPECT_EQ(sinks_.seen[5], "message scripted-2 bob@chat.example>ann@chat.example two receipt 1");
  // The roster the client reads is the script's.
  Hux::CStringW own;
  std::set<Hux::CStringW> jids;
  std::vector<qvx_xmpp::RosterItemParam> items;
  client->ReadRoster(&own, &jids, &items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(U8(items[0].jid), "bob@chat.example");
  // Nothing is repeated while the login lasts; the password never prints.
  Step(client, 5000);
  EXPECT_EQ(sinks_.seen.size(), 6u);
  // The log names the account and the outcome; the password passed by Connect must not appear in
  // it.
  EXPECT_EQ(out_.str().find("secret"), std::string::npos);
  EXPECT_NE(out_.str().find("xmpp login ann@chat.example/desk -> success"), std::string::npos);

  // After a disconnect and a new login the roster and presence come again, the messages do not.
  client->QueueDisconnect(1, 0);
  Step(client, 6000);
  // Logs in again on the same client with the parameters it kept, which is how a reconnect looks
  // to the server.
  client->Login(client->lastLogin(), nullptr);
  Step(client, 6050);
  Step(client, 6100);
  // Far beyond 6100 + 300, so messages that were going to be sent again would have arrived by now.
  Step(client, 9000);
  EXPECT_EQ(std::count(sinks_.seen.begin(), sinks_.seen.end(), "roster"), 2);
  EXPECT_EQ(std::count(sinks_.seen.begin(), sinks_.seen.end(), "read positions 0"), 2);
  // Counts by prefix because the ids and bodies differ; the two messages of the first login are
  // the whole total.
  EXPECT_EQ(std::count_if(sinks_.seen.begin(), sinks_.seen.end(),
                          [](const std::string& s) { return s.rfind("message ", 0) == 0; }),
            2);
}

// Started on a loop, the stand-in sleeps while neither its clients nor its script have anything for it, so a host
// with no chat server does not wake for it; a login, its end, a scripted message's time and a send bring it back.
TEST_F(ScriptedChatServerTest, OnALoopItLooksOnlyWhenAClientOrItsScriptHasSomething) {
  // Must exist before the server is started. The server then takes its time from this loop's
  // clock, so the test calls no Step.
  hux_test::ManualLoop loop;
  Load(R"({"roster": [{"jid": "bob@chat.example"}],
           "messages": [{"from": "bob@chat.example", "body": "later", "id": "m-1", "after_ms": 5000}],
           "outbound": [{"to": "bob@chat.example", "reply": "ok", "after_ms": 3000}]})");
  ASSERT_TRUE(server_.Start());
  // Milliseconds until the loop's next timer, which shows how long the server means to sleep. The
  // test treats more than 600000 as asleep: a script delay may be 600000 at most, so a longer wait
  // cannot be for a scripted entry.
  const auto nextLookInMs = [&] { return (loop.loop()->NextTimerDueMicros() - loop.clock().MonotonicMicros()) / 1000; };
  // The loop's timer runs every step the client needs, as the host's idle tick pumps it.
  const auto run = [&](FakeXmppClient* client, int64_t ms) {
    loop.RunFor(ms);
    client->Process();
  };
  loop.RunFor(60000);
  EXPECT_GT(nextLookInMs(), 600000) << "no client: asleep";
  FakeXmppClient* client = Connect();
  // Nothing has run since Connect, so the login itself must have brought the next look forward
  // from the long sleep to within 50 ms.
  EXPECT_LE(nextLookInMs(), 50) << "a login";
  run(client, 50);
  EXPECT_LE(nextLookInMs(), 50) << "the login's end";
  run(client, 50);
  run(client, 50);
  EXPECT_EQ(sinks_.seen, (std::vector<std::string>{"logged-in", "roster", "read positions 0"}));
  // The message is due 5000 ms after the server saw the login, and a little of that has passed,
  // hence a bound of 4000 and not the full delay.
  EXPECT_GT(nextLookInMs(), 4000) << "asleep until the scripted message";
  run(client, 5000);
  EXPECT_EQ(sinks_.seen.back(), "message m-1 bob@chat.example>ann@chat.example later receipt 1");
  // One more short run lets the server look again, find its messages delivered and go back to the
  // long sleep.
  run(client, 100);
  EXPECT_GT(nextLookInMs(), 600000) << "the script has nothing more";
  qvx_xmpp::IMMessageParam m;
  m.to = u"bob@chat.example";
  m.body = u"hello";
  // Fills in m.messageId, which the expected acknowledgement below is built from.
  client->SendMessage(m);
  EXPECT_LE(nextLookInMs(), 50) << "a send";
  run(client, 50);
  EXPECT_EQ(sinks_.seen.back(), "ack " + U8(m.messageId) + " time same []");
  run(client, 100);
  // The acknowledgement went out at once, but the reply waits 3000 ms from the send; the 100 ms
  // just run explains the lower bound.
  EXPECT_GT(nextLookInMs(), 2500) << "asleep until the reply";
  run(client, 3000);
  EXPECT_EQ(sinks_.seen.back(), "message reply-1 bob@chat.example>ann@chat.example ok receipt 1");
  run(client, 100);
  EXPECT_GT(nextLookInMs(), 600000);
  // The server is a fixture member and outlives the local loop, so it has to let go of the loop
  // before this scope ends.
  server_.Stop();
}

TEST_F(ScriptedChatServerTest, EveryClientAnswersItsScriptsRosterAndKeepsOnlyTheCallsTheServerReads) {
  Load(R"({"roster": [{"jid": "bob@chat.example", "name": "Bob"}]})");
  FakeXmppClient* first = Connect();
  // Made without a login or sinks: the roster must be readable from the moment a client is
  // created.
  std::unique_ptr<qvx_xmpp::IQVXXmppClient> second(qvx_xmpp::CreateXmppClient());
  FakeXmppClient* other = server_.factory().last();
  for (FakeXmppClient* client : {first, other}) {
    qvx_xmpp::RosterItemParam item;
    ASSERT_EQ(client->ReadRosterItem(u"bob@chat.example", &item), 0);
    EXPECT_EQ(item.name, u"Bob");
  }
  // A script read later reaches the clients made after it; one made before answers as it did.
  Load(R"({"roster": [{"jid": "cy@chat.example"}]})");
  std::unique_ptr<qvx_xmpp::IQVXXmppClient> third(qvx_xmpp::CreateXmppClient());
  FakeXmppClient* later = server_.factory().last();
  // With no item to fill, the call serves as a membership test: 0 for a jid in the roster,
  // something else for a stranger.
  EXPECT_EQ(later->ReadRosterItem(u"cy@chat.example", nullptr), 0);
  EXPECT_NE(later->ReadRosterItem(u"bob@chat.example", nullptr), 0);
  EXPECT_EQ(first->ReadRosterItem(u"bob@chat.example", nullptr), 0);

  // Of the calls only the logins the server reports and the searches it answers are kept.
  first->FollowStoredMessage(u"bob@chat.example", u"a-1", 5);
  Hux::CStringW id;
  first->RequestRoster(&id);
  first->Search(u"team", 0, 5, &id);
  // The tick that reads the recorded login and writes its log line; the records themselves are
  // still there afterwards.
  Step(first, 1000);
  std::vector<std::string> ops;
  for (const FakeXmppClient::Call& call : first->calls()) ops.push_back(call.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"Login", "Search"}));
  EXPECT_NE(out_.str().find("xmpp login ann@chat.example/desk -> success"), std::string::npos);
}

TEST_F(ScriptedChatServerTest, SentMessagesAreAnsweredByTheirRecipientsRule) {
  // Two rules name bob and differ in what they do, so the answers reveal which was picked: the
  // first gives an acknowledgement and a late reply, the second neither. The rule for cy has no
  // delay, so its reply is due at once.
  Load(R"({"outbound": [{"to": "bob@chat.example", "reply": "got it", "after_ms": 200},
                        {"to": "bob@chat.example", "ack": false},
                        {"to": "cy@chat.example", "ack": false, "reply": "cy here"}]})");
  FakeXmppClient* client = Connect();
  Step(client, 1000);
  Step(client, 1050);
  // Drops the login and roster lines, so the lists below start with the answers to the sends.
  sinks_.seen.clear();
  // Sends one message, to a person or to a room, and returns the id the client gave it.
  const auto send = [&](const char16_t* to, bool room = false) {
    qvx_xmpp::IMMessageParam m;
    m.to = to;
    m.body = u"hello";
    if (room) {
      client->SendRoomMessage(m);
    } else {
      client->SendMessage(m);
    }
    return U8(m.messageId);
  };
  // To a resource of bob: the first rule naming him answers; nobody's and a room's sends get nothing.
  const std::string toBob = send(u"bob@chat.example/pc");
  send(u"nobody@chat.example");
  send(u"bob@chat.example", true);
  const std::string toCy = send(u"cy@chat.example");
  // Guards the comparisons below, which would prove little with an empty id.
  ASSERT_FALSE(toBob.empty());
  Step(client, 1100);
  EXPECT_EQ(sinks_.seen, (std::vector<std::string>{"ack " + toBob + " time same []",
                                                   "message reply-1 "
                                                   "cy@chat.example>ann@chat.example cy here receipt 1"}));
  // Bob's send was seen at 1100 and its reply is due 200 ms later, at 1300, so one millisecond
  // before that nothing has been added.
  Step(client, 1299);
  EXPECT_EQ(sinks_.seen.size(), 2u);
  // A second send of the same kind is answered again.
  const std::string again = send(u"bob@chat.example");
  Step(client, 1300);
  Step(client, 1500);
  // Reply ids are numbered in order of delivery, not of sending: cy's is reply-1 although bob was
  // written to first.
  EXPECT_EQ(sinks_.seen, (std::vector<std::string>{
                             "ack " + toBob + " time same []",
                             "message reply-1 cy@chat.example>ann@chat.example cy here receipt 1",
                             "ack " + again + " time same []",
                             "message reply-2 bob@chat.example>ann@chat.example got it receipt 1",
                             "message reply-3 bob@chat.example>ann@chat.example got it receipt 1",
                         }));
  EXPECT_NE(out_.str().find("xmpp ack " + toBob + " to bob@chat.example"), std::string::npos);
  // With "ack" false the log has no acknowledgement for cy either, even though the reply went out.
  EXPECT_EQ(out_.str().find("xmpp ack " + toCy), std::string::npos);
}

// A bounce rule answers with the server's error instead of the acknowledgement, as the real client reports a
// message returned undeliverable.
TEST_F(ScriptedChatServerTest, ABounceRuleAnswersWithTheError) {
  // The rule also asks for an acknowledgement; the bounce wins, and a single report comes back for
  // the message.
  Load(R"({"outbound": [{"to": "away@chat.example", "bounce": "service-unavailable", "ack": true}]})");
  FakeXmppClient* client = Connect();
  Step(client, 1000);
  Step(client, 1050);
  sinks_.seen.clear();
  qvx_xmpp::IMMessageParam m;
  m.to = u"away@chat.example";
  m.body = u"hello";
  client->SendMessage(m);
  Step(client, 1100);
  EXPECT_EQ(sinks_.seen, (std::vector<std::string>{"ack " + U8(m.messageId) + " time differs [service-unavailable]"}));
  EXPECT_NE(out_.str().find("xmpp bounce " + U8(m.messageId) + " to away@chat.example service-unavailable"),
            std::string::npos);
}

// A directory search finds the rooms whose names contain its text in any case, one page at a time: the next
// start comes back until the last page.
TEST_F(ScriptedChatServerTest, DirectorySearchAnswersMatchingRoomsPageByPage) {
  // Three of the four names contain "team", in three spellings and at different places, and the
  // one that does not stands between them.
  Load(R"({"rooms": [{"jid": "lunch@conference.chat.example", "name": "Team lunch"},
                     {"jid": "design@conference.chat.example", "name": "Design"},
                     {"jid": "standup@conference.chat.example", "name": "TEAM standup"},
                     {"jid": "other@conference.chat.example", "name": "Another team"}]})");
  FakeXmppClient* client = Connect();
  Step(client, 1000);
  Step(client, 1050);
  sinks_.seen.clear();
  // Issues a search and returns its request id, which ties a result line to the search that caused
  // it.
  const auto search = [&](const char16_t* text, int32_t start, int32_t count) {
    Hux::CStringW id;
    client->Search(text, start, count, &id);
    return U8(id);
  };
  const std::string first = search(u"tEaM", 0, 2);
  // The start counts matching rooms, not all rooms: 2 skips lunch and standup and leaves one
  // match. Nothing follows it, so the next start is 0.
  const std::string second = search(u"team", 2, 2);
  const std::string none = search(u"nothing", 0, 2);
  // An empty text matches each room, and a count of 0 sets no limit, so the whole directory fits
  // on one page.
  const std::string all = search(u"", 0, 0);
  // A start beyond the three matches is no error: the page is empty and the next start is 0.
  const std::string past = search(u"team", 9, 2);
  // Makes the client's own Search return 5 from here on, so the next request fails before the
  // server has anything to answer.
  client->SetResult("Search", 5);
  search(u"team", 0, 2);  // refused by the client: nothing goes out, nothing comes back
  Step(client, 1100);
  // Five answers in the order asked, delivered by a single Step; the refused sixth search adds no
  // line.
  EXPECT_EQ(sinks_.seen,
            (std::vector<std::string>{
                "rooms " + first +
                    " 0 next 2 lunch@conference.chat.example=Team lunch standup@conference.chat.example=TEAM standup",
                "rooms " + second + " 0 next 0 other@conference.chat.example=Another team",
                "rooms " + none + " 0 next 0",
                "rooms " + all +
                    " 0 next 0 lunch@conference.chat.example=Team lunch design@conference.chat.example=Design "
                    "standup@conference.chat.example=TEAM standup other@conference.chat.example=Another team",
                "rooms " + past + " 0 next 0",
            }));
  EXPECT_NE(out_.str().find("xmpp rooms \"tEaM\" from 0 -> 2 next 2"), std::string::npos) << out_.str();
  // Each search is answered once.
  Step(client, 1150);
  EXPECT_EQ(sinks_.seen.size(), 5u);
}

TEST_F(ScriptedChatServerTest, LoginOutcomesFollowTheScript) {
  Load(R"({"login": {"outcome": "refused"}, "messages": [{"from": "bob@x", "body": "a"}]})");
  FakeXmppClient* refused = Connect();
  // A refusal is immediate, in the return value of Login; the two ticks below confirm that no sink
  // call and no scripted message follows.
  EXPECT_NE(loginResult_, 0);
  Step(refused, 10);
  Step(refused, 20);
  EXPECT_TRUE(sinks_.seen.empty());
  EXPECT_NE(out_.str().find("-> refused"), std::string::npos);

  // Replaces the script on the same server. The sinks are still empty from the refused login, so
  // they need no clearing.
  Load(R"({"login": {"outcome": "disconnect", "type": 16, "flags": 2}, "messages": [{"from": "bob@x", "body": "a"}]})");
  // Connect replaces the fixture's client, so the refused pointer must not be used after this.
  FakeXmppClient* dropped = Connect();
  Step(dropped, 10);
  Step(dropped, 20);
  // The type and flags come through as written in the script, with no login report before them and
  // no message after.
  EXPECT_EQ(sinks_.seen, std::vector<std::string>{"disconnected 16 2"});
}

}  // namespace
