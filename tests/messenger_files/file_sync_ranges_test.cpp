/*
 * Tests how synced time ranges are merged into an entry and how the next time to sync from is
 * picked. The merge cases run against a recording sink, so they compare the ranges in memory, the
 * stored ranges and the exact list of writes. The anchor cases use a fake clock or fixed times.
 * The last test goes through the utility class, which loads an entry's stored ranges from the sink
 * and then uses the same rules.
 */
#include "messenger_files/file_sync_ranges.h"

#include <gtest/gtest.h>

#include "file_sync_fakes.h"
#include "hux/time.h"
#include "messenger_files/file_info_sync_util.h"
#include "platform/testing/fake_clock.h"

namespace ns_kelu_messager {
namespace {

HistoryRange R(int32_t id, int64_t start, int64_t end) { return HistoryRange{id, start, end}; }

std::vector<std::string> Texts(const std::vector<HistoryRange>& ranges) {
  std::vector<std::string> out;
  for (const auto& r : ranges) out.push_back(RangeText(r));
  return out;
}

// One merge: the stored ranges, the range put in, and what is expected afterwards. The list named
// after is compared with both memory and store, and writes is the sink's log in order.
struct MergeCase {
  const char* name;
  std::vector<HistoryRange> stored;
  HistoryRange merged;
  int result;
  std::vector<std::string> after;
  std::vector<std::string> writes;
  std::string current;
};

TEST(SyncedRangeMerge, Table) {
  // In the bridge case [150,350] first widens range 1 to [100,350]. That now overlaps range 2,
  // which becomes [100,400]; range 1 then grows to the same bounds, and the equal range 2 is
  // deleted.
  const MergeCase cases[] = {
      {"touching ranges join",
       {R(1, 100, 200)},
       R(-1, 200, 300),
       1,
       {"1:[100,300]"},
       {"update 1:[100,300]"},
       "1:[100,300]"},
      {"touching at the start",
       {R(1, 100, 200)},
       R(-1, 50, 100),
       1,
       {"1:[50,200]"},
       {"update 1:[50,200]"},
       "1:[50,200]"},
      {"bridge of two: widen, widen, widen, delete the duplicate",
       {R(1, 100, 200), R(2, 300, 400)},
       R(-1, 150, 350),
       1,
       {"1:[100,400]"},
       {"update 1:[100,350]", "update 2:[100,400]", "update 1:[100,400]", "delete 2:[100,400]"},
       "1:[100,400]"},
      {"equal to a stored one", {R(1, 100, 200)}, R(-1, 100, 200), 1, {"1:[100,200]"}, {}, "1:[100,200]"},
      {"inside a stored one", {R(1, 100, 400)}, R(-1, 150, 350), 1, {"1:[100,400]"}, {}, "1:[100,400]"},
      {"covering a stored one",
       {R(1, 150, 350)},
       R(-1, 100, 400),
       1,
       {"1:[100,400]"},
       {"update 1:[100,400]"},
       "1:[100,400]"},
      {"apart is added and becomes current",
       {R(1, 100, 200)},
       R(-1, 300, 400),
       1,
       {"1:[100,200]", "2:[300,400]"},
       {"add -1:[300,400]"},
       "2:[300,400]"},
      {"older apart range is added, current stays",
       {R(1, 300, 400)},
       R(-1, 100, 200),
       1,
       {"1:[300,400]", "2:[100,200]"},
       {"add -1:[100,200]"},
       "1:[300,400]"},
      {"invalid: start not before end", {R(1, 100, 200)}, R(-1, 300, 300), 0, {"1:[100,200]"}, {}, "1:[100,200]"},
      {"invalid: a zero bound", {}, R(-1, 0, 300), 0, {}, {}, "-1:[0,0]"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSyncSink sink;
    // The stored ranges of the adding cases use id 1, so a newly added one is expected to get 2.
    sink.nextId = 2;
    FileSyncPendingEntry entry;
    entry.key = u"k";
    sink.stored[u"k"] = c.stored;
    // Sets the current range from the stored ones before the merge, so a case can show that an
    // older range leaves it alone. With nothing stored it stays at -1:[0,0].
    PickNewestRange(entry, c.stored);
    EXPECT_EQ(MergeIntoEntry(&sink, entry, c.merged), c.result);
    EXPECT_EQ(Texts(entry.ranges), c.after);
    EXPECT_EQ(Texts(sink.stored[u"k"]), c.after);  // the store agrees with memory
    EXPECT_EQ(sink.log, c.writes);
    EXPECT_EQ(RangeText(entry.current), c.current);
  }
}

TEST(SyncedRangeMerge, NoSinkAndFailedStore) {
  FileSyncPendingEntry entry;
  // Without a sink nothing is kept, not even in memory.
  EXPECT_EQ(MergeIntoEntry(nullptr, entry, R(-1, 1, 2)), 0);
  EXPECT_TRUE(entry.ranges.empty());
  RecordingSyncSink sink;
  sink.acceptInserts = false;
  // With a sink that refuses, the answer is also 0, but the range stays in memory with its id of
  // -1.
  EXPECT_EQ(MergeIntoEntry(&sink, entry, R(-1, 100, 200)), 0);
  EXPECT_EQ(Texts(entry.ranges), std::vector<std::string>{"-1:[100,200]"});  // kept in memory all the same
}

TEST(SyncedRangeAnchors, ForwardAndBackward) {
  hux_test::ScopedFakeClock clock;
  const int64_t nowMs = static_cast<int64_t>(Hux::Time::Now().ToTimeT()) * 1000;
  clock.AdvanceWall(Hux::TimeDelta::FromMilliseconds(700));  // whole seconds only
  FileSyncPendingEntry empty;
  // The 5 is only a marker: an entry without ranges must overwrite it.
  int64_t anchor = 5;
  EXPECT_EQ(NextForwardAnchor(empty, anchor), 1);
  // The 700 ms are dropped and one second is added, so both directions start at nowMs + 1000.
  EXPECT_EQ(anchor, nowMs + 1000);
  anchor = 5;
  EXPECT_EQ(NextBackwardAnchor(empty, anchor), 1);
  EXPECT_EQ(anchor, nowMs + 1000);

  const int64_t start = 1'000'000'000'000;
  const int64_t end = start + 3'600'000;
  const int64_t minute = 60'000;
  // The current range is one hour long. An anchor at or before its start is moved to the start,
  // and one inside gets 0. Past the end the gap has to reach 61 minutes: one millisecond less
  // still answers 0. A complete entry answers 0 wherever the anchor lies.
  struct Case {
    int64_t anchor;
    int32_t complete;
    int answer;
    int64_t anchorAfter;
    int32_t completeAfter;
  } cases[] = {
      {start, 0, 1, start, 0},
      {start - 1, 0, 1, start, 0},
      {start + 1, 0, 0, start + 1, 0},
      {end, 0, 0, end, 0},
      {end + 60 * minute, 0, 0, end + 60 * minute, 0},
      {end + 61 * minute - 1, 0, 0, end + 61 * minute - 1, 0},
      {end + 61 * minute, 0, 1, end + 61 * minute, 0},
      {start, 1, 0, start, 1},
      {end + 120 * minute, 1, 0, end + 120 * minute, 1},
  };
  for (const Case& c : cases) {
    FileSyncPendingEntry entry;
    entry.current = R(1, start, end);
    entry.complete = c.complete;
    // The call writes to its argument, so it works on a copy and leaves the case unchanged.
    int64_t a = c.anchor;
    EXPECT_EQ(NextForwardAnchor(entry, a), c.answer) << c.anchor - end;
    EXPECT_EQ(a, c.anchorAfter);
    EXPECT_EQ(entry.complete, c.completeAfter);
  }
  FileSyncPendingEntry entry;
  entry.current = R(1, start, end);
  // Going backward continues from the start of the current range and ignores the old anchor, which
  // still holds a time near now.
  EXPECT_EQ(NextBackwardAnchor(entry, anchor), 1);
  EXPECT_EQ(anchor, start);
  entry.complete = 1;
  EXPECT_EQ(NextBackwardAnchor(entry, anchor), 0);
}

TEST(SyncedRangeAnchors, EntriesLoadTheirStoredRangesOnFirstUse) {
  RecordingSyncSink sink;
  // The newest range is 5, neither the first nor the last in the list, so taking an end of the
  // list would give a wrong anchor.
  sink.stored[u"list_all_files"] = {R(4, 10, 20), R(5, 30, 40), R(6, 15, 25)};
  FileInfoSyncUtil util;
  int64_t anchor = 0;
  // This early call must not mark the entry as loaded with nothing, because the same key has to
  // find its ranges after Init.
  EXPECT_EQ(util.SyncBackward(u"list_all_files", anchor), 0);  // no sink yet
  util.Init(&sink, u"me@example.com");
  EXPECT_EQ(util.SyncBackward(u"list_all_files", anchor), 1);
  // The start of the newest range, 5:[30,40].
  EXPECT_EQ(anchor, 30);
  EXPECT_EQ(util.SyncBackward(u"", anchor), 0);
  util.MarkComplete(u"list_all_files");
  EXPECT_EQ(util.SyncBackward(u"list_all_files", anchor), 0);
  // [40,50] touches the end of range 5 and widens it to [30,50]. The merge also leaves the entry
  // no longer complete.
  EXPECT_EQ(util.MergeRange(u"list_all_files", R(-1, 40, 50), 0), 1);
  EXPECT_EQ(util.GetOrCreateEntry(u"list_all_files").complete, 0);
  EXPECT_EQ(RangeText(util.GetOrCreateEntry(u"list_all_files").current), "5:[30,50]");
}

}  // namespace
}  // namespace ns_kelu_messager
