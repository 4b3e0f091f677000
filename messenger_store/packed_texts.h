#pragma once
// A fixed number of texts kept in one block: where each text ends, then their code units back to back. An
// object that keeps several short texts (a contact's profile) makes one allocation for them all instead of one
// per text past the short-text size, and holds one pointer instead of a string object per text. Setting a text
// builds a new block, so a view answered before a change is not valid after it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "messenger_store/block_arena.h"

namespace ns_kelu_messager {

template <size_t N>
class PackedTexts {
 public:
  using Views = std::array<std::u16string_view, N>;

  PackedTexts() = default;
  ~PackedTexts() { BlockArena::Free(block_); }
  PackedTexts(const PackedTexts&) = delete;
  PackedTexts& operator=(const PackedTexts&) = delete;

  std::u16string_view Get(size_t place) const {
    if (!block_) return {};
    const uint32_t start = place == 0 ? 0 : End(place - 1);
    return std::u16string_view(Units() + start, End(place) - start);
  }

  Views GetAll() const {
    Views views;
    for (size_t place = 0; place < N; ++place) views[place] = Get(place);
    return views;
  }

  // The views may point into this block: the new one is built before the old one goes. The block is cut from
  // `arena` when one is given.
  void SetAll(const Views& texts, BlockArena* arena = nullptr) {
    size_t units = 0;
    for (std::u16string_view text : texts) units += text.size();
    void* block = nullptr;
    // Every text empty keeps no block; a text past the ends' range is kept cut at it.
    if (units > 0) {
      units = std::min<size_t>(units, UINT32_MAX);
      block = BlockArena::Allocate(kHeader + units * sizeof(char16_t), arena);
      auto* ends = static_cast<unsigned char*>(block);
      auto* at = reinterpret_cast<char16_t*>(ends + kHeader);
      uint32_t end = 0;
      for (size_t place = 0; place < N; ++place) {
        const size_t size = std::min<size_t>(texts[place].size(), units - end);
        if (size) std::memcpy(at + end, texts[place].data(), size * sizeof(char16_t));
        end += static_cast<uint32_t>(size);
        std::memcpy(ends + place * sizeof(uint32_t), &end, sizeof(end));
      }
    }
    BlockArena::Free(block_);
    block_ = block;
  }

  // A text equal to the one kept leaves the block as it is.
  void Set(size_t place, std::u16string_view text) {
    if (Get(place) == text) return;
    Views texts = GetAll();
    texts[place] = text;
    SetAll(texts);
  }

  // The block's bytes (none while every text is empty), for a prefetch before a walk reads many.
  const void* Data() const { return block_; }
  size_t Bytes() const { return block_ ? kHeader + End(N - 1) * sizeof(char16_t) : 0; }

 private:
  static constexpr size_t kHeader = N * sizeof(uint32_t);

  uint32_t End(size_t place) const {
    uint32_t end;
    std::memcpy(&end, static_cast<const unsigned char*>(block_) + place * sizeof(uint32_t), sizeof(end));
    return end;
  }
  const char16_t* Units() const {
    return reinterpret_cast<const char16_t*>(static_cast<const unsigned char*>(block_) + kHeader);
  }

  void* block_ = nullptr;
};

}  // namespace ns_kelu_messager
