#pragma once
// MD5 (RFC 1321) over OpenSSL's implementation.

#include <cstddef>
#include <cstdint>

#include "hux/cstring.h"

struct evp_md_ctx_st;

namespace Fenlo {

class MD5 {
 public:
  MD5();
  virtual ~MD5();
  MD5(const MD5&) = delete;
  MD5& operator=(const MD5&) = delete;

  // Ignored once finalised.
  void Update(const void* bytes, size_t length);
  // Does nothing when already finalised.
  void Final();
  // 32 lower-case hexadecimal digits; finalises first when needed.
  Hux::CStringA HexDigest();

 private:
  evp_md_ctx_st* ctx_;
  bool final_ = false;
  uint8_t digest_[16] = {};
};

}  // namespace Fenlo
