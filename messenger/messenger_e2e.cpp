// The messenger's side of end-to-end encryption: what the context asks of it (stores, requests, sending a
// payload, members, settings), the control messages it hands to the context, and the messages kept
// undecrypted until their key arrives.

#include "chat_transport/msg_event_distributor.h"
#include "e2e/msg_e2e_context.h"
#include "hux/log.h"
#include "hux/string_convert.h"
#include "messenger/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

namespace {
// A year: the own certificate is registered again after that.
constexpr int kE2ECertLifetimeMinutes = 365 * 24 * 60;

Hux::CStringW BareJid(const Hux::CStringW& jid) {
  const int slash = jid.Find(u'/');
  return slash < 0 ? jid : jid.Left(slash);
}
}  // namespace

IKeluBuddyContainer* CKeluMessenger::GetBuddyContainer() { return &data_; }
IMessengerE2EDBAPI* CKeluMessenger::GetE2EDBAPI() { return data_.E2EDatabase(); }
QV_webservice::IWebServiceIface9* CKeluMessenger::GetWebRequestService() {
  return host_ ? host_->GetWebRequestService() : nullptr;
}

int CKeluMessenger::SendE2EStanza(const Hux::CStringW& destination, const qvx_xmpp::E2EActionParam& payload,
                                  Hux::CStringW* messageId) {
  return xmpp_.SendE2EAction(destination, payload, &data_, messageId) == 1 ? 1 : 0;
}

void CKeluMessenger::NotifySessionKeyState(const Hux::CStringW& sessionId, const Hux::CStringW&, int state, int code) {
  Hux::LogInfo("e2e", "session key state %d (code %d) for %s", state, code, sessionId);
}

void CKeluMessenger::OnE2EKeyResult(const Hux::CStringW&, const Hux::CStringW&, int code) {
  if (code == 0) RetryPendingDecryption();
}

void CKeluMessenger::OnE2EUndecryptableNotice(const Hux::CStringW& sessionId, const Hux::CStringW&,
                                              const Hux::CStringW& senderJid, int) {
  Hux::LogInfo("e2e", "a message in %s did not open at %s", sessionId, senderJid);
}

void CKeluMessenger::OnE2EInvitationDone(const Hux::CStringW& sessionId) {
  Hux::LogInfo("e2e", "key exchange done in %s", sessionId);
}

void CKeluMessenger::OnE2EKeyBound(int ok, const Hux::CStringW& sessionId, const Hux::CStringW&) {
  if (!ok) Hux::LogWarning("e2e", "a session key could not be bound in %s", sessionId);
}

void CKeluMessenger::OnE2EKeyQueryResult(const Hux::CStringW&, int found, const Hux::CStringW&, int) {
  if (found) RetryPendingDecryption();
}

std::vector<Hux::CStringW> CKeluMessenger::GetGroupMembersForE2E(const Hux::CStringW& sessionId) {
  if (CKeluGroup* group = data_.FindGroup(sessionId)) return group->GetMemberList();
  if (IsRoomJid(sessionId) || sessionId.IsEmpty()) return {};
  return {sessionId};
}

int CKeluMessenger::GetE2ECertLifetime() { return kE2ECertLifetimeMinutes; }
int CKeluMessenger::GetE2EKeyRefreshPeriod() { return 0; }

int32_t CKeluMessenger::OnE2EPolicyText(const Hux::CStringW& jid, const Hux::CStringW& text) {
  if (jid.IsEmpty()) return 0;
  const bool first = e2ePolicyText_.IsEmpty();
  e2ePolicyText_ = Hux::ToUtf8(text);
  if (first && !e2ePolicyText_.IsEmpty()) e2e_.RetryParkedKeyQueries();
  return 1;
}

int32_t CKeluMessenger::OnE2EMessageReceived(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) {
  const Hux::CStringW myJid = GetMyJID();
  Hux::CStringW sender = BareJid(record.from);
  // In a room the stanza comes from the room itself: the members' check stands for the sender's.
  if (record.IsRoom() && IsRoomJid(sender)) sender = record.e2e.header.texts[E2EControlRecord::kSenderJid];
  const int fromOwnDevice = !myJid.IsEmpty() && sender == myJid ? 1 : 0;
  return e2e_.HandleControlMessage(sender, record.e2e, peer, fromOwnDevice);
}

// Messages kept undecrypted are tried again: a key or certificate has arrived.
void CKeluMessenger::RetryPendingDecryption() {
  std::vector<std::pair<Hux::CStringW, Hux::Time>> pending;
  pending.swap(pendingDecryptions_);
  for (auto& [key, time] : pending) {
    // key: session id, "\n", local id.
    const int cut = key.Find(u'\n');
    if (cut < 0) continue;
    const Hux::CStringW sessionId = key.Left(cut);
    const Hux::CStringW localId = key.Mid(cut + 1);
    CKeluMessage* message = data_.GetCachedMessageAdapter(sessionId, localId);
    if (!message) continue;
    Hux::CStringW text;
    const int code = e2e_.DecryptMessageBody(message->GetSenderJid(), message->GetOwnerSessionId(),
                                             message->GetE2EHeader(), &text, 1);
    if (code == kE2EKeyPending || code == kE2ENoKey) {
      pendingDecryptions_.emplace_back(key, time);
      continue;
    }
    if (code != kE2EOk) continue;
    message->SetBodyText(text);
    data_.UpdateMessageRow(message, 0, nullptr);
    if (ui_) ui_->OnNewMessage(sessionId, message->GetSenderJid(), localId);
  }
}

void CKeluMessenger::KeepForDecryption(CKeluMessage* message) {
  if (!message) return;
  pendingDecryptions_.emplace_back(message->GetOwnerSessionId() + u"\n" + message->GetLocalId(), Hux::Time::Now());
  // A body under a peer-to-peer key is asked of its sender (or its group).
  const qvx_xmpp::E2EActionParam& payload = message->GetE2EHeader();
  if (payload.HasContentKind() || payload.action.subKind != kE2EEncryptedBody) return;
  CMSGE2EContext::ReceivedMessageRef ref;
  ref.groupId = message->GetSessionId();
  ref.senderJid = message->GetSenderJid();
  ref.senderResource = message->GetSenderResource();
  ref.senderDevice = payload.header.texts[E2EControlRecord::kSenderDevice];
  ref.messageId = message->GetMessageId();
  ref.keyId = payload.header.texts[E2EControlRecord::kKeyId];
  ref.keyOwner = payload.action.quad.text1;
  e2e_.RequestKeyForMessage(ref);
}

}  // namespace ns_kelu_messager
