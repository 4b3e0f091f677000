// The messenger's side of end-to-end encryption: what the context asks of it (stores, requests, sending a
// payload, members, settings), the control messages it hands to the context, and the messages kept
// undecrypted until their key arrives.

#include <tuple>

#include "chat_transport/msg_event_distributor.h"
#include "e2e/msg_e2e_context.h"
#include "hux/log.h"
#include "hux/string_convert.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "qv_webservice/web_service_api.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "sync/message_filter_impl.h"

namespace ns_kelu_messager {

namespace {
// Thirty days: the shortest certificate lifetime, and the default.
constexpr int kE2EMinCertLifetimeMinutes = 43200;
// A configured refresh period counts only above an hour; the default is a day.
constexpr int kE2EShortestKeyRefreshMinutes = 60;
// Used when the setting is absent or at most 60 minutes.
constexpr int kE2EDefaultKeyRefreshMinutes = 1440;
// The content kind of the notice of a received invitation to an encrypted chat.
constexpr int kE2EInvitationContent = 71;

// Cuts at the first slash, so "a@b/c/d" becomes "a@b"; a JID without a resource comes back
// unchanged.
Hux::CStringW BareJid(const Hux::CStringW& jid) {
  const int slash = jid.Find(u'/');
  return slash < 0 ? jid : jid.Left(slash);
}
}  // namespace

// Points to a member of the messenger: the caller does not own it and must not keep it longer than
// the messenger lives.
IKeluBuddyContainer* CKeluMessenger::GetBuddyContainer() { return &data_; }
IMessengerE2EDBAPI* CKeluMessenger::GetE2EDBAPI() { return data_.E2EDatabase(); }
QV_webservice::IWebServiceIface9* CKeluMessenger::GetWebRequestService() {
  return host_ ? host_->GetWebRequestService() : nullptr;
}

int CKeluMessenger::SendE2EStanza(const Hux::CStringW& destination, const qvx_xmpp::E2EActionParam& payload,
                                  Hux::CStringW* messageId) {
  // Only a result of exactly 1 counts as sent; any other value becomes 0.
  return xmpp_.SendE2EAction(destination, payload, &data_, messageId) == 1 ? 1 : 0;
}

// A session key a peer sent was stored (code 0): the parked messages of that key and owner open now.
void CKeluMessenger::OnE2EKeyResult(const Hux::CStringW& keyId, const Hux::CStringW& owner, int code) {
  if (keyId.IsEmpty() || owner.IsEmpty() || code != 0 || !parked_.Find(keyId)) return;
  // Each pass handles one message and then looks the key up again, because Erase invalidates the
  // loop's iterator and may remove the inner map with its last entry. The passes end when no
  // remaining entry can be opened or the key has none left.
  for (bool again = true; again;) {
    again = false;
    PendingDecryptionIndex::Inner* inner = parked_.Find(keyId);
    if (!inner) return;
    for (const auto& [messageId, record] : *inner) {
      CKeluMessage* message = data_.FindMessage(record.sessionId, messageId);
      // The same key id may be parked for another owner; such entries stay, as the new key is not
      // theirs. A message that cannot be found stays as well.
      if (!message || Hux::FromUtf8(message->GetE2EHeader().action.quad.text1) != owner) continue;
      // A key that still does not open it leaves it parked.
      if (DecryptParkedMessage(message) == kE2EKeyPending) continue;
      // The id is copied because messageId refers into the entry that is being erased.
      parked_.Erase(keyId, Hux::CStringW(messageId));
      again = true;
      break;
    }
  }
}

void CKeluMessenger::OnE2EUndecryptableNotice(const Hux::CStringW& sessionId, const Hux::CStringW& messageId,
                                              const Hux::CStringW& senderJid, int code) {
  // Looked up without creating: a notice about an unknown session is dropped.
  CKeluChatSession* session = data_.FindSession(sessionId);
  if (!session) return;
  CKeluMessage* message = nullptr;
  session->ApplyDecryptResult(senderJid, messageId, code, &message);
  if (message && ui_) ui_->OnE2EMessageEvent(sessionId, message->GetLocalId(), message->GetMessageState());
}

// A peer invited the user to an encrypted chat: a notice message in the peer's session.
void CKeluMessenger::OnE2EInvitationDone(const Hux::CStringW& peerJid) {
  if (peerJid.IsEmpty()) return;
  CKeluMessage* message = NewNoticeMessage(Hux::CStringW(), peerJid, 0);
  if (!message) return;
  message->SetContentType(kE2EInvitationContent);
  message->SetState(kMessageStateReceived);
  message->SetBodyText(u"End2End Invitation Received");
  message->SetTime(Hux::Time::Now());
  int newSession = 0;
  // Until the save succeeds the message belongs to this method, which deletes it on failure.
  // Afterwards it is used but no longer freed here.
  if (!SaveMessage(message, &newSession, 1)) {
    delete message;
    return;
  }
  if (ui_) ui_->OnNewMessage(message->GetOwnerSessionId(), message->GetSenderJid(), message->GetLocalId());
}

int CKeluMessenger::CallHostWebServiceIface2Op26(int64_t a, int64_t b) {
  return host_ && host_->CallWebServiceIface2Op26(a, b) ? 1 : 0;
}

// A failed binding is logged and nothing else changes; success needs no action.
void CKeluMessenger::OnE2EKeyBound(int ok, const Hux::CStringW& sessionId, const Hux::CStringW&) {
  if (!ok) Hux::LogWarning("e2e", "a session key could not be bound in %s", sessionId);
}

// A key query answered (available 1: the key is stored) or failed; the send road also calls it when the
// server took (delivered 1) or lost the control message that asked for the key.
void CKeluMessenger::OnE2EKeyQueryResult(const Hux::CStringW& keyId, int available, const Hux::CStringW& sessionId,
                                         int delivered) {
  if (keyId.IsEmpty()) return;
  Hux::CStringW session = sessionId;
  // Applies when the key is not available: the parked messages take the 13 state if the control
  // message was delivered, the 11 state if not.
  const int target = delivered ? kMessageStateKeyWait13 : kMessageStateKeyWait11;
  // Starts over after each erase, as in OnE2EKeyResult. Here an entry whose message is gone is
  // erased too, and with no key available the entries leave the index in exchange for a waiting
  // state.
  for (bool again = true; again;) {
    again = false;
    PendingDecryptionIndex::Inner* inner = parked_.Find(keyId);
    if (!inner) break;
    for (const auto& [messageId, record] : *inner) {
      // The session of a parked message replaces the one passed in, so the steps after the loop
      // use the argument only when nothing was parked under the key.
      session = record.sessionId;
      CKeluMessage* message = data_.FindMessage(record.sessionId, messageId);
      if (message && available) {
        if (DecryptParkedMessage(message) == kE2EKeyPending) continue;
      } else if (message) {
        const int state = message->GetMessageState();
        // A message already opened or failed must not fall back to waiting, and one already in the
        // target state is not announced again.
        if (state != kMessageStateDecrypted && state != kMessageStateDecryptFailed && state != target) {
          message->SetState(target);
          AnnounceOrUpdateE2E(message);
        }
      }
      parked_.Erase(keyId, Hux::CStringW(messageId));
      again = true;
      break;
    }
  }
  // Messages that left the index earlier are reached through their session, now that the key is
  // there.
  if (available && !session.IsEmpty()) {
    if (CKeluChatSession* held = data_.FindSession(session)) {
      std::vector<CKeluMessage*> waiting;
      held->CollectKeyWaitingMessages(keyId, waiting);
      if (!waiting.empty()) DecryptSessionMessage(waiting, 1);
    }
  }
  // Reached for any key id that is not empty, even when no message was parked, because outgoing
  // messages may wait for the same answer.
  resendQueue_.OnE2EKeyResult(available ? 1 : 0, session);
}

void CKeluMessenger::NotifySessionKeyState(const Hux::CStringW& sessionId, const Hux::CStringW& keyId, int state,
                                           int code) {
  if (ui_) ui_->OnE2EEvent94(sessionId, keyId, state, code);
}

// Tries a known group first, then a room. A room without group data gives an empty list rather
// than being taken for a one-to-one chat, which would yield a wrong pair of members.
std::vector<Hux::CStringW> CKeluMessenger::GetGroupMembersForE2E(const Hux::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return {};
  if (CKeluGroup* group = data_.FindGroup(sessionId)) return group->GetMemberList();
  if (IsRoomJid(sessionId)) return {};
  // One-to-one: the user's own devices share the key too.
  return {GetMyJID(), sessionId};
}

int CKeluMessenger::GetE2ECertLifetime() {
  // An absent setting counts as 0 and falls to the minimum. A setting of 50000 minutes is used as
  // it is, while 1000 gives 43200.
  if (settings_ && settings_->certLifetimeMinutes.value_or(0) > kE2EMinCertLifetimeMinutes) {
    return *settings_->certLifetimeMinutes;
  }
  return kE2EMinCertLifetimeMinutes;
}

int CKeluMessenger::GetE2EKeyRefreshPeriod() {
  // The bound is exclusive: 61 is accepted, 60 gives 1440. A short setting is thus replaced by the
  // default, not raised to the bound.
  if (settings_ && settings_->keyRefreshMinutes.value_or(0) > kE2EShortestKeyRefreshMinutes) {
    return *settings_->keyRefreshMinutes;
  }
  return kE2EDefaultKeyRefreshMinutes;
}

int32_t CKeluMessenger::OnE2EPolicyText(const Hux::CStringW& jid, const Hux::CStringW& text) {
  if (jid.IsEmpty()) return 0;
  // Noted before the text is replaced. Parked key queries are retried when a text appears where
  // there was none; replacing one text by another does not repeat them, whereas the host is
  // informed each time.
  const bool first = e2ePolicyText_.IsEmpty();
  e2ePolicyText_ = Hux::ToUtf8(text);
  if (first && !e2ePolicyText_.IsEmpty()) e2e_.RetryParkedKeyQueries();
  if (QV_webservice::IWebServiceCallInterface* calls = HostCallInterface())
    calls->SetE2EPolicyPresent(e2ePolicyText_.IsEmpty() ? 0 : 1);
  return 1;
}

int32_t CKeluMessenger::OnE2EMessageReceived(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) {
  // A chat message under a key takes the ordinary receive road.
  if (record.from.IsEmpty() || !record.e2e.IsValid() || record.e2e.CarriesChatMessage()) return 0;
  const Hux::CStringW myJid = GetMyJID();
  Hux::CStringW sender = BareJid(record.from);
  // In a room the stanza comes from the room itself: the members' check stands for the sender's.
  if (record.IsRoom() && IsRoomJid(sender)) sender = record.e2e.header.texts[E2EControlRecord::kSenderJid];
  // Compared without the resource, so another device of the same user matches. An unknown own JID
  // must not match an empty sender.
  const int fromOwnDevice = !myJid.IsEmpty() && sender == myJid ? 1 : 0;
  return e2e_.HandleControlMessage(sender, record.e2e, peer, fromOwnDevice);
}

// Collects what names a key to its owner; the same reference serves both the request for a key and
// the notice that a message could not be opened. Device, key id and owner come from the encrypted
// payload, the rest from the message.
CMSGE2EContext::ReceivedMessageRef CKeluMessenger::KeyRequestOf(CKeluMessage* message) const {
  const qvx_xmpp::E2EActionParam& payload = message->GetE2EHeader();
  CMSGE2EContext::ReceivedMessageRef ref;
  ref.groupId = message->GetSessionId();
  ref.senderJid = message->GetSenderJid();
  ref.senderResource = message->GetSenderResource();
  ref.senderDevice = payload.header.texts[E2EControlRecord::kSenderDevice];
  ref.messageId = message->GetMessageId();
  ref.keyId = payload.header.texts[E2EControlRecord::kKeyId];
  ref.keyOwner = payload.action.quad.text1;
  return ref;
}

// The own certificate became usable, or the context stored keys: every parked message is tried again; the
// key of a body still waiting is asked again.
void CKeluMessenger::RetryPendingDecryption() {
  // The index is copied first, as decrypting and erasing change it while the loop runs. Copies of
  // the strings stay valid after their entries are gone.
  std::vector<std::tuple<Hux::CStringW, Hux::CStringW, Hux::CStringW>> parked;
  for (const auto& [keyId, inner] : parked_.Index()) {
    for (const auto& [messageId, record] : inner) parked.emplace_back(keyId, record.sessionId, messageId);
  }
  for (const auto& [keyId, sessionId, messageId] : parked) {
    CKeluMessage* message = data_.FindMessage(sessionId, messageId);
    if (message && DecryptParkedMessage(message) == kE2EKeyPending) {
      // Only a body under a peer's key can be asked for. If the request cannot be made, the
      // message is marked failed, stored and shown at once instead of appearing to wait.
      if (IsBodyUnderPeerKey(message->GetE2EHeader()) && !e2e_.RequestKeyForMessage(KeyRequestOf(message))) {
        MarkDecryptFailed(message);
        data_.UpdateMessageRow(message, 0, nullptr);
        AnnounceOrUpdateE2E(message);
      }
      continue;
    }
    // Opened, failed for good, or gone from the store.
    parked_.Erase(keyId, messageId);
  }
}

// Separates the two ways a key arrives. A body under a peer's key is requested from that peer and
// may be answered with a notice; a payload with a content kind waits for a key sent on its own.
bool CKeluMessenger::IsBodyUnderPeerKey(const qvx_xmpp::E2EActionParam& payload) {
  return payload.IsAction() && !payload.HasContentKind();
}

// Opens a message or parks it until its key comes. A parked message also returns kE2EOk, so the
// caller must look at parked to tell waiting from opened. State and text change in memory only;
// storing the row is left to the caller. A payload without a chat message returns kE2EOk
// untouched.
int CKeluMessenger::DecryptMessage(CKeluMessage* message, int* parked) {
  if (parked) *parked = 0;
  if (!message || !host_) return kE2EBadInput;
  const qvx_xmpp::E2EActionParam& payload = message->GetE2EHeader();
  if (!payload.CarriesChatMessage()) return kE2EOk;
  if (payload.IsContent() || payload.HasContentKind()) {
    // Its key is on its way already: no second request.
    if (parked_.IsKeyAwaited(Hux::FromUtf8(payload.content.text1))) {
      if (parked) *parked = 1;
      return ParkMessageForKey(message);
    }
  }
  Hux::CStringW text;
  int code = e2e_.DecryptMessageBody(message->GetSenderJid(), message->GetOwnerSessionId(), payload, &text, 1);
  if (code == kE2EOk) {
    ApplyDecryptedText(message, text);
  } else if (code == kE2EKeyPending || code == kE2ENoKey) {
    // A missing key is waited for, never taken for a failure.
    code = ParkMessageForKey(message);
    if (payload.HasContentKind()) {
      if (parked) *parked = 1;
    } else if (IsBodyUnderPeerKey(payload) && IsE2EReady()) {
      if (e2e_.RequestKeyForMessage(KeyRequestOf(message))) {
        if (parked) *parked = 1;
      } else {
        MarkDecryptFailed(message);
      }
    }
  } else {
    MarkDecryptFailed(message);
  }
  return code;
}

void CKeluMessenger::ApplyDecryptedText(CKeluMessage* message, const Hux::CStringW& text) {
  message->SetState(kMessageStateDecrypted);
  // With an attachment the text is not put into the body; only the state shows that the message
  // was opened.
  if (!message->PeekAttachment()) message->SetBodyText(text);
}

void CKeluMessenger::MarkDecryptFailed(CKeluMessage* message) {
  // The sender is told only for a body under a peer's key. The row is not written here, so callers
  // that need the failure stored must do it.
  if (IsBodyUnderPeerKey(message->GetE2EHeader())) e2e_.SendUndecryptableNotice(KeyRequestOf(message));
  message->SetState(kMessageStateDecryptFailed);
}

// Gives the id a message is parked under. Parking, look-up and forgetting all go through here and
// must arrive at the same id, or an entry could not be found again. The key id of the message's
// own information goes before the one in the header.
Hux::CStringW CKeluMessenger::ParkingKeyOf(CKeluMessage* message) {
  const qvx_xmpp::E2EActionParam& payload = message->GetE2EHeader();
  if (payload.IsContent() || payload.HasContentKind()) return Hux::FromUtf8(payload.content.text1);
  if (!message->GetE2EInfo().key_id.IsEmpty()) return message->GetE2EInfo().key_id;
  return payload.header.texts[E2EControlRecord::kKeyId];
}

int CKeluMessenger::ParkMessageForKey(CKeluMessage* message) {
  const Hux::CStringW keyId = ParkingKeyOf(message);
  // Both ids are needed, since an entry is found by key id first and then by message id.
  if (keyId.IsEmpty() || message->GetMessageId().IsEmpty()) return kE2EBadInput;
  parked_.Park({Hux::Time::Now(), message->GetOwnerSessionId(), keyId, message->GetMessageId()});
  return kE2EOk;
}

bool CKeluMessenger::IsParked(CKeluMessage* message) {
  PendingDecryptionIndex::Inner* inner = message ? parked_.Find(ParkingKeyOf(message)) : nullptr;
  return inner && inner->count(message->GetMessageId()) != 0;
}

int CKeluMessenger::ForgetParkedMessage(CKeluMessage* message) {
  if (!message) return kE2EBadInput;
  const Hux::CStringW keyId = ParkingKeyOf(message);
  // Such a message was never accepted by ParkMessageForKey, so there is nothing to forget and that
  // is success.
  if (keyId.IsEmpty()) return kE2EOk;
  if (parked_.Erase(keyId, message->GetMessageId())) parked_.RemoveFromList(message->GetMessageId());
  return kE2EOk;
}

// Tries a parked message once more. kE2EKeyPending leaves it as it was; any other code settles it,
// and the row is stored before the UI is told. The index entry is left to the caller, which is
// often walking that index and must erase at a point where its loop can restart.
int CKeluMessenger::DecryptParkedMessage(CKeluMessage* message) {
  if (!message) return kE2ENoService;
  Hux::CStringW text;
  const int code =
      e2e_.DecryptMessageBody(message->GetSenderJid(), message->GetOwnerSessionId(), message->GetE2EHeader(), &text, 1);
  if (code == kE2EKeyPending) return code;
  if (code == kE2EOk) {
    ApplyDecryptedText(message, text);
  } else {
    MarkDecryptFailed(message);
  }
  data_.UpdateMessageRow(message, 0, nullptr);
  parked_.RemoveFromList(message->GetMessageId());
  AnnounceOrUpdateE2E(message);
  return code;
}

void CKeluMessenger::AnnounceOrUpdateE2E(CKeluMessage* message) {
  // Without a UI the mark in unannounced_ is kept, so the message can still be announced as new
  // later.
  if (!message || !ui_) return;
  // Erasing both tests and clears the mark. The first call for a held back message removes one
  // entry and announces it as new; a second call removes none and sends a state update instead.
  if (unannounced_.erase({message->GetOwnerSessionId(), message->GetMessageId()}) == 0) {
    ui_->OnE2EMessageEvent(message->GetOwnerSessionId(), message->GetLocalId(), message->GetMessageState());
    return;
  }
  ns_im_notification::MessageFilterImpl* filter = GetMessageFilter();
  // The decision must be set before OnNewMessage, where the UI learns of the message. Messages of
  // the user's own account are not filtered.
  if (filter && message->GetSenderJid() != GetMyJID()) message->SetNotifyDecision(filter->Check(message));
  ui_->OnNewMessage(message->GetOwnerSessionId(), message->GetSenderJid(), message->GetLocalId());
}

// Decrypts one message on request and turns the pair of results from DecryptMessage into a single
// code: kE2EOk with parked set becomes kE2EKeyPending.
int CKeluMessenger::DecryptE2EMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) {
  CKeluMessage* message = resendQueue_.GetEntryMessage(messageId, sessionId);
  if (!message) return kE2ENoService;
  if (message->PrepareE2EPayload()) {
    // Clears the outcome of an earlier attempt, so the state afterwards comes from this one.
    message->SetState(kMessageStateReceived);
    int parked = 0;
    const int code = DecryptMessage(message, &parked);
    // Stored only when opened; a waiting message is written later by DecryptParkedMessage.
    if (code == kE2EOk && !parked) data_.UpdateMessageRow(message, 0, nullptr);
    if (code != kE2EOk || !parked) return code;
    return kE2EKeyPending;
  }
  // With no payload to prepare, a message opened before still counts as success.
  return message->GetMessageState() == kMessageStateDecrypted ? kE2EOk : kE2EBadInput;
}

int CKeluMessenger::GetE2EState() { return e2e_.IsReady(); }

}  // namespace ns_kelu_messager
