/*
 * Drives the legacy chat manager with a fake XMPP client, a fake clock and a host that records
 * what it is asked to do. Tests call the manager's callbacks as the client would, move the clock,
 * run OnIdle, and then read the host's log, its download list or the data helper. The client
 * factory has to be installed before a manager is made and may go only after that manager. The
 * last test works on the data helper alone, without a manager.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "chat_transport/avatar_cache_index.h"
#include "chat_transport/pt_data_helper.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "fake_clock.h"
#include "fake_xmpp_client.h"
#include "hux/format.h"
#include "recording_legacy_host.h"
#include "scoped_data_dir.h"

namespace {

using Account = RecordingLegacyHost::Account;

// Subscription 3 is an ordinary buddy here; the roster test passes 1 for one whose subscription is
// still pending.
qvx_xmpp::RosterItemParam Item(const Hux::CStringW& jid, const Hux::CStringW& name, int subscription = 3) {
  qvx_xmpp::RosterItemParam item;
  item.jid = jid;
  item.name = name;
  item.value = subscription;
  return item;
}

Hux::CStringW FbJid(int id) { return Hux::FormatW(u"-%d@chat.facebook.com", id); }

class LegacyChatMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the manager is made: with no factory installed it has no client and its
    // operations fail.
    qvx_xmpp::HostInstallXmppClientFactory(&factory_);
    clock_.SetTimeT(1700000000);
    mgr_ = std::make_unique<CQVXPTXmppMgr>(&host_);
  }
  // Undoes SetUp in reverse, so the manager never outlives the factory its client came from. The
  // avatar cache index is not owned by the manager and has to be released separately, or the next
  // test would start with it.
  void TearDown() override {
    mgr_.reset();
    qvx_xmpp::HostInstallXmppClientFactory(nullptr);
    ReleaseAvatarCacheIndex();
  }
  hux_test::FakeXmppClient& client() { return *factory_.last(); }
  // Asks the host each time instead of keeping a reference, because the manager can have the host
  // recreate its helper.
  CQVPTDataHelper& helper() { return *host_.helper; }
  // Seconds of idle ticks until the reconnect delay has passed (UI event 21).
  int SecondsUntilReconnectDue() {
    // The host's log keeps growing, so only an event 21 beyond those already there ends the wait.
    const size_t before = host_.Lines("event 21").size();
    // The limit of 300 lies above the longest delay of 200. If no event comes, the -1 fails the
    // caller's comparison. Time moves in whole seconds, so the result is the first second at which
    // the reconnect is due.
    for (int s = 1; s <= 300; ++s) {
      clock_.Advance(Hux::TimeDelta::FromSeconds(1));
      mgr_->OnIdle();
      if (host_.Lines("event 21").size() > before) return s;
    }
    return -1;
  }

  hux_test::ScopedDataDir data_;
  hux_test::ScopedFakeClock clock_;
  hux_test::FakeXmppClientFactory factory_;
  RecordingLegacyHost host_;
  std::unique_ptr<CQVXPTXmppMgr> mgr_;
};

// No login happens between the disconnects, which is what lets the delay grow.
TEST_F(LegacyChatMgrTest, ReconnectWaitsGrowByThreeSecondsUpTo200AndLongRunsAreReported) {
  std::vector<int> waits;
  for (int i = 0; i < 5; ++i) {
    mgr_->OnDisconnected(1, 0);
    waits.push_back(SecondsUntilReconnectDue());
  }
  EXPECT_EQ(waits, (std::vector<int>{3, 6, 9, 12, 15}));
  // From the third disconnect on the delay already reached 6 s: reported, value 5, a fresh data helper.
  EXPECT_EQ(host_.Lines("report FBChat 1").size(), 3u);
  EXPECT_EQ(host_.Lines("event 8 5").size(), 3u);
  // The first two disconnects carry value 1 and the other three value 5, which makes up the five.
  EXPECT_EQ(host_.Lines("event 8 1").size(), 2u);
  EXPECT_EQ(host_.Lines("recreate 0").size(), 3u);
  EXPECT_EQ(client().CountOf("NotifyReconnectArmed"), 5);

  // With the five above this makes 67 disconnects. The 66th waits 66 * 3 = 198 s; the 67th would
  // wait 201 and is the first to be held at 200.
  for (int i = 0; i < 62; ++i) {
    mgr_->OnDisconnected(1, 0);
    SecondsUntilReconnectDue();
  }
  EXPECT_EQ(mgr_->GetReconnectTimer().lastDelay, 200u);
  mgr_->OnDisconnected(1, 0);
  EXPECT_EQ(SecondsUntilReconnectDue(), 200);

  // A login starts the sequence again.
  mgr_->OnLoggedIn(0, Hux::Time(), 0, Hux::CStringA());
  // Back to 3 s rather than 200, so the login cleared the earlier delay.
  mgr_->OnDisconnected(1, 0);
  EXPECT_EQ(SecondsUntilReconnectDue(), 3);
}

// The application's question whether the reconnect is due leaves the reconnect to the tick.
TEST_F(LegacyChatMgrTest, ReconnectQuestionAnswersWithoutDisarming) {
  // Before any disconnect nothing is armed, so nothing can be due.
  EXPECT_FALSE(mgr_->IsReconnectTimerDue());
  mgr_->OnDisconnected(1, 0);
  clock_.Advance(Hux::TimeDelta::FromSeconds(2));
  EXPECT_FALSE(mgr_->IsReconnectTimerDue());
  clock_.Advance(Hux::TimeDelta::FromSeconds(1));
  EXPECT_TRUE(mgr_->IsReconnectTimerDue());
  EXPECT_TRUE(mgr_->IsReconnectTimerDue());
  // The tick raises the event and disarms the timer, which is why the question answers false
  // afterwards.
  mgr_->OnIdle();
  EXPECT_EQ(host_.Lines("event 21").size(), 1u);
  EXPECT_FALSE(mgr_->IsReconnectTimerDue());
}

TEST_F(LegacyChatMgrTest, ClockSetBackMakesTheReconnectDue) {
  mgr_->OnDisconnected(1, 0);
  // Only the wall clock moves, to a time before the timer was armed. That counts as due at once;
  // otherwise the user would wait the 30 s the clock lost on top of the 3 s delay.
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(-30));
  mgr_->OnIdle();
  EXPECT_EQ(host_.Lines("event 21").size(), 1u);
}

TEST_F(LegacyChatMgrTest, ConnectionCallbacksRaiseTheirEvents) {
  for (int type : {1, 2, 3, 4}) mgr_->OnConnectProgress(type);
  // The whole log is compared, so this also shows that one of the four progress types raises
  // nothing.
  EXPECT_EQ(host_.log, (std::vector<std::string>{"item 18", "item 19", "item 20"}));

  host_.log.clear();
  mgr_->OnLoggedIn(0, Hux::Time(), 0, Hux::CStringA());
  EXPECT_EQ(host_.log, (std::vector<std::string>{"logged in", "event 8 0"}));
  EXPECT_EQ(mgr_->IsDisconnected(), 0);

  host_.log.clear();
  // A failed login passes its code on in event 14 and asks for a new data helper.
  mgr_->OnLoginFailed(42);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"event 14 42", "recreate 2"}));

  host_.log.clear();
  // An ended session signs the user out and leaves the reconnect timer unarmed, unlike an ordinary
  // disconnect.
  mgr_->OnDisconnected(CQVXPTXmppMgr::kDisconnectSessionEnded, 0);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"logged out", "sign out", "event 8 2"}));
  EXPECT_EQ(mgr_->GetReconnectTimer().armed, 0);
  EXPECT_EQ(mgr_->IsDisconnected(), 1);

  host_.log.clear();
  // A disconnect caused by a login failure is handled as a failed login with code 0, so
  // IsDisconnected stays 0 although "logged out" was recorded.
  mgr_->OnDisconnected(CQVXPTXmppMgr::kDisconnectLoginFailure, 0);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"logged out", "event 14 0", "recreate 2"}));
  EXPECT_EQ(mgr_->IsDisconnected(), 0);

  // Without a UI sink nothing is announced and the state is kept as the callbacks say.
  host_.uiSink = false;
  host_.log.clear();
  mgr_->OnLoggedIn(0, Hux::Time(), 0, Hux::CStringA());
  mgr_->OnDisconnected(1, 0);
  // The login leaves no line at all without a UI sink, and the disconnect only the logout; its
  // event 8 is dropped.
  EXPECT_EQ(host_.log, (std::vector<std::string>{"logged out"}));
  EXPECT_EQ(mgr_->IsDisconnected(), 1);
}

TEST_F(LegacyChatMgrTest, RosterIsMirroredAndPresenceHeldUntilItArrives) {
  client().ScriptRoster(FbJid(100), {Item(FbJid(1), u"Ann"), Item(FbJid(2), u"Bob")});
  // No roster has arrived yet, so there is no buddy to set this on and the helper holds it back.
  mgr_->OnPresence(FbJid(1), u"res", 0, qvx_xmpp::PresenceResourceRecord{});
  EXPECT_EQ(helper().GetPendingPresenceCount(), 1);

  mgr_->OnRosterReceived();
  ASSERT_EQ(helper().GetBuddyCount(), 2);
  EXPECT_EQ(helper().GetPendingPresenceCount(), 0);
  // Ann gets the presence that was held for her; Bob, for whom none came, stays unknown.
  EXPECT_EQ(helper().FindBuddy(FbJid(1), u"")->GetPresence(), 0);
  EXPECT_EQ(helper().FindBuddy(FbJid(2), u"")->GetPresence(), CQVXBuddyItem::kPresenceUnknown);
  EXPECT_EQ(helper().GetOwnUserIdText(), u"100");
  EXPECT_EQ(mgr_->IsRosterReceived(), 1);
  EXPECT_EQ(host_.Lines("event 10 0").size(), 1u);
  // A short Facebook roster fetches every avatar at once, over https, into the per-id file.
  EXPECT_EQ(host_.downloads, (std::vector<std::string>{"https://graph.facebook.com/1/picture -> /avatars/1",
                                                       "https://graph.facebook.com/2/picture -> /avatars/2"}));

  // A buddy update replaces the jid's pending-subscription buddies and announces the new one.
  host_.log.clear();
  // The same jid comes first as pending and then as an ordinary buddy. The count goes from 2 to 3
  // and not to 4, because the second update replaces the first entry.
  EXPECT_EQ(mgr_->OnBuddiesUpdated({Item(FbJid(3), u"Cy", 1)}), 0);
  EXPECT_EQ(mgr_->OnBuddiesUpdated({Item(FbJid(3), u"Cy", 3)}), 0);
  EXPECT_EQ(helper().GetBuddyCount(), 3);
  EXPECT_EQ(host_.Lines("item 1").size(), 2u);
  EXPECT_EQ(host_.Lines("item 2").size(), 1u);
  // 3 is the answer when there is nothing to work on: an empty update here, an unknown jid in a
  // removal below. 0 means done.
  EXPECT_EQ(mgr_->OnBuddiesUpdated({}), 3);

  EXPECT_EQ(mgr_->OnBuddyNameChanged(FbJid(2), u"Robert"), 0);
  EXPECT_EQ(helper().FindBuddy(FbJid(2), u"")->GetRosterName(), u"Robert");
  EXPECT_EQ(mgr_->OnBuddyRemoved(FbJid(9)), 3);
  EXPECT_EQ(mgr_->OnBuddyRemoved(FbJid(2)), 0);
  EXPECT_EQ(helper().FindBuddy(FbJid(2), u""), nullptr);
}

TEST_F(LegacyChatMgrTest, GooglePresenceIsTheLowestOfTheResources) {
  host_.account = Account::kGoogle;
  client().ScriptRoster(u"me@gmail.com", {Item(u"ann@gmail.com", u"Ann")});
  mgr_->OnRosterReceived();
  mgr_->OnPresence(u"ann@gmail.com", u"phone", 3, {});  // online
  EXPECT_EQ(helper().FindBuddy(u"ann@gmail.com", u"")->GetPresence(), 3);
  // The buddy now has 3 from the phone and 0 from the desk, and the lower one wins.
  mgr_->OnPresence(u"ann@gmail.com", u"desk", 1, {});  // away maps to 0
  EXPECT_EQ(helper().FindBuddy(u"ann@gmail.com", u"")->GetPresence(), 0);
  const size_t events = host_.Lines("item 0").size();
  // Raw value 4 maps to 0 as well, so the combined presence does not change and no further item 0
  // is raised.
  mgr_->OnPresence(u"ann@gmail.com", u"desk", 4, {});  // still 0: only a refresh
  EXPECT_EQ(host_.Lines("item 0").size(), events);
  // The desk now counts as 5 beside the phone's 3, so the lowest is 3 again.
  mgr_->OnPresence(u"ann@gmail.com", u"desk", 9, {});  // gone: out of range maps to 5, the resource stays
  EXPECT_EQ(helper().FindBuddy(u"ann@gmail.com", u"")->GetPresence(), 3);
}

TEST_F(LegacyChatMgrTest, AvatarRunsWalkLongListsFiftyAtATime) {
  std::vector<qvx_xmpp::RosterItemParam> items;
  // Ids run from 1000 to 1119, so an id minus 1000 is the buddy's place in the list.
  for (int i = 0; i < 120; ++i) items.push_back(Item(FbJid(1000 + i), Hux::FormatW(u"Buddy %d", i)));
  client().ScriptRoster(FbJid(1), items);
  mgr_->OnRosterReceived();
  EXPECT_TRUE(host_.downloads.empty());  // a long roster waits for the runs

  std::vector<std::pair<int, int>> runs;
  for (int run = 0; run < 4; ++run) {
    host_.downloads.clear();
    mgr_->RefreshAvatars(true);
    auto position = [](const std::string& line) {
      return std::stoi(line.substr(line.find(".com/") + 5)) - 1000;
    };
    runs.emplace_back(position(host_.downloads.front()), position(host_.downloads.back()));
  }
  // The third run gets only the 20 buddies left over, and the fourth starts again from the top.
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{0, 49}, {50, 99}, {100, 119}, {0, 49}}));

  // Unforced runs wait a minute.
  host_.downloads.clear();
  // The forced run just before has started the minute, so this one fetches nothing.
  mgr_->RefreshAvatars(false);
  EXPECT_TRUE(host_.downloads.empty());
  clock_.Advance(Hux::TimeDelta::FromMinutes(1));
  mgr_->RefreshAvatars(false);
  EXPECT_EQ(host_.downloads.size(), 50u);
}

TEST_F(LegacyChatMgrTest, IncomingMessagesAreFiledWithTheInvitationAnswer) {
  client().ScriptRoster(FbJid(100), {Item(FbJid(1), u"Ann")});
  mgr_->OnRosterReceived();

  qvx_xmpp::IMMessageParam error;
  error.type = qvx_xmpp::kMessageTypeError;
  error.from = FbJid(1);
  error.body = u"x";
  // An error message is answered with 1 and not filed: the session later holds just the two chat
  // messages.
  EXPECT_EQ(mgr_->OnIMMessage(error), 1);

  qvx_xmpp::IMMessageParam echo;
  echo.type = qvx_xmpp::kMessageTypeChat;
  // The user's own message coming back, with the sender in upper case. It is accepted with 0 but
  // opens no session with Ann.
  echo.from = Hux::CStringW(FbJid(100)).MakeUpper(), echo.outgoingMark = 1;
  echo.to = FbJid(1);
  echo.body = u"mine";
  EXPECT_EQ(mgr_->OnIMMessage(echo), 0);
  EXPECT_EQ(mgr_->FindSession(FbJid(1)), nullptr);

  qvx_xmpp::IMMessageParam in;
  in.type = qvx_xmpp::kMessageTypeChat;
  in.from = FbJid(1);
  in.to = FbJid(100);
  in.body = u"join my meeting";
  EXPECT_EQ(mgr_->OnIMMessage(in), 0);
  // With subType 3 the message is filed without asking the host about an invitation. One
  // "invitation from" line is logged, and the filing value is 0 where the first message has the
  // host's answer 7.
  in.subType = 3;
  in.body = u"second";
  mgr_->OnIMMessage(in);

  EXPECT_EQ(host_.Lines("invitation from"),
            (std::vector<std::string>{"invitation from Ann -1@chat.facebook.com \"join my meeting\""}));
  IQVXIMSession* session = mgr_->FindSession(FbJid(1));
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->GetMessageCount(), 2);
  // Has to be checked before GetMessageAt is called, since fetching a message marks it read; after
  // both are fetched the session's count is 0.
  EXPECT_EQ(helper().GetUnreadCount(), 2);
  IQVXIMMessage* first = session->GetMessageAt(0);
  EXPECT_EQ(first->GetFilingValue(), 7);
  EXPECT_EQ(session->GetMessageAt(1)->GetFilingValue(), 0);
  EXPECT_EQ(session->GetUnreadCount(), 0);
  EXPECT_EQ(host_.refreshRequests, 2);  // reading marked both, each asking for a list refresh
  EXPECT_EQ(host_.Lines("item 4").size(), 2u);

  // The application's own sends are filed whatever the send answered.
  client().SetResult("SendMessage", 1);
  // The client is set to fail with 1, yet this answers 0 and the message is filed. Plain
  // SendMessage below hands the 1 back and files nothing.
  EXPECT_EQ(mgr_->SendAndRecordMessage(FbJid(1), u"hello"), 0);
  EXPECT_EQ(session->GetMessageCount(), 3);
  EXPECT_EQ(mgr_->SendMessage(FbJid(1), u"not filed", 1), 1);
  EXPECT_EQ(session->GetMessageCount(), 3);
}

TEST_F(LegacyChatMgrTest, SubscriptionsAreFiledOnceAndAnswered) {
  mgr_->OnSubscriptionRequest(u"x@chat", u"");
  // Jids are compared without regard to case, so this repeats the first request and the list holds
  // 2 entries, not 3.
  mgr_->OnSubscriptionRequest(u"X@chat", u"");
  mgr_->OnSubscriptionRequest(u"y@chat", u"");
  std::vector<IQVIMSubscription*> list;
  EXPECT_EQ(mgr_->GetSubscriptions(list), 2);

  EXPECT_EQ(mgr_->AnswerSubscription(u"x@chat", 1), 1);
  EXPECT_EQ(client().CountOf("RemoveContact"), 0);
  // Declining also removes the contact at the client, which accepting does not. Both take the
  // request off the list.
  EXPECT_EQ(mgr_->AnswerSubscription(u"y@chat", 0), 1);
  EXPECT_EQ(client().CountOf("RemoveContact"), 1);
  list.clear();
  EXPECT_EQ(mgr_->GetSubscriptions(list), 0);

  mgr_->OnSubscriptionRequest(u"z@chat", u"");
  client().SetResult("AnswerSubscription", 1);
  // When the client fails, the answer is 0 and the request stays listed so that it can be answered
  // again.
  EXPECT_EQ(mgr_->AnswerSubscription(u"z@chat", 1), 0);
  list.clear();
  EXPECT_EQ(mgr_->GetSubscriptions(list), 1);
  mgr_->OnSubscriptionWithdrawn(u"Z@CHAT", u"");
  list.clear();
  EXPECT_EQ(mgr_->GetSubscriptions(list), 0);
  EXPECT_EQ(host_.Lines("item 23").size(), 1u);
}

// Not a fixture test, because the fixture installs a factory. Login answers 1 and the sending
// operations 3, while AnswerSubscription gives the same 0 as when the client fails.
TEST(LegacyChatMgrNoClientTest, EveryOperationAnswersNoClient) {
  qvx_xmpp::HostInstallXmppClientFactory(nullptr);
  RecordingLegacyHost host;
  CQVXPTXmppMgr mgr(&host);
  EXPECT_EQ(mgr.GetClient(), nullptr);
  EXPECT_EQ(mgr.Login(0), 1);
  EXPECT_EQ(mgr.SendMessage(u"a", u"b", 1), 3);
  EXPECT_EQ(mgr.SetPresence(0, u""), 3);
  EXPECT_EQ(mgr.SendFromSource(nullptr, 0, 0), 3);
  EXPECT_EQ(mgr.IsLoggedIn(), 0);
  EXPECT_EQ(mgr.AddBuddy(u"a"), 0);
  EXPECT_EQ(mgr.AnswerSubscription(u"a", 1), 0);
  EXPECT_EQ(mgr.RequestSubscription(u"a"), 0);
  // A tick without a client must also leave the host alone.
  mgr.OnIdle();
  EXPECT_TRUE(host.log.empty());
}

}  // namespace

namespace {

TEST(LegacyDataHelperRefreshTest, RefreshSortsTheListAndAnnouncesItExceptForAccountsWithoutOne) {
  hux_test::ScopedFakeClock clock;
  clock.SetTimeT(1700000000);
  for (Account account : {Account::kFacebook, Account::kEmail}) {
    // A new host for each account keeps the first round's lines out of the second round's counts.
    RecordingLegacyHost host;
    host.account = account;
    CQVPTDataHelper& helper = *host.helper;
    std::vector<std::unique_ptr<LegacyRosterItem>> roster;
    for (const char16_t* name : {u"zed", u"Amy", u"bob"})
      roster.push_back(std::make_unique<LegacyRosterItem>(Item(Hux::CStringW(u"-1") + name + u"@chat", name)));
    // The roster items are moved in, so the helper owns them from here on and the local vector
    // must not be used again.
    helper.RebuildFromRoster(u"-9@chat", std::move(roster));
    helper.ApplyPresence(u"-1bob@chat", u"r", 0, u"");
    // Time passes and a tick runs before the list is read, because the refresh happens in OnIdle.
    clock.Advance(Hux::TimeDelta::FromMilliseconds(1001));
    helper.OnIdle();
    std::vector<std::string> names;
    for (int i = 0; i < helper.GetBuddyCount(); ++i) names.push_back(Hux::ToUtf8String(helper.GetBuddyAt(i)->GetDisplayName()));
    if (account == Account::kFacebook) {
      EXPECT_EQ(names, (std::vector<std::string>{"bob", "Amy", "zed"}));  // online first, then names without case
      EXPECT_EQ(host.Lines("item 8").size(), 1u);
    } else {
      // The e-mail account keeps the order in which the roster was given, even though bob is
      // online, and announces nothing.
      EXPECT_EQ(names, (std::vector<std::string>{"zed", "Amy", "bob"}));
      EXPECT_TRUE(host.Lines("item 8").empty());
    }
  }
}

}  // namespace
