#pragma once
// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hux/export.h"

namespace Hux {

HUX_API std::string EncodeBase64(const uint8_t* data, size_t length);
inline std::string EncodeBase64(std::string_view bytes) {
  return EncodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
// Strict: the length is a multiple of 4, padding only at the end, no other characters, and the unused
// bits of the last group are zero. On failure the output is left untouched.
HUX_API bool DecodeBase64(std::string_view text, std::string* out);

}  // namespace Hux
