#pragma once
// The hashes of a list of ids, one entry per id in the list (a multiset), in one flat table: eight bytes
// an entry, no node or string copy per id, so a session paging deep into a long history stays cheap and
// compact. A hash proves only that an id may be present; callers confirm in the list itself, so two ids of
// one hash cost a search, never a wrong answer. Nothing is allocated before the first id.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IdHashSet {
 public:
  static uint64_t HashOf(const Hux::CStringW& id) {
    const uint64_t h = std::hash<Hux::CStringW>()(id);
    return h == kEmpty ? 1 : h;  // zero marks a free slot
  }

  bool MayContain(uint64_t hash) const {
    if (slots_.empty()) return false;
    for (size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      if (slots_[i] == hash) return true;
      if (slots_[i] == kEmpty) return false;
    }
  }

  void Add(uint64_t hash) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    Place(hash);
    ++size_;
  }

  // Removes one entry of `hash`; false when there is none.
  bool RemoveOne(uint64_t hash) {
    if (slots_.empty()) return false;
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

  size_t size() const { return size_; }
  void clear() {
    std::vector<uint64_t>().swap(slots_);
    size_ = 0;
  }

 private:
  static constexpr uint64_t kEmpty = 0;
  size_t Mask() const { return slots_.size() - 1; }
  void Place(uint64_t hash) {
    size_t i = hash & Mask();
    while (slots_[i] != kEmpty) i = (i + 1) & Mask();
    slots_[i] = hash;
  }
  void Grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 128 : old.size() * 2, kEmpty);
    for (uint64_t h : old)
      if (h != kEmpty) Place(h);
  }

  std::vector<uint64_t> slots_;
  size_t size_ = 0;
};

}  // namespace ns_kelu_messager
