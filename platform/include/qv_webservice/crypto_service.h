#pragma once
// The crypto service the web-service module hands out (main operation 34): every digest, encoding, cipher
// and certificate operation of end-to-end encryption goes through it. Raw byte values are narrow strings.
// Every operation but Reset answers nonzero on success; outputs are written only on success. The base
// answers 0 to everything (a host without a crypto service); OpenSslCryptoService is the real one.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

// The key block of message and file encryption.
struct E2EKeyParams {
  int32_t keyBits = 256;
  Hux::CStringA authorJid;
  Hux::CStringA authorCert;
  Hux::CStringA key;
  Hux::CStringA keyId;
  Hux::CStringA sessionId;  // as the author names it
  int32_t reserved = 0;
  Hux::CStringA spare1;
  Hux::CStringA spare2;
};

// The key-wrap block of WrapKeyForDevice and UnwrapKeyCipher.
struct E2EKeyWrapParams {
  static constexpr int kWrapSerial = 0;
  static constexpr int kWrapJid = 1;
  static constexpr int kWrapCert = 2;
  static constexpr int kUnwrapSerial = 3;
  static constexpr int kUnwrapCert = 4;
  static constexpr int kUnwrapJid = 5;
  static constexpr int kKeyId = 6;
  static constexpr int kSessionId = 7;  // as the wrapping side names it
  static constexpr int kOldPrivateKey = 8;
  static constexpr int kOldKeyPassword = 9;

  int32_t keyBits = 256;
  std::array<Hux::CStringA, 10> s;
  // What else the wrap's signature covers (the key time and owner, as the caller lays them out); empty for
  // the older wraps that signed the ten strings only.
  Hux::CStringA binding;
};

// Four narrow strings whose use each operation defines.
struct E2ECryptoBuffer {
  std::array<Hux::CStringA, 4> s;
};

// The file handed to CryptFile: read from one path, written to the other. For decryption it carries the
// file key text that encryption returned; the output is removed again when decryption fails.
struct E2ECryptFile {
  Hux::CStringW inputPath;
  Hux::CStringW outputPath;
  Hux::CStringA fileKey;
};

class HUX_API IE2ECryptoService {
 public:
  using QueryMap = std::map<Hux::CStringA, Hux::CStringA>;

  // Digest of a narrow string (at least 32 bytes).
  virtual int Digest(const Hux::CStringA& in, Hux::CStringA& out);
  // Exact inverses; Decode refuses text Encode cannot have made.
  virtual int Encode(const Hux::CStringA& raw, Hux::CStringA& text);
  virtual int Decode(const Hux::CStringA& text, Hux::CStringA& raw);
  // A new random 32-byte session key.
  virtual int GenerateKey(Hux::CStringA& key);
  virtual int EncryptNewIV(const Hux::CStringA& plain, const Hux::CStringA& key, Hux::CStringA& cipher,
                           Hux::CStringA& iv, int flag);
  virtual int Encrypt(const Hux::CStringA& data, const Hux::CStringA& key, const Hux::CStringA& iv, Hux::CStringA& out,
                      int flag);
  virtual int Decrypt(const Hux::CStringA& data, const Hux::CStringA& key, const Hux::CStringA& iv, Hux::CStringA& out,
                      int flag);
  // Mode 1: the list (PEM texts) replaces the trusted authorities.
  virtual int SetTrustedCAs(int mode, const std::vector<Hux::CStringA>& pemList);
  // Drops the loaded key pair and the trusted authorities.
  virtual void Reset();
  // A nonzero renewal flag means the certificate must be renewed.
  virtual int LoadMyKeyPair(const Hux::CStringA& certificate, const Hux::CStringA& privateKey,
                            const Hux::CStringA& password, int& renewal);
  // A key wrapped for one peer device (first) and signed by the own key (second). The binding names what
  // the key is for (its id, session, recipient and time, as the caller lays them out); the signature covers
  // it with the wrapper's certificate, and the unwrapping side passes the binding it expects.
  virtual int WrapKeyForPeer(const Hux::CStringA& peerCert, const Hux::CStringA& peerJid, const Hux::CStringA& key,
                             const Hux::CStringA& binding, Hux::CStringA& first, Hux::CStringA& second,
                             Hux::CStringA& acceptedCert);
  // Opens a wrap without asking who signed it: never enough on its own to take a key from a peer.
  virtual int UnwrapKeyFromPeer(const Hux::CStringA& first, const Hux::CStringA& peerCert,
                                const Hux::CStringA& binding, Hux::CStringA& key);
  // Opens a wrap only when the responder's certificate (issued to that jid) signed it with this binding.
  virtual int UnwrapKeyShare(const Hux::CStringA& responderCert, const Hux::CStringA& responderJid,
                             const Hux::CStringA& first, const Hux::CStringA& second, const Hux::CStringA& binding,
                             Hux::CStringA& key, Hux::CStringA& acceptedCert);
  // Buffer 0 the device certificate (taken from block 4 and returned when empty), 1 the key, 2 and 3 out.
  virtual int WrapKeyForDevice(const E2EKeyWrapParams& block, E2ECryptoBuffer& buffer);
  // Buffer 2 and 3 the cipher parts, 0 the sender certificate (taken from block 2 and returned when
  // empty), 1 out: the key.
  virtual int UnwrapKeyCipher(const E2EKeyWrapParams& block, E2ECryptoBuffer& buffer);
  // Buffer 0 the plain text; buffers 1 (IV), 2 (cipher) and 3 (tag) out (emptied on failure). Decryption
  // the other way round.
  virtual int EncryptMessage(const E2EKeyParams& block, E2ECryptoBuffer& buffer);
  virtual int DecryptMessage(const E2EKeyParams& block, E2ECryptoBuffer& buffer);
  // Mode 1 encrypts under a new random file key and writes that key, sealed under the block's session key
  // (bound to its key id, session and author), into keyText; mode 0 opens file.fileKey with the block's
  // key and decrypts. The key text alone opens nothing.
  virtual int CryptFile(const E2EKeyParams& block, const E2ECryptFile& file, Hux::CStringA& keyText, int mode);

  // Server pushes: the UTF-8 payload parsed into the given record (a profile amendment, a remote-control
  // request) and an amendment written back as text; 1 when done. This stand-in knows no payload format.
  virtual int ParseProfileAmendment(const Hux::CStringA& payload, void* amendment);       // 42
  virtual int FormatProfileAmendment(const void* amendment, Hux::CStringA& text);        // 43
  virtual int ParseRemoteControlRequest(const Hux::CStringA& payload, void* request);    // 44

  // Reads the query of a URL or a bare query ("a=1&b=x%20y") into out, values percent-decoded ("+" is a
  // blank); a later key overwrites an earlier one. 1 when at least one entry was read.
  virtual int ParseUrlQuery(const Hux::CStringA& text, QueryMap& out);  // 49

 protected:
  ~IE2ECryptoService() = default;
};
