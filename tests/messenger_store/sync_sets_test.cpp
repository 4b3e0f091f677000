/*
 * Checks when an edited set may be fetched or pushed, first on the bare rules with tables, then
 * through the store and its database. A set starts in state 0, and a good fetch takes it to 1. An
 * edit leads to 3 before the first fetch and to 2 after it; a fetch in 3 merges both sides and
 * gives 2. A good push result returns 2 to 1 unless an edit came after the push. Asking has an
 * effect: a granted ask starts the spacing for the next one.
 */
#include <gtest/gtest.h>

#include "messenger_store/messenger_data.h"
#include "messenger_store/sync_state.h"
#include "store_fakes.h"

namespace store_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";
using Ids = std::vector<Hux::CStringW>;

// Offsets from a fixed base keep even At(0) a real time, distinct from a null one, and a negative
// offset plays a clock set back.
Hux::Time At(int64_t seconds) { return Hux::Time::FromTimeT(1700000000 + seconds); }

TEST(SyncGate, SpacingStatesAndClockSetBack) {
  struct Case {
    int state;
    int64_t secondGap;  // seconds between the two asks
    bool push;
    int64_t spacing;
    int first, second;
  };
  // With spacing 10, a second ask after 9 seconds is refused and one after 10 is granted. A gap of
  // -3600 is granted as well; otherwise a clock set back by an hour would block the set until it
  // caught up.
  const Case cases[] = {
      {0, 9, false, 10, 1, 0},  {0, 10, false, 10, 1, 1}, {3, -3600, false, 10, 1, 1}, {1, 10, false, 10, 0, 0},
      {2, 10, false, 10, 0, 0}, {2, 9, true, 10, 1, 0},   {2, 10, true, 10, 1, 1},     {2, -3600, true, 10, 1, 1},
      {0, 10, true, 10, 0, 0},  {0, 4, false, 5, 1, 0},   {0, 5, false, 5, 1, 1},
  };
  for (const Case& c : cases) {
    SyncState sync;
    sync.state = c.state;
    // Both asks of a case share one SyncState, as the second is judged by the time the first one
    // left there.
    auto ask = [&](Hux::Time now) {
      return c.push ? AllowPush(sync, now, c.spacing, false) : AllowFetch(sync, now, c.spacing);
    };
    EXPECT_EQ(ask(At(0)), c.first) << c.state << " " << c.secondGap;
    EXPECT_EQ(ask(At(c.secondGap)), c.second) << c.state << " " << c.secondGap;
  }
}

TEST(SyncGate, CountedPushesStopAfterSixPerChange) {
  SyncState sync;
  sync.state = 2;
  int64_t t = 0;
  EXPECT_EQ(AllowPush(sync, At(t), 10, true), 1);  // first push of the run: uncounted
  int counted = 0;
  // Asks come 10 seconds apart, so spacing does not hold them back: those at 10 to 60 use up the
  // six, and those at 70 to 100 are refused by the count.
  for (int i = 0; i < 10; ++i) counted += AllowPush(sync, At(t += 10), 10, true);
  EXPECT_EQ(counted, 6);
  EXPECT_EQ(AllowPush(sync, At(t + 5), 10, true), 0);
}

TEST(SyncRules, FetchAndPushResultTables) {
  struct FetchCase {
    int state, code;
    Ids before, server, after;
    int stateAfter;
    // Tells whether the state moved, not the ids: in state 1 "old" is replaced by "s1" and the
    // result is still false.
    bool changed;
  };
  // States 0 and 1 take the server's list as it is. States 3 and 2 keep the local ids first and
  // append the ones not yet held, so "local" is not doubled. An error code or the unknown state 7
  // changes nothing.
  const FetchCase fetches[] = {
      {0, 0, {u"local"}, {u"s1", u"s2"}, {u"s1", u"s2"}, 1, true},
      {1, 0, {u"old"}, {u"s1"}, {u"s1"}, 1, false},
      {3, 0, {u"local"}, {u"s1", u"local"}, {u"local", u"s1"}, 2, true},
      {2, 0, {u"local"}, {u"s1"}, {u"local", u"s1"}, 2, false},
      {0, 5, {u"local"}, {u"s1"}, {u"local"}, 0, false},
      {7, 0, {u"local"}, {u"s1"}, {u"local"}, 7, false},
  };
  for (const FetchCase& c : fetches) {
    SyncState sync;
    sync.state = c.state;
    Ids ids = c.before;
    EXPECT_EQ(ApplyFetch(sync, c.code, ids, c.server), c.changed) << c.state;
    EXPECT_EQ(ids, c.after) << c.state;
    EXPECT_EQ(sync.state, c.stateAfter) << c.state;
  }

  struct PushCase {
    int state, code;
    bool ignoreErrors;
    int64_t change, push;  // 0 = null
    int stateAfter;
  };
  // In state 2 a change at 5 was covered by the push at 10, giving 1, while a change at 11 was not
  // and stays pending. Without a push time the result counts as covering it. An error takes 1 back
  // to 2 unless errors are ignored.
  const PushCase pushes[] = {
      {0, 0, false, 0, 0, 1},  {1, 0, false, 0, 0, 1}, {2, 0, false, 5, 10, 1}, {2, 0, false, 11, 10, 2},
      {2, 0, false, 11, 0, 1}, {3, 0, false, 0, 0, 3}, {1, 9, false, 0, 0, 2},  {1, 9, true, 0, 0, 1},
  };
  for (const PushCase& c : pushes) {
    SyncState sync;
    sync.state = c.state;
    if (c.change) sync.changeTime = At(c.change);
    if (c.push) sync.pushTime = At(c.push);
    bool changed = ApplyPushResult(sync, c.code, c.ignoreErrors);
    EXPECT_EQ(changed, c.stateAfter != c.state);
    EXPECT_EQ(sync.state, c.stateAfter) << c.state << " " << c.code << " " << c.change;
  }
}

