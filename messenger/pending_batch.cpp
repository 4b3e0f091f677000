#include "messenger/pending_batch.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>

namespace ns_kelu_messager {

namespace {

uint64_t NextBatchNumber() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

}  // namespace

PendingBatch::PendingBatch() : number_(NextBatchNumber()) {}

void PendingBatch::Add(const Hux::CStringW& jid, const ContactWeightRecord& record, int32_t isNew, BatchSlot* slot) {
  // A contact first counted in this batch has no row until the batch is written, whatever its later saves say:
  // the write then tries the insert first instead of an update that changes nothing.
  if (slot && slot->batch == number_) {
    Entry& entry = *static_cast<Entry*>(slot->place);
    entry.record = record;
    entry.isNew = entry.isNew || isNew;
  } else {
    auto [it, added] = pending_.try_emplace(jid);
    it->second.record = record;
    it->second.isNew = added ? isNew : (it->second.isNew || isNew);
    if (slot) *slot = BatchSlot{number_, &it->second};
  }
  ++count_;
}

bool PendingBatch::IsDue(const Hux::Time& now) {
  if (pending_.empty()) return false;
  if (count_ >= kDueCount) return true;
  if (startTime_.is_null()) {
    startTime_ = now;
    return false;
  }
  if (startTime_ > now) return true;
  return (now - startTime_).InSeconds() >= kDueSeconds;
}

const PendingBatch::Entry* PendingBatch::Find(const Hux::CStringW& jid) const {
  auto it = pending_.find(jid);
  return it == pending_.end() ? nullptr : &it->second;
}

std::vector<PendingBatch::Waiting> PendingBatch::Sorted() const {
  // The texts are compared in place: the sort reads no node again.
  std::vector<std::pair<std::u16string_view, Waiting>> keyed;
  keyed.reserve(pending_.size());
  for (const auto& [jid, entry] : pending_) keyed.push_back({jid.view(), Waiting{&jid, &entry}});
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Waiting> sorted;
  sorted.reserve(keyed.size());
  for (const auto& [key, waiting] : keyed) sorted.push_back(waiting);
  return sorted;
}

void PendingBatch::Init() {
  startTime_ = Hux::Time();
  pending_.clear();
  count_ = 0;
  number_ = NextBatchNumber();
}

}  // namespace ns_kelu_messager
