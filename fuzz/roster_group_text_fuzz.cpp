// The roster's group text parser: never reads past the text, always names a key for a non-empty text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hux/string_convert.h"
#include "messenger_store/roster_group_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text = Hux::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  ns_kelu_messager::RosterGroupEntry entry;
  int parsed = ns_kelu_messager::ParseRosterGroupText(Hux::CStringW(text), entry);
  if (parsed != (text.empty() ? 0 : 1)) __builtin_trap();
  if (entry.key.GetLength() + entry.name.GetLength() > static_cast<int>(text.size())) __builtin_trap();
  return 0;
}
