// The host's printing of outside text: whatever the bytes, the printed text holds no control character, no
// C1 control and no line or paragraph separator, so it stays on its line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/kchat-host/shown_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string shown = ShownText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (shown.size() > 6 * size) __builtin_trap();
  for (size_t i = 0; i < shown.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(shown[i]);
    if (c < 0x20 || c == 0x7f) __builtin_trap();
    const unsigned char next = i + 1 < shown.size() ? static_cast<unsigned char>(shown[i + 1]) : 0;
    const unsigned char last = i + 2 < shown.size() ? static_cast<unsigned char>(shown[i + 2]) : 0;
    if (c == 0xc2 && next >= 0x80 && next <= 0x9f) __builtin_trap();
    if (c == 0xe2 && next == 0x80 && (last == 0xa8 || last == 0xa9)) __builtin_trap();
  }
  return 0;
}
