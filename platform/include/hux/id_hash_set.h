#pragma once
// The hashes of a list of ids, one entry per id in the list (a multiset), in one flat table: eight bytes
// an entry, no node or string copy per id, so a session paging deep into a long history stays cheap and
// compact. A hash proves only that an id may be present; callers confirm in the list itself, so two ids of
// one hash cost a search of the list, never a wrong answer. The hashes are 64 bits wide: with 32, two of
// fifty thousand ids already shared one, and each such pair cost a search of the whole list on every pass.
// Nothing is allocated before the first id.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "hux/cstring.h"
#include "hux/zeroed_array.h"

namespace Hux {

class IdHashSet {
 public:
  using Hash = uint64_t;

  static Hash HashOf(std::u16string_view id) {
    const Hash h = std::hash<std::u16string_view>()(id);
    return h == kEmpty ? 1 : h;  // zero marks a free slot
  }
  static Hash HashOf(const Hux::CStringW& id) { return HashOf(std::u16string_view(id.str())); }
  static Hash HashOf(const char16_t* id) { return HashOf(std::u16string_view(id)); }

  bool MayContain(Hash hash) const {
    if (!slots_) return false;
    for (size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      if (slots_[i] == hash) return true;
      if (slots_[i] == kEmpty) return false;
    }
  }

  void Add(Hash hash) {
    if (TooFull(size_ + 1)) Grow();
    Place(hash);
    ++size_;
  }

  // Adds `hash` unless an entry of it is there already: one probe where MayContain then Add take two.
  // True when added.
  bool AddIfAbsent(Hash hash) {
    if (TooFull(size_ + 1)) Grow();
    size_t i = hash & Mask();
    for (; slots_[i] != kEmpty; i = (i + 1) & Mask())
      if (slots_[i] == hash) return false;
    slots_[i] = hash;
    ++size_;
    return true;
  }

  // Removes one entry of `hash`; false when there is none.
  bool RemoveOne(Hash hash) {
    if (!slots_) return false;
    size_t i = hash & Mask();
    while (slots_[i] != hash) {
      if (slots_[i] == kEmpty) return false;
      i = (i + 1) & Mask();
    }
    // Backward shift: later entries of the probe run move into the hole, so no marker is left behind.
    for (size_t j = (i + 1) & Mask(); slots_[j] != kEmpty; j = (j + 1) & Mask()) {
      const size_t home = slots_[j] & Mask();
      // Entry j may fill the hole at i only when its home is not cyclically within (i, j].
      const bool homeBetween = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (homeBetween) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = kEmpty;
    --size_;
    return true;
  }

  // Grows now so that `more` entries can be added without a rehash in between (nothing on an empty set).
  void Reserve(size_t more) {
    if (size_ == 0 && !slots_) return;
    while (TooFull(size_ + more)) Grow();
  }
  // Starts fetching the first slot of `hash`, so that probes of several hashes wait on memory together.
  void Prefetch(Hash hash) const {
    if (slots_) __builtin_prefetch(&slots_[hash & Mask()], 1);
  }

  size_t size() const { return size_; }
  void clear() {
    slots_.reset();
    capacity_ = 0;
    size_ = 0;
  }

 private:
  static constexpr Hash kEmpty = 0;
  size_t Mask() const { return capacity_ - 1; }
  // At most four slots in five taken: eight slots share a cache line, so a probe past a few neighbours
  // still reads the line it started in, and the wider entries take no more room than half-full narrow ones.
  bool TooFull(size_t entries) const { return entries * 5 > capacity_ * 4; }
  void Place(Hash hash) {
    size_t i = hash & Mask();
    while (slots_[i] != kEmpty) i = (i + 1) & Mask();
    slots_[i] = hash;
  }
  void Grow() {
    const size_t oldCapacity = capacity_;
    const size_t capacity = oldCapacity == 0 ? 256 : oldCapacity * 2;
    ZeroedArray<Hash> old = AllocateZeroed<Hash>(capacity);
    old.swap(slots_);
    capacity_ = capacity;
    for (size_t i = 0; i < oldCapacity; ++i)
      if (old[i] != kEmpty) Place(old[i]);
  }

  ZeroedArray<Hash> slots_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace Hux
