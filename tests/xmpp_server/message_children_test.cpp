// What a live chat message's children say counts only in their own namespace: a receipt request, the server's
// delay stamp and the archive's id are each the first child of the name in the namespace the client asks for,
// whatever child of the same name in another namespace comes before it; a message whose only content is in another
// namespace is no message.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "chat_peer.h"
#include "hux/string_convert.h"
#include "platform/testing/hostile_chat_server.h"
#include "qvx_xmpp/strophe_client_factory.h"

namespace xmpp_server_test {
namespace message_children_test {

TEST(MessageChildrenTest, EachChildCountsOnlyInItsNamespace) {
  int64_t delayedMs = 0;
  ASSERT_TRUE(qvx_xmpp::ParseXmppTimeStamp("2020-01-02T03:04:05Z", &delayedMs));
  const struct {
    const char* body;
    std::string children;
    int32_t receiptRequested;
    std::string archiveId;
    int64_t serverMs;  // 0: timed as it arrives
  } cases[] = {
      {"request-after-another", "<request xmlns='x:other'/><request xmlns='urn:xmpp:receipts'/>", 1, "", 0},
      {"request-in-another-only", "<request xmlns='x:other'/>", 0, "", 0},
      {"own-id-after-another",
       "<stanza-id xmlns='x:other' by='alice@localhost' id='X1'/>"
       "<stanza-id xmlns='urn:xmpp:sid:0' by='alice@localhost' id='A1'/>",
       0, "A1", 0},
      {"delay-after-another",
       "<delay xmlns='x:other' from='localhost' stamp='2001-01-01T00:00:00Z'/>"
       "<delay xmlns='urn:xmpp:delay' from='localhost' stamp='2020-01-02T03:04:05Z'/>",
       0, "", delayedMs},
      {"result-in-another", "<result xmlns='x:other' id='r1'/>", 0, "", 0},
  };
  std::vector<std::string> burst;
  for (const auto& c : cases) {
    burst.push_back(std::string("<message type='chat' from='bob@localhost/pc' id='") + c.body + "'><body>" + c.body +
                    "</body>" + c.children + "</message>");
  }
  // No body, and each payload that carries a message without one in a namespace not its own.
  burst.push_back(
      "<message type='chat' from='bob@localhost/pc' id='n1'><e2e xmlns='x:other'/><invite xmlns='x:other'/>"
      "<ref xmlns='x:other'/><update xmlns='x:other'/><x xmlns='x:other'><invite from='carol@localhost'/></x>"
      "</message>");
  burst.push_back("<message type='chat' from='bob@localhost/pc' id='last'><body>last</body></message>");

  hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
  server.SetBurst(burst);
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  ChatPeer alice(LoopbackSettings(server), "alice@localhost", "alice-pass", "kchat");
  std::map<std::string, qvx_xmpp::IMMessageParam> seen;
  for (const auto& c : cases) {
    const std::string body = c.body;
    alice.WhenNoted("im bob@localhost " + body, [&alice, &seen, body] { seen[body] = alice.lastMessage(); });
  }
  ASSERT_EQ(0, alice.Login());
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("loggedin"); }));
  Hux::CStringW rosterId;
  ASSERT_EQ(0, alice.client().RequestRoster(&rosterId));
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("im bob@localhost last"); }));

  // The burst arrives in order: the message without content would have shown before the last.
  int messages = 0;
  for (const std::string& event : alice.events()) messages += event.rfind("im ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(static_cast<int>(std::size(cases)) + 1, messages);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(1u, seen.count(c.body));
    const qvx_xmpp::IMMessageParam& m = seen[c.body];
    EXPECT_EQ(c.receiptRequested, m.receiptRequested);
    EXPECT_EQ(c.archiveId, Hux::ToUtf8String(m.archiveId));
    if (c.serverMs != 0) {
      // An archive id would count it up from its second; these carry none.
      EXPECT_EQ(std::to_string(c.serverMs), Hux::ToUtf8String(m.serverTimeValue));
    }
  }
}

}  // namespace message_children_test
}  // namespace xmpp_server_test
