#include "messenger_store/vcard_mgr.h"

#include <gtest/gtest.h>

#include "hux/number.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_data.h"
#include "store_fakes.h"

namespace store_test {
namespace {

CKeluBuddy* Buddy(const Hux::CStringW& jid) {
  auto* buddy = new CKeluBuddy(nullptr);
  buddy->SetJidAndEmail(jid, jid);
  return buddy;
}

Hux::CStringW Jid(int i) { return Hux::CStringW(u"b") + (i < 10 ? u"0" : u"") + Hux::IntToStringW(i) + u"@x"; }

TEST(VCardMgr, StaleBuddiesAreAskedTwentyPerPassUntilTheWalkEnds) {
  hux_test::ScopedFakeClock clock;
  FakeVCardRequester requester;
  CKeluVCardMgr mgr;
  mgr.SetRequester(&requester);
  for (int i = 0; i < 45; ++i) mgr.AddBuddy(Buddy(Jid(i)));

  std::vector<size_t> perPass;
  for (int pass = 0; pass < 3; ++pass) {
    size_t before = requester.requested.size();
    EXPECT_EQ(mgr.TickRefresh(clock.Now()), 1);  // under 20 s since the last pass: nothing
    EXPECT_EQ(requester.requested.size(), before);
    clock.Advance(Hux::TimeDelta::FromSeconds(20));
    EXPECT_EQ(mgr.TickRefresh(clock.Now()), 1);
    perPass.push_back(requester.requested.size() - before);
  }
  EXPECT_EQ(perPass, (std::vector<size_t>{20, 20, 5}));
  EXPECT_TRUE(mgr.GetPassTime().is_null());
  EXPECT_EQ(mgr.TickRefresh(clock.Now()), 0);
  // Each buddy was asked once, in jid order.
  ASSERT_EQ(requester.requested.size(), 45u);
  for (int i = 0; i < 45; ++i) EXPECT_EQ(requester.requested[static_cast<size_t>(i)], Jid(i));
}

TEST(VCardMgr, ALogoutStopsThePassAndTheNextLoginGoesOnFromWhereItStopped) {
  hux_test::ScopedFakeClock clock;
  FakeVCardRequester requester;
  CKeluVCardMgr mgr;
  mgr.SetRequester(&requester);
  for (int i = 0; i < 45; ++i) mgr.AddBuddy(Buddy(Jid(i)));
  clock.Advance(Hux::TimeDelta::FromSeconds(20));
  mgr.TickRefresh(clock.Now());
  ASSERT_EQ(requester.requested.size(), 20u);
  mgr.StopRefresh();
  clock.Advance(Hux::TimeDelta::FromSeconds(20));
  EXPECT_EQ(mgr.TickRefresh(clock.Now()), 0);
  EXPECT_EQ(requester.requested.size(), 20u);
  // The 20 never answered are asked again at once; the pass goes on 20 seconds later with the 21st buddy.
  mgr.RequestAgainAfterLogin();
  ASSERT_EQ(requester.requested.size(), 40u);
  clock.Advance(Hux::TimeDelta::FromSeconds(20));
  EXPECT_EQ(mgr.TickRefresh(clock.Now()), 1);
  ASSERT_EQ(requester.requested.size(), 60u);
  EXPECT_EQ(requester.requested[40], Jid(20));
}

TEST(VCardMgr, FreshnessRule) {
  hux_test::ScopedFakeClock clock;
  FakeVCardRequester requester;
  CKeluVCardMgr mgr;
  mgr.SetRequester(&requester);
  struct Case {
    int64_t ageMinutes;  // vCard time = now - age; 0 with unset means never fetched
    bool unset;
    int expected;
  };
  const Case cases[] = {{7199, false, 0}, {1, false, 0},   {7200, false, 1},
                        {0, false, 1},    {-60, false, 1}, {0, true, 1}};
  int i = 0;
  for (const Case& c : cases) {
    CKeluBuddy* buddy = mgr.AddBuddy(Buddy(Jid(i++)));
    if (!c.unset) buddy->SetVCardTime(clock.Now() - Hux::TimeDelta::FromMinutes(c.ageMinutes));
    EXPECT_EQ(mgr.RefreshBuddyIfStale(buddy, clock.Now(), 0), c.expected) << c.ageMinutes;
    // While a request waits the buddy is not asked again, forced or not.
    if (c.expected) {
      EXPECT_EQ(mgr.RefreshBuddyIfStale(buddy, clock.Now(), 1), 0);
    }
  }
}

TEST(VCardMgr, FailedAnswerIsAskedAgainAfterLogin) {
  hux_test::ScopedFakeClock clock;
  FakeVCardRequester requester;
  CKeluVCardMgr mgr;
  mgr.SetRequester(&requester);
  mgr.AddBuddy(Buddy(u"a@x"));
  mgr.AddBuddy(Buddy(u"b@x"));
  mgr.RefreshBuddyIfStale(mgr.FindBuddy(u"a@x"), clock.Now(), 1);
  mgr.RefreshBuddyIfStale(mgr.FindBuddy(u"b@x"), clock.Now(), 1);
  TenStringRecord answer;
  answer.texts[0] = u"a@x";
  EXPECT_EQ(mgr.ApplyVCardAnswer(1, answer), nullptr);
  EXPECT_EQ(mgr.FindRequest(u"a@x")->state, CKeluVCardMgr::kRequestFailed);
  answer.texts[0] = u"b@x";
  answer.texts[3] = u"Bea";
  answer.texts[6] = u"https://avatars.test/b.png";
  ASSERT_NE(mgr.ApplyVCardAnswer(0, answer), nullptr);
  EXPECT_EQ(mgr.FindRequest(u"b@x")->state, CKeluVCardMgr::kRequestAnswered);
  EXPECT_EQ(mgr.FindBuddy(u"b@x")->GetFirstName(), u"Bea");
  EXPECT_EQ(requester.downloads, std::vector<Hux::CStringW>{u"b@x"});

  requester.requested.clear();
  mgr.RequestAgainAfterLogin();
  EXPECT_EQ(requester.requested, std::vector<Hux::CStringW>{u"a@x"});
}

// The user's vCard carries the profile, its avatar URL included; it goes out at the login after a sign-in and
// again at each login while its last publication failed.
TEST(VCardMgr, TheOwnVCardCarriesTheProfileAndGoesOutAtTheLoginAfterASignIn) {
  model_test::FakeMessagerUtil util;
  util.jid = u"me@x";
  util.firstName = u"Me";
  util.screenName = u"me";
  util.avatarUrl = u"https://avatars.test/me.png";
  FakeVCardRequester requester;
  CKeluVCardMgr mgr;
  mgr.SetRequester(&requester);
  mgr.Myself().SetSource(1, &util);
  mgr.RequestAgainAfterLogin();
  EXPECT_EQ(requester.published, 0);

  mgr.MarkOwnVCardDirty();
  requester.publishAnswer = false;
  mgr.RequestAgainAfterLogin();
  EXPECT_EQ(requester.published, 1);
  requester.publishAnswer = true;
  mgr.RequestAgainAfterLogin();
  EXPECT_EQ(requester.published, 2);
  mgr.RequestAgainAfterLogin();
  EXPECT_EQ(requester.published, 2);
  const TenStringRecord& sent = requester.lastPublished;
  EXPECT_EQ(sent.texts[kProfileJid], u"me@x");
  EXPECT_EQ(sent.texts[kProfileFirstName], u"Me");
  EXPECT_EQ(sent.texts[kProfileScreenName], u"me");
  EXPECT_EQ(sent.texts[kProfileAvatarUrl], u"https://avatars.test/me.png");

  // Without the application the avatar URL is empty.
  mgr.Myself().SetSource(1, nullptr);
  mgr.PublishOwnVCard();
  EXPECT_EQ(requester.lastPublished.texts[kProfileAvatarUrl], u"");
}

TEST(VCardMgr, MovingOntoAnExistingJidLeavesOneEntry) {
  CKeluVCardMgr mgr;
  mgr.AddBuddy(Buddy(u"old@x"));
  CKeluBuddy* existing = mgr.AddBuddy(Buddy(u"new@x"));
  std::vector<std::unique_ptr<CKeluBuddy>> merged;
  mgr.ChangeBuddyJid(u"old@x", u"new@x", &merged);
  EXPECT_EQ(mgr.GetBuddyCount(), 1);
  EXPECT_EQ(mgr.FindBuddy(u"new@x"), existing);
  EXPECT_EQ(mgr.GetBuddyAt(0), existing);
  EXPECT_EQ(mgr.GetBuddyAt(1), nullptr);
  EXPECT_EQ(merged.size(), 1u);
  EXPECT_EQ(mgr.FindBuddy(u"old@x"), nullptr);
  // A plain move is found under the new jid only, also after the old one comes back.
  CKeluBuddy* moving = mgr.AddBuddy(Buddy(u"a@x"));
  mgr.ChangeBuddyJid(u"a@x", u"b@x", &merged);
  EXPECT_EQ(mgr.FindBuddy(u"a@x"), nullptr);
  EXPECT_EQ(mgr.FindBuddy(u"b@x"), moving);
  CKeluBuddy* again = mgr.AddBuddy(Buddy(u"a@x"));
  EXPECT_EQ(mgr.FindBuddy(u"a@x"), again);
  mgr.ClearAll();
  EXPECT_EQ(mgr.FindBuddy(u"b@x"), nullptr);
}

// The display order holds each buddy once (a second buddy of a known jid is not kept), follows a jid
// move and sorts by name.
TEST(VCardMgr, DisplayOrderFollowsAddsMovesAndSorts) {
  CKeluMessengerData store;
  auto add = [&store](const char16_t* jid, const char16_t* first) {
    return store.AddBuddy(jid, jid, u"", first, u"", 0, 0, u"", u"");
  };
  CKeluBuddy* zed = add(u"a@x", u"Zed");
  CKeluBuddy* amy = add(u"b@x", u"Amy");
  CKeluBuddy* max = add(u"c@x", u"Max");
  EXPECT_EQ(add(u"b@x", u"Other"), amy);
  EXPECT_EQ(amy->GetFirstName(), u"Amy");
  ASSERT_EQ(store.GetBuddyCount(), 3);
  EXPECT_EQ(store.GetBuddyAt(3), nullptr);
  store.ChangeBuddyJid(u"", u"a@x", u"d@x");
  EXPECT_EQ(store.GetBuddyAt(0), zed);
  EXPECT_EQ(store.GetBuddyAt(0)->GetJid(), u"d@x");
  int changed = 0;
  store.SortBuddyGroupMembers(u"", &changed);
  EXPECT_EQ(store.GetBuddyAt(0), amy);
  EXPECT_EQ(store.GetBuddyAt(1), max);
  EXPECT_EQ(store.GetBuddyAt(2), zed);
}

// The walks that answer in jid order keep it whatever order the buddies came in and after a jid moves;
// the index finds a buddy by the jid it holds, also after its vCard is applied.
TEST(VCardMgr, JidOrderWalksAndTheIndexFollowAddsMovesAndVCards) {
  CKeluVCardMgr mgr;
  FakeVCardRequester requester;
  mgr.SetRequester(&requester);
  auto add = [&mgr](const char16_t* jid, const char16_t* phone, const char16_t* screen) {
    CKeluBuddy* buddy = Buddy(jid);
    buddy->SetPhoneNumber(phone);
    buddy->SetScreenName(screen);
    return mgr.AddBuddy(buddy);
  };
  auto jidsInOrder = [&mgr] {
    std::vector<Hux::CStringW> jids;
    for (CKeluBuddy* buddy : mgr.BuddiesByJid()) jids.push_back(buddy->GetJid());
    return jids;
  };
  CKeluBuddy* dee = add(u"d@x", u"+1", u"s@x");
  add(u"b@x", u"+2", u"");
  CKeluBuddy* cee = add(u"c@x", u"+1", u"s@x");
  EXPECT_EQ(jidsInOrder(), (std::vector<Hux::CStringW>{u"b@x", u"c@x", u"d@x"}));
  CKeluBuddy* aye = add(u"a@x", u"", u"s@x");
  EXPECT_EQ(jidsInOrder(), (std::vector<Hux::CStringW>{u"a@x", u"b@x", u"c@x", u"d@x"}));
  // The first in jid order answers, not the first added.
  EXPECT_EQ(mgr.FindBuddyByPhone(u"+1"), cee);
  std::vector<Hux::CStringW> named;
  mgr.CollectJidsByScreenName(u"s@x", named);
  EXPECT_EQ(named, (std::vector<Hux::CStringW>{u"a@x", u"c@x", u"d@x"}));

  mgr.ChangeBuddyJid(u"c@x", u"e@x", nullptr);
  EXPECT_EQ(jidsInOrder(), (std::vector<Hux::CStringW>{u"a@x", u"b@x", u"d@x", u"e@x"}));
  EXPECT_EQ(mgr.FindBuddyByPhone(u"+1"), dee);
  EXPECT_EQ(mgr.FindBuddy(u"e@x"), cee);
  EXPECT_EQ(mgr.FindBuddy(u"c@x"), nullptr);
  std::vector<std::unique_ptr<CKeluBuddy>> merged;
  mgr.ChangeBuddyJid(u"a@x", u"b@x", &merged);
  EXPECT_EQ(jidsInOrder(), (std::vector<Hux::CStringW>{u"b@x", u"d@x", u"e@x"}));
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].get(), aye);

