// The low-level SHA-256 calls are deprecated in OpenSSL 3 for its provider interfaces, whose look-up per call
// would cost more than the digest of a short id; they stay available through the 3.x series.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstdint>
#include <string_view>

#include "sqlite_messenger_db.h"

int64_t SqliteMessengerDB::TextKey(std::string_view session, std::string_view text) const {
  // The session's length first, so that no split of the same bytes between the two makes the same key.
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(session.size() >> (8 * i));
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, length, sizeof length);
  SHA256_Update(&ctx, session.data(), session.size());
  SHA256_Update(&ctx, text.data(), text.size());
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(digest, &ctx);
  uint64_t key = 0;
  for (int i = 0; i < 8; ++i) key = key << 8 | digest[i];
  return static_cast<int64_t>(key);
}
