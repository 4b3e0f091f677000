#pragma once
// HKDF-SHA-256 (RFC 5869) with no salt, over OpenSSL's own SHA-256 compression: unlike its EVP interfaces it
// needs no provider, configuration or name table, which OpenSSL 3 otherwise loads on first use (a few
// milliseconds that a start deriving one key would spend for nothing else).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Hux {

// `size` bytes derived from the key with `info`; empty for 0 or more than 255 blocks (8160 bytes).
std::vector<uint8_t> HkdfSha256(const uint8_t* key, size_t keySize, std::string_view info, size_t size);

}  // namespace Hux
