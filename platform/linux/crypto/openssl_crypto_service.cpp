/*
 * Wraps 32-byte keys for peers and devices with OpenSSL, and encrypts data, messages and files
 * under such keys. SetTrustedCAs has to come first, since certificate checks need its store, then
 * LoadMyKeyPair, which sets the key that signs wraps; Reset drops all of it. A wrap goes from
 * certificate check through ECDH, HKDF and AES-GCM to a signature, and the receiving side must
 * rebuild the same context bytes to open it. The int methods return 1 on success and 0 on failure.
 * The shared state has no lock, so loading or resetting must not run beside another call.
 */
#include "crypto/openssl_crypto_service.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "hux/base64.h"
#include "hux/string_convert.h"
#include "hux/time.h"

namespace {

// One deleter for the OpenSSL types that Owned holds: the pointer type picks the matching free
// function, and unique_ptr never calls it on null.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
  void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
  void operator()(EVP_MAC* p) const { EVP_MAC_free(p); }
  void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// Wipes a buffer of secrets when it goes.
struct Secret {
  std::string bytes;
  explicit Secret(size_t n = 0) : bytes(n, '\0') {}
  ~Secret() {
    // OPENSSL_cleanse is kept by the optimiser, which may drop a plain memset on memory about to
    // be freed.
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
  // Without copies the secret stays in the one buffer that the destructor wipes.
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes.data()); }
};

constexpr size_t kGcmIv = 12;
constexpr size_t kGcmTag = 16;
// Also the AES block size, which Encrypt and Decrypt use for padding room and length checks.
constexpr size_t kCbcIv = 16;
constexpr size_t kMacSize = 32;
constexpr size_t kPointSize = 65;  // an uncompressed P-256 point
// The first byte of a wrapped key; OpenKey refuses any other value, so a change of layout needs a
// new number.
constexpr unsigned char kWrapVersion = 1;
constexpr char kFileMagic[4] = {'K', 'C', 'F', '1'};
// 4 + 12 = 16 bytes: the magic, then the base nonce from which ChunkNonce makes the nonce of each
// chunk.
constexpr size_t kFileHeader = sizeof(kFileMagic) + kGcmIv;
// A file key text: nonce, the sealed key and its tag.
constexpr size_t kFileKeyText = kGcmIv + OpenSslCryptoService::kKeySize + kGcmTag;

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
const unsigned char* U(const Hux::CStringA& s) { return U(s.str()); }

// Length-prefixed fields, so no two field lists give the same bytes.
void AppendField(std::string& out, std::string_view field) {
  // The length goes first, highest byte first. The fields ab and c give 0 0 0 2 a b 0 0 0 1 c,
  // while a and bc give 0 0 0 1 a 0 0 0 2 b c; joined bare, both would read abc.
  const uint32_t n = static_cast<uint32_t>(field.size());
  const char len[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
  out.append(len, 4);
  out.append(field);
}

// HKDF with SHA-256, extract and expand in one call, filling all n bytes of out. The const_casts
// only meet the OSSL_PARAM interface; the inputs are read, not written.
bool Hkdf(const std::string& secret, std::string_view salt, std::string_view info, unsigned char* out, size_t n) {
  Owned<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return false;
  Owned<EVP_KDF_CTX> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return false;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end()};
  return EVP_KDF_derive(ctx.get(), out, n, params) == 1;
}

// Authenticates a followed by b as one stream, with no mark where a ends. Its callers pass an IV
// already checked to be 16 bytes as a, which fixes that border. out needs room for kMacSize bytes.
bool HmacSha256(const unsigned char* key, size_t keyLen, const std::string& a, const std::string& b,
                unsigned char* out) {
  Owned<EVP_MAC> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac) return false;
  Owned<EVP_MAC_CTX> ctx(EVP_MAC_CTX_new(mac.get()));
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
                         OSSL_PARAM_construct_end()};
  size_t n = 0;
  return ctx && EVP_MAC_init(ctx.get(), key, keyLen, params) == 1 && EVP_MAC_update(ctx.get(), U(a), a.size()) == 1 &&
         EVP_MAC_update(ctx.get(), U(b), b.size()) == 1 && EVP_MAC_final(ctx.get(), out, &n, kMacSize) == 1 &&
         n == kMacSize;
}

// AES-256-GCM in one call each way; the tag travels apart.
bool GcmSeal(const unsigned char* key, const unsigned char* iv, std::string_view aad, std::string_view plain,
             std::string& cipher, std::string& tag) {
  Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  // No IV length is set because 12 bytes is the GCM default, which kGcmIv has to match.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, iv) != 1) return false;
  int n = 0;
  // A null output makes this update take aad as authenticated but unencrypted data; it has to come
  // before the plain text.
  if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                                        static_cast<int>(aad.size())) != 1)
    return false;
  // GCM adds no padding, so the cipher text is exactly as long as the plain text.
  cipher.resize(plain.size());
  int len = 0;
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1)
    return false;
  if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + len, &n) != 1) return false;
  // The tag exists only after the final call above, so it is fetched last.
  tag.resize(kGcmTag);
  return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTag, tag.data()) == 1;
}