class SyncSetsTest : public ::testing::Test {
 protected:
  void SetUp() { Open(); }
  // Makes a new store over the same database; after Reset this plays a restart, so what is read
  // next was saved.
  void Open() {
    store = std::make_unique<CKeluMessengerData>();
    store->InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
    ASSERT_NE(store->Database(), nullptr);
  }
  StoreEnv env;
  StoreSink sink;
  // Declared last so that it is destroyed first, while the sink and database it was given still
  // exist.
  std::unique_ptr<CKeluMessengerData> store;
};

TEST_F(SyncSetsTest, EditBeforeFetchMergesThenPushes) {
  Hux::Time now = Hux::Time::Now();
  // The empty id and the repeated one are dropped, leaving just "a".
  EXPECT_EQ(store->AddToIdSetB({u"a", u"", u"a"}), 1);
  EXPECT_EQ(store->GetSyncStates().b.state, 3);
  EXPECT_EQ(store->CanFetchIdSetB(now), 1);
  store->OnIdSetBFetched(0, {u"s"});
  EXPECT_EQ(store->IdSetB(), (Ids{u"a", u"s"}));
  EXPECT_EQ(store->CanFetchIdSetB(now + Hux::TimeDelta::FromSeconds(10)), 0);
  EXPECT_EQ(store->CanPushIdSetB(now), 1);
  EXPECT_EQ(store->CanPushIdSetB(now + Hux::TimeDelta::FromSeconds(9)), 0);
  // An edit after the push was sent keeps the set pending.
  env.clock.Advance(Hux::TimeDelta::FromSeconds(2));
  // The clock moved on by two seconds, so this edit is later than the push and its result leaves
  // state 2. The next push, at 10 seconds, is later than the edit, and its result settles the set.
  EXPECT_EQ(store->RemoveFromIdSetB({u"a"}), 1);
  store->OnIdSetBResult(0);
  EXPECT_EQ(store->GetSyncStates().b.state, 2);
  EXPECT_EQ(store->CanPushIdSetB(now + Hux::TimeDelta::FromSeconds(10)), 1);
  store->OnIdSetBResult(0);
  EXPECT_EQ(store->GetSyncStates().b.state, 1);

  store->Reset();
  EXPECT_EQ(store->GetSyncStates().b.fetchTime, Hux::Time());
  Open();
  // The ids come back from the database, but the state does not: it starts at 0 again.
  EXPECT_EQ(store->IdSetB(), (Ids{u"s"}));
  EXPECT_EQ(store->GetSyncStates().b.state, 0);
}

TEST_F(SyncSetsTest, FetchFromStartReplacesMemoryButOnlyAddsToTheDatabase) {
  store->OnIdSetCFetched(0, {u"x"});
  store->Reset();
  Open();
  store->OnIdSetCFetched(0, {u"y"});
  EXPECT_EQ(store->IdSetC(), (Ids{u"y"}));
  store->Reset();
  Open();
  // The second fetch saved "y" without deleting the "x" of the first run, so loading finds both.
  EXPECT_EQ(store->IdSetC(), (Ids{u"x", u"y"}));
}

