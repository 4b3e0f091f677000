/*
 * Collects deferred contact saves, one item per jid, until Init starts a new batch. The index and
 * the callers' slots both store places in items_, so items are only appended and keep their place
 * until Init. Init also draws a new batch number, which makes slots filled earlier miss and fall
 * back to the index.
 */
#include "messenger/pending_batch.h"

#include <algorithm>
#include <atomic>
#include <string_view>

namespace ns_kelu_messager {

namespace {

// The counter is shared by all batches, so a slot filled by one never matches another; numbers
// start at 1.
uint64_t NextBatchNumber() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

}  // namespace

PendingBatch::PendingBatch() : number_(NextBatchNumber()) {}

void PendingBatch::Add(const Hux::CStringW& jid, const ContactWeightRecord& record, int32_t isNew, BatchSlot* slot) {
  // A contact first counted in this batch has no row until the batch is written, whatever its later saves say:
  // the write then tries the insert first instead of an update that changes nothing.
  Entry* entry = nullptr;
  // A matching slot is used without comparing jids, so a caller must keep a slot for one jid only,
  // or another contact's record is overwritten.
  if (slot && slot->batch == number_) {
    entry = &items_[slot->place].entry;
  } else {
    const std::u16string_view view = jid.view();
    const uint64_t hash = HashJid(view);
    size_t place = 0;
    if (const uint32_t* known = index_.Find(view, hash, [this](uint32_t at) { return JidAt(items_, at); })) {
      place = *known;
      entry = &items_[place].entry;
    } else {
      place = items_.size();
      Item& item = items_.emplace_back();
      item.jid = jid;
      // Units 0 to 3 fill high and 4 to 7 fill low, the first in the top 16 bits: "ab" gives high
      // 0x0061006200000000 and low 0. Missing units count as 0.
      for (size_t i = 0; i < 8; ++i) {
        const uint64_t unit = i < view.size() ? view[i] : 0;
        (i < 4 ? item.high : item.low) |= unit << (48 - 16 * (i % 4));
      }
      item.entry.isNew = isNew;
      index_.InsertNew(hash, static_cast<uint32_t>(place));
      entry = &item.entry;
    }
    if (slot) *slot = BatchSlot{number_, place};
  }
  entry->record = record;
  entry->isNew = entry->isNew || isNew;
  // Counts saves, not contacts: 100 saves of one jid make the batch due with a single item.
  ++count_;
}

bool PendingBatch::IsDue(const Hux::Time& now) {
  if (items_.empty()) return false;
  if (count_ >= kDueCount) return true;
  if (startTime_.is_null()) {
    startTime_ = now;
    return false;
  }
  if (startTime_ > now) return true;
  return (now - startTime_).InSeconds() >= kDueSeconds;
}

// The pointer leads into items_, so an Add that grows the vector, or Init, invalidates it.
const PendingBatch::Entry* PendingBatch::Find(const Hux::CStringW& jid) const {
  const uint32_t* at = index_.Find(jid.view(), HashJid(jid.view()), [this](uint32_t i) { return JidAt(items_, i); });
  return at ? &items_[*at].entry : nullptr;
}

std::vector<ContactRecordSave> PendingBatch::Sorted() const {
  std::vector<const Item*> order;
  order.reserve(items_.size());
  // Pointers are sorted instead of items, since moving an item would break the places held by
  // index_ and the slots.
  for (const Item& item : items_) order.push_back(&item);
  std::sort(order.begin(), order.end(), [](const Item* a, const Item* b) {
    if (a->high != b->high) return a->high < b->high;
    if (a->low != b->low) return a->low < b->low;
    return a->jid < b->jid;
  });
  std::vector<ContactRecordSave> sorted;
  sorted.reserve(order.size());
  for (const Item* item : order) sorted.push_back({&item->jid, &item->entry.record, item->entry.isNew});
  return sorted;
}

void PendingBatch::Init() {
  startTime_ = Hux::Time();
  items_.clear();
  index_.Clear();
  count_ = 0;
  number_ = NextBatchNumber();
}

}  // namespace ns_kelu_messager
