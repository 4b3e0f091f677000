#pragma once
// Which keys of one kind (message ids, archive ids) the file may hold, so that the duplicate check of every new
// incoming message reads nothing from the file: a key missing here is surely missing there. A blocked Bloom filter of
// about 12 bits a key, read whole from the key index on first use (a covering scan of some milliseconds for 200,000
// messages), then told of every key written. Nothing is ever removed: a deleted row's key, a rolled-back write or a
// shared bit costs a look-up in the file, as every look-up did before. Past the keys it was sized for it asks to be
// read again, twice as large, so that its false answers stay rare.

#include <cstddef>
#include <cstdint>
#include <vector>

class MessageKeyFilter {
 public:
  bool loaded() const { return loaded_; }
  // Starts over, sized for the keys about to be added and as many again.
  void Reset(size_t keys);
  void Add(int64_t key);
  // True unless the filter is loaded and no key added may be this one.
  bool MayHold(int64_t key) const;
  // The next look-up reads the keys again (a failed read, a closed file, a full filter).
  void Unload() {
    loaded_ = false;
    blocks_.clear();
    blocks_.shrink_to_fit();
  }

 private:
  struct alignas(64) Block {
    uint64_t words[8];
  };
  static constexpr size_t kBitsPerKey = 12;
  static constexpr size_t kFewestKeys = 4096;
  size_t BlockOf(uint64_t key) const;
  static void Bits(uint64_t key, uint64_t (&mask)[8]);

  std::vector<Block> blocks_;
  size_t keys_ = 0;
  size_t capacity_ = 0;
  bool loaded_ = false;
};
