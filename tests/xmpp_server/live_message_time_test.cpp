// A live chat message is timed by the server's clock as the client reads it, in milliseconds; one the account's archive
// names is timed as that archive's results are: its whole second, counted up in the archive's order. So every copy
// of it (live, offline, archived) gets one time whatever millisecond it arrived in.

#include <gtest/gtest.h>

#include <string>

#include "chat_peer.h"
#include "hux/number.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/hostile_chat_server.h"
#include "qvx_xmpp/archive_order.h"

namespace xmpp_server_test {
namespace live_message_time_test {

TEST(LiveMessageTimeTest, ALiveChatMessageIsCountedUpFromItsWholeSecond) {
  hux_test::ScopedFakeClock clock;
  clock.AdvanceWall(Hux::TimeDelta::FromMilliseconds(437));
  const int64_t second = clock.Now().ToTimeT() * 1000;
  hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
  server.SetBurst(
      {"<message type='chat' from='bob@localhost/pc' id='m1'><body>timed</body>"
       "<stanza-id xmlns='urn:xmpp:sid:0' by='alice@localhost' id='A1'/></message>"});
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  ChatPeer alice(LoopbackSettings(server), "alice@localhost", "alice-pass", "kchat");
  ASSERT_EQ(0, alice.Login());
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("loggedin"); }));
  Hux::CStringW rosterId;
  ASSERT_EQ(0, alice.client().RequestRoster(&rosterId));
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("im bob@localhost timed"); }));
  int64_t ms = 0;
  ASSERT_TRUE(Hux::StringToInt64(alice.lastMessage().serverTimeValue, &ms));
  EXPECT_EQ(ms, second + qvx_xmpp::ArchiveOrder::kStepMs);
}

}  // namespace live_message_time_test
}  // namespace xmpp_server_test
