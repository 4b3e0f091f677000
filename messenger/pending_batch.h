#pragma once
// The contact records whose saves the contact cache deferred, written together once 100 saves are pending
// or 300 seconds have passed since the batch was first found waiting. Main thread only.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "messenger_store/contact_cache_helper.h"
#include "messenger_store/contact_weight.h"
#include "messenger_store/jid_index.h"

namespace ns_kelu_messager {

class PendingBatch {
 public:
  struct Entry {
    ContactWeightRecord record;
    int32_t isNew = 0;
  };
  static constexpr uint64_t kDueCount = 100;
  static constexpr int64_t kDueSeconds = 300;

  PendingBatch();

  // Keeps the last record of the jid and counts the save; a jid new to the store stays new until written. With
  // a slot, a slot this batch filled finds the record without a look-up, and any other slot is filled.
  void Add(const Hux::CStringW& jid, const ContactWeightRecord& record, int32_t isNew = 0, BatchSlot* slot = nullptr);
  // Never for an empty batch; at 100 saves; else 300 seconds after the first test that found it waiting
  // (that test sets the start time), or at once when the clock went back before it.
  bool IsDue(const Hux::Time& now);
  const Entry* Find(const Hux::CStringW& jid) const;
  // The waiting records in jid order, as the database saves them; valid until the next change.
  std::vector<ContactRecordSave> Sorted() const;
  // Unset start time, no records, count 0; slots filled before no longer match.
  void Init();
  void ClearStartTime() { startTime_ = Hux::Time(); }

  const Hux::Time& StartTime() const { return startTime_; }
  size_t Size() const { return items_.size(); }
  uint64_t Count() const { return count_; }

 private:
  // A waiting record with its jid's first eight code units as two numbers, taken while the jid is at hand: the
  // sort at the write compares those and reads the jids of equal ones only.
  struct Item {
    uint64_t high = 0;
    uint64_t low = 0;
    Hux::CStringW jid;
    Entry entry;
  };
  static std::u16string_view JidAt(const std::vector<Item>& items, uint32_t place) { return items[place].jid.view(); }

  Hux::Time startTime_;
  std::vector<Item> items_;
  JidIndex<uint32_t> index_;  // places in items_
  uint64_t count_ = 0;
  uint64_t number_ = 0;  // unique to one batch's life among every batch of the process
};

}  // namespace ns_kelu_messager
