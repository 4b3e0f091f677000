#pragma once
// The ids of a session's message window, one entry per listed id (a multiset), answering "may this id be
// listed?". A message's local id is its database row id in decimal: such ids are kept exactly, as bits of
// 64-row words in one flat table. Rows of one chat lie close together, so a page of ids touches a few words
// and the table stays a few bytes an id; a table of one hash per id outgrows the caches in a long history and
// then costs a cache miss per paged id. Any other id (or one written with a leading zero) is kept by its hash,
// which proves only that it may be listed. Nothing is allocated before the first id.

#include <cstddef>
#include <cstdint>

#include "hux/cstring.h"
#include "hux/id_hash_set.h"
#include "hux/zeroed_array.h"

namespace ns_kelu_messager {

class LoadedIdIndex {
 public:
  // An id as the index keeps it: its row number, or its hash when it is no row id.
  struct Key {
    uint64_t value = 0;
    bool row = false;
  };
  static Key KeyOf(const Hux::CStringW& id);

  // True when the id is listed; for an id that is no row id, when it may be (the caller confirms).
  bool MayContain(const Key& key) const { return key.row ? rows_.Test(key.value) : others_.MayContain(key.value); }
  // Adds an entry unless the id has one already; true when added.
  bool AddIfAbsent(const Key& key) { return key.row ? rows_.Set(key.value) : others_.AddIfAbsent(key.value); }
  // One more entry, whether or not the id has one.
  void Add(const Key& key);
  // Removes one entry of the id; false when there is none.
  bool RemoveOne(const Key& key);
  // Starts fetching where the key lives, so that several look-ups wait on memory together.
  void Prefetch(const Key& key) const {
    if (key.row) {
      rows_.Prefetch(key.value);
    } else {
      others_.Prefetch(key.value);
    }
  }
  void clear() {
    rows_.clear();
    repeats_.clear();
    others_.clear();
  }

 private:
  // Row numbers as bits of words, in one open-addressed table (a slot: the word's number plus one, zero when
  // free, and its 64 bits). A word whose bits all clear keeps its slot until the table is cleared: rows are
  // not reused, and the window never holds more than it has loaded.
  class RowBits {
   public:
    bool Test(uint64_t row) const {
      const Slot* slot = Find(row >> 6);
      return slot && (slot->bits >> (row & 63) & 1);
    }
    // Sets the row's bit; false when it was set.
    bool Set(uint64_t row);
    // Clears the row's bit; false when it was clear.
    bool Reset(uint64_t row);
    void Prefetch(uint64_t row) const {
      if (slots_) __builtin_prefetch(&slots_[Home(row >> 6)]);
    }
    void clear() {
      slots_.reset();
      capacity_ = 0;
      used_ = 0;
    }

   private:
    struct Slot {
      uint64_t wordPlusOne;
      uint64_t bits;
    };
    // Fibonacci hashing: neighbouring words land apart, so a chat's rows spread over the table evenly.
    size_t Home(uint64_t word) const { return static_cast<size_t>((word * 0x9E3779B97F4A7C15ull) >> shift_); }
    Slot* Find(uint64_t word) const;
    Slot& FindOrAdd(uint64_t word);
    void Grow();

    Hux::ZeroedArray<Slot> slots_;
    size_t capacity_ = 0;
    size_t used_ = 0;
    int shift_ = 64;
  };

  RowBits rows_;
  // The entries of row ids listed more than once, past their first (their bit), by row number plus one.
  Hux::IdHashSet repeats_;
  Hux::IdHashSet others_;
};

}  // namespace ns_kelu_messager
