/*
 * Turns a mix of stored days and the running cache into one cache per account, platform and day,
 * then writes them into an upload batch. A caller appends the caches, asks whether they span a
 * day, merges, trims and fills the batch, in that order: trimming cuts from the front and so needs
 * the start order that merging leaves. The current-cache flag decides ownership throughout: caches
 * with flag 0 are deleted here, others are only referenced.
 */
#include "maintenance/metrics_cache_list.h"

#include <algorithm>
#include <map>
#include <utility>

#include "qv_webservice/maintenance_service.h"

namespace {

constexpr int64_t kListDayMinutes = 1440;

bool SameUtcDay(Hux::Time a, Hux::Time b) {
  Hux::Time::Exploded ea, eb;
  a.UTCExplode(&ea);
  b.UTCExplode(&eb);
  return ea.month == eb.month && ea.day_of_month == eb.day_of_month;
}

MetricsCache* NewDailyCache(std::vector<MetricsCache*>& out) {
  auto* daily = new MetricsCache;
  // Flag 0 makes the list the owner, so DeleteOwned frees this cache later.
  daily->SetCurrentFlag(0);
  out.push_back(daily);
  return daily;
}

// Adds one (jid, os info) group to `out` as daily caches.
void MergeGroup(std::vector<MetricsCache*> group, std::vector<MetricsCache*>& out) {
  std::stable_sort(group.begin(), group.end(), MetricsCacheStartLess);
  // The first daily cache starts with the first cache, not at now: a cache ending after now (a clock
  // set back) must not leave an empty day without an account behind.
  MetricsCache* daily = nullptr;
  bool fresh = true;
  for (MetricsCache* c : group) {
    if (!daily) {
      daily = NewDailyCache(out);
    } else if (c->GetEndTime() > daily->GetEndTime()) {
      // End times decide the day. Caches ending 3 May 10:00 and 3 May 18:00 share one daily cache;
      // the next one, ending 4 May 09:00, opens a new one.
      if (SameUtcDay(c->GetEndTime(), daily->GetEndTime())) {
        fresh = false;
      } else {
        daily = NewDailyCache(out);
        fresh = true;
      }
    }
    for (int i = 0; i < kMetricsCounterCount; ++i) {
      auto counter = static_cast<MetricsCounter>(i);
      daily->Add(counter, c->Get(counter));
    }
    // Only the cache that opens a day gives it its start and identity; later ones add counters and
    // move the end.
    if (fresh) {
      daily->SetStartTime(c->GetStartTime());
      daily->SetJid(c->GetJid());
      daily->SetOsInfo(c->GetOsInfo());
    }
    // Set after the additions, because Add moves the end time itself.
    daily->SetEndTime(c->GetEndTime());
  }
}

}  // namespace

MetricsCacheList::~MetricsCacheList() { DeleteOwned(); }

void MetricsCacheList::DeleteOwned() {
  for (MetricsCache* c : caches_)
    if (c && c->GetCurrentFlag() == 0) delete c;
  caches_.clear();
}

void MetricsCacheList::SortByStart() { std::stable_sort(caches_.begin(), caches_.end(), MetricsCacheStartLess); }

bool MetricsCacheList::IsDayOver() {
  if (caches_.empty()) return false;
  if (caches_.size() == 1) return caches_[0] && caches_[0]->IsDayOver();
  SortByStart();
  const MetricsCache* first = caches_.front();
  const MetricsCache* last = caches_.back();
  if (!first || !last) return false;
  // The order test comes first, so an end before the first start never counts as a span. From
  // Monday 08:00, an end on Tuesday at 07:00 gives 1380 minutes and false, at 09:00 1500 and true.
  return last->GetEndTime() > first->GetStartTime() &&
         (last->GetEndTime() - first->GetStartTime()).InMinutes() >= kListDayMinutes;
}

