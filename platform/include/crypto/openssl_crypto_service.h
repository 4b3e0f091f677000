#pragma once
// The host crypto service over OpenSSL 3.
// - Digest: SHA-256. Encode/Decode: strict Base64. GenerateKey: 32 random bytes.
// - Encrypt/Decrypt (local protection, keyed strings): AES-256-CBC then HMAC-SHA-256 over IV and cipher
//   (keys drawn from the 32-byte key by HKDF), because callers may reuse one IV under one key; the flag
//   is accepted and ignored. The cipher text carries its 32-byte tag at the end.
// - Messages: AES-256-GCM with a fresh 12-byte IV, the key id, session id and author jid authenticated.
// - Key wrapping: ephemeral ECDH on P-256, HKDF-SHA-256, AES-256-GCM; the wrapping side signs the
//   wrapped key (ECDSA, SHA-256) together with both sides' names, so a key is taken only from the
//   certificate it claims. Certificates are used only after their chain verifies against the trusted
//   authorities at the platform clock's time, as end-entity certificates with digital-signature and
//   key-agreement use, naming the expected jid as common name.
// - Files: AES-256-GCM in 64 KiB chunks under a random file key, counter nonces, the last chunk marked.
// Main thread only.

#include <memory>

#include "hux/export.h"
#include "qv_webservice/crypto_service.h"

class HUX_API OpenSslCryptoService : public IE2ECryptoService {
 public:
  OpenSslCryptoService();
  virtual ~OpenSslCryptoService();
  OpenSslCryptoService(const OpenSslCryptoService&) = delete;
  OpenSslCryptoService& operator=(const OpenSslCryptoService&) = delete;

  int Digest(const Hux::CStringA& in, Hux::CStringA& out) override;
  int Encode(const Hux::CStringA& raw, Hux::CStringA& text) override;
  int Decode(const Hux::CStringA& text, Hux::CStringA& raw) override;
  int GenerateKey(Hux::CStringA& key) override;
  int EncryptNewIV(const Hux::CStringA& plain, const Hux::CStringA& key, Hux::CStringA& cipher, Hux::CStringA& iv,
                   int flag) override;
  int Encrypt(const Hux::CStringA& data, const Hux::CStringA& key, const Hux::CStringA& iv, Hux::CStringA& out,
              int flag) override;
  int Decrypt(const Hux::CStringA& data, const Hux::CStringA& key, const Hux::CStringA& iv, Hux::CStringA& out,
              int flag) override;
  int SetTrustedCAs(int mode, const std::vector<Hux::CStringA>& pemList) override;
  void Reset() override;
  int LoadMyKeyPair(const Hux::CStringA& certificate, const Hux::CStringA& privateKey, const Hux::CStringA& password,
                    int& renewal) override;
  int WrapKeyForPeer(const Hux::CStringA& peerCert, const Hux::CStringA& peerJid, const Hux::CStringA& key,
                     const Hux::CStringA& binding, Hux::CStringA& first, Hux::CStringA& second,
                     Hux::CStringA& acceptedCert) override;
  int UnwrapKeyFromPeer(const Hux::CStringA& first, const Hux::CStringA& peerCert, const Hux::CStringA& binding,
                        Hux::CStringA& key) override;
  int UnwrapKeyShare(const Hux::CStringA& responderCert, const Hux::CStringA& responderJid, const Hux::CStringA& first,
                     const Hux::CStringA& second, const Hux::CStringA& binding, Hux::CStringA& key,
                     Hux::CStringA& acceptedCert) override;
  int WrapKeyForDevice(const E2EKeyWrapParams& block, E2ECryptoBuffer& buffer) override;
  int UnwrapKeyCipher(const E2EKeyWrapParams& block, E2ECryptoBuffer& buffer) override;
  int EncryptMessage(const E2EKeyParams& block, E2ECryptoBuffer& buffer) override;
  int DecryptMessage(const E2EKeyParams& block, E2ECryptoBuffer& buffer) override;
  int CryptFile(const E2EKeyParams& block, const E2ECryptFile& file, Hux::CStringA& keyText, int mode) override;

  // 1 when the certificate chains to the trusted authorities now and is a device certificate naming jid.
  int CheckPeerCert(const Hux::CStringA& certificate, const Hux::CStringA& jid) const;

  // Days before expiry from which a loaded certificate asks for renewal.
  static constexpr int kRenewalDays = 7;
  static constexpr size_t kKeySize = 32;
  static constexpr size_t kFileChunk = 64 * 1024;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
