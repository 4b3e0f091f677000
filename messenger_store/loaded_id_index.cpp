/*
 * Turns ids into keys and keeps a count of entries per key. A row id's first entry is a bit in the
 * table and further ones go to the repeat set, while other ids live in a hash set alone. Both
 * adding and removing start from KeyOf, so equal ids meet the same entries.
 */
#include "messenger_store/loaded_id_index.h"

namespace ns_kelu_messager {

// "120" becomes row 120, while "007", "12a" and an empty id are hashed. Eighteen digits stay below
// 2^60, so the sum cannot overflow.
LoadedIdIndex::Key LoadedIdIndex::KeyOf(const Hux::CStringW& id) {
  const std::u16string_view v = id.view();
  // Up to 18 digits, so that a row number leaves the top bit free for the window's own mark. A leading zero
  // would give two spellings one number.
  if (!v.empty() && v.size() <= 18 && (v[0] != u'0' || v.size() == 1)) {
    uint64_t row = 0;
    bool digits = true;
    for (char16_t c : v) {
      if (c < u'0' || c > u'9') {
        digits = false;
        break;
      }
      row = row * 10 + static_cast<uint64_t>(c - u'0');
    }
    if (digits) return {row, true};
  }
  return {Hux::IdHashSet::HashOf(id), false};
}

void LoadedIdIndex::Add(const Key& key) {
  if (!key.row) {
    others_.Add(key.value);
  } else if (!rows_.Set(key.value)) {
    repeats_.Add(key.value + 1);  // below 10^18: never wraps to the free mark
  }
}

bool LoadedIdIndex::RemoveOne(const Key& key) {
  if (!key.row) return others_.RemoveOne(key.value);
  // Repeats go first: the bit must stay set while any entry of the row remains, or look-ups would
  // miss a listed id.
  if (repeats_.RemoveOne(key.value + 1)) return true;
  return rows_.Reset(key.value);
}

LoadedIdIndex::RowBits::Slot* LoadedIdIndex::RowBits::Find(uint64_t word) const {
  if (!slots_) return nullptr;
  const size_t mask = capacity_ - 1;
  // Ends because FindOrAdd keeps a quarter of the slots free.
  for (size_t i = Home(word);; i = (i + 1) & mask) {
    if (slots_[i].wordPlusOne == word + 1) return &slots_[i];
    if (slots_[i].wordPlusOne == 0) return nullptr;
  }
}

LoadedIdIndex::RowBits::Slot& LoadedIdIndex::RowBits::FindOrAdd(uint64_t word) {
  // At most three slots in four taken.
  if ((used_ + 1) * 4 > capacity_ * 3) Grow();
  const size_t mask = capacity_ - 1;
  size_t i = Home(word);
  for (; slots_[i].wordPlusOne != 0; i = (i + 1) & mask) {
    if (slots_[i].wordPlusOne == word + 1) return slots_[i];
  }
  slots_[i].wordPlusOne = word + 1;
  ++used_;
  return slots_[i];
}

bool LoadedIdIndex::RowBits::Set(uint64_t row) {
  // Row 130 is bit 2 of word 2.
  Slot& slot = FindOrAdd(row >> 6);
  const uint64_t bit = uint64_t{1} << (row & 63);
  if (slot.bits & bit) return false;
  slot.bits |= bit;
  return true;
}

bool LoadedIdIndex::RowBits::Reset(uint64_t row) {
  Slot* found = Find(row >> 6);
  const uint64_t bit = uint64_t{1} << (row & 63);
  if (!found || !(found->bits & bit)) return false;
  // The slot stays taken even at zero bits, as freeing it would cut the probe chain of words
  // placed beyond it.
  found->bits &= ~bit;
  return true;
}

void LoadedIdIndex::RowBits::Grow() {
  const size_t oldCapacity = capacity_;
  const size_t capacity = oldCapacity == 0 ? 8 : oldCapacity * 2;
  Hux::ZeroedArray<Slot> old = Hux::AllocateZeroed<Slot>(capacity);
  old.swap(slots_);
  capacity_ = capacity;
  // Home keeps the top bits of the product: 8 slots give a shift of 61, so three bits. It must be
  // set before the rehash below.
  shift_ = 64 - __builtin_ctzll(capacity);
  const size_t mask = capacity - 1;
  for (size_t j = 0; j < oldCapacity; ++j) {
    if (old[j].wordPlusOne == 0) continue;
    size_t i = Home(old[j].wordPlusOne - 1);
    while (slots_[i].wordPlusOne != 0) i = (i + 1) & mask;
    slots_[i] = old[j];
  }
}

}  // namespace ns_kelu_messager