// Opens what GcmSeal made with the same key, iv and aad. plain changes only once the tag has been
// verified, because the bytes gather in a local until then.
bool GcmOpen(const unsigned char* key, const unsigned char* iv, std::string_view aad, std::string_view cipher,
             std::string_view tag, std::string& plain) {
  if (tag.size() != kGcmTag) return false;
  Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, iv) != 1) return false;
  int n = 0;
  if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                                        static_cast<int>(aad.size())) != 1)
    return false;
  std::string out(cipher.size(), '\0');
  int len = 0;
  if (!cipher.empty() &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                        reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size())) != 1)
    return false;
  // The expected tag has to be set before the final call, which is the one that compares it.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTag, const_cast<char*>(tag.data())) != 1) return false;
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &n) != 1) {
    // These bytes failed authentication, so they are wiped and never reach the caller.
    OPENSSL_cleanse(out.data(), out.size());
    return false;
  }
  plain.swap(out);
  return true;
}

// Takes PEM and, if that fails, DER. Empty text, text above 1 MiB (1 << 20 = 1048576 bytes) and
// text in neither form give null.
Owned<X509> ParseCert(const Hux::CStringA& text) {
  if (text.IsEmpty() || text.GetLength() > (1 << 20)) return nullptr;
  Owned<BIO> bio(BIO_new_mem_buf(text.c_str(), text.GetLength()));
  Owned<X509> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (cert) return cert;
  const unsigned char* p = U(text);
  // d2i_X509 moves the pointer it is given, so it gets a local one.
  cert.reset(d2i_X509(nullptr, &p, text.GetLength()));
  return cert;
}

std::string CertPem(X509* cert) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  char* data = nullptr;
  // data points into the BIO's own memory, so the bytes are copied before the BIO is freed.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

std::string CertDer(X509* cert) {
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer itself, and it has to go back through
  // OPENSSL_free.
  const int n = i2d_X509(cert, &der);
  if (n <= 0) return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

// prime256v1 is OpenSSL's name for P-256. Other curves are refused because the wrap layout has
// room for a point of exactly 65 bytes.
bool IsP256(const EVP_PKEY* key) {
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  char group[64] = {0};
  size_t n = 0;
  return EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &n) == 1 &&
         std::string_view(group, n) == "prime256v1";
}

// Gives the byte 04, then 32 bytes of X and 32 of Y. A compressed point has 33 bytes and fails the
// size check, so the result is either 65 bytes or empty.
std::string PublicPoint(const EVP_PKEY* key) {
  std::string out(kPointSize, '\0');
  size_t n = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                      reinterpret_cast<unsigned char*>(out.data()), out.size(), &n) != 1 ||
      n != kPointSize)
    return {};
  return out;
}

// Builds a key with only a public half from an encoded point. OpenSSL refuses bytes that do not
// decode to a point of the curve, and the result is then null.
Owned<EVP_PKEY> PointKey(std::string_view point) {
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(point.data()), point.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) return nullptr;
  return Owned<EVP_PKEY>(key);
}

// ECDH between a private key and the other side's public key. The call with a null output only
// asks for the size, which is 32 bytes for P-256. The result is raw key material that WrapKey
// still has to run through HKDF.
bool Derive(EVP_PKEY* own, EVP_PKEY* peer, Secret& shared) {
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(own, nullptr));
  size_t n = 0;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &n) != 1 || n == 0 || n > 128)
    return false;
  shared.bytes.assign(n, '\0');
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &n) != 1) return false;
  shared.bytes.resize(n);
  return true;
}

// The key-encryption key of one wrap: both points are in the salt, the context in the info.
bool WrapKey(const Secret& shared, const std::string& ephPoint, const std::string& recipientPoint,
             std::string_view context, Secret& kek) {
  kek.bytes.assign(OpenSslCryptoService::kKeySize, '\0');
  // The ephemeral point comes first on both sides; swapping the two on one side would derive
  // another key, and nothing would open.
  return Hkdf(shared.bytes, ephPoint + recipientPoint, context, kek.data(), kek.bytes.size());
}

// first = version, ephemeral point, IV, wrapped key, tag.
bool SealKey(EVP_PKEY* recipient, const std::string& key, std::string_view context, std::string& first) {
  const std::string recipientPoint = PublicPoint(recipient);
  if (recipientPoint.empty()) return false;
  // A new key pair for each wrap, so two wraps of one key for one recipient do not share a
  // key-encryption key. The private half is gone when this function returns.
  Owned<EVP_PKEY> eph(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!eph) return false;
  const std::string ephPoint = PublicPoint(eph.get());
  Secret shared, kek;
  if (ephPoint.empty() || !Derive(eph.get(), recipient, shared) ||
      !WrapKey(shared, ephPoint, recipientPoint, context, kek))
    return false;
  unsigned char iv[kGcmIv];
  if (RAND_bytes(iv, sizeof(iv)) != 1) return false;
  std::string cipher, tag;
  // The context works twice, in the derivation of kek and as the aad, so another context on
  // opening gives both a wrong key and a wrong tag.
  if (!GcmSeal(kek.data(), iv, context, key, cipher, tag)) return false;
  first.assign(1, static_cast<char>(kWrapVersion));
  first += ephPoint;
  first.append(reinterpret_cast<const char*>(iv), sizeof(iv));
  first += cipher;
  first += tag;
  return true;
}

