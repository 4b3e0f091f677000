#pragma once
// The value records of end-to-end encryption: the own certificate and its life, the control record that
// travels as an E2E payload, known peer certificates, and the bookkeeping of the context. The session-key
// record is the store's row (E2ESessionKeyRecord); the blocks handed to the crypto service are its own
// (E2EKeyParams, E2EKeyWrapParams, E2ECryptoBuffer).

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_requests.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "kelu_data/messenger_rows.h"
#include "qv_webservice/crypto_service.h"
#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

// A session key is valid with key id, key, owner and creation time; fresh when valid and fewer than
// minutes old.
inline bool IsValidSessionKey(const E2ESessionKeyRecord& key) {
  return !key.key_id.IsEmpty() && !key.key.IsEmpty() && !key.owner.IsEmpty() && !key.creation_time.is_null();
}
inline bool IsFreshSessionKey(const E2ESessionKeyRecord& key, Hux::Time now, int minutes) {
  return IsValidSessionKey(key) && (now - key.creation_time).InMinutes() < minutes;
}

// The account jid, the XMPP resource and the client GUID: the sender of every control message.
struct E2EIdentity {
  Hux::CStringW jid;
  Hux::CStringW resource;
  Hux::CStringW device;
};

struct E2EMyCertEntry {
  Hux::CStringA privateKey;  // PEM
  Hux::CStringA keyPassword;
  Hux::CStringW certificate;  // PEM
  int64_t time = 0;           // seconds since 1970
  Hux::CStringW serial;       // assigned by the server

  bool IsValid() const { return !privateKey.IsEmpty() && !keyPassword.IsEmpty() && !serial.IsEmpty(); }
  void Clear() { *this = E2EMyCertEntry(); }
};

// Which request id IsRequestId compares.
inline constexpr int kMyCertGeneration = 0;
inline constexpr int kMyCertRegistration = 1;

class E2EMyCertRecord {
 public:
  E2EMyCertEntry current;
  E2EMyCertEntry pending;  // a certificate not yet registered
  Hux::CStringW deviceId;
  std::vector<std::string> caList;  // PEM texts
  Hux::CStringW generationId;
  Hux::Time failureTime;
  Hux::CStringW registrationId;
  Hux::Time registrationTime;  // the last failed registration; null after a reset and while one is in flight

  // Clears both entries and the request state and keeps the device id; the CA list stays.
  void Reset(const Hux::CStringW& ownDeviceId);
  // An empty serial fills the pending entry (stamped now), any other the current entry.
  void SetCert(const Hux::CStringA& privateKey, const Hux::CStringA& password, const Hux::CStringW& certificate,
               const Hux::CStringW& serial, int64_t time);
  bool IsRequestId(const Hux::CStringW& id, int which) const;
  void OnGenerationOutcome(const Hux::CStringA& certificate, bool succeeded);
  void OnRegistrationSent(const Hux::CStringW& requestId);
  void PromotePending(const Hux::CStringW& serial, bool succeeded);
  void OnKeyPairRejected();
};

// Control-message types.
inline constexpr int32_t kE2ENewKey = 1;
inline constexpr int32_t kE2EKeyRequest = 2;
inline constexpr int32_t kE2EKeyResponse = 3;
inline constexpr int32_t kE2EErrorReply = 4;
inline constexpr int32_t kE2EEncryptedBody = 5;
inline constexpr int32_t kE2EUndecryptable = 6;
inline constexpr int32_t kE2EKeyAck = 7;
inline constexpr int32_t kE2EKeyPush = 8;
inline constexpr int32_t kE2EInvitation = 9;
// The value an invitation carries.
inline constexpr int32_t kE2EInvitationValue = 360;

// One control message or encrypted body. The action's pair is (first, second) = (text1, text2), its
// four strings s0 to s3 are the quad's texts and the key time the quad's time.
class E2EControlRecord {
 public:
  enum Header {
    kSenderJid = 0,
    kSenderResource,
    kSenderDevice,
    kReceiverJid,
    kReceiverResource,
    kReceiverDevice,
    kSessionId,
    kKeyId,
  };

  qvx_xmpp::E2EActionInfo action;
  qvx_xmpp::EightStringParam header;
  E2EIdentity own;
  int32_t kind = qvx_xmpp::E2EActionParam::kAction;

  E2EControlRecord() = default;
  E2EControlRecord(const E2EIdentity& ownIdentity, const E2EIdentity& receiver, const Hux::CStringW& sessionId,
                   const Hux::CStringW& keyId);
  static E2EControlRecord FromPayload(const qvx_xmpp::E2EActionParam& payload);
  // Addressed back to the received record's sender; a one-to-one session named after that sender
  // becomes the own jid, the session as the receiver names it.
  static E2EControlRecord Reply(const E2EIdentity& ownIdentity, const E2EControlRecord& received);

