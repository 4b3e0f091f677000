#include "messenger_db/message_key_filter.h"

#include <cstring>

void MessageKeyFilter::Reset(size_t keys) {
  capacity_ = 2 * keys + kFewestKeys;
  blocks_.assign((capacity_ * kBitsPerKey + 511) / 512, Block{});
  keys_ = 0;
  loaded_ = true;
}

// Keys are a hash already: the high half picks the block, the low half six bits of its 512.
size_t MessageKeyFilter::BlockOf(uint64_t key) const {
  return static_cast<size_t>(((key >> 32) * blocks_.size()) >> 32);
}

void MessageKeyFilter::Bits(uint64_t key, uint64_t (&mask)[8]) {
  std::memset(mask, 0, sizeof(mask));
  uint64_t bits = key ^ (key >> 29) * 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 6; ++i, bits >>= 9) mask[(bits >> 6) & 7] |= uint64_t{1} << (bits & 63);
}

void MessageKeyFilter::Add(int64_t key) {
  if (!loaded_) return;  // the next read finds it in the file
  if (++keys_ > capacity_) {
    Unload();
    return;
  }
  uint64_t mask[8];
  Bits(static_cast<uint64_t>(key), mask);
  Block& block = blocks_[BlockOf(static_cast<uint64_t>(key))];
  for (int i = 0; i < 8; ++i) block.words[i] |= mask[i];
}

bool MessageKeyFilter::MayHold(int64_t key) const {
  if (!loaded_) return true;
  uint64_t mask[8];
  Bits(static_cast<uint64_t>(key), mask);
  const Block& block = blocks_[BlockOf(static_cast<uint64_t>(key))];
  for (int i = 0; i < 8; ++i) {
    if ((block.words[i] & mask[i]) != mask[i]) return false;
  }
  return true;
}