// Repeats the derivation of SealKey from the other side: the own private key and the ephemeral
// point give the same shared secret as the ephemeral private key and the own point. key is left
// alone on failure.
bool OpenKey(EVP_PKEY* own, const std::string& first, std::string_view context, std::string& key) {
  // 1 + 65 + 12 + 32 + 16 = 126 bytes. The exact match is what lets the pieces below be cut at
  // fixed offsets without further checks.
  constexpr size_t kSize = 1 + kPointSize + kGcmIv + OpenSslCryptoService::kKeySize + kGcmTag;
  if (first.size() != kSize || static_cast<unsigned char>(first[0]) != kWrapVersion) return false;
  const std::string ephPoint = first.substr(1, kPointSize);
  const std::string ownPoint = PublicPoint(own);
  Owned<EVP_PKEY> eph(PointKey(ephPoint));
  Secret shared, kek;
  if (!eph || ownPoint.empty() || !Derive(own, eph.get(), shared) || !WrapKey(shared, ephPoint, ownPoint, context, kek))
    return false;
  // The IV starts at 66, the wrapped key at 78 and the tag at 110, which leaves the last 16 bytes
  // for it.
  const size_t at = 1 + kPointSize;
  std::string plain;
  if (!GcmOpen(kek.data(), U(first) + at, context,
               std::string_view(first).substr(at + kGcmIv, OpenSslCryptoService::kKeySize),
               std::string_view(first).substr(at + kGcmIv + OpenSslCryptoService::kKeySize), plain))
    return false;
  key.swap(plain);
  return true;
}

bool Sign(EVP_PKEY* key, const std::string& data, std::string& sig) {
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  size_t n = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &n, U(data), data.size()) != 1)
    return false;
  // n is an upper bound here, because a DER-encoded ECDSA signature varies in length; the second
  // call sets the true size and the string shrinks to it.
  sig.assign(n, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n, U(data), data.size()) != 1)
    return false;
  sig.resize(n);
  return true;
}

// EVP_DigestVerify can return negative values as well as 0, so only 1 counts as a match. An empty
// signature fails at once.
bool Verify(EVP_PKEY* key, const std::string& data, const std::string& sig) {
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  return ctx && !sig.empty() && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(ctx.get(), U(sig), sig.size(), U(data), data.size()) == 1;
}

// Folds only the ASCII letters, whatever the locale; other bytes must be equal.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Gives the subject's one common name as UTF-8, or an empty string when it is absent, repeated or
// cannot be converted. VerifyCert compares the result with a jid that is not empty, so an empty
// name never matches.
std::string CommonName(X509* cert) {
  X509_NAME* name = X509_get_subject_name(cert);
  const int at = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
  if (at < 0 || X509_NAME_get_index_by_NID(name, NID_commonName, at) >= 0) return {};  // none, or two
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, data);
  if (n < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  // A name with a NUL inside would read as a shorter one wherever it is taken as a C string.
  if (out.find('\0') != std::string::npos) return {};
  return out;
}

const char* Text(const Hux::CStringA& s) { return s.c_str(); }

// Owns the file descriptor; an output not kept is removed.
struct Fd {
  int fd = -1;
  // Set once the output is open and cleared once it is complete, so each early return in between
  // removes the file.
  std::string removeOnClose;
  ~Fd() {
    if (fd >= 0) ::close(fd);
    if (!removeOnClose.empty()) ::unlink(removeOnClose.c_str());
  }
};

// read may give fewer bytes than asked for, hence the loop. A signal restarts the call, while the
// end of the file before n bytes counts as a failure.
bool ReadAll(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Goes on after a partial write; a result of 0 counts as a failure, so the loop cannot spin.
bool WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// XORs the chunk index into the last eight bytes of the base nonce, so no two chunks of a file
// share a nonce. Index 0 gives the base itself, 1 changes the last byte, and 256 changes the one
// before it.
void ChunkNonce(const unsigned char* base, uint64_t index, unsigned char* nonce) {
  std::memcpy(nonce, base, kGcmIv);
  for (int i = 0; i < 8; ++i) nonce[kGcmIv - 1 - i] ^= static_cast<unsigned char>(index >> (8 * i));
}

// 16 header bytes, 8 index bytes and the last-chunk flag make 25. A chunk that was moved, or comes
// from a file with another header, fails its tag. So does a file cut between two chunks, as its
// new final chunk was sealed with flag 0.
std::string ChunkAad(const unsigned char* header, uint64_t index, bool last) {
  std::string aad(reinterpret_cast<const char*>(header), kFileHeader);
  for (int i = 7; i >= 0; --i) aad.push_back(static_cast<char>(index >> (8 * i)));
  aad.push_back(last ? '\1' : '\0');
  return aad;
}

}  // namespace

// The trusted authorities and the own identity. myCert and myKey are set together and dropped
// together, so a test of myKey covers both.
struct OpenSslCryptoService::State {
  Owned<X509_STORE> store;
  Owned<X509> myCert;
  Owned<EVP_PKEY> myKey;

  // kExpired covers a certificate that is not valid yet as well. Only LoadMyKeyPair accepts it;
  // the other callers insist on kOk.
  enum class Check { kOk, kExpired, kRefused };

