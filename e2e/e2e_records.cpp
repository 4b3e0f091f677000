/*
 * Tracks the device's own certificate from generation to use, and builds, answers and checks
 * end-to-end control messages. A certificate starts in the pending entry and becomes current only
 * through PromotePending, with request ids tying answers to the request in flight. A control
 * record gets its addresses from the constructor or Reply, then one setter gives it a type and
 * content and reports whether IsComplete accepts it. FromPayload and CopyTo move records from and
 * to the wire form. The two binding functions lay out bytes covered by signatures, so their format
 * must match on both sides.
 */
#include "e2e/e2e_records.h"

#include "hux/string_convert.h"

namespace ns_kelu_messager {

void E2EMyCertRecord::Reset(const Hux::CStringW& ownDeviceId) {
  current.Clear();
  pending.Clear();
  generationId = Hux::CStringW();
  registrationId = Hux::CStringW();
  failureTime = Hux::Time();
  registrationTime = Hux::Time();
  deviceId = ownDeviceId;
}

void E2EMyCertRecord::SetCert(const Hux::CStringA& privateKey, const Hux::CStringA& password,
                              const Hux::CStringW& certificate, const Hux::CStringW& serial, int64_t time) {
  E2EMyCertEntry& entry = serial.IsEmpty() ? pending : current;
  entry.privateKey = privateKey;
  entry.keyPassword = password;
  entry.certificate = certificate;
  // For a pending entry the time argument is ignored and the serial is left alone; PromotePending
  // fills it in later.
  if (serial.IsEmpty()) {
    entry.time = Hux::Time::Now().ToTimeT();
  } else {
    entry.serial = serial;
    entry.time = time;
  }
}

bool E2EMyCertRecord::IsRequestId(const Hux::CStringW& id, int which) const {
  // A stored id is empty while no request is in flight, so without this check an empty id would
  // match it.
  if (id.IsEmpty()) return false;
  if (which == kMyCertGeneration) return id == generationId;
  if (which == kMyCertRegistration) return id == registrationId;
  return false;
}

void E2EMyCertRecord::OnGenerationOutcome(const Hux::CStringA& certificate, bool succeeded) {
  // Cleared on either outcome, so a second answer with the same id no longer matches in
  // IsRequestId.
  generationId = Hux::CStringW();
  if (!succeeded) {
    failureTime = Hux::Time::Now();
    return;
  }
  // Only the certificate and time are written: the private key and password must already be in the
  // pending entry, or the promoted entry would not be valid.
  pending.certificate = Hux::CStringW(Hux::Utf8ToUtf16(certificate.view()));
  pending.time = Hux::Time::Now().ToTimeT();
}

void E2EMyCertRecord::OnRegistrationSent(const Hux::CStringW& requestId) {
  registrationId = requestId;
  registrationTime = Hux::Time();
}

void E2EMyCertRecord::PromotePending(const Hux::CStringW& serial, bool succeeded) {
  registrationId = Hux::CStringW();
  if (!succeeded) {
    // The pending entry survives a failure, so its key and certificate can be registered again;
    // the current entry keeps working meanwhile.
    registrationTime = Hux::Time::Now();
    return;
  }
  // The serial has to be set before the copy, since an entry without one fails IsValid, and
  // pending may be cleared only after it.
  pending.serial = serial;
  current = pending;
  pending.Clear();
}

// Drops only the current entry; a pending certificate and the ids of running requests are kept.
void E2EMyCertRecord::OnKeyPairRejected() {
  current.Clear();
  failureTime = Hux::Time::Now();
}

E2EControlRecord::E2EControlRecord(const E2EIdentity& ownIdentity, const E2EIdentity& receiver,
                                   const Hux::CStringW& sessionId, const Hux::CStringW& keyId)
    : own(ownIdentity) {
  // The order must follow the Header enum, because H() reads these texts by position: the session
  // id is at 6 and the key id at 7.
  header.texts = {ownIdentity.jid,   ownIdentity.resource, ownIdentity.device, receiver.jid,
                  receiver.resource, receiver.device,      sessionId,          keyId};
}

// The own identity stays empty here, which is why Reply takes it as an argument.
E2EControlRecord E2EControlRecord::FromPayload(const qvx_xmpp::E2EActionParam& payload) {
  E2EControlRecord record;
  record.header = payload.header;
  record.kind = payload.kind;
  record.action = payload.action;
  return record;
}

E2EControlRecord E2EControlRecord::Reply(const E2EIdentity& ownIdentity, const E2EControlRecord& received) {
  const E2EIdentity sender{received.H(kSenderJid), received.H(kSenderResource), received.H(kSenderDevice)};
  Hux::CStringW session = received.H(kSessionId);
  // With own jid "b", a message from "a" in session "a" is answered in session "b", while a group
  // session "g" stays "g". When the sender is another device of the own account, the name is kept.
  if (sender.jid != ownIdentity.jid && session == sender.jid) session = ownIdentity.jid;
  return E2EControlRecord(ownIdentity, sender, session, received.H(kKeyId));
}

const Hux::CStringA& E2EControlRecord::S(int i) const {
  switch (i) {
    case 0:
      return action.quad.text1;
    case 1:
      return action.quad.text2;
    case 2:
      return action.quad.text3;
    default:
      return action.quad.text4;
  }
}

bool E2EControlRecord::Has(std::initializer_list<int> places) const {
  for (int i : places)
    if (H(i).IsEmpty()) return false;
  return true;
}

// Every type needs the full sender; the rest depends on the type, where code 0 stands for no
// error.
bool E2EControlRecord::IsComplete() const {
  if (!Has({kSenderJid, kSenderResource, kSenderDevice})) return false;
  const bool code0 = code() == 0;
  switch (type()) {
    case kE2ENewKey:
      return code0 && Has({kSessionId, kKeyId});
    case kE2EKeyRequest:
      return code0 && !S(0).IsEmpty() && !S(1).IsEmpty() && Has({kSessionId, kKeyId});
    case kE2EKeyResponse:
      if (!Has({kReceiverJid, kReceiverDevice, kSessionId, kKeyId})) return false;
      // A failure carries no key, so with a non-zero code the addresses and ids are enough; with
      // code 0 the key time and all four texts must be there.
      return !code0 ||
             (!action.quad.time.is_null() && !S(0).IsEmpty() && !S(1).IsEmpty() && !S(2).IsEmpty() && !S(3).IsEmpty());
    case kE2EErrorReply:
      return !code0 && Has({kReceiverJid, kReceiverDevice, kSessionId, kKeyId});
    case kE2EEncryptedBody:
      return code0 && !action.text1.IsEmpty() && !action.text2.IsEmpty() && !S(0).IsEmpty() &&
             Has({kSessionId, kKeyId});
    case kE2EUndecryptable:
      return !action.wideText.IsEmpty() && Has({kReceiverJid, kReceiverDevice, kSessionId, kKeyId});
    case kE2EKeyAck:
      return Has({kReceiverJid, kReceiverDevice});
    case kE2EKeyPush:
      // The sender's signature (s2) is what makes a push believable: without it there is nothing to take.
      return Has({kReceiverJid, kReceiverDevice, kSessionId, kKeyId}) && !action.quad.time.is_null() &&
             !S(2).IsEmpty() && !S(3).IsEmpty();
    case kE2EInvitation:
      return code0 && !S(1).IsEmpty() && Has({kSessionId, kKeyId});
    // An unknown type is never complete, so IsAcceptedAction refuses it.
    default:
      return false;
  }
}

// The type is set before the check because IsComplete picks its rule by it. As in the other
// setters, a false answer does not undo what was written.
bool E2EControlRecord::SetNewKey() {
  action.subKind = kE2ENewKey;
  return IsComplete();
}

bool E2EControlRecord::SetKeyRequest(const Hux::CStringA& ownerDevice, const Hux::CStringA& requesterCert) {
  action.subKind = kE2EKeyRequest;
  action.quad.text1 = ownerDevice;
  action.quad.text2 = requesterCert;
  return IsComplete();
}

bool E2EControlRecord::SetKeyResponse(Hux::Time keyTime, const Hux::CStringA& s0, const Hux::CStringA& s1,
                                      const Hux::CStringA& s2, const Hux::CStringA& s3, const Hux::CStringW& keyId) {
  action.subKind = kE2EKeyResponse;
  action.quad = {keyTime, s0, s1, s2, s3};
  // An empty key id keeps the one given at construction.
  if (!keyId.IsEmpty()) header.texts[kKeyId] = keyId;
  return IsComplete();
}

// Uses the same places as a key response for signature and wrapped key, and leaves the first two
// texts untouched.
bool E2EControlRecord::SetKeyPush(Hux::Time keyTime, const Hux::CStringA& s2, const Hux::CStringA& s3) {
  action.subKind = kE2EKeyPush;
  action.quad.time = keyTime;
  action.quad.text3 = s2;
  action.quad.text4 = s3;
  return IsComplete();
}

bool E2EControlRecord::SetKeyResponseFailure(int32_t code) {
  action.subKind = kE2EKeyResponse;
  action.value = code;
  return IsComplete();
}

// The code must not be 0, or the reply counts as incomplete.
bool E2EControlRecord::SetErrorReply(int32_t code) {
  action.subKind = kE2EErrorReply;
  action.value = code;
  return IsComplete();
}

bool E2EControlRecord::SetEncryptedBody(const Hux::CStringA& cipher, const Hux::CStringA& iv,
                                        const Hux::CStringA& keyOwner) {
  action.subKind = kE2EEncryptedBody;
  action.text1 = cipher;
  action.text2 = iv;
  action.quad.text1 = keyOwner;
  return IsComplete();
}

bool E2EControlRecord::SetUndecryptable(const Hux::CStringW& messageId) {
  action.subKind = kE2EUndecryptable;
  action.wideText = messageId;
  return IsComplete();
}

bool E2EControlRecord::SetKeyAck() {
  action.subKind = kE2EKeyAck;
  return IsComplete();
}

bool E2EControlRecord::SetInvitation(const Hux::CStringA& inviterCert) {
  action.subKind = kE2EInvitation;
  action.quad.text2 = inviterCert;
  action.value2 = kE2EInvitationValue;
  return IsComplete();
}

namespace {

// Each text with its length first, so no two field lists give the same bytes.
void AppendSized(std::string& out, const Hux::CStringW& field) {
  // The length counts UTF-8 bytes, not UTF-16 units. The fields "ab", "c" give "|2:ab|1:c", while
  // "a", "bc" give "|1:a|2:bc".
  const std::string text = Hux::Utf16ToUtf8(field.view());
  out += "|" + std::to_string(text.size()) + ":" + text;
}

}  // namespace

// The leading word keeps these bytes distinct from those of KeyCipherBinding. Key id "k1", session
// "s", jid "j", device "d" and internal time 5 give "key-share|2:k1|1:s|1:j|1:d|5"; changing the
// order or format breaks agreement with peers that use the present one.
Hux::CStringA KeyShareBinding(const Hux::CStringW& keyId, const Hux::CStringW& sessionId,
                              const Hux::CStringW& recipientJid, const Hux::CStringW& recipientDevice,
                              Hux::Time keyTime) {
  std::string out = "key-share";
  for (const Hux::CStringW* field : {&keyId, &sessionId, &recipientJid, &recipientDevice}) AppendSized(out, *field);
  out += "|" + std::to_string(keyTime.ToInternalValue());
  return Hux::CStringA(std::move(out));
}

Hux::CStringA KeyCipherBinding(Hux::Time keyTime, const Hux::CStringW& ownerJid) {
  std::string out = "key-cipher|" + std::to_string(keyTime.ToInternalValue());
  // An empty owner still adds "|0:", so internal time 5 without an owner gives "key-cipher|5|0:".
  AppendSized(out, ownerJid);
  return Hux::CStringA(std::move(out));
}

// The own identity is not copied; the peer learns the sender from the header's first three texts.
void E2EControlRecord::CopyTo(qvx_xmpp::E2EActionParam& out) const {
  out.action = action;
  out.header = header;
  out.kind = kind;
}

}  // namespace ns_kelu_messager