  // Each setter fills its type and answers IsComplete().
  bool SetNewKey();
  bool SetKeyRequest(const Hux::CStringA& ownerDevice, const Hux::CStringA& requesterCert);
  bool SetKeyResponse(Hux::Time keyTime, const Hux::CStringA& s0, const Hux::CStringA& s1, const Hux::CStringA& s2,
                      const Hux::CStringA& s3, const Hux::CStringW& keyId);
  // s2 = the sender's signature, s3 = the wrapped key, both encoded (as in a key response).
  bool SetKeyPush(Hux::Time keyTime, const Hux::CStringA& s2, const Hux::CStringA& s3);
  bool SetKeyResponseFailure(int32_t code);
  bool SetErrorReply(int32_t code);
  bool SetEncryptedBody(const Hux::CStringA& cipher, const Hux::CStringA& iv, const Hux::CStringA& keyOwner);
  bool SetUndecryptable(const Hux::CStringW& messageId);
  bool SetKeyAck();
  bool SetInvitation(const Hux::CStringA& inviterCert);

  int32_t type() const { return action.subKind; }
  int32_t code() const { return action.value; }
  const Hux::CStringW& H(int i) const { return header.texts[static_cast<size_t>(i)]; }
  const Hux::CStringA& S(int i) const;
  bool IsComplete() const;
  // A received record counts as an action only when it is a control action and complete.
  bool IsAcceptedAction() const { return kind == qvx_xmpp::E2EActionParam::kAction && IsComplete(); }
  void CopyTo(qvx_xmpp::E2EActionParam& out) const;

 private:
  bool Has(std::initializer_list<int> places) const;
};

// What the signature of a session key wrapped for one device covers besides the wrapper's certificate (a
// key response or push): the key id, the session as the recipient names it, the recipient's jid and device
// and the key time. The wrapping side and the recipient each lay it out from their own view.
Hux::CStringA KeyShareBinding(const Hux::CStringW& keyId, const Hux::CStringW& sessionId,
                              const Hux::CStringW& recipientJid, const Hux::CStringW& recipientDevice,
                              Hux::Time keyTime);

// What the signature of a key cipher (a bind, a key-cipher answer, a kind-22 delivery) covers besides the
// wrap block: the key time its owner set and the owner's jid (empty when the wrapper owns the key).
Hux::CStringA KeyCipherBinding(Hux::Time keyTime, const Hux::CStringW& ownerJid);

// A known certificate of a peer device.
struct E2EPeerCertRecord {
  Hux::CStringW deviceKey;  // device id from a control message, or the serial from the server
  Hux::CStringW jid;
  Hux::CStringW certificate;      // encoded
  Hux::CStringW ownSerialFilter;  // the own serial it was learned under; empty matches any

  bool IsUsable() const { return !deviceKey.IsEmpty() && !jid.IsEmpty() && !certificate.IsEmpty(); }
  bool IsComplete() const { return IsUsable() && !ownSerialFilter.IsEmpty(); }
  // The store keeps it as a key record: (device key, jid, certificate, filter).
  WideStringQuad ToQuad() const { return {deviceKey, jid, certificate, ownSerialFilter}; }
  static E2EPeerCertRecord FromQuad(const WideStringQuad& q) { return {q.s1, q.s2, q.s3, q.s4}; }
};

// A bind of a session key to the peer devices, kept for a retry.
struct E2EPendingBind {
  int32_t attempts = 0;
  Hux::Time lastFailure;
  std::unique_ptr<XMS_MyBindCertsWithKeyRequest> request;
};

struct E2EPendingControlMessage {
  Hux::CStringW destination;
  qvx_xmpp::E2EActionParam payload;
};

// Whatever waits on a certificate query: a held key-cipher response, or a received content payload.
struct E2ECertWait {
  std::unique_ptr<XMS_MyQueryKeyCipherRequest> response;
  Hux::CStringA keyId;
  Hux::CStringW sessionId;
  Hux::CStringW parkedText;
  qvx_xmpp::E2EActionParam parkedPayload;
};

// Session-key states.
inline constexpr int32_t kSessionNoKey = 0;
inline constexpr int32_t kSessionKeyRequested = 1;
inline constexpr int32_t kSessionKeyExchangeFailed = 2;
inline constexpr int32_t kSessionHasKey = 3;

struct E2ESessionKeyEntry {
  Hux::CStringW sessionId;
  int32_t state = kSessionNoKey;
  E2ESessionKeyRecord currentKey;
  E2ESessionKeyRecord ownSendingKey;
  std::map<Hux::CStringW, std::map<Hux::CStringW, E2ESessionKeyRecord>> keys;  // key id, then owner
  int32_t group = 0;
  Hux::CStringW pendingKeyId;
  int32_t waiting = 0;
  // Keys (key id, owner) whose time no owner signed: they open what was written under them, are never
  // current, never stored and never passed on.
  std::set<std::pair<Hux::CStringW, Hux::CStringW>> openOnly;
};

}  // namespace ns_kelu_messager
