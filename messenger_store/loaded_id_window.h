#pragma once
// A session's window of loaded message ids, oldest first, with its index. A message's local id is its database
// row id in decimal: the window keeps such an id as its number, eight bytes, and makes the text again when it
// is read. Paging deep into a long chat then writes a few hundred kilobytes where strings took megabytes, which
// no longer fit the caches. Any other id is kept as text beside the window. Nothing is allocated before the
// first id.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "messenger_store/lazy_deque.h"
#include "messenger_store/loaded_id_index.h"

namespace ns_kelu_messager {

class LoadedIdWindow {
 public:
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  Hux::CStringW At(size_t i) const { return TextOf(entries_[i]); }
  Hux::CStringW Back() const { return TextOf(entries_.back()); }
  std::vector<Hux::CStringW> Ids() const;
  // Calls `f` with each id, oldest first, until it answers true.
  template <typename F>
  void VisitUntil(F&& f) const {
    for (uint64_t entry : entries_) {
      if (f(TextOf(entry))) return;
    }
  }

  // Whether the id is in the window; without a walk of it for a row id.
  bool Contains(const Hux::CStringW& id) const;
  void PushBack(const Hux::CStringW& id);
  // Before the id at `position` (at the end when it is the size).
  void InsertAt(size_t position, const Hux::CStringW& id);
  // Takes the id's first entry out; false when it is not in the window.
  bool Remove(const Hux::CStringW& id);
  // Puts a page of older ids, oldest first, before the window: an id already in the window moves to its place
  // in the page, and an id the page repeats keeps its last place.
  void MergeOlder(const std::vector<Hux::CStringW>& page);
  void clear();

 private:
  // An entry is a row number, or kOther plus the place of the id's text in others_.
  static constexpr uint64_t kOther = uint64_t{1} << 63;
  using Entries = LazyDeque<uint64_t>;

  Hux::CStringW TextOf(uint64_t entry) const;
  uint64_t NewEntry(const LoadedIdIndex::Key& key, const Hux::CStringW& id);
  void ReleaseEntry(uint64_t entry);
  // The first entry of the id in [first, last).
  template <typename It>
  It Find(It first, It last, const LoadedIdIndex::Key& key, const Hux::CStringW& id) const {
    if (key.row) return std::find(first, last, key.value);
    return std::find_if(first, last,
                        [&](uint64_t entry) { return (entry & kOther) && others_[entry & ~kOther] == id; });
  }

  Entries entries_;
  LoadedIdIndex index_;
  // The texts of ids that are no row ids, and the places freed among them.
  std::vector<Hux::CStringW> others_;
  std::vector<uint32_t> freeOthers_;
};

}  // namespace ns_kelu_messager
