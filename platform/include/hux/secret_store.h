#pragma once
// Protection of secrets at rest (passwords, tokens, keys) with a random per-user key.
//
// The key is 32 random bytes in a 0600 key file in the data directory, made on first use. Each
// value is sealed with AES-256-GCM under a fresh 12-byte nonce; an optional context text (say,
// the table and column) is authenticated with it, so a sealed value moved elsewhere fails to open.
// Sealed bytes: version 1 | nonce (12) | ciphertext | tag (16).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

class HUX_API SecretStore {
 public:
  static constexpr size_t kKeySize = 32;

  // Loads the key file, or creates it (0600) when missing. Null when it cannot be read or made,
  // or when it is not exactly 32 bytes (never overwritten: values sealed under it would be lost).
  static std::unique_ptr<SecretStore> OpenKeyFile(const std::string& utf8Path);
  // <data>/secret.key.
  static std::unique_ptr<SecretStore> OpenDefault();
  ~SecretStore();
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  // Empty on failure.
  std::vector<uint8_t> Seal(std::string_view plaintext, std::string_view context = {}) const;
  // False when the bytes were not sealed by this key with this context, or were changed.
  bool Open(const std::vector<uint8_t>& sealed, std::string& plaintext, std::string_view context = {}) const;

  // Text forms for text columns: "enc1:" and the Base64 of the sealed UTF-16LE units.
  CStringW SealText(const CStringW& plaintext, std::string_view context = {}) const;
  bool OpenText(const CStringW& sealed, CStringW& plaintext, std::string_view context = {}) const;
  // A key of `size` bytes for one purpose, derived from the per-user key (HKDF-SHA-256 with the
  // label as info): stable across runs, different per label, never the stored key itself.
  // Empty on failure.
  std::vector<uint8_t> DeriveKey(std::string_view label, size_t size = kKeySize) const;

  // True when the text has the sealed form (tells stored values from ones kept in the clear).
  static bool IsSealedText(const CStringW& text);

 private:
  SecretStore();
  uint8_t key_[kKeySize];
};

// The process's secret store; null until the host installs one. Not owned.
HUX_API SecretStore* GetSecretStore();
HUX_API void HostInstallSecretStore(SecretStore* store);

}  // namespace Hux