  // The chain against the trusted authorities at the platform clock's time, end entity, key use, name.
  Check VerifyCert(X509* cert, std::string_view jid) const {
    if (!store || !cert) return Check::kRefused;
    Owned<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), cert, nullptr) != 1) return Check::kRefused;
    // The time is passed in explicitly, so the validity check uses the same wall clock as the
    // renewal check in LoadMyKeyPair.
    X509_STORE_CTX_set_time(ctx.get(), 0, Hux::Time::Now().ToTimeT());
    if (X509_verify_cert(ctx.get()) != 1) {
      const int error = X509_STORE_CTX_get_error(ctx.get());
      return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID ? Check::kExpired
                                                                                            : Check::kRefused;
    }
    // An authority's certificate may sign others but is not accepted as a person's or device's
    // own.
    if (X509_check_ca(cert) != 0) return Check::kRefused;
    const uint32_t usage = X509_get_key_usage(cert);
    // UINT32_MAX means the extension is absent and would pass both bit tests, so it is refused by
    // itself. Sign and Verify rely on the signature use, Derive on key agreement.
    if (usage == UINT32_MAX || !(usage & KU_DIGITAL_SIGNATURE) || !(usage & KU_KEY_AGREEMENT)) return Check::kRefused;
    if (!IsP256(X509_get0_pubkey(cert))) return Check::kRefused;
    // An empty jid skips the name check, for callers that have no name to compare.
    if (!jid.empty() && !EqualsNoCase(CommonName(cert), jid)) return Check::kRefused;
    return Check::kOk;
  }

  // A peer certificate in a form this service accepts, verified for the jid.
  Owned<X509> PeerCert(const Hux::CStringA& text, std::string_view jid) const {
    // VerifyCert would skip the name check for an empty jid, so it is refused here.
    if (jid.empty()) return nullptr;
    Owned<X509> cert = ParseCert(text);
    if (!cert || VerifyCert(cert.get(), jid) != Check::kOk) return nullptr;
    return cert;
  }
};

OpenSslCryptoService::OpenSslCryptoService() : state_(std::make_unique<State>()) {}
OpenSslCryptoService::~OpenSslCryptoService() = default;

int OpenSslCryptoService::CheckPeerCert(const Hux::CStringA& certificate, const Hux::CStringA& jid) const {
  return state_->PeerCert(certificate, jid.view()) ? 1 : 0;
}

// SHA-256 as 32 raw bytes, not as hex text. out is unchanged on failure.
int OpenSslCryptoService::Digest(const Hux::CStringA& in, Hux::CStringA& out) {
  std::string digest(32, '\0');
  unsigned int n = 0;
  if (EVP_Digest(in.c_str(), static_cast<size_t>(in.GetLength()), reinterpret_cast<unsigned char*>(digest.data()), &n,
                 EVP_sha256(), nullptr) != 1)
    return 0;
  out = Hux::CStringA(std::move(digest));
  return 1;
}

int OpenSslCryptoService::Encode(const Hux::CStringA& raw, Hux::CStringA& text) {
  text = Hux::CStringA(Hux::EncodeBase64(raw.view()));
  return 1;
}

int OpenSslCryptoService::Decode(const Hux::CStringA& text, Hux::CStringA& raw) {
  std::string out;
  if (!Hux::DecodeBase64(text.view(), &out)) return 0;
  raw = Hux::CStringA(std::move(out));
  return 1;
}

int OpenSslCryptoService::GenerateKey(Hux::CStringA& key) {
  std::string bytes(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1) return 0;
  key = Hux::CStringA(std::move(bytes));
  return 1;
}

// Draws a random 16-byte IV and hands it back only after Encrypt has succeeded. The caller has to
// keep it, since Decrypt needs it and cipher does not contain it.
int OpenSslCryptoService::EncryptNewIV(const Hux::CStringA& plain, const Hux::CStringA& key, Hux::CStringA& cipher,
                                       Hux::CStringA& iv, int flag) {
  std::string fresh(kCbcIv, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), static_cast<int>(fresh.size())) != 1) return 0;
  Hux::CStringA freshIv(std::move(fresh));
  if (!Encrypt(plain, key, freshIv, cipher, flag)) return 0;
  iv = freshIv;
  return 1;
}

namespace {

// The cipher and MAC keys of one 32-byte key.
bool CbcKeys(const Hux::CStringA& key, Secret& keys) {
  if (static_cast<size_t>(key.GetLength()) != OpenSslCryptoService::kKeySize) return false;
  // Bytes 0 to 31 are the AES key and 32 to 63 the HMAC key, so neither key does both jobs.
  keys.bytes.assign(64, '\0');
  // Both labels are part of the format: with either one changed, earlier cipher texts no longer
  // pass their MAC.
  return Hkdf(key.str(), "kchat-cbc-hmac", "enc+mac", keys.data(), keys.bytes.size());
}

}  // namespace

