/*
 * Computes an MD5 digest over input fed in pieces through Update; HexDigest finalises, after which
 * more input is ignored and further calls give the same text.
 */
#include "maintenance/md5.h"

#include <openssl/evp.h>

namespace Fenlo {

MD5::MD5() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
    // A null context is the one sign of failure the other methods test.
    EVP_MD_CTX_free(ctx_);
    ctx_ = nullptr;
  }
}

MD5::~MD5() { EVP_MD_CTX_free(ctx_); }

void MD5::Update(const void* bytes, size_t length) {
  if (!final_ && ctx_ && length) EVP_DigestUpdate(ctx_, bytes, length);
}

void MD5::Final() {
  if (final_) return;
  final_ = true;
  unsigned int n = 0;
  if (ctx_) EVP_DigestFinal_ex(ctx_, digest_, &n);
}

Hux::CStringA MD5::HexDigest() {
  Final();
  // Without a context there is no digest, and zeros must not pass for one.
  if (!ctx_) return Hux::CStringA();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t b : digest_) {
    // High half first: 0x3a becomes "3a".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return Hux::CStringA(out);
}

}  // namespace Fenlo