int MetricsCacheList::Merge() {
  if (caches_.empty()) return 1;
  std::map<std::u16string, std::map<std::u16string, std::vector<MetricsCache*>>> groups;
  for (MetricsCache* c : caches_)
    if (c) groups[c->GetJid().str()][c->GetOsInfo().str()].push_back(c);
  if (groups.empty()) return 0;
  std::vector<MetricsCache*> out;
  for (auto& [jid, byOs] : groups)
    for (auto& [os, group] : byOs) MergeGroup(group, out);
  // The groups come out in jid and os order, so days of different groups still have to be put in
  // time order.
  std::stable_sort(out.begin(), out.end(), MetricsCacheStartLess);
  // The inputs may go only now that their counters are summed into the new caches; a cache with
  // another flag leaves the list undeleted.
  DeleteOwned();
  caches_ = std::move(out);
  return 1;
}

int MetricsCacheList::Trim(int keep) {
  if (keep < 0 || static_cast<size_t>(keep) >= caches_.size()) return 0;
  // With 103 caches and a keep of 100, the three at the front go. A cache the list does not own is
  // removed without being deleted and does not count towards the result.
  size_t drop = caches_.size() - static_cast<size_t>(keep);
  int deleted = 0;
  for (size_t i = 0; i < drop; ++i) {
    if (caches_[i] && caches_[i]->GetCurrentFlag() == 0) {
      delete caches_[i];
      ++deleted;
    }
  }
  caches_.erase(caches_.begin(), caches_.begin() + static_cast<std::ptrdiff_t>(drop));
  return deleted > 0 ? 1 : 0;
}

int MetricsCacheList::FillBatch(QV_webservice::IMetricsBatch* batch) const {
  // Items are matched to caches by index, so the counts must agree. A null item or cache further
  // on stops the copy with earlier items already filled; the caller should discard the batch on 0.
  if (!batch || batch->GetItemCount() != static_cast<int64_t>(caches_.size())) return 0;
  for (size_t i = 0; i < caches_.size(); ++i) {
    QV_webservice::IMetricsItem* item = batch->GetItem(static_cast<int64_t>(i));
    const MetricsCache* c = caches_[i];
    if (!item || !c) return 0;
    using M = MetricsCounter;
    item->SetImSent(c->Get(M::kImSent));
    item->SetImRcvd(c->Get(M::kImRcvd));
    item->SetGroupImSent(c->Get(M::kGroupImSent));
    item->SetGroupImRcvd(c->Get(M::kGroupImRcvd));
    item->SetE2eImSent(c->Get(M::kE2eImSent));
    item->SetE2eImRcvd(c->Get(M::kE2eImRcvd));
    item->SetFileSent(c->Get(M::kFileSent));
    item->SetFileRcvd(c->Get(M::kFileRcvd));
    item->SetImgSent(c->Get(M::kImgSent));
    item->SetImgRcvd(c->Get(M::kImgRcvd));
    item->SetVoiceSent(c->Get(M::kVoiceSent));
    item->SetVoiceRcvd(c->Get(M::kVoiceRcvd));
    item->SetVideoSent(c->Get(M::kVideoSent));
    item->SetVideoRcvd(c->Get(M::kVideoRcvd));
    item->SetEmojiSent(c->Get(M::kEmojiSent));
    item->SetEmojiRcvd(c->Get(M::kEmojiRcvd));
    item->SetLogin(c->Get(M::kLogin));
    item->SetLogout(c->Get(M::kLogout));
    item->SetCallSent(c->Get(M::kCallSent));
    item->SetCallRcvd(c->Get(M::kCallRcvd));
    item->SetStartTime(static_cast<int64_t>(c->GetStartTime().ToTimeT()));
    item->SetEndTime(static_cast<int64_t>(c->GetEndTime().ToTimeT()));
    item->SetJid(c->GetJid());
    item->SetOsInfo(c->GetOsInfo());
  }
  return 1;
}
