#include "sync/syncable_service_data.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_clock.h"

namespace {

using namespace ns_kelu_syncer;
using Hux::TimeDelta;
using Data = SyncableServiceData<kSyncTypeCallHistory>;

CallHistoryRecord Call(const char16_t* id, int32_t status = 0) {
  CallHistoryRecord r;
  r.callId = id;
  r.status = status;
  return r;
}

std::vector<Hux::CStringW> Ids(const std::vector<CallHistoryRecord>& records) {
  std::vector<Hux::CStringW> ids;
  for (const auto& r : records) ids.push_back(r.callId);
  return ids;
}

SyncEntityHolder Entity(const std::vector<CallHistoryRecord>& records) {
  return MakeSyncEntity<kSyncTypeCallHistory>(records);
}

TEST(SyncBackoffTableTest, WaitsClimbAndResetPerKey) {
  SyncBackoffTable t;
  for (int64_t expected : {3, 10, 30, 120, 21600, 21600}) EXPECT_EQ(t.NextWait(SyncBackoffTable::kFetch), expected);
  EXPECT_EQ(t.NextWait(SyncBackoffTable::kCommit), 3);  // keys climb separately
  t.ResetWait(SyncBackoffTable::kFetch);
  EXPECT_EQ(t.CurrentWait(SyncBackoffTable::kFetch), 0);
  EXPECT_EQ(t.NextWait(SyncBackoffTable::kFetch), 3);
  t.ResetWait(7);  // not a key
  EXPECT_EQ(t.CurrentWait(7), 0);
  EXPECT_EQ(t.CurrentWait(SyncBackoffTable::kCommit), 3);
}

TEST(SyncableServiceDataTest, FetchGateFollowsTheWaitTable) {
  hux_test::ScopedFakeClock clock;
  Data d;
  const Hux::Time t0 = clock.Now();
  EXPECT_TRUE(d.ShouldFetch(t0));  // first attempt: no wait consulted
  EXPECT_EQ(d.backoff().CurrentWait(SyncBackoffTable::kFetch), 0);

  // Each row: seconds after the last let-through attempt, expected answer, wait after the evaluation.
  struct Step {
    int seconds;
    bool due;
    int64_t wait;
  };
  const Step steps[] = {{1, false, 3}, {3, false, 10}, {30, true, 30}, {29, false, 120}, {200, false, 21600},
                        {21599, false, 21600}, {21600, true, 21600}};
  Hux::Time last = t0;
  for (const Step& s : steps) {
    const Hux::Time now = last + TimeDelta::FromSeconds(s.seconds);
    EXPECT_EQ(d.ShouldFetch(now), s.due) << s.seconds;
    EXPECT_EQ(d.backoff().CurrentWait(SyncBackoffTable::kFetch), s.wait) << s.seconds;
    EXPECT_EQ(d.lastFetchTime(), s.due ? now : last);
    if (s.due) last = now;
  }

  // A clock set back lets the fetch through at once without climbing.
  const Hux::Time earlier = last - TimeDelta::FromSeconds(5);
  EXPECT_TRUE(d.ShouldFetch(earlier));
  EXPECT_EQ(d.lastFetchTime(), earlier);
  EXPECT_EQ(d.backoff().CurrentWait(SyncBackoffTable::kFetch), 21600);

  // A failed result keeps climbing; a successful one resets the wait, and the next evaluation uses 3 s.
  bool changed = false;
  d.OnFetchResult(1, Entity({}), changed);
  EXPECT_EQ(d.backoff().CurrentWait(SyncBackoffTable::kFetch), 21600);
  d.OnFetchResult(0, Entity({}), changed);
  EXPECT_EQ(d.backoff().CurrentWait(SyncBackoffTable::kFetch), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(d.state(), kSyncStateInStep);
  EXPECT_FALSE(d.ShouldFetch(earlier + TimeDelta::FromSeconds(10)));  // in step: no fetch
  d.ClearState();
  EXPECT_TRUE(d.ShouldFetch(earlier + TimeDelta::FromSeconds(3)));
  EXPECT_EQ(d.backoff().CurrentWait(SyncBackoffTable::kFetch), 3);
}

TEST(SyncableServiceDataTest, StateTransitions) {
  hux_test::ScopedFakeClock clock;
  Data d;
  ASSERT_TRUE(d.AddItem(Call(u"a")));
  EXPECT_EQ(d.state(), kSyncStateChangedBeforeFetch);
  EXPECT_FALSE(d.ShouldCommit(clock.Now()));  // changes before the first fetch wait for it
  EXPECT_TRUE(d.CanFetch());

  // The fetch does not know "a" yet: it leaves the snapshot, its pending add stays.
  bool changed = false;
  d.OnFetchResult(0, Entity({Call(u"s")}), changed);
  EXPECT_EQ(d.state(), kSyncStatePending);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Ids(d.snapshot()), (std::vector<Hux::CStringW>{u"s"}));
  EXPECT_EQ(Ids(d.pendingAdds()), (std::vector<Hux::CStringW>{u"a"}));
  EXPECT_TRUE(d.ShouldCommit(clock.Now()));

  // A refused add changes nothing, not even the change time.
  clock.Advance(TimeDelta::FromSeconds(1));
  const Hux::Time changedAt = d.lastLocalChangeTime();
  EXPECT_FALSE(d.AddItem(Call(u"s")));
  EXPECT_FALSE(d.AddItem(Call(u"")));
  EXPECT_EQ(d.lastLocalChangeTime(), changedAt);

  ASSERT_TRUE(d.DeleteItem(Call(u"s")));
  // Confirming only the add leaves the delete pending: state stays, `changed` untouched.
  bool untouched = true;
  d.OnCommitResult(0, {SyncChange(kSyncOpAdd, Entity({Call(u"a")}))}, untouched);
  EXPECT_TRUE(untouched);
  EXPECT_EQ(d.state(), kSyncStatePending);
  EXPECT_TRUE(d.pendingAdds().empty());
  d.StampCommitTime(clock.Now());
  d.OnCommitResult(0, {SyncChange(kSyncOpDelete, Entity({Call(u"s")}))}, changed);
  EXPECT_EQ(d.state(), kSyncStateInStep);
  EXPECT_TRUE(changed);

  // A failed commit always asks for a retry.
  d.OnCommitResult(1, {}, changed);
  EXPECT_EQ(d.state(), kSyncStatePending);
}

TEST(SyncableServiceDataTest, ChangeAfterTheCommitKeepsTheStatePending) {
  hux_test::ScopedFakeClock clock;
  Data d;
  bool changed = false;
  d.OnFetchResult(0, Entity({Call(u"a")}), changed);
  ASSERT_TRUE(d.UpdateItem(Call(u"a", 1)));
  d.StampCommitTime(clock.Now());
  clock.Advance(TimeDelta::FromSeconds(1));
  ASSERT_TRUE(d.UpdateItem(Call(u"a", 2)));
  // Two updates before a commit: the snapshot and the pending update both hold the second.
  EXPECT_EQ(d.snapshot()[0].status, 2);
  ASSERT_EQ(d.pendingUpdates().size(), 1u);
  EXPECT_EQ(d.pendingUpdates()[0].status, 2);

  // The answer to the first store confirms the first content only: the second still waits.
  d.OnCommitResult(0, {SyncChange(kSyncOpUpdate, Entity({Call(u"a", 1)}))}, changed);
  EXPECT_EQ(d.state(), kSyncStatePending);
  ASSERT_EQ(d.pendingUpdates().size(), 1u);
  changed = true;
  d.OnCommitResult(0, {SyncChange(kSyncOpUpdate, Entity({Call(u"a", 2)}))}, changed);
  EXPECT_TRUE(d.pendingUpdates().empty());
  // Changed after the commit time: still pending.
  EXPECT_EQ(d.state(), kSyncStatePending);
  EXPECT_FALSE(changed);
}

TEST(SyncableServiceDataTest, MergeKeepsLocalContentAndOrder) {
  Data d;
  d.SetSnapshot({Call(u"a", 1), Call(u"b"), Call(u""), Call(u"c", 1)});
  d.MergeFetchedItems({Call(u"c", 9), Call(u"d"), Call(u"a", 9), Call(u"d")});
  // "b" is gone, the invalid item cannot be removed, "d" is added once, "a" and "c" keep local content.
  EXPECT_EQ(Ids(d.snapshot()), (std::vector<Hux::CStringW>{u"a", u"", u"c", u"d"}));
  EXPECT_EQ(d.snapshot()[0].status, 1);
  EXPECT_EQ(d.snapshot()[2].status, 1);
}

}  // namespace
