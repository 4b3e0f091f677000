/*
 * Builds X.509 certificates in memory with OpenSSL: a self-signed authority, and certificates
 * signed by it. MakeCert does both jobs, and the caller chooses by passing a null or a real
 * issuer. Each TestCA constructor fills the state's pem text as its last step, so that text being
 * non-empty is what valid() reports and what Issue and key_pem test before they touch the key.
 * Failures come back as null pointers or empty strings.
 */
#include "platform/testing/test_ca.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "hux/time.h"

namespace hux_test {
namespace {

// One deleter with an overload for each OpenSSL type, so an Owned pointer releases its object on
// every early return.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text has to be copied before the BIO is freed.
  const long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

std::string RandomHex(int bytes) {
  unsigned char raw[32];
  // raw holds 32 bytes, so a larger request gives an empty string, as does a failure of the random
  // source.
  if (bytes > 32 || RAND_bytes(raw, bytes) != 1) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < bytes; ++i) {
    // The high half comes first: byte 0x3A becomes "3A", and 16 bytes give 32 digits.
    out.push_back(kHex[raw[i] >> 4]);
    out.push_back(kHex[raw[i] & 15]);
  }
  return out;
}

bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The "hash" and "keyid" values are computed from the certificates in this context, so the
  // subject's public key must already be set.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext stores a copy, so ext still frees its own object; -1 appends at the end.
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A certificate for key named cn, signed by signer (itself when issuer is null).
Owned<X509> MakeCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* signer, int64_t from, int64_t to,
                     const std::string& usage, bool authority, std::string* serialHex) {
  Owned<X509> cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) return nullptr;
  // A positive 16-byte serial (the first bit cleared).
  std::string hex = RandomHex(16);
  if (hex.empty()) return nullptr;
  // Keeps the low three bits of the first digit: 'C' is 12, and 12 & 7 is 4, so it becomes '4'.
  hex[0] = "01234567"[(hex[0] <= '9' ? hex[0] - '0' : hex[0] - 'A' + 10) & 7];
  BIGNUM* bn = nullptr;
  if (!BN_hex2bn(&bn, hex.c_str())) return nullptr;
  Owned<BIGNUM> serial(bn);
  if (!BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) return nullptr;
  // The text is made from the number, so a leading zero byte in hex does not appear in it.
  char* text = BN_bn2hex(serial.get());
  if (serialHex && text) *serialHex = text;
  OPENSSL_free(text);
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                 0) != 1)
    return nullptr;
  // A self-signed certificate copies its own subject as issuer, so the name has to be set before
  // this.
  X509* parent = issuer ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(parent)) != 1) return nullptr;
  if (!ASN1_TIME_set(X509_getm_notBefore(cert.get()), static_cast<time_t>(from)) ||
      !ASN1_TIME_set(X509_getm_notAfter(cert.get()), static_cast<time_t>(to)))
    return nullptr;
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  // The authority key identifier is taken from the issuer's subject key identifier and fails if
  // the issuer has none. A self-signed certificate gets no such extension.
  if (!AddExt(cert.get(), parent, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE") ||
      !AddExt(cert.get(), parent, NID_subject_key_identifier, "hash") ||
      (issuer && !AddExt(cert.get(), parent, NID_authority_key_identifier, "keyid:always")) ||
      (!usage.empty() && !AddExt(cert.get(), parent, NID_key_usage, usage.c_str())))
    return nullptr;
  // Signing comes last because the signature covers all the fields set above.
  if (X509_sign(cert.get(), signer, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

}  // namespace

struct TestCA::State {
  Owned<EVP_PKEY> key;
  Owned<X509> cert;
  std::string pem;
};

TestCA::TestCA(const std::string& name) : state_(std::make_unique<State>()) {
  state_->key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!state_->key) return;
  const int64_t now = Hux::Time::Now().ToTimeT();
  state_->cert = MakeCert(state_->key.get(), name, nullptr, state_->key.get(), now - 3600, now + 10LL * 365 * 86400,
                          "critical,keyCertSign,cRLSign", true, nullptr);
  if (!state_->cert) return;
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  if (bio && PEM_write_bio_X509(bio.get(), state_->cert.get()) == 1) state_->pem = BioText(bio.get());
}

TestCA::TestCA(const std::string& caCertPem, const std::string& caKeyPem) : state_(std::make_unique<State>()) {
  // These BIOs read the caller's strings in place, without a copy.
  Owned<BIO> certBio(BIO_new_mem_buf(caCertPem.data(), static_cast<int>(caCertPem.size())));
  Owned<BIO> keyBio(BIO_new_mem_buf(caKeyPem.data(), static_cast<int>(caKeyPem.size())));
  if (!certBio || !keyBio) return;
  state_->cert.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  state_->key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  // A key that does not belong to the certificate leaves pem empty, so valid() is false even
  // though both parsed.
  if (state_->cert && state_->key && X509_check_private_key(state_->cert.get(), state_->key.get()) == 1)
    state_->pem = caCertPem;
}

TestCA::~TestCA() = default;

bool TestCA::valid() const { return !state_->pem.empty(); }
const std::string& TestCA::cert_pem() const { return state_->pem; }

std::string TestCA::key_pem() const {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  if (!valid() || !bio ||
      PEM_write_bio_PrivateKey(bio.get(), state_->key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return {};
  return BioText(bio.get());
}

TestDeviceCert TestCA::Issue(const std::string& jid, const TestCertOptions& options) const {
  TestDeviceCert out;
  if (!valid()) return out;
  Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return out;
  std::string usage;
  // Both flags give "critical,digitalSignature,keyAgreement"; with neither, usage stays empty and
  // MakeCert adds no key usage extension.
  if (options.signature || options.keyAgreement) {
    usage = "critical";
    if (options.signature) usage += ",digitalSignature";
    if (options.keyAgreement) usage += ",keyAgreement";
  }
  // Replaces whatever the two flags built.
  if (options.authority) usage = "critical,keyCertSign,digitalSignature,keyAgreement";
  const int64_t from = Hux::Time::Now().ToTimeT() + options.notBeforeOffsetSeconds;
  std::string serial;
  // The lifetime counts from the start time, not from now: with the defaults the certificate ends
  // one hour short of 365 days from now.
  Owned<X509> cert = MakeCert(key.get(), jid, state_->cert.get(), state_->key.get(), from,
                              from + options.lifetimeSeconds, usage, options.authority, &serial);
  if (!cert) return out;
  const std::string password = options.password.empty() ? RandomHex(12) : options.password;
  Owned<BIO> certBio(BIO_new(BIO_s_mem()));
  Owned<BIO> keyBio(BIO_new(BIO_s_mem()));
  if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
      PEM_write_bio_PKCS8PrivateKey(keyBio.get(), key.get(), EVP_aes_256_cbc(), password.data(),
                                    static_cast<int>(password.size()), nullptr, nullptr) != 1)
    return out;
  // Filled only after both PEM writes succeeded, so a caller never gets a certificate without its
  // key.
  out.certPem = BioText(certBio.get());
  out.keyPem = BioText(keyBio.get());
  out.password = password;
  out.serial = serial;
  return out;
}

}  // namespace hux_test
