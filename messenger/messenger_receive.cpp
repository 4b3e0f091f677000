#include "chat_transport/msg_event_distributor.h"
#include "hux/log.h"
#include "maintenance/metrics_cache_collector.h"
#include "messenger/message_metrics.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "sync/message_filter_impl.h"

// The end of the road of an incoming chat message: duplicates and echoes, the attachment row, the sender,
// the decryption, the count, the store, the filter's decision and the UI notice. A message belongs to this object from
// the call on: every path that does not store it frees it, and the delivery receipt follows only a message that was
// taken.

namespace ns_kelu_messager {

namespace {
constexpr int kStateSending = 1;
constexpr int kStateSent = 2;
constexpr int kStateFailed = 4;

// A live picture (JPEG, PNG, GIF) of a received message comes down without being asked for.
void DownloadReceivedPicture(CKeluMessenger& messenger, CKeluMessage* message) {
  IKeluFile* file = message->GetAttachment();
  if (!file || message->IsHistoryMessage() || message->GetSubType() != 0) return;
  const int32_t type = file->GetFileType();
  if (type != kFileTypeJpeg && type != kFileTypePng && type != kFileTypeGif) return;
  if (file->IsDownloaded() || file->IsDownloading()) return;
  messenger.DownloadMessageFile(message->GetOwnerSessionId(), message->GetLocalId(), file->GetLocalPath());
}
}  // namespace

void CKeluMessenger::FreeReceived(CKeluMessage* message) {
  if (!message) return;
  IKeluFile* file = message->PeekAttachment();
  // An attachment the store took as a file row is the store's; any other goes with the message.
  if (file && data_.FindAttachment(file->GetRowId()) != file) delete file;
  delete message;
}

void CKeluMessenger::DropPendingE2EFile(CKeluMessage* message) {
  for (auto it = pendingE2EFiles_.begin(); it != pendingE2EFiles_.end();) {
    it->second.erase(message->GetMessageId());
    it = it->second.empty() ? pendingE2EFiles_.erase(it) : std::next(it);
  }
}

int CKeluMessenger::IsDuplicateMessage(CKeluMessage* message, CKeluChatSession** found) {
  *found = nullptr;
  if (!message) return 1;
  int created = 0;
  CKeluChatSession* session = data_.GetOrCreateSessionAdapter(message->OwnerSessionIdRef(), &created);
  *found = session;
  if (!session) return 0;
  CKeluMessage* held = session->FindMessage(message->MessageIdRef());
  if (!held) return 0;
  // In a chat only the account's own copy speaks for a send: another sender reusing the id settles nothing.
  const bool ownCopy = !message->GetSessionId().IsEmpty() || message->GetSenderJid() == GetMyJID();
  if (ownCopy) xmpp_.TakePendingSend(message->GetMessageId(), nullptr, true);
  int state = held->GetMessageState();
  const bool sent = ownCopy && (state == kStateSending || state == kStateFailed);
  if (sent) held->SetState(kStateSent);
  // The archive's copy names the message for the read positions of other devices.
  const bool named = held->GetArchiveId().IsEmpty() && !message->GetArchiveId().IsEmpty();
  if (named) held->SetArchiveId(message->GetArchiveId());
  if (sent || named) data_.UpdateMessageRow(held, 0, nullptr);
  if (sent && ui_) ui_->OnMessageSendResult(session->GetSessionId(), held->GetLocalId(), 0);
  return 1;
}

void CKeluMessenger::RegisterAttachment(CKeluMessage* message) {
  IKeluFile* file = message->GetAttachment();
  if (!file) return;
  IKeluFileDownloadInfo* info = data_.GetFileDownloadInfo(file->GetWebFileId());
  if (info && !info->IsDownloaded()) info->SetLocalPath(file->GetLocalPath());
  if (!file->GetDownloadInfo()) file->SetDownloadInfo(info);
  if (!data_.AddFileInfo(file)) {
    // Without its row the file has no owner: the message is kept without it.
    Hux::LogWarning("messenger", "A received file could not be recorded");
    message->SetAttachment(nullptr);
    delete file;
    return;
  }
  // A live plain file's shares and name are asked of the service (an encrypted one's key is its own).
  if (fileContent_ && !message->IsHistoryMessage() && !message->IsE2EWithKey() && message->GetSubType() == 0 &&
      !file->GetWebFileId().IsEmpty()) {
    Hux::CStringW discarded;
    fileContent_->SyncByKey(file->GetWebFileId(), discarded);
  }
}

void CKeluMessenger::ResolveSender(CKeluMessage* message, const Hux::CStringW& senderName,
                                   const Hux::CStringW& senderEmail) {
  const Hux::CStringW& sender = message->SenderJidRef();
  IKeluBuddyExt* buddy =
      data_.Account().account_type == 0 ? data_.FindBuddyByEmail(senderEmail) : data_.GetBuddy(sender, 0);
  if (!buddy) {
    data_.AddOrUpdateBuddy(sender, senderEmail, Hux::CStringW(), senderName, Hux::CStringW(), 0, 0, Hux::CStringW(),
                           Hux::CStringW(), 0, 0);
    return;
  }
  // The own object may not know its jid yet: a sender is never emptied.
  const Hux::CStringW jid = buddy->GetJid();
  if (!jid.IsEmpty() && jid != sender) message->SetSenderJid(jid);
  if (!senderName.IsEmpty()) return;
  Hux::CStringW name = buddy->GetDisplayName();
  if (name.IsEmpty()) name = buddy->GetScreenName();
  if (name.IsEmpty()) name = buddy->GetEmail();
  message->SetSenderName(std::move(name));
}

int CKeluMessenger::SaveMessage(CKeluMessage* message, int* newSession, int countAsNew) {
  CKeluChatSession* session = nullptr;
  return SaveMessage(message, newSession, countAsNew, MyJidRef(), &session);
}

int CKeluMessenger::SaveMessage(CKeluMessage* message, int* newSession, int countAsNew, const Hux::CStringW& myJid,
                                CKeluChatSession** session) {
  int changed = 0;
  // The texts are the message's own and it outlives the store's taking it over, so no copies are needed.
  const Hux::CStringW& sessionId = message->OwnerSessionIdRef();
  CKeluChatSession* held = *session;
  if (!held || held->SessionIdRef() != sessionId) held = data_.FindSession(sessionId);
  const int created = held ? 0 : 1;
  const int incoming = message->SenderJidRef() != myJid ? 1 : 0;
  const Hux::CStringW& peer = incoming ? message->SenderJidRef() : sessionId;
  if (!data_.AddNewMessage(message, &changed, countAsNew)) {
    NoteStoreWrite(false);
    *session = held;
    return 0;
  }
  NoteStoreWrite(true);
  if (created) held = data_.FindSession(sessionId);
  // Only a stored message counts in the contact weights: own ones under the session, others under the sender.
  const int inGroup = data_.FindGroupAdapter(sessionId) ? 1 : 0;
  if (held && (!incoming || peer == sessionId)) {
    messageEvents_.OnMessageExchangedVia(peer, incoming, inGroup, &contactCache_, [&] {
      contactCache_.CountMessageExchanged(peer, incoming, inGroup, held->WeightHint());
    });
  } else {
    messageEvents_.OnMessageExchanged(peer, incoming, inGroup);
  }
  if (newSession) *newSession = created && held ? 1 : 0;
  *session = held;
  return 1;
}

int32_t CKeluMessenger::OnMessageReceived(CKeluMessage* message, const Hux::CStringW& senderName,
                                          const Hux::CStringW& senderEmail, const Hux::CStringW&, int32_t) {
  if (!message) return 0;
  NoteHistoryFetchMessage(message);
  CKeluChatSession* session = nullptr;
  if (IsDuplicateMessage(message, &session)) {
    FreeReceived(message);
    return 1;
  }
  const Hux::CStringW& myJid = MyJidRef();
  bool own = !myJid.IsEmpty() && message->SenderJidRef() == myJid;
  if (own && message->GetBundleFlag() == 0) message->SetReadDirect(1);
  bool history = message->IsHistoryMessage() != 0;
  if (message->GetAttachment()) RegisterAttachment(message);
  ResolveSender(message, senderName, senderEmail);
  // A message whose key is missing is parked and stored as it came (never dropped while its receipt goes
  // out); a key that arrives later is applied to the stored copy.
  int decrypted = kE2EOk;
  int pending = 0;
  if (!history) decrypted = DecryptMessage(message, &pending);
  if (!message->IsE2E() || (decrypted == kE2EOk && !pending)) CountMessageInMetrics(metrics_, data_, *message);
  int newSession = 0;
  if (!SaveMessage(message, &newSession, 1, myJid, &session)) {
    ++storeFailures_;
    OnReceivedNotStored(*message);
    DropPendingE2EFile(message);
    ForgetParkedMessage(message);
    FreeReceived(message);
    return 0;
  }
  // Stored: the message is the store's from here on (a parked one is found by its ids when its key comes).
  NoteStoredAgain(*message);
  const Hux::CStringW& sessionId = message->OwnerSessionIdRef();
  readState_.OnMessageStored(sessionId, message->GetArchiveId(), message->GetServerTimeMs());
  if (session) {
    DownloadReceivedPicture(*this, message);
    if (ui_ && !history) {
      if (message->IsE2E() && message->GetMessageState() == kMessageStateReceived && IsParked(message)) {
        // Its text is not here yet: the UI hears of it when it opens, or when it is known not to.
        unannounced_.insert({sessionId, message->GetMessageId()});
      } else {
        ns_im_notification::MessageFilterImpl* filter = GetMessageFilter();
        if (filter && !own) message->SetNotifyDecision(filter->Check(message));
        // The UI gets copies: it may act on the chat before it is done with them.
        ui_->OnNewMessage(Hux::CStringW(sessionId), message->GetSenderJid(), message->GetLocalId());
      }
      if (newSession) RequestSessionListRefresh();
    }
  } else if (!message->GetSessionId().IsEmpty()) {
    if (HoldMessageOfUnknownGroup(message->GetSessionId(), message->GetLocalId())) {
      xmpp_.RequestRoomInfo(message->GetSessionId(), Hux::CStringW(), Hux::CStringW(), nullptr);
    }
  }
  return 1;
}

CKeluMessage* CKeluMessenger::FindOrCreateMessage(const Hux::CStringW& sessionId, int32_t create) {
  int created = 0;
  CKeluMessage* message = data_.NewMessageForSession(sessionId, &created, nullptr);
  if (message) {
    if (created && ui_) ui_->OnSessionListChanged();
    return message;
  }
  if (!create) return nullptr;
  return new CKeluMessage(sessionId, nullptr, transfers_.get());
}

}  // namespace ns_kelu_messager
