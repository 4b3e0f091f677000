#pragma once
// UTF-8 <-> UTF-16 for the runtime's own texts (argv, strftime). Invalid input becomes U+FFFD.

#include <string>
#include <string_view>

namespace Hux::internal {

std::u16string Utf8ToUtf16(std::string_view in);
std::string Utf16ToUtf8(std::u16string_view in);

}  // namespace Hux::internal
