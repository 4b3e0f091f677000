// What a one-to-one message's record says of who sent it, to whom and under which id: the stanza's own
// attributes as the server relayed them, never a claim inside the payload.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_peer.h"
#include "hux/string_convert.h"
#include "platform/testing/hostile_chat_server.h"
#include "qvx_xmpp/sink_defaults.h"

namespace xmpp_server_test {
namespace {

using hux_test::HostileChatServer;
using qvx_xmpp::IMMessageParam;

// Feeds one signed-in client a table of message stanzas from a scripted server and compares what
// its message sink was handed with the table. Each row supplies the stanza's sender and id
// attributes as well as the expected fields. The sink keeps a copy of every message in arrival
// order, so record i is checked against row i.
struct Records : qvx_xmpp::DefaultQVXXmppIMMgrSink {
  int32_t OnIMMessage(const IMMessageParam& m) override {
    got.push_back(m);
    return 0;
  }
  std::vector<IMMessageParam> got;
};

std::string U(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }

TEST(MessageSenderTest, TheRecordNamesTheBareSenderItsResourceTheOwnJidAndTheStanzasId) {
  const struct {
    const char* what;
    // Pasted unchanged into the message tag, so a row without a from sends no such attribute at
    // all, not an empty one.
    std::string attributes;  // the stanza's from and id
    const char* from;
    const char* resource;
    const char* id;
  } cases[] = {
      {"a contact's device", "from='bob@localhost/pc' id='m1'", "bob@localhost", "pc", "m1"},
      {"a bare sender", "from='bob@localhost' id='m2'", "bob@localhost", "", "m2"},
      {"a resource holding a slash", "from='bob@localhost/pc/2' id='m3'", "bob@localhost", "pc/2", "m3"},
      {"the server", "from='localhost' id='m4'", "localhost", "", "m4"},
      {"no sender: the account's server", "id='m5'", "localhost", "", "m5"},
      {"a resource alone: the account's server", "from='/pc' id='m6'", "localhost", "pc", "m6"},
  };
  std::vector<std::string> burst;
  for (const auto& c : cases) {
    // The payload's own server-time claims and addressee count for nothing here.
    burst.push_back("<message " + c.attributes + " to='alice@localhost/kchat' type='chat'><body>" + c.what +
                    "</body><klext t='claimed' prev='1'><from res='claimed'/></klext></message>");
  }
  HostileChatServer server(HostileChatServer::Attack::kNone);
  server.SetBurst(burst);
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  ChatPeer alice(LoopbackSettings(server), "alice@localhost", "alice-pass", "kchat");
  Records records;
  // Set before the login, so no message can arrive while the sink is missing.
  alice.client().SetIMMgrSink(&records);
  ASSERT_EQ(0, alice.Login());
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("loggedin"); }));
  Hux::CStringW rosterId;
  ASSERT_EQ(0, alice.client().RequestRoster(&rosterId));
  // Also guards the loop below: with fewer records than rows, got[i] would read past the end.
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return records.got.size() == std::size(cases); }));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const IMMessageParam& got = records.got[i];
    // The body carries the row's label, so a lost or reordered message shows here first.
    EXPECT_EQ(cases[i].what, U(got.body));
    EXPECT_EQ(cases[i].from, U(got.from));
    // The split is at the first slash: bob@localhost/pc/2 gives bob@localhost and pc/2.
    EXPECT_EQ(cases[i].resource, U(got.senderResource));
    EXPECT_EQ("alice@localhost", U(got.to));
    EXPECT_EQ(cases[i].id, U(got.messageId));
    // The time text equals the stanza's id, such as m1, and not the payload's t='claimed'.
    EXPECT_EQ(cases[i].id, U(got.serverTimeText));
    // Rules out only the payload's prev='1'; no exact value is expected.
    EXPECT_NE("1", U(got.serverTimeValue));
  }
}

}  // namespace
}  // namespace xmpp_server_test
