// The host's printing of outside text: whatever the bytes, the printed text is well-formed UTF-8 that holds no
// control character, no C1 control, no line or paragraph separator, no bidirectional control and no quote
// without its backslash, so it stays on its line and inside its quotes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hux/shown_text.h"
#include "hux/string_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string shown = Hux::ShownText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (shown.size() > 6 * size) __builtin_trap();
  bool escaped = false;
  for (size_t i = 0; i < shown.size();) {
    size_t length = 0;
    const char32_t c = Hux::ReadUtf8(shown, i, &length);
    if (c == Hux::kIllFormedUtf8) __builtin_trap();
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) __builtin_trap();
    if (c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)) __builtin_trap();
    if (c == '"' && !escaped) __builtin_trap();
    escaped = c == '\\' && !escaped;
    i += length;
  }
  if (escaped) __builtin_trap();
  return 0;
}