// AES-256-CBC, then an HMAC over the IV and the cipher text, put at the end. Padding always adds 1
// to 16 bytes: 5 bytes of data give 16 + 32 = 48, and 16 bytes give 32 + 32 = 64. out is written
// last, so it may be the same object as data.
int OpenSslCryptoService::Encrypt(const Hux::CStringA& data, const Hux::CStringA& key, const Hux::CStringA& iv,
                                  Hux::CStringA& out, int) {
  Secret keys;
  if (static_cast<size_t>(iv.GetLength()) != kCbcIv || !CbcKeys(key, keys)) return 0;
  Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, keys.data(), U(iv)) != 1) return 0;
  std::string cipher(static_cast<size_t>(data.GetLength()) + kCbcIv, '\0');
  int len = 0, fin = 0;
  if ((data.GetLength() > 0 && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                                                 U(data), data.GetLength()) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + len, &fin) != 1)
    return 0;
  cipher.resize(static_cast<size_t>(len + fin));
  unsigned char mac[kMacSize];
  if (!HmacSha256(keys.data() + 32, 32, iv.str(), cipher, mac)) return 0;
  cipher.append(reinterpret_cast<const char*>(mac), kMacSize);
  out = Hux::CStringA(std::move(cipher));
  return 1;
}

// Undoes Encrypt, and writes out only after both the MAC and the padding have been accepted.
int OpenSslCryptoService::Decrypt(const Hux::CStringA& data, const Hux::CStringA& key, const Hux::CStringA& iv,
                                  Hux::CStringA& out, int) {
  Secret keys;
  const size_t size = static_cast<size_t>(data.GetLength());
  // The least possible input is one block and a MAC, 48 bytes. Testing the size first also keeps
  // the subtraction from wrapping.
  if (static_cast<size_t>(iv.GetLength()) != kCbcIv || size < kMacSize + kCbcIv || (size - kMacSize) % kCbcIv != 0 ||
      !CbcKeys(key, keys))
    return 0;
  const std::string cipher = data.str().substr(0, size - kMacSize);
  unsigned char mac[kMacSize];
  // The MAC is checked before anything is decrypted, so a changed text fails here and not in the
  // padding. CRYPTO_memcmp takes the same time wherever the first difference lies.
  if (!HmacSha256(keys.data() + 32, 32, iv.str(), cipher, mac) ||
      CRYPTO_memcmp(mac, U(data) + cipher.size(), kMacSize) != 0)
    return 0;
  Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, keys.data(), U(iv)) != 1) return 0;
  Secret plain(cipher.size());
  int len = 0, fin = 0;
  if (EVP_DecryptUpdate(ctx.get(), plain.data(), &len, U(cipher), static_cast<int>(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &fin) != 1)
    return 0;
  out = Hux::CStringA(plain.bytes.substr(0, static_cast<size_t>(len + fin)));
  return 1;
}

// Fills a new store and swaps it in at the end, so one bad entry refuses the whole list and leaves
// the old store in force. An empty list is refused too; only Reset takes trust away.
int OpenSslCryptoService::SetTrustedCAs(int mode, const std::vector<Hux::CStringA>& pemList) {
  if (mode != 1 || pemList.empty()) return 0;
  Owned<X509_STORE> store(X509_STORE_new());
  if (!store) return 0;
  for (const Hux::CStringA& pem : pemList) {
    Owned<X509> ca = ParseCert(pem);
    // X509_check_ca gives 0 for a certificate that may not act as an authority.
    if (!ca || X509_check_ca(ca.get()) == 0 || X509_STORE_add_cert(store.get(), ca.get()) != 1) return 0;
  }
  X509_STORE_set_flags(store.get(), X509_V_FLAG_X509_STRICT);
  state_->store = std::move(store);
  return 1;
}

void OpenSslCryptoService::Reset() {
  state_->store.reset();
  state_->myCert.reset();
  state_->myKey.reset();
}

namespace {

Owned<EVP_PKEY> ReadPrivateKey(const Hux::CStringA& pem, const Hux::CStringA& password) {
  if (pem.IsEmpty() || pem.GetLength() > (1 << 20)) return nullptr;
  Owned<BIO> bio(BIO_new_mem_buf(pem.c_str(), pem.GetLength()));
  if (!bio) return nullptr;
  // With no callback, OpenSSL takes the last argument as the passphrase, ending at its first NUL.
  // A passphrase that is not null also keeps it from asking at the terminal.
  return Owned<EVP_PKEY>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(Text(password))));
}

}  // namespace

// Changes the state and renewal only after all checks have passed, so a failed load keeps the
// previous key pair. A certificate outside its validity period still loads, with renewal set to 1,
// whereas a refused one does not. Needs SetTrustedCAs first.
int OpenSslCryptoService::LoadMyKeyPair(const Hux::CStringA& certificate, const Hux::CStringA& privateKey,
                                        const Hux::CStringA& password, int& renewal) {
  Owned<X509> cert = ParseCert(certificate);
  Owned<EVP_PKEY> key = ReadPrivateKey(privateKey, password);
  // The private key has to belong to the certificate, or peers could neither verify its signatures
  // nor wrap keys that it opens.
  if (!cert || !key || EVP_PKEY_eq(X509_get0_pubkey(cert.get()), key.get()) != 1) return 0;
  const State::Check check = state_->VerifyCert(cert.get(), {});
  if (check == State::Check::kRefused) return 0;
  int expiring = check == State::Check::kExpired;
  if (!expiring) {
    const time_t soon = Hux::Time::Now().ToTimeT() + static_cast<time_t>(kRenewalDays) * 86400;
    // X509_cmp_time is negative when the end date is not later than soon, that is, when it falls
    // within the next kRenewalDays days.
    expiring = X509_cmp_time(X509_get0_notAfter(cert.get()), const_cast<time_t*>(&soon)) < 0;
  }
  state_->myCert = std::move(cert);
  state_->myKey = std::move(key);
  renewal = expiring;
  return 1;
}

