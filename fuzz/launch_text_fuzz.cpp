// Launch texts from browsers and other programs: no crash, and a sign-in callback is only ever recognised for
// the exact sign-in address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hux/string_convert.h"
#include "qv_webservice/launch_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Hux::CStringW text(Hux::Utf8ToUtf16(bytes));
  LaunchParameters record;
  if (QV_webservice::ParseLaunchText(text, &record) && record.values[kLaunchValueType] == 8) {
    const std::string expected =
        std::string("https://") + QV_webservice::kSignInCallbackHost + QV_webservice::kSignInCallbackPath;
    const std::string utf8 = Hux::Utf16ToUtf8(text.view());
    std::string head = utf8.substr(0, utf8.find_first_of("?#"));
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head != expected) std::abort();
    // Parameters come from the query only: a fragment before any '?' leaves them all empty.
    const size_t hash = utf8.find('#');
    if (hash != std::string::npos && hash < utf8.find('?')) {
      for (int i : {kLaunchNarrowCode, kLaunchNarrowError, kLaunchNarrowErrorCode, kLaunchNarrowState}) {
        if (!record.narrowTexts[i].IsEmpty()) std::abort();
      }
    }
  }
  return 0;
}
