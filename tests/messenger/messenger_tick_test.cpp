// The tick's gates on the fake clock, the idle detector and the login data the XMPP session asks for.

#include "maintenance/metrics_cache.h"
#include "maintenance/metrics_cache_collector.h"
#include "messenger/metrics_store_adapter.h"
#include "messenger_fakes.h"

namespace messenger_test {
namespace {

using Hux::TimeDelta;

TEST_F(MessengerTest, TickDoesNothingWithoutOpenData) {
  messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
  messenger_->RequestSessionListRefresh();
  env_.clock.Advance(TimeDelta::FromSeconds(10));
  messenger_->OnTimer();
  EXPECT_FALSE(messenger_->RefreshRequestTime().is_null());
  EXPECT_EQ(client_->processCount(), 0);
}

TEST_F(MessengerTest, SessionListRefreshRunsOnceMoreThanThreeSecondsAfterTheFirstRequest) {
  SignIn();
  messenger_->RequestSessionListRefresh();
  Hux::Time first = messenger_->RefreshRequestTime();
  env_.clock.Advance(TimeDelta::FromSeconds(1));
  messenger_->RequestSessionListRefresh();
  EXPECT_EQ(messenger_->RefreshRequestTime(), first);
  env_.clock.Advance(TimeDelta::FromMilliseconds(2000));
  messenger_->OnTimer();  // exactly 3000 ms: not yet
  EXPECT_FALSE(messenger_->RefreshRequestTime().is_null());
  env_.clock.Advance(TimeDelta::FromMilliseconds(1));
  messenger_->OnTimer();
  EXPECT_TRUE(messenger_->RefreshRequestTime().is_null());

  // A request time in the future (clock set back) runs at the next tick.
  messenger_->RequestSessionListRefresh();
  env_.clock.AdvanceWall(TimeDelta::FromSeconds(-60));
  messenger_->OnTimer();
  EXPECT_TRUE(messenger_->RefreshRequestTime().is_null());
}

TEST_F(MessengerTest, TheTickMovesAClosedMetricsDayToTheUploadDocument) {
  MetricsCacheCollector collector;
  SignIn();
  messenger_->SetMetricsCollector(&collector);
  Connect();
  collector.AddCallCounts({1, 0});
  messenger_->OnTimer();
  EXPECT_EQ(collector.LiveCache().Get(MetricsCounter::kCallSent), 1u);
  env_.clock.Advance(TimeDelta::FromHours(25));
  messenger_->OnTimer();
  EXPECT_EQ(collector.LiveCache().Get(MetricsCounter::kCallSent), 0u);
  MetricsStoreAdapter store(Data());
  Hux::CStringW pending;
  ASSERT_EQ(store.ReadAccountValueA(pending), 1);
  EXPECT_FALSE(pending.IsEmpty());
  messenger_->SetMetricsCollector(nullptr);
}

TEST(IdleDetectorTest, GoesAwayAtTheLimitAndComesBackWithin200Ms) {
  hux_test::ScopedFakeClock clock;
  IdleDetector idle;
  int64_t idleMs = 0;
  idle.SetIdleSource([&] { return idleMs; });
  struct Step {
    int64_t idleMs;
    int enabled;
    int answer;
    int back;
  };
  const Step steps[] = {
      {119999, 1, 0, 0}, {120000, 1, 1, 0}, {120000, 1, 0, 0}, {201, 1, 0, 0}, {200, 1, 0, 1}, {200, 1, 0, 0},
      {500000, 0, 0, 0},  // never away while disabled
      {-1, 1, 0, 0},      // unknown idle time
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.idleMs);
    idleMs = s.idleMs;
    int back = -1;
    EXPECT_EQ(idle.Check(2, &back, s.enabled), s.answer);
    EXPECT_EQ(back, s.back);
  }
  // An away user comes back even while detection is disabled.
  idleMs = 200000;
  idle.Check(2, nullptr, 1);
  idleMs = 0;
  int back = 0;
  idle.Check(2, &back, 0);
  EXPECT_EQ(back, 1);
}

TEST(IdleDetectorTest, ThrottledCheckWaits2000MsAfterAnyEvaluation) {
  hux_test::ScopedFakeClock clock;
  IdleDetector idle;
  int reads = 0;
  idle.SetIdleSource([&] { return ++reads, int64_t{0}; });
  int back = 0;
  idle.CheckThrottled(2, &back, 1);
  EXPECT_EQ(reads, 1);
  clock.Advance(TimeDelta::FromMilliseconds(1999));
  idle.CheckThrottled(2, &back, 1);
  EXPECT_EQ(reads, 1);
  clock.Advance(TimeDelta::FromMilliseconds(1));
  idle.CheckThrottled(2, &back, 1);
  EXPECT_EQ(reads, 2);
  // The unthrottled check evaluates at once and restarts the period.
  idle.Check(2, &back, 1);
  EXPECT_EQ(reads, 3);
  clock.Advance(TimeDelta::FromMilliseconds(1999));
  idle.CheckThrottled(2, &back, 1);
  EXPECT_EQ(reads, 3);
}

TEST_F(MessengerTest, LoginDataComesFromTheHostWithFallbacks) {
  Hux::CStringW text;
  int32_t port = 0;
  EXPECT_EQ(messenger_->GetXmppServerAddress(&text, &port), 0);
  EXPECT_EQ(messenger_->GetMyClientPolicy(&text), 1);
  EXPECT_EQ(text, Hux::CStringW(u"e2e:none"));
  EXPECT_EQ(messenger_->GetMessengerClientCode(), 0);

  SignIn();
  EXPECT_EQ(messenger_->GetXmppServerAddress(&text, &port), 1);
  EXPECT_EQ(text, Hux::CStringW(u"chat.kelu.example"));
  EXPECT_EQ(port, 443);
  Hux::CStringW user, password;
  EXPECT_EQ(messenger_->GetXmppLoginCredentials(&user, &password), 1);
  EXPECT_EQ(user, Hux::CStringW(kMe));
  EXPECT_EQ(password, Hux::CStringW(u"token"));
  // The session asks for its own jid alone with every message it receives: the secret is not read for it.
  Connect();
  KnowPeer();
  host_.secretReads = 0;
  Hux::CStringW userOnly = u"stale";
  EXPECT_EQ(messenger_->GetXmppLoginCredentials(&userOnly, nullptr), 1);
  EXPECT_EQ(userOnly, Hux::CStringW(kMe));
  messenger_->GetXmppWrapper()->OnIMMessage(FromPeer(u"m-1"));
  ASSERT_NE(Data().GetOrLoadMessage(kPeer, u"m-1"), nullptr);
  EXPECT_EQ(host_.secretReads, 0);
  EXPECT_EQ(messenger_->GetXmppLoginCredentials(nullptr, &password), 1);
  EXPECT_EQ(password, Hux::CStringW(u"token"));
  EXPECT_EQ(host_.secretReads, 1);
  EXPECT_EQ(messenger_->GetMessengerClientCode(), 7415);
  EXPECT_EQ(messenger_->GetRosterGroupNames(&text), 1);
  EXPECT_EQ(text, Hux::CStringW(u"Team;Family;"));
  host_.policyBit60 = 1;
  host_.clientGuid = u"G-1";
  messenger_->GetMyClientPolicy(&text);
  EXPECT_EQ(text, Hux::CStringW(u"e2e:force;cid:G-1"));
}

TEST_F(MessengerTest, InitialPresenceMapsToTheWireAndStoresTheState) {
  SignIn();
  struct Case {
    int busy;
    int wire;
    int stored;
  };
  for (const Case& c : {Case{0, 0, 3}, Case{1, 3, 2}}) {
    host_.busy = c.busy;
    EXPECT_EQ(messenger_->GetInitialPresence(), c.wire);
    int stored = 0;
    Data().GetMyPresence(&stored);
    EXPECT_EQ(stored, c.stored);
  }
  const int wire[][2] = {{0, 5}, {1, 2}, {2, 3}, {3, 0}, {4, 4}, {9, 2}};
  for (const auto& w : wire) EXPECT_EQ(CKeluMessenger::MapPresenceToXmppValue(w[0]), w[1]) << w[0];
  // Logged out: no presence, whatever is stored.
  EXPECT_EQ(messenger_->GetMyPresence(), 0);
}

TEST_F(MessengerTest, InitWiresTheSessionAndOpensDataOnlyForFlagZero) {
  // Without a host: the read-state cache is wired, but not the resend queue (it needs all four of its
  // collaborators), the end-to-end context, the history request tracker or the history-sync helper; no
  // metrics interval and no data.
  messenger_->Init(nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(messenger_->MetricsInterval(), 0u);
  EXPECT_TRUE(Data().GetUserKey().IsEmpty());
  EXPECT_FALSE(messenger_->ResendQueue().IsWired());
  EXPECT_NE(messenger_->ReadStateCache().Sink(), nullptr);
  EXPECT_FALSE(messenger_->E2EContext().HasSink());
  EXPECT_EQ(messenger_->HistoryTracker()->Messages(), nullptr);
  EXPECT_EQ(messenger_->HistorySyncHelper(), nullptr);
  host_.screenName = u"me@mail.example";
  // Flag 1 (as the application passes it) never opens the data.
  messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
  EXPECT_TRUE(Data().GetUserKey().IsEmpty());
  EXPECT_EQ(messenger_->MetricsInterval(), 300u);  // random source answers 0: 60 * 5
  EXPECT_TRUE(messenger_->ResendQueue().IsWired());
  EXPECT_TRUE(messenger_->E2EContext().HasSink());
  EXPECT_EQ(messenger_->E2EContext().TrustedCACount(), 0u);
  EXPECT_NE(messenger_->HistoryTracker()->Messages(), nullptr);
  ASSERT_NE(messenger_->HistorySyncHelper(), nullptr);
  // The session callbacks reach the helper by default; it sends nothing yet.
  EXPECT_EQ(messenger_->HistorySync(), messenger_->HistorySyncHelper());
  Make();
  messenger_->Init(&host_, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(Data().GetUserKey(), Hux::CStringW(kMe));
  // The user's jid is not of the deployment's XMPP host (chat.kelu.example): account type 1.
  EXPECT_EQ(Data().Account().account_type, 1);
  // The session reports to the messenger.
  client_->ScriptLoginSuccess(1, Hux::Time::Now());
  EXPECT_EQ(messenger_->ConnectXmpp(1), 0);
  EXPECT_EQ(client_->lastLogin().user, Hux::CStringW(kMe));
}

TEST_F(MessengerTest, EndToEndCheckFallsDueWhenTheContextsIntervalPassedUnderPolicyBit60) {
  messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
  messenger_->SetMsgUI(&ui_);
  MessengerUserInfo info;
  info.jid = kMe;
  info.e2eEnabled = 1;
  info.e2eValue = 2;
  messenger_->ApplyUserInfo(info);
  EXPECT_EQ(messenger_->E2EContext().Jid(), Hux::CStringW(kMe));
  ui_.calls.clear();
  env_.clock.Advance(TimeDelta::FromMinutes(1));
  host_.policyBit60 = 1;
  messenger_->OnTimer();
  EXPECT_EQ(ui_.CountPrefix("e2e"), 0);
  host_.policyBit60 = 0;
  env_.clock.Advance(TimeDelta::FromMinutes(1));
  messenger_->OnTimer();
  EXPECT_EQ(ui_.CountPrefix("e2e"), 0);
  host_.policyBit60 = 1;
  messenger_->OnTimer();
  EXPECT_EQ(ui_.CountPrefix("e2e"), 1);
  // The period restarted with the check.
  messenger_->OnTimer();
  EXPECT_EQ(ui_.CountPrefix("e2e"), 1);
}

TEST(MessengerNoticeTextTest, KindsMapToTheirFormats) {
  const std::pair<int, const char16_t*> cases[] = {{1, u"%1$@ sent a picture"}, {5, u"%1$@ sent a picture"},
                                                   {6, u"%1$@ sent a picture"}, {12, u"%1$@ sent a picture"},
                                                   {10, u"%1$@ sent a file"},   {2, u"%1$@ sent a voice message"},
                                                   {3, u""},                    {0, u""}};
  for (const auto& [kind, text] : cases) EXPECT_EQ(CKeluMessenger::NotificationTextOfKind(kind), Hux::CStringW(text));
}

}  // namespace
}  // namespace messenger_test
