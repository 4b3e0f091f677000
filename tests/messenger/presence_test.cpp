// The user's own presence: the idle rule on the tick, the calendar's free/busy rule, the policy levels, and
// the vCard refresh rules (staleness and the 30-second gate).

#include "hux/number.h"
#include "hux/user_idle.h"
#include "messenger/unread_data_adaptor_impl.h"
#include "messenger_fakes.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/msg_contact_cache.h"
#include "messenger_store/vcard_mgr.h"
#include "sync/notification_setting_mgr_impl.h"
#include "sync/sync_entity.h"

namespace messenger_test {
namespace {

using Hux::TimeDelta;

// Counts the refreshes of the notification settings.
class CountingSettings : public ns_im_notification::NotificationSettingMgrImpl {
 public:
  void ResyncServices() override { ++resyncs; }
  int resyncs = 0;
};

class PresenceTest : public MessengerTest {
 protected:
  void Online() {
    SignIn();
    Connect();
    ASSERT_EQ(messenger_->IsXmppLoggedIn(), 1);
    messenger_->SetIdleSource([this] { return idleMs_; });
  }
  // One idle check: the next tick after the 2-second throttle.
  void CheckAt(int64_t idleMs) {
    idleMs_ = idleMs;
    env_.clock.Advance(TimeDelta::FromMilliseconds(2000));
    messenger_->OnTimer();
  }
  int Disconnects() const { return client_->CountOf("Disconnect"); }
  int Logins() const { return client_->CountOf("Login"); }
  int64_t idleMs_ = 0;
};

TEST_F(PresenceTest, IdleUserIsTakenOfflineAtTheLimitAndLoggedInAgainOnInput) {
  host_.idleMinutes = 5;
  CountingSettings settings;
  host_.settings = &settings;
  Online();
  CheckAt(0);
  CheckAt(299 * 1000);
  EXPECT_EQ(Disconnects(), 0);
  // Marks made on the user's other devices are fetched again when the user goes away.
  MarkMSGMgrImpl* marks = messenger_->GetUnreadAdaptorImpl()->GetMarkMsgMgr();
  bool changed = false;
  marks->GetSyncService()->data()->OnFetchResult(
      0, ns_kelu_syncer::MakeSyncEntity<ns_kelu_syncer::kSyncTypeMarkUnread>({}), changed);
  ASSERT_EQ(marks->IsServiceReady(0), 1);
  // Not a due check yet: the throttle holds the next evaluation back.
  idleMs_ = 300 * 1000;
  env_.clock.Advance(TimeDelta::FromMilliseconds(1999));
  messenger_->OnTimer();
  EXPECT_EQ(Disconnects(), 0);
  EXPECT_EQ(settings.resyncs, 0);
  CheckAt(300 * 1000);
  EXPECT_EQ(Disconnects(), 1);
  // The notification settings are fetched again too (the manager holds them to once every two minutes).
  EXPECT_EQ(settings.resyncs, 1);
  EXPECT_EQ(marks->IsServiceReady(0), 0);
  EXPECT_EQ(messenger_->IsXmppLoggedIn(), 0);
  // No "away" presence is set on the way out.
  EXPECT_EQ(client_->CountOf("GoAway"), 0);

  host_.settings = nullptr;
  const int logins = Logins();
  CheckAt(201);  // still idle
  EXPECT_EQ(Logins(), logins);
  CheckAt(200);
  EXPECT_EQ(Logins(), logins + 1);
}

TEST_F(PresenceTest, NoIdleDisconnectInAMeetingWithAutoAcceptMembersOrWithoutALimit) {
  struct Case {
    const char* name;
    int minutes;
    int busy;
    bool autoAccept;
  };
  const Case cases[] = {
      {"meeting", 5, 1, false},
      {"auto-accept", 5, 0, true},
      {"not configured", -1, 0, false},
      {"zero", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    host_.idleMinutes = c.minutes;
    host_.busy = 0;
    Online();
    if (c.autoAccept) {
      Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Peer", {}, 0, 0, {}, {}, 0, 0);
      ASSERT_EQ(messenger_->AddBuddyToGroup(kPeer, 0, u"AutoAccept"), 1);
    }
    host_.busy = c.busy;
    CountingSettings settings;
    host_.settings = &settings;
    CheckAt(0);
    CheckAt(3 * 3600 * 1000);
    EXPECT_EQ(Disconnects(), 0);
    EXPECT_EQ(settings.resyncs, 0);
    host_.settings = nullptr;
  }
}

TEST_F(PresenceTest, UnconfiguredLimitStillLogsInOnInputWhenTheSessionIsDown) {
  host_.idleMinutes = -1;
  Online();
  CheckAt(0);
  CheckAt(120 * 1000);  // away after the default 2 minutes, but stays online
  EXPECT_EQ(Disconnects(), 0);
  messenger_->SetMyPresence(0, u"");  // the user went offline by hand
  ASSERT_EQ(messenger_->IsXmppLoggedIn(), 0);
  const int logins = Logins();
  CheckAt(0);
  EXPECT_EQ(Logins(), logins + 1);
}

// Without a source of its own the rule reads the machine's idle time the host installed; an unknown time
// (no source, or a source that cannot tell) neither sends the user away nor brings them back.
TEST_F(PresenceTest, TheMachinesIdleTimeDrivesTheRuleAndAnUnknownOneChangesNothing) {
  struct Restore {
    ~Restore() { Hux::HostInstallUserIdleSource(nullptr); }
  } restore;
  host_.idleMinutes = 5;
  SignIn();
  Connect();
  ASSERT_EQ(messenger_->IsXmppLoggedIn(), 1);
  auto tick = [&] {
    env_.clock.Advance(TimeDelta::FromMilliseconds(2000));
    messenger_->OnTimer();
  };
  tick();  // no source installed: unknown
  EXPECT_EQ(Disconnects(), 0);
  int64_t machineMs = 300 * 1000;
  Hux::HostInstallUserIdleSource([&] { return machineMs; });
  tick();
  EXPECT_EQ(Disconnects(), 1);
  const int logins = Logins();
  for (int64_t unknown : {int64_t{-1}, int64_t{-5}}) {
    machineMs = unknown;
    tick();
  }
  Hux::HostInstallUserIdleSource(nullptr);
  tick();
  EXPECT_EQ(Logins(), logins);
  Hux::HostInstallUserIdleSource([&] { return machineMs; });
  machineMs = 0;
  tick();
  EXPECT_EQ(Logins(), logins + 1);
}

TEST_F(PresenceTest, OwnPresenceMapsToTheWireValue) {
  const std::pair<int, int> table[] = {{0, 5}, {1, 2}, {7, 2}, {2, 3}, {3, 0}, {4, 4}, {-3, 2}};
  for (const auto& [state, wire] : table) EXPECT_EQ(CKeluMessenger::MapPresenceToXmppValue(state), wire) << state;
  Online();
  EXPECT_EQ(messenger_->SetMyPresence(2, u"in a call"), 1);
  ASSERT_FALSE(client_->CallsOf("SetPresence").empty());
  EXPECT_EQ(client_->CallsOf("SetPresence").back().args, (std::vector<std::string>{"3", "in a call"}));
  // State 0 sends 5, which ends a logged-in session.
  messenger_->SetMyPresence(0, u"");
  EXPECT_EQ(messenger_->IsXmppLoggedIn(), 0);
}

TEST_F(PresenceTest, CalendarTurnsAvailableIntoBusyAndBackOnlyWhereTheUserLetsIt) {
  struct Case {
    int chosen;
    int busy;
    int inMeeting;
    int expected;  // the stored presence afterwards
    bool told;
  };
  const Case cases[] = {
      {3, 1, 0, 2, true},   // available -> busy
      {2, 0, 0, 3, true},   // busy -> available
      {2, 0, 1, 2, false},  // free, but the user sits in a meeting
      {1, 1, 0, 1, false},  // the user's own choice 1 is left alone
      {4, 1, 0, 4, false},  // not available now: nothing to make busy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chosen << "/" << c.busy << "/" << c.inMeeting);
    Make();
    Online();
    messenger_->SetMyPresence(c.chosen, u"note");
    host_.busy = c.inMeeting;
    ui_.calls.clear();
    EXPECT_EQ(messenger_->OnFreeBusyChanged(0, c.busy), 1);
    EXPECT_EQ(messenger_->GetMyPresence(), c.expected);
    EXPECT_EQ(ui_.CountPrefix("mypresence"), c.told ? 1 : 0);
  }
  Make();
  SignIn();
  EXPECT_EQ(messenger_->OnFreeBusyChanged(0, 1), 0);  // not logged in
}

TEST_F(PresenceTest, PolicyLevelsComeFromTheHostOrTheStoredValue) {
  struct Case {
    int loaded;
    int bit14;
    int bit52;
    const char16_t* stored;  // null: nothing stored
    int level;
    int raw;
  };
  const Case cases[] = {
      {0, 1, 1, nullptr, 1, 1},  // not loaded, nothing stored (the store outlives each case)
      {1, 1, 0, nullptr, 2, 1},
      {1, 0, 1, u"16384", 1, 2},             // the host's word wins once the profile is loaded
      {0, 0, 0, u"16384", 2, 1},             // bit 14
      {0, 0, 0, u"4503599627370496", 1, 2},  // bit 52
      {0, 0, 0, u"not a number", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loaded << "/" << (c.stored ? U8(c.stored) : "-"));
    Make();
    host_.profileLoaded = c.loaded;
    host_.policyBit14 = c.bit14;
    host_.policyBit52 = c.bit52;
    SignIn();
    if (c.stored) {
      ASSERT_TRUE(Data().Database()->SaveMetricsRecordD(Data().Account().jid, c.stored));
    }
    EXPECT_EQ(messenger_->GetAccountPolicyLevel(), c.level);
    EXPECT_EQ(messenger_->GetAccountPolicyLevelRaw(), c.raw);
  }
  Make();
  EXPECT_EQ(messenger_->GetHostPolicyBit60(), 0);
  EXPECT_EQ(messenger_->GetHostPolicyBit61(), 2);
}

TEST_F(PresenceTest, VCardIsAskedForOnlyWhenOlderThan360Minutes) {
  Online();
  CKeluBuddy* buddy = Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Peer", {}, 0, 0, {}, {}, 0, 0);
  ASSERT_NE(buddy, nullptr);
  struct Case {
    int64_t ageMinutes;  // -1: never fetched
    int force;
    bool asked;
  };
  const Case cases[] = {{359, 0, false}, {360, 0, false}, {361, 0, true}, {-1, 0, true}, {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ageMinutes);
    buddy->SetVCardTime(c.ageMinutes < 0 ? Hux::Time() : Hux::Time::Now() - TimeDelta::FromMinutes(c.ageMinutes));
    const int before = client_->CountOf("RequestVCard");
    EXPECT_EQ(messenger_->RefreshBuddyVCardIfStale(kPeer, c.force), 1);
    EXPECT_EQ(client_->CountOf("RequestVCard") - before, c.asked ? 1 : 0);
  }
  EXPECT_EQ(messenger_->RefreshBuddyVCardIfStale(u"nobody@kelu.example", 1), 0);
}

TEST_F(PresenceTest, VCardGateOpensEvery30SecondsAndAtOnceAfterTheClockWentBack) {
  SignIn();
  const Hux::Time start = Hux::Time::Now();
  EXPECT_EQ(messenger_->TickVCardRefreshIfDue(start), 1);
  EXPECT_EQ(messenger_->TickVCardRefreshIfDue(start + TimeDelta::FromSeconds(29)), 0);
  EXPECT_EQ(messenger_->TickVCardRefreshIfDue(start + TimeDelta::FromSeconds(30)), 1);
  EXPECT_EQ(messenger_->TickVCardRefreshIfDue(start + TimeDelta::FromSeconds(31)), 0);
  EXPECT_EQ(messenger_->TickVCardRefreshIfDue(start), 1);
}

// The store's vCard walk goes out through the messenger; an answered vCard reaches its buddy, and a login asks
// again only for what was never answered.
TEST_F(PresenceTest, StoreAsksForVCardsThroughTheMessengerAndAgainAfterALoginOnlyForTheUnanswered) {
  constexpr char16_t kAnn[] = u"ann@kelu.example";
  constexpr char16_t kBob[] = u"bob@kelu.example";
  Online();
  for (const char16_t* jid : {kAnn, kBob}) Data().AddOrUpdateBuddy(jid, {}, {}, u"old", {}, 0, 0, {}, {}, 0, 0);
  const auto asked = [this](const char16_t* jid) {
    int n = 0;
    for (const auto& call : client_->CallsOf("RequestVCard")) n += call.args.at(0) == U8(jid);
    return n;
  };
  EXPECT_EQ(messenger_->TickVCardRefreshIfDue(Hux::Time::Now() + TimeDelta::FromMinutes(1)), 1);
  ASSERT_EQ(asked(kAnn), 1);
  ASSERT_EQ(asked(kBob), 1);

  qvx_xmpp::VCardParam card;
  card.texts[kProfileJid] = kAnn;
  card.texts[kProfileFirstName] = u"Ann";
  ui_.calls.clear();
  messenger_->OnVCardsReceived(u"", {card});
  EXPECT_EQ(Data().GetBuddy(kAnn, 0)->GetFirstName(), u"Ann");
  EXPECT_EQ(ui_.CountPrefix("info ann@kelu.example"), 1);

  messenger_->OnXmppLoggedIn(8, Hux::Time(), {});
  messenger_->OnXmppLoggedIn(0, Hux::Time(), {});
  EXPECT_EQ(asked(kAnn), 1);
  EXPECT_EQ(asked(kBob), 2);
}

// Contacts read the user's profile from the vCard: it goes out, avatar URL included, at the first login after each
// sign-in.
TEST_F(PresenceTest, TheUsersVCardGoesOutWithItsAvatarUrlAtTheFirstLoginAfterEachSignIn) {
  host_.avatarUrl = u"https://avatars.test/me.png";
  Online();
  const auto published = [this] { return client_->CallsOf("PublishVCard"); };
  ASSERT_EQ(published().size(), 1u);
  EXPECT_EQ(published()[0].args, (std::vector<std::string>{U8(kMe), "https://avatars.test/me.png"}));
  messenger_->OnXmppLoggedIn(0, Hux::Time(), {});
  EXPECT_EQ(published().size(), 1u);
  MessengerUserInfo info;
  info.jid = kMe;
  messenger_->ApplyUserInfo(info);
  messenger_->OnXmppLoggedIn(0, Hux::Time(), {});
  EXPECT_EQ(published().size(), 2u);
}

TEST_F(PresenceTest, ALogoutStopsTheVCardPassAndALoginLetsTheContactCacheFetchItsWholeListAgain) {
  Online();
  for (int i = 0; i < 25; ++i) {
    Data().AddOrUpdateBuddy(Hux::FromUtf8("b" + std::to_string(10 + i) + "@kelu.example"), {}, {}, u"b", {}, 0, 0, {},
                            {}, 0, 0);
  }
  messenger_->TickVCardRefreshIfDue(Hux::Time::Now() + TimeDelta::FromMinutes(1));
  ASSERT_FALSE(Data().VCards().GetPassTime().is_null());
  CMSGContactCache* contacts = messenger_->GetContactCache();
  contacts->RefreshContacts({u"outside@other.example"});
  ASSERT_EQ(contacts->FullFetchStarted(), 1);
  messenger_->OnXmppLoggedIn(8, Hux::Time(), {});
  EXPECT_TRUE(Data().VCards().GetPassTime().is_null());
  EXPECT_EQ(contacts->FullFetchStarted(), 1);
  messenger_->OnXmppLoggedIn(0, Hux::Time(), {});
  EXPECT_EQ(contacts->FullFetchStarted(), 0);
  EXPECT_FALSE(Data().VCards().GetPassTime().is_null());
}

}  // namespace
}  // namespace messenger_test

namespace messenger_test {
namespace {

TEST_F(MessengerTest, SessionListPutsRecentConversationsFirstThenContacts) {
  SignIn();
  const Hux::Time base = Hux::Time::Now();
  const std::pair<const char16_t*, int64_t> sessions[] = {
      {u"a@kelu.example", 30}, {u"b@kelu.example", 10}, {u"c@kelu.example", 20}, {u"d@kelu.example", -1}};
  for (const auto& [id, seconds] : sessions) {
    Data().AddOrUpdateBuddy(id, {}, {}, u"Name", {}, 0, 0, {}, {}, 0, 0);
    int created = 0;
    CKeluChatSession* session = Data().GetOrCreateSession(id, &created);
    ASSERT_NE(session, nullptr);
    if (seconds >= 0) session->SetLastTime(base + Hux::TimeDelta::FromSeconds(seconds));
    session->SetUnreadCount(static_cast<int>(seconds < 0 ? 0 : seconds / 10));
  }
  const TextList ids{u"zed@kelu.example", u"d@kelu.example", u"b@kelu.example", u"a@kelu.example", u"c@kelu.example"};
  TextList out{u"kept"};
  EXPECT_EQ(messenger_->MergeSessionLists(ids, 1, &out, u""), 0);
  EXPECT_EQ(out, TextList{u"kept"});
  out.clear();
  EXPECT_EQ(messenger_->MergeSessionLists(ids, 0, &out, u""), 1);
  EXPECT_EQ(
      out, (TextList{u"a@kelu.example", u"c@kelu.example", u"b@kelu.example", u"d@kelu.example", u"zed@kelu.example"}));
  TextList copy;
  int count = -1;
  EXPECT_EQ(messenger_->QueryUnreadOfSessions(ids, &copy, &count), 1);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(copy, ids);
  // The other badge counts: sessions with anything unread, and unread with the marked-unread ones (none here).
  struct Case {
    int (CKeluMessenger::*query)(const TextList&, TextList*, int*);
    int expected;
  };
  for (const Case& c : {Case{&CKeluMessenger::QueryUnreadOfSessions2, 3}, Case{&CKeluMessenger::QueryUnreadOfSessions3, 6}}) {
    copy.clear();
    count = -1;
    EXPECT_EQ((messenger_.get()->*c.query)(ids, &copy, &count), 1);
    EXPECT_EQ(count, c.expected);
    EXPECT_EQ(copy, ids);
  }
}

// Enough ids that the sorts leave their small-list path: equal keys must still keep the order they came in.
TEST_F(MessengerTest, EqualTimesAndEqualContactsKeepTheirInputOrder) {
  SignIn();
  const Hux::Time when = Hux::Time::Now() + Hux::TimeDelta::FromSeconds(5);
  TextList timed, contacts;
  for (int i = 0; i < 40; ++i) {
    // Ids in reverse alphabetical order, so no order of the ids themselves gives the input order.
    const Hux::CStringW id = Hux::CStringW(u"u") + Hux::IntToStringW(99 - i) + u"@kelu.example";
    Data().AddOrUpdateBuddy(id, {}, {}, u"Same", {}, 0, 0, {}, {}, 0, 0);
    if (i % 2) {
      contacts.push_back(id);
      continue;
    }
    int created = 0;
    CKeluChatSession* session = Data().GetOrCreateSession(id, &created);
    ASSERT_NE(session, nullptr);
    session->SetLastTime(when);
    timed.push_back(id);
  }
  TextList ids;
  for (size_t i = 0; i < timed.size(); ++i) ids.insert(ids.end(), {contacts[i], timed[i]});
  TextList out;
  ASSERT_EQ(messenger_->MergeSessionLists(ids, 0, &out, u""), 1);
  TextList expected = timed;
  expected.insert(expected.end(), contacts.begin(), contacts.end());
  EXPECT_EQ(out, expected);
  TextList list2;
  ASSERT_EQ(messenger_->MergeSessionLists2(contacts, 0, &list2, u""), 1);
  EXPECT_EQ(list2, contacts);
  // The account level read once for the sort is not kept after it.
  host_.profileLoaded = 1;
  host_.policyBit14 = 1;
  EXPECT_TRUE(messenger_->IsAccountPolicyLevelTwo());
  host_.policyBit14 = 0;
  EXPECT_FALSE(messenger_->IsAccountPolicyLevelTwo());
}

TEST_F(MessengerTest, ADisconnectFailsPendingGroupRequestsAtOnce) {
  SignIn();
  Connect();
  ASSERT_TRUE(messenger_->GetMUCMgr()->RenameGroup(kRoom, u"New name"));
  ui_.calls.clear();
  messenger_->OnXmppLoggedIn(8, Hux::Time(), {});
  EXPECT_EQ(messenger_->GetMUCMgr()->PendingCount(), 0u);
  EXPECT_EQ(ui_.CountPrefix("group31 10 "), 1);
  EXPECT_EQ(ui_.calls.back(), "login 8");
}

TEST_F(MessengerTest, SecondMergeAppendsAndSortsInContactOrder) {
  SignIn();
  const std::pair<const char16_t*, const char16_t*> buddies[] = {
      {u"x@kelu.example", u"Cleo"}, {u"y@kelu.example", u"abe"}, {u"z@kelu.example", u"Bob"}};
  for (const auto& [jid, name] : buddies) Data().AddOrUpdateBuddy(jid, {}, {}, name, {}, 0, 0, {}, {}, 0, 0);
  // An online contact comes before the offline ones whatever its name; names compare without case.
  qvx_xmpp::BuddyPresenceRecord online;
  online.jid = u"x@kelu.example";
  online.resources.push_back({u"KeluChat_pc", u"", 0, u""});
  std::vector<Hux::CStringW> changed;
  messenger_->OnBuddiesPresenceBatch({online}, &changed);
  TextList list2{u"z@kelu.example"};
  EXPECT_EQ(messenger_->MergeSessionLists2({u"y@kelu.example", u"x@kelu.example"}, 0, &list2, u""), 1);
  EXPECT_EQ(list2, (TextList{u"x@kelu.example", u"y@kelu.example", u"z@kelu.example"}));
}

}  // namespace
}  // namespace messenger_test