  TenStringRecord vcard;
  vcard.texts[kProfileJid] = u"d@x";
  vcard.texts[kProfileFirstName] = u"Dee";
  EXPECT_EQ(mgr.ApplyVCardAnswer(0, vcard), dee);
  EXPECT_EQ(mgr.FindBuddy(u"d@x"), dee);
  EXPECT_EQ(dee->GetFirstName(), u"Dee");
  EXPECT_EQ(mgr.AddBuddy(Buddy(u"d@x")), dee);
  EXPECT_EQ(mgr.GetBuddyCount(), 3);
}

// The store starts a new walk at most once per 72 hours, and also when the stored time lies ahead.
TEST(VCardWalkGate, SeventyTwoHoursBetweenWalks) {
  StoreEnv env;
  MessengerAccountInfo account(1);
  account.SetJid(u"me@x");
  int created = 0;
  ASSERT_TRUE(env.db->OpenAccount(account, &created));
  struct Case {
    int64_t storedHoursAgo;
    bool walks;
  };
  for (const Case& c : {Case{71, false}, Case{72, true}, Case{-1, true}, Case{1, false}}) {
    CKeluMessengerData store;
    store.InitWithAccount(u"me@x", nullptr, {}, {}, nullptr, nullptr);
    // Let the walk begun at construction run out (no buddies: one pass ends it).
    env.clock.Advance(Hux::TimeDelta::FromSeconds(20));
    store.VCards().TickRefresh(env.clock.Now());
    Hux::Time stored = env.clock.Now() - Hux::TimeDelta::FromHours(c.storedHoursAgo);
    env.db->SaveTimeValue(kKeyMucVCardUpdateTime, static_cast<int64_t>(stored.ToTimeT()));
    store.TickVCardRefresh(env.clock.Now());
    int64_t after = 0;
    env.db->LoadTimeValue(kKeyMucVCardUpdateTime, after);
    EXPECT_EQ(after == static_cast<int64_t>(env.clock.Now().ToTimeT()), c.walks) << c.storedHoursAgo;
  }
}

