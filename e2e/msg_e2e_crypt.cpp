// Message and file encryption. A body goes out twice in one payload: as content of kind 20 under the
// session's own sending key (bound on the server for every member device) and as a type-5 action under the
// same key (which an older client asks the writer for, peer to peer). Either opens only under a key of the
// message's sender. Files are content of kind 23.

#include "e2e/messenger_e2e_sink.h"
#include "e2e/msg_e2e_context.h"
#include "hux/string_convert.h"

namespace ns_kelu_messager {

int CMSGE2EContext::EncryptMessageBody(const Hux::CStringW& sessionId, const Hux::CStringW& body,
                                       qvx_xmpp::E2EActionParam* payload) {
  if (!payload) return kE2EBadInput;
  BuildContentPayload(sessionId, body, payload);
  if (sessionId.IsEmpty() || !crypto_) return kE2EBadInput;
  const E2ESessionKeyEntry* entry = FindSession(sessionId);
  // Under the writer's own key, as the content body: a reader opens it only as this user's, and an older
  // client that lacks the key asks this device for it by id and owner.
  if (!entry || !IsValidSessionKey(entry->ownSendingKey)) return kE2ENoKey;
  const E2ESessionKeyRecord& key = entry->ownSendingKey;
  Hux::CStringA cipher, iv, cipherText, ivText;
  if (!crypto_->EncryptNewIV(Hux::ToUtf8(body), key.key, cipher, iv, 1)) return kE2ECryptoFailed;
  if (!crypto_->Encode(cipher, cipherText) || !crypto_->Encode(iv, ivText)) return kE2ECryptoFailed;
  E2EControlRecord record(own_, {}, SessionAsPeerNamesIt(sessionId), key.key_id);
  if (!record.SetEncryptedBody(cipherText, ivText, Hux::ToUtf8(key.owner))) return kE2EIncomplete;
  payload->header = record.header;
  payload->action = record.action;
  payload->kind = qvx_xmpp::E2EActionParam::kAction;
  return kE2EOk;
}

int CMSGE2EContext::FillKeyParams(const Hux::CStringW& sessionId, E2EKeyParams* block) {
  if (sessionId.IsEmpty() || !crypto_) return kE2EBadInput;
  const E2ESessionKeyEntry* entry = FindSession(sessionId);
  if (!entry || !IsValidSessionKey(entry->ownSendingKey)) return kE2ENoKey;
  const E2ESessionKeyRecord key = entry->ownSendingKey;
  StartBind(key, sessionId);
  block->authorJid = Hux::ToUtf8(own_.jid);
  block->authorCert = OwnCertUtf8();
  block->key = key.key;
  block->keyId = Hux::ToUtf8(key.key_id);
  block->sessionId = Hux::ToUtf8(sessionId);
  block->reserved = 0;
  return kE2EOk;
}

int CMSGE2EContext::BuildContentPayload(const Hux::CStringW& sessionId, const Hux::CStringW& body,
                                        qvx_xmpp::E2EActionParam* payload) {
  E2EKeyParams block;
  if (const int code = FillKeyParams(sessionId, &block)) return code;
  E2ECryptoBuffer buffer;
  buffer.s[0] = Hux::ToUtf8(body);
  if (!crypto_->EncryptMessage(block, buffer)) return kE2ECryptoFailed;
  qvx_xmpp::NarrowStringTriple item;
  if (!crypto_->Encode(buffer.s[2], item.first) || !crypto_->Encode(buffer.s[1], item.second) ||
      !crypto_->Encode(buffer.s[3], item.third))
    return kE2ECryptoFailed;
  payload->kind = qvx_xmpp::E2EActionParam::kContent;
  payload->content.contentKind = qvx_xmpp::E2EContentInfo::kKind20;
  payload->content.triples = {item};
  payload->content.text1 = block.keyId;
  payload->content.text2 = OwnSerial();
  return kE2EOk;
}

int CMSGE2EContext::DecryptMessageBody(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                                       const qvx_xmpp::E2EActionParam& payload, Hux::CStringW* text, int requireReady) {
  if (sessionId.IsEmpty() || !crypto_) return kE2EBadInput;
  if (payload.IsContent() || payload.HasContentKind()) {
    if (payload.content.contentKind == qvx_xmpp::E2EContentInfo::kKind23)
      return DecryptFile(senderJid, sessionId, payload, E2ECryptFile(), 0);
    const int code = DecryptContentPayload(senderJid, sessionId, payload, text, 0);
    // The same body under the peer-to-peer key opens while the server's key is still on its way.
    if (code == kE2EOk || !payload.IsAction() || payload.action.subKind != kE2EEncryptedBody) return code;
    qvx_xmpp::E2EActionParam body = payload;
    body.content = qvx_xmpp::E2EContentInfo();
    return DecryptMessageBody(senderJid, sessionId, body, text, requireReady) == kE2EOk ? kE2EOk : code;
  }
  if (!FindSession(sessionId)) return kE2EKeyPending;
  // The chat's shared key carries no author: only a key of the sender's opens what the sender wrote, so a
  // body of anyone else's (the user's own included) handed over under the sender's name stays closed.
  E2ESessionKeyRecord key;
  if (!FindKeyOf(sessionId, payload.header.texts[E2EControlRecord::kKeyId], senderJid, &key)) return kE2EKeyPending;
  Hux::CStringA cipher, iv, plain;
  if (!crypto_->Decode(payload.action.text1, cipher) || !crypto_->Decode(payload.action.text2, iv))
    return kE2ECryptoFailed;
  if (!crypto_->Decrypt(cipher, key.key, iv, plain, 1)) return kE2ECryptoFailed;
  if (text) *text = Hux::FromUtf8(plain);
  return kE2EOk;
}

int CMSGE2EContext::FillKeyParamsForReceived(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                                             const qvx_xmpp::E2EActionParam& payload, int requireReady,
                                             E2EKeyParams* block) {
  if (!sink_ || !Requests()) return kE2ENoService;
  if (requireReady && !IsReady()) return kE2ENotReady;
  const Hux::CStringW keyId = Hux::FromUtf8(payload.content.text1);
  E2ESessionKeyRecord key;
  if (!FindKeyOf(sessionId, keyId, senderJid, &key)) return requireReady ? kE2ENoKey : QueryKeyCipher(sessionId, keyId);
  auto wait = std::make_unique<E2ECertWait>();
  wait->keyId = payload.content.text1;
  wait->sessionId = sessionId;
  Hux::CStringA certificate;
  int parked = 0;
  if (!GetSenderCert(senderJid, payload.content.text2, wait, &certificate, &parked)) return kE2EIncomplete;
  if (parked) return kE2EKeyPending;
  block->authorJid = Hux::ToUtf8(senderJid);
  block->authorCert = certificate;
  block->key = key.key;
  block->keyId = payload.content.text1;
  block->sessionId = Hux::ToUtf8(sessionId == senderJid ? own_.jid : sessionId);
  block->reserved = 0;
  return kE2EOk;
}

int CMSGE2EContext::DecryptContentPayload(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                                          const qvx_xmpp::E2EActionParam& payload, Hux::CStringW* text,
                                          int requireReady) {
  if (payload.content.triples.empty()) return kE2EBadInput;
  E2EKeyParams block;
  if (const int code = FillKeyParamsForReceived(senderJid, sessionId, payload, requireReady, &block)) return code;
  E2ECryptoBuffer buffer;
  const qvx_xmpp::NarrowStringTriple& item = payload.content.triples.front();
  if (!crypto_->Decode(item.first, buffer.s[2]) || !crypto_->Decode(item.second, buffer.s[1]) ||
      !crypto_->Decode(item.third, buffer.s[3]))
    return kE2ECryptoFailed;
  if (!crypto_->DecryptMessage(block, buffer)) return kE2ECryptoFailed;
  if (text) *text = Hux::FromUtf8(buffer.s[0]);
  return kE2EOk;
}

int CMSGE2EContext::EncryptFile(const Hux::CStringW& sessionId, const E2ECryptFile& file,
                                qvx_xmpp::E2EActionParam* payload) {
  E2EKeyParams block;
  if (const int code = FillKeyParams(sessionId, &block)) return code;
  Hux::CStringA fileKey, keyText;
  if (!crypto_->CryptFile(block, file, fileKey, 1)) return kE2ECryptoFailed;
  if (!crypto_->Encode(fileKey, keyText)) return kE2ECryptoFailed;
  payload->kind = qvx_xmpp::E2EActionParam::kContent;
  payload->content.contentKind = qvx_xmpp::E2EContentInfo::kKind23;
  payload->content.text1 = block.keyId;
  payload->content.text2 = OwnSerial();
  payload->content.extraTriple.first = keyText;
  return kE2EOk;
}

int CMSGE2EContext::DecryptFile(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                                const qvx_xmpp::E2EActionParam& payload, const E2ECryptFile& file, int requireReady) {
  E2EKeyParams block;
  if (const int code = FillKeyParamsForReceived(senderJid, sessionId, payload, requireReady, &block)) return code;
  if (file.inputPath.IsEmpty()) return kE2EOk;  // the key is here; the file is opened when it arrives
  Hux::CStringA unused;
  return crypto_->CryptFile(block, file, unused, 0) ? kE2EOk : kE2ECryptoFailed;
}

int CMSGE2EContext::EncryptWithKey(const Hux::CStringA& plain, const Hux::CStringA& key, const Hux::CStringA& iv,
                                   Hux::CStringA* out) {
  if (plain.IsEmpty() || key.IsEmpty() || iv.IsEmpty() || !crypto_ || !out) return kE2EBadInput;
  Hux::CStringA sealed;
  if (!crypto_->Encrypt(plain, key, iv, sealed, 0) || !crypto_->Encode(sealed, *out)) return kE2ECryptoFailed;
  return kE2EOk;
}

int CMSGE2EContext::DecryptWithKey(const Hux::CStringA& text, const Hux::CStringA& key, const Hux::CStringA& iv,
                                   Hux::CStringA* out) {
  if (!crypto_ || !out) return kE2ECryptoFailed;
  Hux::CStringA raw;
  if (!crypto_->Decode(text, raw) || !crypto_->Decrypt(raw, key, iv, *out, 0)) return kE2ECryptoFailed;
  return kE2EOk;
}

// The send path's file road: the file is encrypted whole into the copy that goes up; the key text, sealed
// under the session key, travels in the header.
int CMSGE2EContext::EncryptFile(const Hux::CStringW& sessionId, const E2ECryptFile& file, Hux::CStringW* fileKey,
                                qvx_xmpp::E2EActionParam* header) {
  qvx_xmpp::E2EActionParam payload;
  if (const int code = EncryptFile(sessionId, file, &payload)) return code;
  if (fileKey) *fileKey = Hux::FromUtf8(payload.content.extraTriple.first);
  if (header) *header = payload;
  return kE2EOk;
}

int CMSGE2EContext::DecryptReceivedFile(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                                        const qvx_xmpp::E2EActionParam& payload, const Hux::CStringW& inputPath,
                                        const Hux::CStringW& outputPath) {
  if (!crypto_ || inputPath.IsEmpty() || outputPath.IsEmpty()) return kE2EBadInput;
  E2ECryptFile file{inputPath, outputPath, {}};
  if (payload.content.extraTriple.first.IsEmpty() || !crypto_->Decode(payload.content.extraTriple.first, file.fileKey))
    return kE2ECryptoFailed;
  return DecryptFile(senderJid, sessionId, payload, file, 0);
}

// A preview is sealed like a kind-20 body under the session's own sending key: its cipher, IV and tag
// texts joined by ":". Whoever holds only the file key text opens neither the file nor the preview.
int CMSGE2EContext::EncryptPreview(const Hux::CStringW& sessionId, const std::string& plain, std::string* out) {
  if (plain.empty() || !out) return kE2EBadInput;
  E2EKeyParams block;
  if (const int code = FillKeyParams(sessionId, &block)) return code;
  E2ECryptoBuffer buffer;
  buffer.s[0] = Hux::CStringA(plain);
  if (!crypto_->EncryptMessage(block, buffer)) return kE2ECryptoFailed;
  Hux::CStringA cipher, iv, tag;
  if (!crypto_->Encode(buffer.s[2], cipher) || !crypto_->Encode(buffer.s[1], iv) || !crypto_->Encode(buffer.s[3], tag))
    return kE2ECryptoFailed;
  *out = cipher.str() + ":" + iv.str() + ":" + tag.str();
  return kE2EOk;
}

// A received picture's preview, sealed by EncryptPreview under the key the message's file payload names.
int CMSGE2EContext::DecryptPreview(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                                   const qvx_xmpp::E2EActionParam& payload, const std::string& sealed,
                                   std::string* plain) {
  if (sealed.empty() || sealed.size() > kE2EMaxSealedPreviewBytes || !plain || !crypto_) return kE2EBadInput;
  const size_t first = sealed.find(':');
  const size_t second = first == std::string::npos ? first : sealed.find(':', first + 1);
  if (second == std::string::npos || sealed.find(':', second + 1) != std::string::npos) return kE2ECryptoFailed;
  E2EKeyParams block;
  if (const int code = FillKeyParamsForReceived(senderJid, sessionId, payload, 0, &block)) return code;
  E2ECryptoBuffer buffer;
  if (!crypto_->Decode(Hux::CStringA(sealed.substr(0, first)), buffer.s[2]) ||
      !crypto_->Decode(Hux::CStringA(sealed.substr(first + 1, second - first - 1)), buffer.s[1]) ||
      !crypto_->Decode(Hux::CStringA(sealed.substr(second + 1)), buffer.s[3]))
    return kE2ECryptoFailed;
  if (!crypto_->DecryptMessage(block, buffer) || buffer.s[0].IsEmpty()) return kE2ECryptoFailed;
  *plain = buffer.s[0].str();
  return kE2EOk;
}

}  // namespace ns_kelu_messager
