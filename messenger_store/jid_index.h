#pragma once
// A flat hash index from jid to a small value (a list position, an entry pointer), for the sets that a
// room answer or a store load looks up once per member or buddy. One array of slots, no node per entry;
// the index keeps no keys: every call is handed how to read the key of a value, so a look-up by view
// builds no string and the keys stay where their owner keeps them.

#include <bit>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// The hash of a jid's code units (eight bytes a step, then a final mix so low bits spread).
inline uint64_t HashJid(std::u16string_view jid) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(jid.data());
  size_t size = jid.size() * sizeof(char16_t);
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (size * 0xff51afd7ed558ccdull);
  for (; size >= 8; bytes += 8, size -= 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  if (size) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, size);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
  }
  h ^= h >> 29;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 32;
  return h;
}

// Code-unit order of two jids (the order of Hux::CStringW's operator<), compared four units a step.
inline bool JidLess(std::u16string_view a, std::u16string_view b) noexcept {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 <= n; i += 4) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) {
        const size_t k = i + static_cast<size_t>(std::countr_zero(x ^ y)) / 16;
        return a[k] < b[k];
      }
    }
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return a.size() < b.size();
}

template <typename Value>
class JidIndex {
 public:
  size_t Size() const { return size_; }

  // Room for `count` entries without a rehash. The table is kept at most two thirds full: probe runs stay short
  // (the stored hash settles most slots) without the room a half-full table takes.
  void Reserve(size_t count) {
    size_t wanted = 8;
    while (wanted * 2 < count * 3) wanted *= 2;
    if (wanted > slots_.size()) Rehash(wanted);
  }

  void Clear() {
    slots_.clear();
    size_ = 0;
  }

  // The value stored under `jid`, or null. keyOf(value) gives a stored value's jid.
  template <typename KeyOf>
  Value* Find(std::u16string_view jid, uint64_t hash, KeyOf&& keyOf) {
    const size_t i = FindSlot(jid, hash, keyOf);
    return i == kNone ? nullptr : &slots_[i].value;
  }
  template <typename KeyOf>
  const Value* Find(std::u16string_view jid, uint64_t hash, KeyOf&& keyOf) const {
    const size_t i = FindSlot(jid, hash, keyOf);
    return i == kNone ? nullptr : &slots_[i].value;
  }

  // Adds a value whose jid the index does not hold (the caller has looked).
  void InsertNew(uint64_t hash, Value value) {
    if ((size_ + 1) * 3 > slots_.size() * 2) Rehash(slots_.empty() ? 8 : slots_.size() * 2);
    Place(Stored(hash), std::move(value));
    ++size_;
  }

  template <typename KeyOf>
  bool Erase(std::u16string_view jid, uint64_t hash, KeyOf&& keyOf) {
    size_t hole = FindSlot(jid, hash, keyOf);
    if (hole == kNone) return false;
    // Later entries of the probe run move back into the hole, so no look-up stops short of them.
    const size_t mask = slots_.size() - 1;
    for (size_t next = (hole + 1) & mask; slots_[next].hash; next = (next + 1) & mask) {
      const size_t home = slots_[next].hash & mask;
      // The entry may fill the hole unless its home lies cyclically in (hole, next].
      const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
      if (stays) continue;
      slots_[hole] = std::move(slots_[next]);
      hole = next;
    }
    slots_[hole] = Slot{};
    --size_;
    return true;
  }

  // Calls f(value&) for every stored value.
  template <typename F>
  void ForEachValue(F&& f) {
    for (Slot& slot : slots_)
      if (slot.hash) f(slot.value);
  }

 private:
  struct Slot {
    uint64_t hash = 0;  // 0: empty
    Value value{};
  };

  static constexpr size_t kNone = ~size_t{0};

  // Stored hashes are never 0, the empty mark.
  static uint64_t Stored(uint64_t hash) { return hash ? hash : 1; }

  template <typename KeyOf>
  size_t FindSlot(std::u16string_view jid, uint64_t hash, KeyOf& keyOf) const {
    if (slots_.empty()) return kNone;
    hash = Stored(hash);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i].hash; i = (i + 1) & mask)
      if (slots_[i].hash == hash && Hux::SameText(keyOf(slots_[i].value), jid)) return i;
    return kNone;
  }

  void Place(uint64_t stored, Value value) {
    const size_t mask = slots_.size() - 1;
    size_t i = stored & mask;
    while (slots_[i].hash) i = (i + 1) & mask;
    slots_[i] = Slot{stored, std::move(value)};
  }

  void Rehash(size_t count) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(count));
    for (Slot& slot : old)
      if (slot.hash) Place(slot.hash, std::move(slot.value));
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace ns_kelu_messager