TEST_F(SyncSetsTest, EmptyListsAndSetCPushCount) {
  // An empty list does not give the same result everywhere: removing from set A gives 1, from set
  // C 0.
  EXPECT_EQ(store->RemoveFromIdSetA({}), 1);
  EXPECT_EQ(store->RemoveFromIdSetC({}), 0);
  EXPECT_EQ(store->AddToIdSetC({}), 1);
  store->OnIdSetCFetched(0, {});
  Hux::Time now = Hux::Time::Now();
  store->AddToIdSetC({u"c"});
  int allowed = 0;
  for (int i = 0; i < 10; ++i) allowed += store->CanPushIdSetC(now + Hux::TimeDelta::FromSeconds(10 * i));
  // One uncounted first push plus six counted ones. The next edit starts a new run, so the ask at
  // 100 seconds is granted again.
  EXPECT_EQ(allowed, 7);
  store->AddToIdSetC({u"d"});
  EXPECT_EQ(store->CanPushIdSetC(now + Hux::TimeDelta::FromSeconds(100)), 1);
  // A failed push of set C is ignored, so the gate keeps it pending.
  store->OnIdSetCResult(3);
  EXPECT_EQ(store->GetSyncStates().c.state, 2);
  EXPECT_EQ(store->ClearIdSetC(), 1);
  EXPECT_TRUE(store->IdSetC().empty());
}

TEST_F(SyncSetsTest, SessionMarksPendingPushAndServerRecords) {
  store->OnSessionMarksFetched(0, {u"m1"});
  EXPECT_EQ(store->GetSyncStates().marks.state, 1);
  Ids added, removed;
  store->OnSessionMarkRecord({{u"m2"}, 0}, added, removed);
  EXPECT_EQ(added, (Ids{u"m2"}));
  EXPECT_EQ(store->AddSessionMarks({u"m3", u"m1"}), 1);
  EXPECT_EQ(store->RemoveSessionMarks({u"m1", u"zz"}), 1);
  // A local mark stays in a separate pending list until the server confirms it, so it does not
  // count as marked yet.
  EXPECT_EQ(store->IsSessionMarked(u"m3"), 0);
  // Pending edits: server records wait for the next fetch.
  added.clear();
  store->OnSessionMarkRecord({{u"m9"}, 0}, added, removed);
  EXPECT_TRUE(added.empty());
  store->OnSessionMarksChanged(1, {u"m3"}, {u"m1"}, added, removed);
  EXPECT_EQ(store->AddedSessionMarks(), (Ids{u"m3"}));
  // Code 1 above left the pending lists alone; code 0 applies them, turning m1 and m2 into m2 and
  // m3.
  store->OnSessionMarksChanged(0, {u"m3"}, {u"m1"}, added, removed);
  EXPECT_EQ(added, (Ids{u"m3"}));
  EXPECT_EQ(removed, (Ids{u"m1"}));
  EXPECT_TRUE(store->AddedSessionMarks().empty());
  EXPECT_EQ(store->SessionMarks(), (Ids{u"m2", u"m3"}));
  // This mark is never confirmed, so Reset drops it and the reopened store does not know it.
  store->AddSessionMarks({u"m4"});
  store->Reset();
  EXPECT_TRUE(store->AddedSessionMarks().empty());
  Open();
  EXPECT_EQ(store->SessionMarks(), (Ids{u"m2", u"m3"}));
}

TEST_F(SyncSetsTest, FiveValueSettingFetchAndEdits) {
  store->OnFiveValueSettingFetched(0, 2);
  int kind = 0, a = 0, b = 0, d = 0, e = 0;
  store->GetFiveValueSetting(&kind, &a, &b, &d, &e);
  // Packs three checks into one number: 211 means kind 2, a 1 and b 1.
  EXPECT_EQ(kind * 100 + a * 10 + b, 211);
  EXPECT_EQ(store->GetSyncStates().five.state, 1);
  EXPECT_EQ(store->SetFiveValueSetting(4, 0, 0, 7, 8), 1);
  EXPECT_EQ(store->GetSyncStates().five.state, 2);
  store->OnFiveValueSettingFetched(0, 5);
  EXPECT_EQ(store->GetSyncStates().five.state, 2);
  env.db->Fail("SaveFiveValues");
  EXPECT_EQ(store->SetFiveValueSetting(1, 0, 0, 0, 0), 0);
  store->Reset();
  Open();
  store->GetFiveValueSetting(&kind, &a, &b, &d, &e);
  // The fetch of 5 replaced the edited 4 although the state stayed 2, and the failed save of 1 did
  // not reach the database.
  EXPECT_EQ(kind, 5);
}

}  // namespace
}  // namespace store_test
