#include "messenger_files/file_sync_ranges.h"

#include "hux/log.h"
#include "hux/time.h"
#include "messenger_files/file_info_sync_sink.h"

namespace ns_kelu_messager {
namespace {

constexpr int64_t kForwardGapSeconds = 61 * 60;

bool LiesApart(const HistoryRange& s, const HistoryRange& p) { return p.end < s.start || s.end < p.start; }

// Widens s to cover p, which overlaps or touches it. False when p lies inside s and nothing is to
// be written; the case of a p reaching to s's end counts as a change even when the ends were equal.
bool WidenToCover(HistoryRange& s, const HistoryRange& p) {
  if (s.end == p.start) {
    s.end = p.end;
  } else if (s.start == p.end) {
    s.start = p.start;
  } else if (p.start < s.start) {
    s.start = p.start;
    if (!(p.end < s.end)) s.end = p.end;
  } else if (p.end >= s.end) {
    s.end = p.end;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int64_t NowPlusOneSecondMs() { return (static_cast<int64_t>(Hux::Time::Now().ToTimeT()) + 1) * 1000; }

void PickNewestRange(FileSyncPendingEntry& entry, const std::vector<HistoryRange>& ranges) {
  entry.ranges = ranges;
  for (const HistoryRange& range : entry.ranges) {
    if (!entry.current.IsValid() || range.end > entry.current.end) entry.current = range;
  }
}

// Each change merges the changed range again until nothing overlaps or touches: a loop over a copy
// of the list, so a range taken out of the list never leaves the walk on a dangling element.
int MergeIntoEntry(FileInfoSyncDataSink* sink, FileSyncPendingEntry& entry, const HistoryRange& range) {
  if (!sink || !range.IsValid()) return 0;
  HistoryRange p = range;
  // Every pass widens a range to other bounds of the list or removes one; this many never runs out.
  const size_t passLimit = 64 + 4 * (entry.ranges.size() + 1) * (entry.ranges.size() + 1);
  for (size_t pass = 0; pass < passLimit; ++pass) {
    const std::vector<HistoryRange> walk = entry.ranges;
    bool again = false;
    for (size_t i = 0; i < walk.size() && !again; ++i) {
      const HistoryRange& s = walk[i];
      if (LiesApart(s, p)) continue;
      if (s.start == p.start && s.end == p.end) {
        if (s.id == p.id) continue;
        if (p.id == -1) return 1;  // already known
        // s duplicates the stored p.
        sink->DeleteFileSyncRanges(entry, {s});
        if (entry.current.id == s.id) entry.current.id = p.id;
        entry.ranges.erase(entry.ranges.begin() + static_cast<std::ptrdiff_t>(i));
        again = true;
        continue;
      }
      HistoryRange widened = s;
      if (!WidenToCover(widened, p)) return 1;  // p lies inside s
      entry.ranges[i] = widened;
      sink->UpdateFileSyncRange(entry, widened);
      if (entry.current.id == widened.id) entry.current = widened;
      p = widened;
      again = true;
    }
    if (again) continue;
    if (p.id != -1) return 1;
    HistoryRange stored = p;
    const int result = sink->InsertFileSyncRange(entry, p, stored);
    entry.ranges.push_back(stored);
    if (!(entry.current.IsValid() && entry.current.end >= stored.end)) entry.current = stored;
    return result;
  }
  Hux::LogWarning("files", "a synced range merge did not settle");
  return 0;
}

int NextForwardAnchor(FileSyncPendingEntry& entry, int64_t& anchor) {
  if (!entry.current.IsValid()) {
    anchor = NowPlusOneSecondMs();
    return 1;
  }
  if (entry.complete) return 0;
  if (anchor == entry.current.start) return 1;
  if (anchor > entry.current.start) {
    if (anchor <= entry.current.end) return 0;
    if (anchor / 1000 - entry.current.end / 1000 < kForwardGapSeconds) return 0;
    entry.complete = 0;
    return 1;
  }
  anchor = entry.current.start;
  return 1;
}

int NextBackwardAnchor(const FileSyncPendingEntry& entry, int64_t& anchor) {
  if (entry.complete) return 0;
  anchor = entry.current.IsValid() ? entry.current.start : NowPlusOneSecondMs();
  return 1;
}

}  // namespace ns_kelu_messager
