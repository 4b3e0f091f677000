// The INI reader on any text: no crash; what it saves reads back to the same document; setting an
// entry whose names come from the input (U+0000 included) reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hux/string_convert.h"
#include "platform/linux/stores/ini_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using hux_internal::IniDocument;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  IniDocument doc = IniDocument::Parse(input);
  const std::string once = doc.Serialize();
  if (IniDocument::Parse(once).Serialize() != once) std::abort();

  // The first two bytes name a section and a key; the rest is the value.
  const Hux::CStringW section(Hux::Utf8ToUtf16(input.substr(0, 1)));
  const Hux::CStringW key(Hux::Utf8ToUtf16(input.substr(size > 0 ? 1 : 0, 1)));
  const Hux::CStringW value(Hux::Utf8ToUtf16(input.substr(size > 1 ? 2 : size)));
  doc.Set(section, key, value);
  Hux::CStringW read;
  if (!IniDocument::Parse(doc.Serialize()).Get(section, key, read) || read.str() != value.str()) std::abort();
  return 0;
}