// Buddies read when first asked for: whichever question comes first answers from the stored set, and a change
// made first meets the stored buddy rather than being overtaken by the read.
TEST(VCardMgr, EveryFirstQuestionAnswersFromTheDeferredSet) {
  struct Case {
    const char* what;
    bool (*asks)(CKeluVCardMgr&);
  };
  const Case cases[] = {
      {"FindBuddy", [](CKeluVCardMgr& m) { return m.FindBuddy(u"s@x") != nullptr; }},
      {"GetBuddyCount", [](CKeluVCardMgr& m) { return m.GetBuddyCount() == 1; }},
      {"GetBuddyAt", [](CKeluVCardMgr& m) { return m.GetBuddyAt(0) != nullptr; }},
      {"FindBuddyByEmail", [](CKeluVCardMgr& m) { return m.FindBuddyByEmail(u"s@x") != nullptr; }},
      {"FindBuddyByPhone", [](CKeluVCardMgr& m) { return m.FindBuddyByPhone(u"+1") != nullptr; }},
      {"CollectJidsByScreenName",
       [](CKeluVCardMgr& m) {
         std::vector<Hux::CStringW> jids;
         m.CollectJidsByScreenName(u"s.name@x", jids);
         return jids.size() == 1;
       }},
      {"BuddiesByJid", [](CKeluVCardMgr& m) { return m.BuddiesByJid().size() == 1; }},
      {"AddBuddy",
       [](CKeluVCardMgr& m) {
         CKeluBuddy* kept = m.AddBuddy(Buddy(u"s@x"));
         return kept && kept->GetPhoneNumber() == u"+1" && m.GetBuddyCount() == 1;
       }},
      {"ChangeBuddyJid",
       [](CKeluVCardMgr& m) {
         std::vector<std::unique_ptr<CKeluBuddy>> merged;
         m.ChangeBuddyJid(u"s@x", u"t@x", &merged);
         return m.FindBuddy(u"t@x") != nullptr && m.FindBuddy(u"s@x") == nullptr;
       }},
  };
  for (const Case& c : cases) {
    CKeluVCardMgr mgr;
    mgr.DeferLoad([](CKeluVCardMgr& m) {
      CKeluBuddy* stored = Buddy(u"s@x");
      stored->SetPhoneNumber(u"+1");
      stored->SetScreenName(u"s.name@x");
      m.AddBuddy(stored);
    });
    EXPECT_TRUE(c.asks(mgr)) << c.what;
    EXPECT_FALSE(mgr.IsLoadDeferred()) << c.what;
  }
}

}  // namespace
}  // namespace store_test