namespace {

// The wrapper's certificate and what the key is for: a share re-labelled for another key, session,
// recipient or time neither opens nor verifies.
std::string ShareContext(X509* wrapper, const Hux::CStringA& binding) {
  std::string context = "kchat-e2e-share-v2";
  // The DER form is used, not the text received, so a certificate sent as PEM by one side and as
  // DER by the other gives the same context.
  AppendField(context, CertDer(wrapper));
  AppendField(context, binding.view());
  return context;
}

std::string DeviceContext(const E2EKeyWrapParams& b) {
  using P = E2EKeyWrapParams;
  // The label differs with and without a binding, so a wrap made in one form does not open as the
  // other.
  std::string context = b.binding.IsEmpty() ? "kchat-e2e-device-v1" : "kchat-e2e-device-v2";
  // The order of the fields is part of the format; both sides must append them alike or the
  // signature and the tag fail.
  for (int i : {P::kWrapSerial, P::kWrapJid, P::kUnwrapSerial, P::kUnwrapJid, P::kKeyId, P::kSessionId})
    AppendField(context, b.s[static_cast<size_t>(i)].view());
  if (!b.binding.IsEmpty()) AppendField(context, b.binding.view());
  return context;
}

}  // namespace

// first receives the sealed key and second the signature over it; UnwrapKeyShare takes them back
// in these roles. acceptedCert is the certificate that was verified, written anew as PEM. The
// outputs are set only once sealing and signing have succeeded.
int OpenSslCryptoService::WrapKeyForPeer(const Hux::CStringA& peerCert, const Hux::CStringA& peerJid,
                                         const Hux::CStringA& key, const Hux::CStringA& binding, Hux::CStringA& first,
                                         Hux::CStringA& second, Hux::CStringA& acceptedCert) {
  if (!state_->myKey || static_cast<size_t>(key.GetLength()) != kKeySize) return 0;
  Owned<X509> peer = state_->PeerCert(peerCert, peerJid.view());
  if (!peer) return 0;
  const std::string context = ShareContext(state_->myCert.get(), binding);
  std::string wrapped, sig;
  // Sealing uses only an ephemeral key and so says nothing about who wrapped; the signature with
  // the own key adds that. It covers the context too, which is not sent along.
  if (!SealKey(X509_get0_pubkey(peer.get()), key.str(), context, wrapped) ||
      !Sign(state_->myKey.get(), context + wrapped, sig))
    return 0;
  first = Hux::CStringA(std::move(wrapped));
  second = Hux::CStringA(std::move(sig));
  acceptedCert = Hux::CStringA(CertPem(peer.get()));
  return 1;
}

int OpenSslCryptoService::UnwrapKeyFromPeer(const Hux::CStringA& first, const Hux::CStringA& peerCert,
                                            const Hux::CStringA& binding, Hux::CStringA& key) {
  if (!state_->myKey) return 0;
  Owned<X509> peer = ParseCert(peerCert);
  if (!peer || state_->VerifyCert(peer.get(), {}) != State::Check::kOk) return 0;
  std::string plain;
  // The context holds the certificate of the wrapper, so peerCert has to be the very one used for
  // wrapping; another one derives another key and the tag fails.
  if (!OpenKey(state_->myKey.get(), first.str(), ShareContext(peer.get(), binding), plain)) return 0;
  key = Hux::CStringA(std::move(plain));
  return 1;
}

int OpenSslCryptoService::UnwrapKeyShare(const Hux::CStringA& responderCert, const Hux::CStringA& responderJid,
                                         const Hux::CStringA& first, const Hux::CStringA& second,
                                         const Hux::CStringA& binding, Hux::CStringA& key,
                                         Hux::CStringA& acceptedCert) {
  if (!state_->myKey) return 0;
  Owned<X509> responder = state_->PeerCert(responderCert, responderJid.view());
  if (!responder) return 0;
  const std::string context = ShareContext(responder.get(), binding);
  std::string plain;
  // The signature is checked before the own private key is used, over the same bytes
  // WrapKeyForPeer signed: the context, then the sealed key.
  if (!Verify(X509_get0_pubkey(responder.get()), context + first.str(), second.str()) ||
      !OpenKey(state_->myKey.get(), first.str(), context, plain))
    return 0;
  key = Hux::CStringA(std::move(plain));
  acceptedCert = Hux::CStringA(CertPem(responder.get()));
  return 1;
}

