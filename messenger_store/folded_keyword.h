#pragma once
// A lower-case search keyword, looked for in many texts (every contact's names and addresses) with the
// texts' ASCII capitals folded in place, so no lower-cased copy of a text is made. What passing over a
// text needs of the keyword is worked out once per search, not once per text.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ns_kelu_messager {

class FoldedKeyword {
 public:
  // `lower` must outlive the keyword.
  explicit FoldedKeyword(std::u16string_view lower) : keyword_(lower) {
    if (lower.empty()) return;
    const char16_t first = lower[0];
    // A character folds to a lower-case letter when it equals the letter once its case bit is set, to
    // any other character only when equal; none folds to a capital.
    never_ = first >= u'A' && first <= u'Z';
    caseBit_ = first >= u'a' && first <= u'z' ? 0x20 : 0;
    setCase_ = caseBit_ * kLanes;
    first_ = first * kLanes;
  }

  // Whether the text, ASCII capitals folded, contains the keyword; an empty keyword is in any text
  // but the empty one.
  bool FoundIn(std::u16string_view text) const {
    const std::u16string_view k = keyword_;
    if (text.empty() || k.size() > text.size()) return false;
    if (k.empty()) return true;
    if (never_) return false;
    const size_t last = text.size() - k.size();  // the last place a match may start
    size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Most places cannot start a match, so they are passed over by their first character alone, four
      // code units a step. A unit that folds to the first character leaves a zero lane in `differ`; the
      // high bit of a lane is set in `zero` exactly when the lane is zero (no carry crosses lanes).
      for (; at + 3 <= last; at += 4) {
        uint64_t units;
        std::memcpy(&units, text.data() + at, sizeof units);
        const uint64_t differ = (units | setCase_) ^ first_;
        for (uint64_t zero = ~(((differ & kLow) + kLow) | differ | kLow); zero; zero &= zero - 1)
          if (RestAt(text, at + static_cast<size_t>(std::countr_zero(zero)) / 16)) return true;
      }
    }
    for (; at <= last; ++at)
      if ((text[at] | caseBit_) == k[0] && RestAt(text, at)) return true;
    return false;
  }

 private:
  static constexpr uint64_t kLanes = 0x0001000100010001ull;
  static constexpr uint64_t kLow = 0x7fff7fff7fff7fffull;

  // Whether the keyword past its first character follows at `at` (whose character folds to the first).
  bool RestAt(std::u16string_view text, size_t at) const {
    size_t i = 1;
    while (i < keyword_.size() && Fold(text[at + i]) == keyword_[i]) ++i;
    return i == keyword_.size();
  }
  static char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

  std::u16string_view keyword_;
  bool never_ = false;
  char16_t caseBit_ = 0;
  uint64_t setCase_ = 0;
  uint64_t first_ = 0;
};

}  // namespace ns_kelu_messager
