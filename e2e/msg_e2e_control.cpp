// Control messages: clients of one session exchange its keys among themselves (announce, request,
// response, acknowledgement, push, invitation) and track what they sent until the server confirms it.
// A control message is believed only from the jid the stanza came from; keys are wrapped only for members
// of the session, and a key response is taken only when it answers a question this client asked. A wrapped
// key (response or push) is taken only under the sending device's signature over the key id, the session,
// the receiving device and the key time (KeyShareBinding): the server can neither make one nor re-label one.

#include "e2e/messenger_e2e_sink.h"
#include "e2e/msg_e2e_context.h"
#include "hux/string_convert.h"
#include "messenger_store/e2e_db_api.h"
#include "messenger_store/kelu_group.h"

namespace ns_kelu_messager {

namespace {
// A bit mask tested against a received message's flags: 6 has the bit (6 & 4 is 4), 3 does not.
// Without it, SendUndecryptableNotice stays silent about a group message.
constexpr int kGroupNoticeFlag = 4;
}  // namespace

// Decides who may take part in a session. A one-to-one session is named by the peer's jid, so just
// that jid and our own pass. For a group the sink's member list decides, and with no sink nobody
// but this user passes. An empty session or jid is refused first, so two empty strings can never
// match as "jid == sessionId".
bool CMSGE2EContext::IsMember(const Hux::CStringW& sessionId, const Hux::CStringW& jid) {
  if (sessionId.IsEmpty() || jid.IsEmpty()) return false;
  if (jid == own_.jid) return true;
  const E2ESessionKeyEntry* entry = FindSession(sessionId);
  // The entry's own group flag wins. The form of the name is the fallback for a session that has
  // no entry yet.
  const bool group = entry ? entry->group != 0 : IsRoomJid(sessionId);
  if (!group) return jid == sessionId;
  if (!sink_) return false;
  for (const Hux::CStringW& member : sink_->GetGroupMembersForE2E(sessionId))
    if (member == jid) return true;
  return false;
}

// Opens the door for one response, checked by IsExpectedResponse. An empty peerJid means the
// question went to a whole room and any member may answer. There is one slot per key id, so asking
// again for the same id replaces the remembered session and peer. The session must be given as
// this side names it, since the response is compared with that.
void CMSGE2EContext::RememberKeyRequest(const Hux::CStringW& keyId, const Hux::CStringW& sessionId,
                                        const Hux::CStringW& peerJid) {
  keyRequests_[keyId] = {sessionId, peerJid};
}

// A response is expected in two cases: its key id and session match a remembered request and the
// right party answers, or this side has an invitation open for the session. The second case does
// not compare key ids.
bool CMSGE2EContext::IsExpectedResponse(const E2EControlRecord& rec, const E2ESessionKeyEntry* entry) {
  const Hux::CStringW& session = rec.H(E2EControlRecord::kSessionId);
  const Hux::CStringW& responder = rec.H(E2EControlRecord::kSenderJid);
  auto asked = keyRequests_.find(rec.H(E2EControlRecord::kKeyId));
  if (asked != keyRequests_.end() && asked->second.sessionId == session) {
    if (asked->second.peerJid.IsEmpty() ? IsMember(session, responder) : asked->second.peerJid == responder)
      return true;
  }
  // An invitation is answered with whatever key the invited peer holds.
  return entry && entry->waiting && !entry->pendingKeyId.IsEmpty() && responder != own_.jid &&
         IsMember(session, responder);
}

// Entry point for received payloads. Content payloads go straight to HandleContentPayload, and the
// addressing and sender checks below apply to control actions. Every dropped message returns 0.
int CMSGE2EContext::HandleControlMessage(const Hux::CStringW& senderJid, const qvx_xmpp::E2EActionParam& payload,
                                         const Hux::CStringW& sessionId, int fromOwnDevice) {
  if (payload.IsContent()) return HandleContentPayload(senderJid, payload, sessionId);
  const qvx_xmpp::EightStringParam& h = payload.header;
  // An empty receiver jid means the message is for everyone in the session. With a jid set, an
  // empty resource or device acts as a wildcard: a message naming our jid and no device is handled
  // on each of this user's devices, one naming another device is ignored here.
  if (!h.texts[E2EControlRecord::kReceiverJid].IsEmpty()) {
    if (h.texts[E2EControlRecord::kReceiverJid] != own_.jid) return 0;
    const Hux::CStringW& resource = h.texts[E2EControlRecord::kReceiverResource];
    const Hux::CStringW& device = h.texts[E2EControlRecord::kReceiverDevice];
    if ((!resource.IsEmpty() && resource != own_.resource) || (!device.IsEmpty() && device != own_.device)) return 0;
  }
  const E2EControlRecord rec = E2EControlRecord::FromPayload(payload);
  // The claimed sender is the one the server saw.
  if (senderJid.IsEmpty() || rec.H(E2EControlRecord::kSenderJid) != senderJid) return 0;
  if (!rec.IsAcceptedAction()) return 0;
  switch (rec.type()) {
    case kE2ENewKey:
      return IsReady() ? OnNewKeyAnnounced(rec) : 0;
    case kE2EKeyRequest:
      // Before this client is ready a key request is consumed without an answer, while a response
      // or a push is still processed.
      return IsReady() ? OnKeyRequest(rec) : 1;
    case kE2EKeyResponse:
      return OnKeyResponse(rec);
    case kE2EErrorReply:
      // Error replies, undecryptable notices and acknowledgements coming from this user's other
      // devices are ignored: they would otherwise close or fail an exchange this device is
      // running.
      return fromOwnDevice ? 0 : OnErrorReply(rec);
    case kE2EUndecryptable:
      return fromOwnDevice ? 0 : OnUndecryptableNotice(rec);
    case kE2EKeyAck:
      return fromOwnDevice ? 0 : OnKeyAcknowledged(rec);
    case kE2EKeyPush:
      return OnKeyPushed(rec);
    case kE2EInvitation: {
      if (IsReady()) return OnKeyExchangeInvite(rec);
      E2EControlRecord reply = E2EControlRecord::Reply(own_, rec);
      return SendReply(reply, kE2EReplyNotReady, false);
    }
    default:
      return 0;
  }
}

// Turns the reply into a failed key response or a plain error reply. The choice decides which
// handler runs on the other side: OnKeyResponse with a non-zero code, or OnErrorReply. Returns 0
// without sending when the record cannot be filled.
int CMSGE2EContext::SendReply(E2EControlRecord& reply, int code, bool asResponse) {
  const bool complete = asResponse ? reply.SetKeyResponseFailure(code) : reply.SetErrorReply(code);
  return complete ? SendControlMessage(reply) : 0;
}

int CMSGE2EContext::SendControlMessage(const E2EControlRecord& record) {
  if (!sink_) return 0;
  qvx_xmpp::E2EActionParam payload;
  record.CopyTo(payload);
  payload.kind = qvx_xmpp::E2EActionParam::kAction;
  const Hux::CStringW& receiver = record.H(E2EControlRecord::kReceiverJid);
  const Hux::CStringW destination = receiver.IsEmpty() ? record.H(E2EControlRecord::kSessionId) : receiver;
  // A group session is named the same on every side, so a group's own id is its destination.
  return SendContentMessage(destination, payload);
}

// Sends the stanza and keeps a copy of the payload under the message id the sink gave back, so
// that HandleControlMessageResult can match the server's answer. A failed send, or one without an
// id, is not tracked.
int CMSGE2EContext::SendContentMessage(const Hux::CStringW& destination, const qvx_xmpp::E2EActionParam& payload) {
  if (!sink_) return 0;
  Hux::CStringW messageId;
  if (sink_->SendE2EStanza(destination, payload, &messageId) != 1) return 0;
  if (!messageId.IsEmpty()) pendingControl_[messageId] = {destination, payload};
  return 1;
}

// Returns 0 for a message id that was not tracked here, so the caller can tell control traffic
// from other messages. After a failure the entry stays, and a later result for the same id still
// finds it.
int CMSGE2EContext::HandleControlMessageResult(const Hux::CStringW& messageId, int success, Hux::CStringA* keyId) {
  auto it = pendingControl_.find(messageId);
  if (it == pendingControl_.end()) return 0;
  const qvx_xmpp::E2EActionParam& payload = it->second.payload;
  // The key id has to be copied out before the erase below, because payload is a reference into
  // the map entry.
  if (keyId && payload.IsContent() && payload.content.contentKind == qvx_xmpp::E2EContentInfo::kKind21)
    *keyId = payload.content.text1;
  if (success) pendingControl_.erase(it);
  return 1;
}

int CMSGE2EContext::OnNewKeyAnnounced(const E2EControlRecord& rec) {
  if (!sink_) return 0;
  const Hux::CStringW& session = rec.H(E2EControlRecord::kSessionId);
  const Hux::CStringW& keyId = rec.H(E2EControlRecord::kKeyId);
  const Hux::CStringW& device = rec.H(E2EControlRecord::kSenderDevice);
  E2EControlRecord reply = E2EControlRecord::Reply(own_, rec);
  E2ESessionKeyEntry* entry = FindEntry(session, true);
  if (!entry) return SendReply(reply, kE2EReplyNoEntry, false);
  // A null output makes this a mere presence test: a key already held needs no request. The
  // announcing device counts as the key's owner.
  if (GetKey(*entry, keyId, device, nullptr)) return 1;
  // A session that already has a key keeps that state while the new one is fetched, so it stays
  // usable.
  if (entry->state != kSessionHasKey) entry->state = kSessionKeyRequested;
  if (!reply.SetKeyRequest(Hux::ToUtf8(device), OwnCertUtf8())) return SendReply(reply, kE2EReplyNoEntry, false);
  // Remembered before sending, so the answer finds its question however soon it arrives. The
  // announcer's jid is stored, so nobody else can answer this request.
  RememberKeyRequest(keyId, session, rec.H(E2EControlRecord::kSenderJid));
  return SendControlMessage(reply);
}

// Fills reply with the key, encrypted for the requester and signed, and returns 0, or the reply
// code to report on failure. It serves both OnKeyRequest and OnKeyExchangeInvite. In the second
// case the key is the session's current one, whose id may differ from the id in the invitation, so
// the header must take the id from the key itself.
int CMSGE2EContext::WrapKeyForRequester(const E2ESessionKeyRecord& key, const E2EControlRecord& rec,
                                        const Hux::CStringA& requesterCert, E2EControlRecord* reply) {
  if (!crypto_ || !IsValidSessionKey(key)) return kE2EReplyNoKey;
  const Hux::CStringW& requester = rec.H(E2EControlRecord::kSenderJid);
  // The signature names the key, the session as the requester names it, the requesting device and the
  // key time: a response re-labelled for anything else is refused there.
  reply->header.texts[E2EControlRecord::kKeyId] = key.key_id;
  // The receiver rebuilds this value in ReceivedShareBinding from the header, its own jid and
  // device, and the key time. The fields and their order must stay the same on both sides, or
  // every unwrap fails.
  const Hux::CStringA binding =
      KeyShareBinding(key.key_id, reply->H(E2EControlRecord::kSessionId), requester,
                      reply->H(E2EControlRecord::kReceiverDevice), key.creation_time);
  // The service takes the carried certificate only when the trusted authority issued it to this jid.
  Hux::CStringA first, second, accepted;
  if (!crypto_->WrapKeyForPeer(requesterCert, Hux::ToUtf8(requester), key.key, binding, first, second, accepted))
    return kE2EReplyWrapFailed;
  Hux::CStringA acceptedText, firstText, secondText;
  if (!crypto_->Encode(accepted, acceptedText) || !crypto_->Encode(first, firstText) ||
      !crypto_->Encode(second, secondText))
    return kE2EReplyWrapFailed;
  // OnKeyAcknowledged looks this certificate up again by jid and device and writes it to the store
  // once the requester confirms.
  CachePeerCert({rec.H(E2EControlRecord::kSenderDevice), requester, Hux::FromUtf8(acceptedText), Hux::CStringW()});
  // Second goes before first. The receiver reads the texts by position: S(0) owner, S(1)
  // certificate, S(2) second, S(3) first. Changing the order here means changing OnKeyResponse
  // too.
  if (!reply->SetKeyResponse(key.creation_time, Hux::ToUtf8(key.owner), OwnCertUtf8(), secondText, firstText,
                             Hux::CStringW()))
    return kE2EReplyNoEntry;
  return 0;
}

// The receiving half of the binding made in WrapKeyForRequester. Our own jid and device are put in
// instead of the receiver fields of the message, so a key signed for another device fails to
// unwrap here.
Hux::CStringA CMSGE2EContext::ReceivedShareBinding(const E2EControlRecord& rec) const {
  return KeyShareBinding(rec.H(E2EControlRecord::kKeyId), rec.H(E2EControlRecord::kSessionId), own_.jid, own_.device,
                         rec.action.quad.time);
}

// Answers with the wrapped key if this device holds it, whether or not it is the owner. S(0) names
// the device that owns the key and S(1) carries the requester's certificate.
int CMSGE2EContext::OnKeyRequest(const E2EControlRecord& rec) {
  if (!sink_ || !crypto_) return 0;
  const Hux::CStringW& session = rec.H(E2EControlRecord::kSessionId);
  const Hux::CStringW& keyId = rec.H(E2EControlRecord::kKeyId);
  const Hux::CStringW ownerDevice = Hux::FromUtf8(rec.S(0));
  E2EControlRecord reply = E2EControlRecord::Reply(own_, rec);
  E2ESessionKeyEntry* entry = FindEntry(session, false);
  int code = 0;
  if (!entry) {
    code = kE2EReplyNoEntry;
  } else if (!IsMember(session, rec.H(E2EControlRecord::kSenderJid))) {
    return 0;  // a session key goes only to the session's members
  } else {
    E2ESessionKeyRecord key;
    bool valid = GetKey(*entry, keyId, ownerDevice, &key);
    // An invitation only reserves a key id; the key is made when the peer first asks for it. It is
    // looked up again after creation because the request must also name the right owner device.
    if (!valid && !entry->pendingKeyId.IsEmpty() && keyId == entry->pendingKeyId) {
      if (!CreateSessionKey(session, 0, keyId, 0))
        code = kE2EReplyWrapFailed;
      else
        valid = GetKey(*entry, keyId, ownerDevice, &key);
    }
    if (!code) {
      if (valid) {
        code = WrapKeyForRequester(key, rec, rec.S(1), &reply);
        if (!code) return SendControlMessage(reply);
      } else {
        code = kE2EReplyNoKey;
      }
    }
  }
  // Only the key's owner answers a failure: another device of the session may still hold it.
  if (ownerDevice != own_.device) return 0;
  return SendReply(reply, code, true);
}

// Takes a key this client asked for, or records why none came. A non-zero code from the responder
// skips the unwrapping and is reported to the sink, with no reply. Problems found here are sent
// back as an error reply.
int CMSGE2EContext::OnKeyResponse(const E2EControlRecord& rec) {
  if (!crypto_ || !sink_) return 0;
  const Hux::CStringW& session = rec.H(E2EControlRecord::kSessionId);
  const Hux::CStringW& keyId = rec.H(E2EControlRecord::kKeyId);
  const Hux::CStringW& responder = rec.H(E2EControlRecord::kSenderJid);
  const Hux::CStringW& responderDevice = rec.H(E2EControlRecord::kSenderDevice);
  const Hux::CStringW owner = Hux::FromUtf8(rec.S(0));
  E2ESessionKeyEntry* entry = FindEntry(session, true);
  if (!IsExpectedResponse(rec, entry)) return 0;
  E2EControlRecord reply = E2EControlRecord::Reply(own_, rec);
  int code = rec.code();
  bool replyDue = false;
  if (code == 0) {
    if (!entry) {
      code = kE2EReplyNoEntry;
      replyDue = true;
    } else {
      E2EPeerCertRecord known;
      // A repeated response changes nothing when both the key and the responder's certificate are
      // known. With the certificate missing it is processed again to obtain it.
      if (GetKey(*entry, keyId, owner, nullptr) && GetPeerCert(responder, responderDevice, &known)) return 1;
      Hux::CStringA first, second, key, accepted;
      const Hux::CStringA binding = ReceivedShareBinding(rec);
      // A device its user's list dropped signs no key; a listed one signs with the certificate listed.
      E2EPeerDeviceRecord listed;
      // When the listing gives neither answer, the certificate carried in the response is used,
      // and UnwrapKeyShare gets the responder's jid to check it against.
      const int listing = SignerListing(responder, responderDevice, {}, &listed);
      const Hux::CStringA responderCert = listing == kDeviceListed ? Hux::ToUtf8(listed.Certificate) : rec.S(1);
      if (listing != kDeviceNotListed && crypto_->Decode(rec.S(3), first) && crypto_->Decode(rec.S(2), second) &&
          crypto_->UnwrapKeyShare(responderCert, Hux::ToUtf8(responder), first, second, binding, key, accepted)) {
        Hux::CStringA certText;
        if (crypto_->Encode(accepted, certText))
          CacheAndSavePeerCert({responderDevice, responder, Hux::FromUtf8(certText), Hux::CStringW()});
        // The owner may be another device than the responder's, since any holder can pass a key
        // on. identity_jid therefore keeps who supplied it.
        E2ESessionKeyRecord record;
        record.key_id = keyId;
        record.session_id = session;
        record.owner = owner;
        record.key = key;
        record.creation_time = rec.action.quad.time;
        record.identity_jid = responder;  // the member who vouched for it
        if (AddKey(*entry, record)) {
          SaveKey(record);
          SetSessionKeyState(*entry, kSessionHasKey, 0);
          sink_->OnE2EKeyResult(keyId, owner, 0);
          // The question is closed only after the key was added. A response that fails to unwrap
          // leaves it open, so in a group another member's answer can still be taken.
          keyRequests_.erase(keyId);
          // Any key that arrives for the session settles an open invitation, even under another
          // id, because an invited peer that already has a key sends its current one.
          if (!entry->pendingKeyId.IsEmpty() && entry->waiting) {
            entry->pendingKeyId = Hux::CStringW();
            entry->waiting = 0;
            sink_->OnE2EInvitationDone(session);
          }
          // Must come after the key is added, or the waiting messages would be tried again without
          // it.
          sink_->RetryPendingDecryption();
        }
        return reply.SetKeyAck() ? SendControlMessage(reply) : 0;
      }
      code = kE2EReplyWrapFailed;
      replyDue = true;
    }
  }
  // A failed response does not spoil a session that already has a working key.
  if (entry && entry->state != kSessionHasKey) SetSessionKeyState(*entry, kSessionKeyExchangeFailed, code);
  sink_->OnE2EKeyResult(keyId, owner, code);
  return replyDue ? SendReply(reply, code, false) : 0;
}

// The other side refused an invitation or request. The exchange is given up only if the reply
// names the pending key id, comes from a member and the session still has no key; a late or
// unrelated error changes nothing.
int CMSGE2EContext::OnErrorReply(const E2EControlRecord& rec) {
  const Hux::CStringW& session = rec.H(E2EControlRecord::kSessionId);
  E2ESessionKeyEntry* entry = FindEntry(session, false);
  if (entry && entry->state != kSessionHasKey && entry->pendingKeyId == rec.H(E2EControlRecord::kKeyId) &&
      IsMember(session, rec.H(E2EControlRecord::kSenderJid))) {
    entry->pendingKeyId = Hux::CStringW();
    entry->waiting = 0;
    SetSessionKeyState(*entry, kSessionKeyExchangeFailed, rec.code());
  }
  return 1;
}

int CMSGE2EContext::OnUndecryptableNotice(const E2EControlRecord& rec) {
  if (sink_)
    sink_->OnE2EUndecryptableNotice(rec.H(E2EControlRecord::kSessionId), rec.action.wideText,
                                    rec.H(E2EControlRecord::kSenderJid), rec.code());
  return 1;
}

// Last step of an invitation on the inviting side: invite, key request, key response, then this
// acknowledgement, which must name the pending key id. The requester's certificate is saved in any
// case, also for keys sent without an invitation.
int CMSGE2EContext::OnKeyAcknowledged(const E2EControlRecord& rec) {
  const Hux::CStringW& session = rec.H(E2EControlRecord::kSessionId);
  E2ESessionKeyEntry* entry = FindEntry(session, false);
  if (entry && entry->waiting && entry->pendingKeyId == rec.H(E2EControlRecord::kKeyId) &&
      IsMember(session, rec.H(E2EControlRecord::kSenderJid))) {
    entry->pendingKeyId = Hux::CStringW();
    entry->waiting = 0;
    if (sink_) sink_->OnE2EInvitationDone(session);
  }
  E2EPeerCertRecord cached;
  if (!LookupPeerCert(rec.H(E2EControlRecord::kSenderJid), rec.H(E2EControlRecord::kSenderDevice), &cached)) return 0;
  IMessengerE2EDBAPI* store = Store();
  return store ? store->SaveKeyRecord(cached.ToQuad()) : 0;
}

// Takes a key nobody asked for, so there is no remembered request to match. The owner is set to
// the sending device, so a device can push keys only under its own name. Unlike OnKeyResponse, it
// sends no acknowledgement and leaves a pending invitation alone.
int CMSGE2EContext::OnKeyPushed(const E2EControlRecord& rec) {
  if (!crypto_ || !sink_) return 0;
  const Hux::CStringW& session = rec.H(E2EControlRecord::kSessionId);
  const Hux::CStringW& sender = rec.H(E2EControlRecord::kSenderJid);
  const Hux::CStringW& device = rec.H(E2EControlRecord::kSenderDevice);
  const Hux::CStringW& keyId = rec.H(E2EControlRecord::kKeyId);
  // Only a member of the session may give it a key.
  if (!IsMember(session, sender)) return 0;
  E2ESessionKeyEntry* entry = FindEntry(session, true);
  if (!entry) return 0;
  if (GetKey(*entry, keyId, device, nullptr)) return 1;
  // A device its user's list dropped pushes nothing, whatever certificate of it is cached or stored; a
  // listed one is checked against the certificate listed.
  E2EPeerDeviceRecord listed;
  const int listing = SignerListing(sender, device, {}, &listed);
  if (listing == kDeviceNotListed) return 0;
  Hux::CStringA certPem;
  if (listing == kDeviceListed) {
    certPem = Hux::ToUtf8(listed.Certificate);
  } else {
    E2EPeerCertRecord cert;
    // The message's own certificate is not used here: without a listing, the sender's certificate
    // must already be known, or the push is dropped. The known one is kept encoded and needs
    // decoding, the listed one does not.
    if (!GetPeerCert(sender, device, &cert) || !crypto_->Decode(Hux::ToUtf8(cert.certificate), certPem)) return 0;
  }
  // Signed by the sending device over what a key response signs; the certificate must be that user's.
  Hux::CStringA first, second, key, accepted;
  if (!crypto_->Decode(rec.S(3), first) || !crypto_->Decode(rec.S(2), second) ||
      !crypto_->UnwrapKeyShare(certPem, Hux::ToUtf8(sender), first, second, ReceivedShareBinding(rec), key, accepted))
    return 0;
  E2ESessionKeyRecord record;
  record.key_id = keyId;
  record.session_id = session;
  record.owner = device;
  record.key = key;
  record.creation_time = rec.action.quad.time;
  record.identity_jid = sender;
  if (AddKey(*entry, record)) SaveKey(record);
  return 1;
}

// Answers an invitation in one of two ways. With a key in hand, the current key goes back at once
// as a key response; otherwise the inviter is asked for the key id it proposed, which makes the
// inviter create it in OnKeyRequest.
int CMSGE2EContext::OnKeyExchangeInvite(const E2EControlRecord& rec) {
  if (!sink_) return 0;
  const Hux::CStringW& session = rec.H(E2EControlRecord::kSessionId);
  E2EControlRecord reply = E2EControlRecord::Reply(own_, rec);
  E2ESessionKeyEntry* entry = FindEntry(session, true);
  if (!entry) return SendReply(reply, kE2EReplyNotReady, false);
  if (!IsMember(session, rec.H(E2EControlRecord::kSenderJid))) return 0;
  int code = 0;
  if (entry->state == kSessionHasKey) {
    code = WrapKeyForRequester(entry->currentKey, rec, rec.S(1), &reply);
    if (code == kE2EReplyNoKey) code = kE2EReplyWrapFailed;
    if (!code) {
      if (reply.IsComplete()) return SendControlMessage(reply);
      code = kE2EReplyNoEntry;
    }
  } else {
    entry->state = kSessionKeyRequested;
    entry->pendingKeyId = rec.H(E2EControlRecord::kKeyId);
    // This side was invited and is not waiting for an answer to its own invitation. The inviter's
    // response is let in through the remembered request instead.
    entry->waiting = 0;
    if (reply.SetKeyRequest(Hux::ToUtf8(rec.H(E2EControlRecord::kSenderDevice)), OwnCertUtf8())) {
      RememberKeyRequest(entry->pendingKeyId, session, rec.H(E2EControlRecord::kSenderJid));
      return SendControlMessage(reply);
    }
    code = kE2EReplyNoEntry;
  }
  return SendReply(reply, code, false);
}

// Builds the invitation into payload and leaves the sending to the caller. An empty keyId gets a
// fresh one. The entry must already exist.
int CMSGE2EContext::InviteKeyExchange(const Hux::CStringW& sessionId, qvx_xmpp::E2EActionParam* payload,
                                      const Hux::CStringW& keyId) {
  if (sessionId.IsEmpty()) return kE2EBadInput;
  E2ESessionKeyEntry* entry = FindEntry(sessionId, false);
  if (!entry || !payload) return kE2EIncomplete;
  const Hux::CStringW id = keyId.IsEmpty() ? NewKeyId() : keyId;
  // The session is written as our own jid because that is how the peer names its session with us.
  E2EControlRecord record(own_, {sessionId, {}, {}}, own_.jid, id);
  if (!record.SetInvitation(OwnCertUtf8())) return kE2EIncomplete;
  record.CopyTo(*payload);
  // The entry changes only after the record is complete, so a failed build leaves the session as
  // it was. waiting lets IsExpectedResponse accept whatever key the peer sends back.
  entry->state = kSessionKeyRequested;
  entry->pendingKeyId = id;
  entry->waiting = 1;
  return kE2EOk;
}

// Asks for the key of a message that could not be read. For a group the receiver is left empty, so
// the request goes to the room; otherwise it goes to the sender's jid, open to any of its devices.
int CMSGE2EContext::RequestKeyForMessage(const ReceivedMessageRef& message) {
  const bool group = !message.groupId.IsEmpty();
  const E2EIdentity receiver{group ? Hux::CStringW() : message.senderJid, {}, {}};
  E2EControlRecord record(own_, receiver, group ? message.groupId : own_.jid, message.keyId);
  if (!record.SetKeyRequest(message.keyOwner, OwnCertUtf8())) return 0;
  // The two sides name a one-to-one session differently. If A asks B, the record says session A,
  // while A remembers session B, which is the name B's response will carry.
  RememberKeyRequest(message.keyId, group ? message.groupId : message.senderJid,
                     group ? Hux::CStringW() : message.senderJid);
  return SendControlMessage(record);
}

// Addressed to the exact device that sent the message, so the sender's other devices ignore it. A
// group message without the notice flag returns 1 with nothing sent, which callers cannot tell
// from a successful send.
int CMSGE2EContext::SendUndecryptableNotice(const ReceivedMessageRef& message) {
  const bool group = !message.groupId.IsEmpty();
  if (group && !(message.flags & kGroupNoticeFlag)) return 1;
  const E2EIdentity receiver{message.senderJid, message.senderResource, message.senderDevice};
  E2EControlRecord record(own_, receiver, group ? message.groupId : own_.jid, message.keyId);
  return record.SetUndecryptable(message.messageId) ? SendControlMessage(record) : 0;
}

}  // namespace ns_kelu_messager
