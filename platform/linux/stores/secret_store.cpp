/*
 * Encrypts and decrypts secrets with AES-256-GCM under one key read from a private file, which is
 * created on first use. Seal and Open work on bytes; SealText and OpenText wrap them for text
 * fields as UTF-16LE bytes, Base64 and a prefix. The context given when sealing is authenticated
 * but not stored, so the same one must be given to open. Failure shows as an empty result or
 * false, and the caller's output is set only on success. The key lives in the object and is wiped
 * when it is destroyed.
 */
#include "hux/secret_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "hkdf_sha256.h"
#include "hux/data_dir.h"

namespace Hux {
namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// The prefix stands as plain text in front of the Base64; kTextPrefixLength must match its five
// characters.
constexpr char16_t kTextPrefix[] = u"enc1:";
constexpr int kTextPrefixLength = 5;

std::atomic<SecretStore*> g_store{nullptr};

// Fetched once per process: OpenSSL 3 would otherwise look the cipher up again at every seal and open.
const EVP_CIPHER* Aes256Gcm() {
  static const EVP_CIPHER* const cipher = [] {
    const EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return fetched ? fetched : EVP_aes_256_gcm();
  }();
  return cipher;
}

bool ReadKey(const std::string& path, uint8_t* key, bool& missing) {
  missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that does not exist counts as missing; other failures keep OpenKeyFile from
    // making a new key.
    missing = errno == ENOENT;
    return false;
  }
  struct stat st {};
  // The file must belong to the effective user and have exactly kKeySize bytes, so a cut-off key
  // is refused.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            st.st_size == static_cast<off_t>(SecretStore::kKeySize);
  // A key file others can read is tightened rather than trusted as it stands.
  if (ok && (st.st_mode & 077)) ok = fchmod(fd, kPrivateFileMode) == 0;
  size_t got = 0;
  while (ok && got < SecretStore::kKeySize) {
    ssize_t n = ::read(fd, key + got, SecretStore::kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      got += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

// Writes a new key beside the path and links it in place; a key made meanwhile by another
// process wins, and is then read.
bool CreateKey(const std::string& path) {
  uint8_t key[SecretStore::kKeySize];
  if (RAND_bytes(key, sizeof(key)) != 1) return false;
  std::string tmp = path + ".tmp.XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // fsync comes before the link, so the final name never points at a key that has not been
  // flushed.
  bool ok = fchmod(fd, kPrivateFileMode) == 0 && ::write(fd, key, sizeof(key)) == static_cast<ssize_t>(sizeof(key)) &&
            fsync(fd) == 0;
  OPENSSL_cleanse(key, sizeof(key));
  // close stands first so that it runs even when ok is already false.
  ok = ::close(fd) == 0 && ok;
  // link fails if the name exists, where rename would replace a key that other data may already be
  // sealed with. EEXIST therefore counts as success, and the caller reads the key that is there.
  if (ok && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  unlink(tmp.c_str());
  return ok;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  // 29 bytes take 4 * ((29 + 2) / 3) = 40 characters; the extra one is for the terminating NUL
  // that EVP_EncodeBlock writes, and resize drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

bool FromBase64(std::string_view text, std::vector<uint8_t>& out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  out.assign(text.size() / 4 * 3, 0);
  int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as decoded zero bytes: "QUI=" gives n = 3, pad = 1 and so 2
  // bytes.
  size_t pad = text.back() == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
  out.resize(static_cast<size_t>(n) - pad);
  return true;
}

}  // namespace

SecretStore::SecretStore() = default;

SecretStore::~SecretStore() {
  OPENSSL_cleanse(key_, sizeof(key_));
  SecretStore* self = this;
  g_store.compare_exchange_strong(self, nullptr);
}

std::unique_ptr<SecretStore> SecretStore::OpenKeyFile(const std::string& utf8Path) {
  if (utf8Path.empty()) return nullptr;
  std::unique_ptr<SecretStore> store(new SecretStore());
  bool missing = false;
  if (ReadKey(utf8Path, store->key_, missing)) return store;
  // The key is read back from disk rather than kept from CreateKey, since another process may have
  // put its own there first.
  if (!missing || !CreateKey(utf8Path) || !ReadKey(utf8Path, store->key_, missing)) return nullptr;
  return store;
}

std::unique_ptr<SecretStore> SecretStore::OpenDefault() {
  std::string data = GetDataDirectoryUtf8();
  return data.empty() ? nullptr : OpenKeyFile(data + "/secret.key");
}

std::vector<uint8_t> SecretStore::Seal(std::string_view plaintext, std::string_view context) const {
  // The layout is version, nonce, ciphertext, tag. Five bytes of plaintext give 1 + 12 + 5 + 16 =
  // 34, and even an empty one gives 29, so an empty vector can only mean failure.
  std::vector<uint8_t> out(1 + kNonceSize + plaintext.size() + kTagSize);
  out[0] = kVersion;
  uint8_t* nonce = out.data() + 1;
  uint8_t* cipher = nonce + kNonceSize;
  // GCM needs a fresh nonce for each message under the same key; repeating one breaks its
  // protection.
  if (RAND_bytes(nonce, kNonceSize) != 1) return {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx, Aes256Gcm(), nullptr, key_, nonce) == 1 &&
      (context.empty() || EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(context.data()),
                                            static_cast<int>(context.size())) == 1) &&
      (plaintext.empty() || EVP_EncryptUpdate(ctx, cipher, &len, reinterpret_cast<const uint8_t*>(plaintext.data()),
                                              static_cast<int>(plaintext.size())) == 1) &&
      EVP_EncryptFinal_ex(ctx, cipher + plaintext.size(), &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plaintext.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  return out;
}

bool SecretStore::Open(const std::vector<uint8_t>& sealed, std::string& plaintext, std::string_view context) const {
  if (sealed.size() < 1 + kNonceSize + kTagSize || sealed[0] != kVersion) return false;
  const uint8_t* nonce = sealed.data() + 1;
  const uint8_t* cipher = nonce + kNonceSize;
  size_t cipherSize = sealed.size() - 1 - kNonceSize - kTagSize;
  std::string out(cipherSize, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  uint8_t tag[kTagSize];
  // The tag is copied because the control call takes a non-const pointer.
  std::copy(cipher + cipherSize, cipher + cipherSize + kTagSize, tag);
  bool ok = ctx && EVP_DecryptInit_ex(ctx, Aes256Gcm(), nullptr, key_, nonce) == 1 &&
            (context.empty() || EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(context.data()),
                                                  static_cast<int>(context.size())) == 1) &&
            (cipherSize == 0 || EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t*>(out.data()), &len, cipher,
                                                  static_cast<int>(cipherSize)) == 1) &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<uint8_t*>(out.data()) + cipherSize, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    // Decrypted bytes are unverified until the final call has checked the tag, so they are wiped
    // on failure and never reach the caller.
    OPENSSL_cleanse(out.data(), out.size());
    return false;
  }
  plaintext = std::move(out);
  return true;
}

CStringW SecretStore::SealText(const CStringW& plaintext, std::string_view context) const {
  std::string bytes;
  bytes.reserve(plaintext.str().size() * 2);
  // Low byte first: U+20AC becomes AC 20. OpenText rebuilds the units in the same order.
  for (char16_t c : plaintext.str()) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  std::vector<uint8_t> sealed = Seal(bytes, context);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (sealed.empty()) return {};
  std::string b64 = Base64(sealed);
  return CStringW(kTextPrefix) + CStringW(std::u16string(b64.begin(), b64.end()));
}

bool SecretStore::OpenText(const CStringW& sealed, CStringW& plaintext, std::string_view context) const {
  if (!IsSealedText(sealed)) return false;
  std::string b64;
  const CStringW body = sealed.Mid(kTextPrefixLength);
  for (char16_t c : body.str()) {
    // Without this check U+0141 would be cut to 0x41 and pass as 'A'.
    if (c > 0x7F) return false;
    b64 += static_cast<char>(c);
  }
  std::vector<uint8_t> bytes;
  std::string opened;
  if (!FromBase64(b64, bytes) || !Open(bytes, opened, context) || opened.size() % 2 != 0) return false;
  std::u16string units(opened.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] =
        static_cast<char16_t>(static_cast<uint8_t>(opened[2 * i]) | (static_cast<uint8_t>(opened[2 * i + 1]) << 8));
  OPENSSL_cleanse(opened.data(), opened.size());
  plaintext = CStringW(std::move(units));
  return true;
}

std::vector<uint8_t> SecretStore::DeriveKey(std::string_view label, size_t size) const {
  return HkdfSha256(key_, kKeySize, label, size);
}

// Looks at the prefix only; whether the text opens is settled by OpenText.
bool SecretStore::IsSealedText(const CStringW& text) { return text.Left(kTextPrefixLength) == kTextPrefix; }

SecretStore* GetSecretStore() { return g_store.load(); }
void HostInstallSecretStore(SecretStore* store) { g_store.store(store); }

}  // namespace Hux
