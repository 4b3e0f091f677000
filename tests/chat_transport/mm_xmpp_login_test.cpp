// Login, back-off, watchdogs and the hourly refresh of the XMPP session.

#include "mm_xmpp_session_fixture.h"

#include <set>

namespace chat_transport_test {
namespace {

using hux_test::ScopedRandom;

// Seconds between consecutive login starts while the session ticks once a second.
std::vector<int> LoginGaps(SessionTest* t, hux_test::FakeXmppClient* client, const std::function<void()>& tick,
                           int logins) {
  // Watches the client's Login count and notes the seconds whenever it changes. The limit of 2000
  // seconds applies to each gap, since the counter restarts with every login. If no login comes,
  // the list stays short and the caller's comparison fails instead of looping forever.
  std::vector<int> gaps;
  int last = client->CountOf("Login");
  int seconds = 0;
  while (static_cast<int>(gaps.size()) < logins && seconds < 2000) {
    tick();
    ++seconds;
    if (client->CountOf("Login") != last) {
      last = client->CountOf("Login");
      gaps.push_back(seconds);
      seconds = 0;
    }
  }
  (void)t;
  return gaps;
}

TEST_F(SessionTest, LoginSendsTheMessengersDataAndReportsEventZero) {
  client_->ScriptLoginSuccess(1, Hux::Time::Now(), 0, "hello");
  EXPECT_EQ(session_->Login(), 0);
  EXPECT_EQ(U8(client_->lastLogin().user), "me@kelu.example");
  EXPECT_EQ(client_->lastLogin().port, 443);
  EXPECT_EQ(client_->lastLogin().loginFlag, 1);
  EXPECT_EQ(session_->Login(), 0) << "a running login is not started twice";
  EXPECT_EQ(client_->CountOf("Login"), 1);
  // The scripted success takes effect when the timer runs, so event 0 and the requests that follow
  // a login are checked only after this call.
  session_->OnTimer();
  EXPECT_EQ(sink_.events, std::vector<int32_t>{0});
  EXPECT_EQ(client_->CountOf("RequestRoster"), 1);
  EXPECT_EQ(session_->pendingRequestCount(), 1u);
  EXPECT_EQ(client_->CountOf("RequestRoomList"), 1) << "no room-list fetch time yet";
}

TEST_F(SessionTest, LoginRefusedWithoutCredentialsAndNotRetried) {
  sink_.password = u"";
  // The refused login returns 0 just as a started one does, so the client's Login count is what
  // tells the two apart.
  EXPECT_EQ(session_->Login(), 0);
  EXPECT_EQ(client_->CountOf("Login"), 0);
  // Thirty seconds reach well past the first retry delays of 1 and 6 seconds, so a retry armed by
  // mistake would show.
  for (int i = 0; i < 30; ++i) Tick();
  EXPECT_EQ(client_->CountOf("Login"), 0);
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(SessionTest, DroppedSessionRetriesAfterOneThenSixThirtyAndEvery120Seconds) {
  LogIn();
  EXPECT_EQ(session_->delaySeconds(), 1);
  // Every later login ends in a disconnect on the next processing.
  client_->ScriptLoginDisconnect(1, 5, 0);
  // Ends the session that is already running; the script above covers only the logins that come
  // after it. The expected gaps are the delays 1, 6, 30, 120 and 120, each plus one second.
  client_->QueueDisconnect(5, 0);
  // Each gap is the delay plus the one second until the failed login reports its disconnect.
  const std::vector<int> gaps = LoginGaps(
      this, client_, [&] { Tick(); }, 5);
  EXPECT_EQ(gaps, (std::vector<int>{2, 7, 31, 121, 121}));

  // A successful login starts the count again.
  client_->ScriptLoginSuccess(1, Hux::Time::Now());
  // The pending retry may be up to 120 seconds away, and 130 ticks leave room for it and for the
  // login to complete.
  for (int i = 0; i < 130 && !client_->loggedIn(); ++i) Tick();
  ASSERT_TRUE(client_->loggedIn());
  EXPECT_EQ(session_->attemptCount(), 0);
  EXPECT_EQ(session_->delaySeconds(), 1);
}

TEST_F(SessionTest, LongBackoffBitGives10To24SecondsThenALongDelay) {
  ScopedRandom random({14});  // 14 % 15 + 10 = 24; 14 % 91 + 30 = 44
  LogIn();
  client_->ScriptLoginDisconnect(1, 5, 0);
  // Only this first disconnect carries the long back-off bit; the scripted ones after it have no
  // flags. The second gap is still 44 + 1 and not the usual 6 + 1, so the choice made at the first
  // retry lasts into the next.
  client_->QueueDisconnect(5, qvx_xmpp::kDisconnectLongBackoff);
  const std::vector<int> gaps = LoginGaps(
      this, client_, [&] { Tick(); }, 2);
  EXPECT_EQ(gaps, (std::vector<int>{24 + 1, 44 + 1})) << "the delay computed at the first retry is long";
}

TEST_F(SessionTest, SessionsThatLoseTheServerTogetherDrawDifferentDelays) {
  // The process's own random source, as in a real client. Every session starts at the same second and
  // fails at the same moments: a clock-seeded draw gave all of them the same delays, so after a server
  // restart every client came back at once.
  Hux::IRandomSource* fixed = Hux::SetRandomSource(nullptr);
  const Hux::Time start = clock_.Now();
  std::set<std::vector<int>> seen;
  for (int i = 0; i < 8; ++i) {
    // Puts the clock back for each client, so that all eight start and fail at the same seconds
    // and only the random source can tell their gaps apart.
    clock_.SetNow(start);
    // The factory comes before the session, so that the session's client is made by it and last()
    // returns that client.
    hux_test::FakeXmppClientFactory factory;
    ns_kelu_messager::CKeluMMXmppWrapper session;
    session.SetSinks(&sink_, &muc_);
    hux_test::FakeXmppClient* client = factory.last();
    session.Login();
    session.OnTimer();
    client->ScriptLoginDisconnect(1, 5, 0);
    client->QueueDisconnect(5, 0);
    auto tick = [&] {
      clock_.Advance(Hux::TimeDelta::FromSeconds(1));
      session.OnTimer();
    };
    seen.insert(LoginGaps(this, client, tick, 3));
  }
  // Puts back the source that was installed before, which the rest of the run relies on.
  Hux::SetRandomSource(fixed);
  // Each client adds its three gaps as one list, and equal lists collapse in the set. Asking for 5
  // of 8 leaves room for a few chance matches.
  EXPECT_GE(seen.size(), 5u) << "eight clients that lost the server together kept (nearly) the same delays";
}

TEST_F(SessionTest, ResourceConflictMakesEveryDelayThreeSeconds) {
  client_->ScriptLoginAnswer(0, 1);
  client_->ScriptLoginDisconnect(1, 5, 0);
  // LoginGaps takes its starting count after this login, so the list holds only the four starts
  // that follow it.
  session_->Login();
  // The client reports the conflict at every start; a start while the flag is set clears it, so
  // the flag alternates: 3 s, then the normal count (6 s), then 3 s again.
  const std::vector<int> gaps = LoginGaps(
      this, client_, [&] { Tick(); }, 4);
  EXPECT_EQ(gaps, (std::vector<int>{1, 3 + 1, 6 + 1, 3 + 1}));
}

TEST_F(SessionTest, NoRetryWhileBlockedOrReloginDisabled) {
  struct Case {
    int32_t type;
    uint32_t flags;
    bool retries;
  } cases[] = {
      {5, qvx_xmpp::kDisconnectBlocked, false},
      {1, qvx_xmpp::kDisconnectNoRelogin, false},
      {16, qvx_xmpp::kDisconnectNoRelogin, false},
      {5, qvx_xmpp::kDisconnectNoRelogin, true},  // bit 0 counts with types 1 and 16 only
      // Replaced by another login, or stopped by the service: no retry is armed, whatever the flags.
      {16, 0, false},
      {17, 0, false},
      {5, 0, true},
  };
  for (const Case& c : cases) {
    // Marks the failing row by one number, for example 1600 for type 16 without flags.
    SCOPED_TRACE(c.type * 100 + static_cast<int>(c.flags));
    // Each row gets its own client and session, so no attempt count or block carries over from the
    // row before.
    hux_test::FakeXmppClientFactory factory;
    ns_kelu_messager::CKeluMMXmppWrapper session;
    session.SetSinks(&sink_, &muc_);
    hux_test::FakeXmppClient* client = factory.last();
    session.Login();
    session.OnTimer();
    client->QueueDisconnect(c.type, c.flags);
    // Ten seconds cover the first retry delay of 1 second, so a second login has had time to start
    // when the count is read.
    for (int i = 0; i < 10; ++i) {
      clock_.Advance(Hux::TimeDelta::FromSeconds(1));
      session.OnTimer();
    }
    EXPECT_EQ(client->CountOf("Login"), c.retries ? 2 : 1);
  }
}

TEST_F(SessionTest, PendingSendsAreReportedOnceOnDisconnect) {
  LogIn();
  FakeBuddies buddies;
  ns_kelu_messager::CKeluMessage a(u"peer@kelu.example", nullptr, nullptr);
  a.SetReceiverJid(u"peer@kelu.example");
  a.SetBodyText(u"one");
  ns_kelu_messager::CKeluMessage b(u"other@kelu.example", nullptr, nullptr);
  b.SetReceiverJid(u"other@kelu.example");
  b.SetBodyText(u"two");
  EXPECT_EQ(session_->SendMessage(&a, &buddies), 0);
  EXPECT_EQ(session_->SendMessage(&b, &buddies), 0);
  ASSERT_EQ(session_->pendingSendCount(), 2u);
  Hux::CStringW owner;
  // Taking b removes it from the pending list and names the jid it was sent to. The disconnect
  // below therefore has only a left to report.
  EXPECT_TRUE(session_->TakePendingSend(b.GetMessageId(), &owner, true));
  EXPECT_EQ(U8(owner), "other@kelu.example");

  client_->QueueDisconnect(5, 0);
  session_->OnTimer();
  ASSERT_EQ(sink_.lostSends.size(), 1u);
  EXPECT_EQ(sink_.lostSends[0], std::make_pair(std::string("peer@kelu.example"), U8(a.GetMessageId())));
  EXPECT_EQ(session_->pendingSendCount(), 0u);
  // The first disconnect emptied the pending list, so a second one must not report the same
  // message again.
  client_->QueueDisconnect(5, 0);
  session_->OnTimer();
  EXPECT_EQ(sink_.lostSends.size(), 1u);
}

TEST_F(SessionTest, ProgressWatchdogEndsASilentLoginAfter12Seconds) {
  // Puts the success 1000 steps away, far beyond what this test ticks, so the login stays open and
  // silent.
  client_->ScriptLoginSuccess(1000, Hux::Time::Now());
  session_->Login();
  for (int i = 0; i < 11; ++i) Tick();
  EXPECT_TRUE(sink_.events.empty());
  Tick();
  EXPECT_EQ(sink_.events, std::vector<int32_t>{18});
  EXPECT_EQ(client_->CountOf("Disconnect"), 1);
}

TEST_F(SessionTest, StartWatchdogEndsALoginThatProgressesButNeverSucceeds) {
  client_->ScriptLoginSuccess(1000, Hux::Time::Now());
  session_->Login();
  // One sign of progress keeps the 12-second watchdog from ending the login, which leaves the
  // limit counted from its start: nothing after 14 seconds, event 18 at the 15th.
  Deliver([](const hux_test::FakeXmppClient::Sinks& s) { s.client->OnConnectProgress(2); });
  for (int i = 0; i < 14; ++i) Tick();
  EXPECT_TRUE(sink_.events.empty());
  Tick();
  EXPECT_EQ(sink_.events, std::vector<int32_t>{18});
  EXPECT_EQ(session_->delaySeconds(), 3);
}

TEST_F(SessionTest, ReadyWatchdogDropsALoginWithoutSessionMarkSync) {
  LogIn();
  // The limit is 20 seconds after login: 19 ticks leave only the login's event 0, and the next
  // adds 19 and drops the connection.
  for (int i = 0; i < 19; ++i) Tick();
  EXPECT_EQ(sink_.events, std::vector<int32_t>{0});
  Tick();
  EXPECT_EQ(sink_.events, (std::vector<int32_t>{0, 19}));
  EXPECT_FALSE(client_->loggedIn());
}

TEST_F(SessionTest, SessionMarkSyncKeepsTheSession) {
  LogIn();
  // An empty sync is enough to count as ready. Forty ticks then pass the 20-second limit twice
  // over.
  Deliver([](const hux_test::FakeXmppClient::Sinks& s) { s.im->OnSessionMarkSync({}); });
  for (int i = 0; i < 40; ++i) Tick();
  EXPECT_EQ(sink_.events, std::vector<int32_t>{0});
}

TEST_F(SessionTest, ClockSetBackMakesTheWatchdogDueAtOnce) {
  client_->ScriptLoginSuccess(1000, Hux::Time::Now());
  session_->Login();
  // The start time now lies 5 seconds in the future. A watchdog that simply waited for 12 seconds
  // of age would need 17 more, so a negative age counts as due.
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(-5));
  session_->OnTimer();
  EXPECT_EQ(sink_.events, std::vector<int32_t>{18});
}

TEST_F(SessionTest, HourlyRefreshFiresOnceAnHourWhileTheStampIsOld) {
  sink_.answers["IsProfileStampOld"] = 1;
  // The first timer call fires at once, since no refresh has been made yet. The next is due 3600
  // seconds later: 59 minutes are not enough, one more minute is.
  session_->OnTimer();
  EXPECT_EQ(sink_.CountOf("OnXmppSessionReady"), 1);
  Tick(59 * 60);
  EXPECT_EQ(sink_.CountOf("OnXmppSessionReady"), 1);
  Tick(60);
  EXPECT_EQ(sink_.CountOf("OnXmppSessionReady"), 2);
}

TEST_F(SessionTest, SetPresenceOfflineWhileLoggedInDisconnectsWithoutPresence) {
  LogIn();
  EXPECT_EQ(session_->SetPresence(5, u""), 0);
  // Going offline ends the connection itself, so no presence is sent ahead of it.
  EXPECT_EQ(client_->CountOf("Disconnect"), 1);
  EXPECT_EQ(client_->CountOf("SetPresence"), 0);
  EXPECT_EQ(session_->SetPresence(1, u"back"), 4) << "logged out: a login starts";
}

TEST_F(SessionTest, ReconnectPendingAsksForAccountDataInsteadOfLoggingIn) {
  LogIn();
  client_->QueueDisconnect(5, qvx_xmpp::kDisconnectRefreshAccountFirst);
  session_->OnTimer();
  // Runs past the longest retry delay of 120 seconds. The single Login counted below is the one
  // LogIn made, so no retry was armed.
  for (int i = 0; i < 200; ++i) Tick();
  EXPECT_EQ(client_->CountOf("Login"), 1);
  EXPECT_EQ(sink_.CountOf("OnXmppSessionReady"), 1);
}

}  // namespace
}  // namespace chat_transport_test