// The buffer carries the certificate in slot 0, the bare key in 1, the sealed key in 2 and the
// signature in 3; UnwrapKeyCipher uses the same slots the other way. Slots 2 and 3 change only on
// success.
int OpenSslCryptoService::WrapKeyForDevice(const E2EKeyWrapParams& block, E2ECryptoBuffer& buffer) {
  using P = E2EKeyWrapParams;
  if (!state_->myKey || static_cast<size_t>(buffer.s[1].GetLength()) != kKeySize) return 0;
  // A certificate already in the buffer wins over the one in the block.
  const Hux::CStringA& certText = buffer.s[0].IsEmpty() ? block.s[P::kUnwrapCert] : buffer.s[0];
  Owned<X509> device = state_->PeerCert(certText, block.s[P::kUnwrapJid].view());
  if (!device) return 0;
  const std::string context = DeviceContext(block);
  std::string wrapped, sig;
  if (!SealKey(X509_get0_pubkey(device.get()), buffer.s[1].str(), context, wrapped) ||
      !Sign(state_->myKey.get(), context + wrapped, sig))
    return 0;
  // Stores the verified certificate for the caller. certText may refer to this slot, so it is not
  // written before the last use of certText.
  if (buffer.s[0].IsEmpty()) buffer.s[0] = Hux::CStringA(CertPem(device.get()));
  buffer.s[2] = Hux::CStringA(std::move(wrapped));
  buffer.s[3] = Hux::CStringA(std::move(sig));
  return 1;
}

int OpenSslCryptoService::UnwrapKeyCipher(const E2EKeyWrapParams& block, E2ECryptoBuffer& buffer) {
  using P = E2EKeyWrapParams;
  // A cipher made for an older own certificate opens with that certificate's private key.
  Owned<EVP_PKEY> older;
  EVP_PKEY* own = state_->myKey.get();
  // A given older key replaces the current one entirely: if it cannot be read, own becomes null
  // and the call fails, with no second try. older owns the key and must live as long as own is
  // used.
  if (!block.s[P::kOldPrivateKey].IsEmpty()) {
    older = ReadPrivateKey(block.s[P::kOldPrivateKey], block.s[P::kOldKeyPassword]);
    own = older.get();
  }
  if (!own) return 0;
  const Hux::CStringA& certText = buffer.s[0].IsEmpty() ? block.s[P::kWrapCert] : buffer.s[0];
  Owned<X509> sender = state_->PeerCert(certText, block.s[P::kWrapJid].view());
  if (!sender) return 0;
  const std::string context = DeviceContext(block);
  std::string plain;
  if (!Verify(X509_get0_pubkey(sender.get()), context + buffer.s[2].str(), buffer.s[3].str()) ||
      !OpenKey(own, buffer.s[2].str(), context, plain))
    return 0;
  if (buffer.s[0].IsEmpty()) buffer.s[0] = Hux::CStringA(CertPem(sender.get()));
  buffer.s[1] = Hux::CStringA(std::move(plain));
  return 1;
}

namespace {

// Both sides build these bytes from their own block, and they are not sent. A message moved to
// another key id, session or author therefore fails its tag.
std::string MessageAad(const E2EKeyParams& block) {
  std::string aad = "kchat-e2e-msg-v1";
  AppendField(aad, block.keyId.view());
  AppendField(aad, block.sessionId.view());
  AppendField(aad, block.authorJid.view());
  return aad;
}

}  // namespace

// Slot 0 is the plain text and is only read; slots 1, 2 and 3 receive the IV, the cipher text and
// the tag. Each message gets a new random IV, because GCM breaks down when an IV repeats under one
// key.
int OpenSslCryptoService::EncryptMessage(const E2EKeyParams& block, E2ECryptoBuffer& buffer) {
  if (static_cast<size_t>(block.key.GetLength()) != kKeySize) return 0;
  // Written in place, so a buffer used again keeps its storage; a failure leaves the outputs empty.
  std::string& iv = buffer.s[1].str();
  iv.resize(kGcmIv);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), static_cast<int>(iv.size())) != 1 ||
      !GcmSeal(U(block.key), U(iv), MessageAad(block), buffer.s[0].view(), buffer.s[2].str(), buffer.s[3].str())) {
    for (int i = 1; i < 4; ++i) buffer.s[static_cast<size_t>(i)] = Hux::CStringA();
    return 0;
  }
  return 1;
}

// The IV length is checked here because GcmOpen gets a bare pointer and reads 12 bytes from it;
// the tag length it checks itself. Slot 0 changes only when the tag is right.
int OpenSslCryptoService::DecryptMessage(const E2EKeyParams& block, E2ECryptoBuffer& buffer) {
  if (static_cast<size_t>(block.key.GetLength()) != kKeySize || static_cast<size_t>(buffer.s[1].GetLength()) != kGcmIv)
    return 0;
  std::string plain;
  if (!GcmOpen(U(block.key), U(buffer.s[1]), MessageAad(block), buffer.s[2].view(), buffer.s[3].view(), plain))
    return 0;
  buffer.s[0] = Hux::CStringA(std::move(plain));
  return 1;
}

namespace {

// The file key never travels bare: it is sealed under the session key, bound to the key id, the session
// and the author, so the key text alone opens nothing.
std::string FileKeyAad(const E2EKeyParams& block) {
  // This label differs from that of messages, so a sealed file key and a message cannot stand in
  // for each other under the same session key.
  std::string aad = "kchat-e2e-file-key-v1";
  AppendField(aad, block.keyId.view());
  AppendField(aad, block.sessionId.view());
  AppendField(aad, block.authorJid.view());
  return aad;
}

}  // namespace

