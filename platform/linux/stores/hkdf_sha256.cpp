// The low-level SHA-256 calls are deprecated in OpenSSL 3 for its provider interfaces, which are what this file
// avoids; they stay available through the 3.x series.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "hkdf_sha256.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

namespace Hux {
namespace {

constexpr size_t kBlock = SHA256_CBLOCK;
constexpr size_t kDigest = SHA256_DIGEST_LENGTH;
using Digest = std::array<uint8_t, kDigest>;

// HMAC-SHA-256 (RFC 2104) over the concatenation of the parts.
class HmacSha256 {
 public:
  // Prepares both pads once, so one object can compute several MACs with the same key. A key
  // longer than the 64-byte block is replaced by its 32-byte hash; a shorter one is filled with
  // zeros up to the block.
  HmacSha256(const uint8_t* key, size_t keySize) {
    std::array<uint8_t, kBlock> padded{};
    if (keySize > kBlock) {
      SHA256(key, keySize, padded.data());
    } else if (keySize > 0) {
      std::copy(key, key + keySize, padded.begin());
    }
    for (size_t i = 0; i < kBlock; ++i) {
      inner_[i] = padded[i] ^ 0x36;
      outer_[i] = padded[i] ^ 0x5c;
    }
    // The copy holds key material; a plain memset just before the end of its lifetime could be
    // optimised away, which OPENSSL_cleanse prevents.
    OPENSSL_cleanse(padded.data(), padded.size());
  }
  ~HmacSha256() {
    OPENSSL_cleanse(inner_.data(), inner_.size());
    OPENSSL_cleanse(outer_.data(), outer_.size());
  }
  // No copies, so the key-derived pads exist in one place and the destructor wipes them.
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;

  // Computes H(outer | H(inner | parts)). The parts are hashed back to back, so where one ends and
  // the next begins does not affect the result.
  Digest Mac(std::initializer_list<std::span<const uint8_t>> parts) const {
    SHA256_CTX ctx;
    Digest innerDigest;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, inner_.data(), inner_.size());
    for (const auto& part : parts) SHA256_Update(&ctx, part.data(), part.size());
    SHA256_Final(innerDigest.data(), &ctx);
    Digest mac;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, outer_.data(), outer_.size());
    SHA256_Update(&ctx, innerDigest.data(), innerDigest.size());
    SHA256_Final(mac.data(), &ctx);
    OPENSSL_cleanse(&ctx, sizeof ctx);
    OPENSSL_cleanse(innerDigest.data(), innerDigest.size());
    return mac;
  }

 private:
  std::array<uint8_t, kBlock> inner_;
  std::array<uint8_t, kBlock> outer_;
};

}  // namespace

std::vector<uint8_t> HkdfSha256(const uint8_t* key, size_t keySize, std::string_view info, size_t size) {
  // The one-byte counter below numbers the blocks from 1 to 255, hence the upper limit.
  if (size == 0 || size > 255 * kDigest) return {};
  // Extract: no salt is a salt of zeros as long as the digest.
  const std::array<uint8_t, kDigest> noSalt{};
  Digest prk = HmacSha256(noSalt.data(), noSalt.size()).Mac({{key, keySize}});
  // Expand: T(i) = HMAC(PRK, T(i-1) | info | i).
  const HmacSha256 expand(prk.data(), prk.size());
  // `expand` has already taken its pads from prk, so prk can be wiped now.
  OPENSSL_cleanse(prk.data(), prk.size());
  const std::span<const uint8_t> infoBytes(reinterpret_cast<const uint8_t*>(info.data()), info.size());
  std::vector<uint8_t> out;
  out.reserve(size);
  Digest block{};
  // A size of 42 takes two rounds: 32 bytes from the first block and min(32, 42 - 32) = 10 from
  // the second.
  for (uint8_t i = 1; out.size() < size; ++i) {
    // T(0) is empty, so the first round passes a span of length 0.
    const std::span<const uint8_t> previous(block.data(), i == 1 ? 0 : block.size());
    const uint8_t counter = i;
    block = expand.Mac({previous, infoBytes, {&counter, 1}});
    out.insert(out.end(), block.begin(),
               block.begin() + static_cast<std::ptrdiff_t>(std::min(kDigest, size - out.size())));
  }
  OPENSSL_cleanse(block.data(), block.size());
  return out;
}

}  // namespace Hux
