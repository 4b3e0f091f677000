// A file notice's new name, as the service's text decodes: whatever it holds, the stored name is one
// harmless component (no separator, no control character, not "." or "..", at most 255 units) or none.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hux/string_convert.h"
#include "messenger/messenger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Hux::CStringW name = ns_kelu_messager::CKeluMessenger::SafeFileBaseName(Hux::FromUtf8(text.c_str()));
  const std::u16string_view units = name.view();
  if (units.empty()) return 0;
  if (units.size() > 255 || units == u"." || units == u"..") abort();
  for (char16_t c : units) {
    if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7f) abort();
  }
  return 0;
}