// Mode 1 encrypts under a new random file key and returns that key sealed in keyText; mode 0
// decrypts with the key in file.fileKey and leaves keyText alone. An encrypted file is a 16-byte
// header followed by chunks, each with its 16-byte tag behind it. Any failure after the output is
// opened removes it.
int OpenSslCryptoService::CryptFile(const E2EKeyParams& block, const E2ECryptFile& file, Hux::CStringA& keyText,
                                    int mode) {
  if (mode != 0 && mode != 1) return 0;
  if (static_cast<size_t>(block.key.GetLength()) != kKeySize) return 0;
  const std::string inPath = Hux::Utf16ToUtf8(file.inputPath.view());
  const std::string outPath = Hux::Utf16ToUtf8(file.outputPath.view());
  // Opening the output cuts it to zero length, so one path for both would empty the input before
  // it is read.
  if (inPath.empty() || outPath.empty() || inPath == outPath) return 0;
  Secret key(kKeySize);
  std::string sealedKey;
  if (mode == 1) {
    if (RAND_bytes(key.data(), static_cast<int>(kKeySize)) != 1) return 0;
    std::string nonce(kGcmIv, '\0'), cipher, tag;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(kGcmIv)) != 1 ||
        !GcmSeal(U(block.key), U(nonce), FileKeyAad(block), key.bytes, cipher, tag))
      return 0;
    // 12 + 32 + 16 = 60 bytes, the kFileKeyText that decryption asks for.
    sealedKey = nonce + cipher + tag;
  } else {
    const std::string_view text = file.fileKey.view();
    if (text.size() != kFileKeyText) return 0;
    // The nonce is at 0, the sealed key at 12 and the tag at 44.
    if (!GcmOpen(U(block.key), reinterpret_cast<const unsigned char*>(text.data()), FileKeyAad(block),
                 text.substr(kGcmIv, kKeySize), text.substr(kGcmIv + kKeySize), key.bytes) ||
        key.bytes.size() != kKeySize)
      return 0;
  }
  Fd in, out;
  in.fd = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // Only a regular file has an st_size that tells how much there is to read, and the loop below
  // depends on it.
  if (in.fd < 0 || fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. A file
  // created here is open to its owner only.
  out.fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out.fd < 0) return 0;
  // Set after the open, so a failed open does not delete what was at that path.
  out.removeOnClose = outPath;

  unsigned char header[kFileHeader];
  // The bytes still to read, fixed by the size at opening: a file that shrinks meanwhile fails in
  // ReadAll, and what is added later is ignored.
  uint64_t left = static_cast<uint64_t>(st.st_size);
  if (mode == 1) {
    std::memcpy(header, kFileMagic, sizeof(kFileMagic));
    if (RAND_bytes(header + sizeof(kFileMagic), kGcmIv) != 1 || !WriteAll(out.fd, header, sizeof(header))) return 0;
  } else {
    // 32 bytes is the size of an encrypted empty file: the header and the tag of one empty chunk.
    if (left < kFileHeader + kGcmTag || !ReadAll(in.fd, header, sizeof(header)) ||
        std::memcmp(header, kFileMagic, sizeof(kFileMagic)) != 0)
      return 0;
    left -= kFileHeader;
  }
  const unsigned char* base = header + sizeof(kFileMagic);
  std::string chunk, result, tag;
  for (uint64_t index = 0;; ++index) {
    // Encrypting: up to a chunk of plain text. Decrypting: up to a chunk of cipher text and its tag.
    const uint64_t record = mode == 1 ? kFileChunk : kFileChunk + kGcmTag;
    const size_t take = static_cast<size_t>(left < record ? left : record);
    // True for the chunk that uses up the input. An empty file still gives one empty chunk, and a
    // file of exactly kFileChunk bytes gives one full chunk with no empty one after it.
    const bool last = take == left;
    // A rest shorter than a tag is no record, and take - kGcmTag below would wrap.
    if (mode == 0 && take < kGcmTag) return 0;
    chunk.resize(take);
    if (take && !ReadAll(in.fd, reinterpret_cast<unsigned char*>(chunk.data()), take)) return 0;
    left -= take;
    unsigned char nonce[kGcmIv];
    ChunkNonce(base, index, nonce);
    const std::string aad = ChunkAad(header, index, last);
    if (mode == 1) {
      if (!GcmSeal(key.data(), nonce, aad, chunk, result, tag)) return 0;
      result += tag;
    } else {
      // result is filled only after this chunk's tag is verified, so no unverified bytes are
      // written. Earlier chunks are on disk before later ones are checked, which is why a late
      // failure has to remove the output.
      const std::string_view view(chunk);
      if (!GcmOpen(key.data(), nonce, aad, view.substr(0, take - kGcmTag), view.substr(take - kGcmTag), result))
        return 0;
    }
    if (!result.empty() && !WriteAll(out.fd, U(result), result.size())) return 0;
    if (last) break;
  }
  // Write errors that the kernel held back show up here, so the output is kept only after this
  // succeeds.
  if (fsync(out.fd) != 0) return 0;
  out.removeOnClose.clear();
  if (mode == 1) keyText = Hux::CStringA(std::move(sealedKey));
  return 1;
}
