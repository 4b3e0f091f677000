// Stored files shared with chat sessions through the host's file service: the shares of the message send
// road and of the file list, unshares, the service's share answers, and listed files sent or forwarded
// into a chat as file messages.

#include <vector>

#include "kelu_data/messenger_rows.h"
#include "e2e/message_send_record.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "qv_webservice/file_service.h"

namespace ns_kelu_messager {

namespace {

// Passed along with the file's web id when its rows are read. BuildFileSendRecord then uses just
// the front row of the result.
constexpr int kFileRowsToRead = 1024;
constexpr int kOriginSendRoad = 0;
constexpr int kOriginFileList = 1;
constexpr int kShareKindSticker = 5;
constexpr int32_t kStateShared = 4;
// These are mask bits of a row's attribute_set, so one row can carry several of them: a value of 3
// holds both the file and the image bit.
constexpr uint64_t kRowBitFile = 1;
constexpr uint64_t kRowBitImage = 2;
constexpr uint64_t kRowBitSticker = 16;
constexpr int32_t kSyncAfterShare = 2;

// The share kind the service is told for a stored file, by its attributes.
int ShareKindOfFile(IKeluFile* file) {
  // A file the store does not know gets the same kind as one with attribute 1.
  if (!file) return 1;
  // The order decides for files with several attributes: with 1 and 2 set the answer is 2, with 3
  // and 5 it is 3, and 5 counts just when none of the others is set.
  if (file->HasAttribute2()) return 2;
  if (file->HasAttribute1()) return 1;
  if (file->HasAttribute3()) return 3;
  if (file->HasAttribute5()) return 2;
  return 0;
}

}  // namespace

// The common last step of the share roads. It fills in the profile text and the user's jid itself,
// so callers set just the sessions, the file, the origin and the kind or flag.
int CKeluMessenger::SubmitFileShare(QV_webservice::FileShareRequest& request, Hux::CStringW* requestId) {
  QV_webservice::IKeluFileService* service = FileService();
  if (!service) return 0;
  host_->GetProfileText23(request.profileText);
  request.userJid = GetMyJID();
  Hux::CStringW id;
  const int sent = service->ShareFile(request, id);
  // The id goes through a local, so the caller's requestId keeps its old value when the service
  // does not take the share.
  if (sent && requestId) *requestId = id;
  return sent;
}

// Sends one request for the whole session list. It does not check login or empty arguments;
// ShareWebFileToJids does that before calling.
int CKeluMessenger::RequestFileShareToSessions(const Hux::CStringW& webFileId,
                                               const std::vector<Hux::CStringW>& sessionIds, Hux::CStringW* requestId) {
  QV_webservice::FileShareRequest request;
  request.sessionIds = sessionIds;
  request.webFileId = webFileId;
  request.origin = kOriginSendRoad;
  request.shareKind = ShareKindOfFile(data_.GetFileByWebId(webFileId));
  return SubmitFileShare(request, requestId);
}

int CKeluMessenger::RequestFileShareToSession(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId,
                                              Hux::CStringW* requestId) {
  QV_webservice::FileShareRequest request;
  request.sessionIds = {sessionId};
  request.webFileId = webFileId;
  request.origin = kOriginSendRoad;
  // The kind is fixed here and not derived from the file's attributes, so the store is not asked
  // for the file.
  request.shareKind = kShareKindSticker;
  request.thirdFlag = 1;
  return SubmitFileShare(request, requestId);
}

int CKeluMessenger::ShareWebFileToJids(const Hux::CStringW& webFileId, const std::set<Hux::CStringW>& jids,
                                       Hux::CStringW* requestId) {
  if (!xmpp_.IsLoggedIn() || webFileId.IsEmpty() || jids.empty()) return 0;
  // The jids serve as session ids. Coming from a set, they are sorted and free of duplicates.
  return RequestFileShareToSessions(webFileId, std::vector<Hux::CStringW>(jids.begin(), jids.end()), requestId);
}

int CKeluMessenger::ShareStickerFile(const Hux::CStringW& webFileId, const std::set<Hux::CStringW>& jids,
                                     Hux::CStringW* requestId) {
  if (!xmpp_.IsLoggedIn() || webFileId.IsEmpty() || jids.empty()) return 0;
  return RequestFileShareToSession(webFileId, *jids.begin(), requestId);
}

// Unlike the send road, this one leaves a ListShareRecord and a pending mark on the file, both of
// which OnShareToSessionAnswer takes away. A return of 0 means nothing was recorded and requestId
// is unchanged.
int CKeluMessenger::ShareFileToSessions(const Hux::CStringW& webFileId, const std::vector<Hux::CStringW>& sessionIds,
                                        Hux::CStringW& requestId) {
  if (!xmpp_.IsLoggedIn() || webFileId.IsEmpty() || sessionIds.empty()) return 0;
  for (const Hux::CStringW& id : sessionIds) {
    // One empty id refuses the whole list before anything is sent, so there is no partial share.
    if (id.IsEmpty()) return 0;
  }
  QV_webservice::FileShareRequest request;
  request.sessionIds = sessionIds;
  request.webFileId = webFileId;
  request.origin = kOriginFileList;
  const int sent = SubmitFileShare(request, &requestId);
  if (!sent) return 0;
  // Recorded only after the service took the request, because its request id is the key.
  listShares_[requestId] = ListShareRecord{webFileId, sessionIds};
  // The share counts as sent even when the store has no such file; then there is just no mark to
  // show.
  if (IKeluFile* file = data_.GetFileByWebId(webFileId)) {
    file->SetPendingMark8(true);
    data_.UpdateFileDownloadInfo(file);
  }
  return sent;
}

// Marks the file as pending only after the service accepted the call, so a refused unshare leaves
// the stored file as it was. The service's own nonzero result is handed back.
int CKeluMessenger::UnshareFile(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId, int32_t value) {
  if (!xmpp_.IsLoggedIn() || webFileId.IsEmpty() || sessionId.IsEmpty()) return 0;
  QV_webservice::IKeluFileService* service = FileService();
  if (!service) return 0;
  QV_webservice::FileUnshareRequest request;
  request.userJid = GetMyJID();
  request.webFileId = webFileId;
  request.sessionId = sessionId;
  const int result = service->UnshareFile(request, value);
  if (result) {
    if (IKeluFile* file = data_.GetFileByWebId(webFileId)) {
      file->SetPendingMark2(true);
      data_.UpdateFileDownloadInfo(file);
    }
  }
  return result;
}

void CKeluMessenger::OnShareToSessionAnswer(const Hux::CStringW&, int, const Hux::CStringW& webFileId) {
  // Matches by web file id and not by request id: if the same file was shared twice under two
  // request ids, one answer drops both records. This runs before the UI check, so records also go
  // when no UI is attached.
  std::erase_if(listShares_, [&](const auto& entry) { return entry.second.webFileId == webFileId; });
  if (!ui_) return;
  IKeluFile* file = data_.GetFileByWebId(webFileId);
  // Without the mark there is nothing to clear, which spares a write to the store.
  if (!file || !file->HasPendingMark8()) return;
  file->SetPendingMark8(false);
  data_.UpdateFileDownloadInfo(file);
}

// Carries the download info over when a share gives a file a new web id. Equal ids count as done;
// an empty id or a missing old info gives 0.
int CKeluMessenger::MoveDownloadInfoWebId(const Hux::CStringW& oldId, const Hux::CStringW& newId) {
  if (oldId.IsEmpty() || newId.IsEmpty()) return 0;
  if (oldId == newId) return 1;
  IKeluFileDownloadInfo* info = data_.GetFileDownloadInfo(oldId);
  if (!info) return 0;
  // The store keeps the old id's info for the files that still carry it; the new id's takes its values.
  if (auto* target = dynamic_cast<CKeluFileDownloadInfo*>(data_.GetFileDownloadInfo(newId))) {
    target->AssignFrom(*info);
    // Set after AssignFrom, so the target ends with the new id whatever the assignment copied.
    target->SetWebFileId(newId);
    data_.SaveDownloadInfo(target);
    return 1;
  }
  // The new id's row could not be read: a copy, which the store owns once it is stored.
  IKeluFileDownloadInfo* copy = info->Clone();
  if (!copy) return 1;
  copy->SetWebFileId(newId);
  // On a failed save the store has not taken the copy, so it must be freed here.
  if (!data_.SaveDownloadInfo(copy)) delete copy;
  return 1;
}

// Finishes a pending share. An empty new id fails the message; otherwise the new id is put into
// the record, the download info and the attachment, and the message is then removed (forward),
// sent, or queued for resend.
void CKeluMessenger::OnShareFileWebResult(const Hux::CStringW& requestKey, int forward,
                                          const Hux::CStringW& newWebFileId) {
  auto pending = fileShareRequests_.find(requestKey);
  if (!ui_ || pending == fileShareRequests_.end()) return;
  FileShareRequestRecord& record = pending->second;
  CKeluMessage* message = data_.FindMessage(record.key.sessionId, record.key.messageId);
  if (newWebFileId.IsEmpty()) {
    // The service refused the share: its message ends failed instead of staying "sending".
    if (!message) {
      // Erasing ends the life of record, which refers into the map entry, so nothing may use it
      // afterwards.
      fileShareRequests_.erase(pending);
      return;
    }
    // A copy: the failure road forgets the record.
    const ShareMessageKey key = record.key;
    MarkSendFailed(key.sessionId, key.messageId, message);
    return;
  }
  // Copied before the next line overwrites the record, as the move needs both ids.
  const Hux::CStringW oldWebFileId = record.webFileId;
  record.webFileId = newWebFileId;
  // Must come before the look-up of the new id's download info below, so that the attachment is
  // given the moved values.
  MoveDownloadInfoWebId(oldWebFileId, newWebFileId);
  IKeluFile* file = message ? message->GetAttachment() : nullptr;
  if (!file) return;
  file->SetWebFileId(newWebFileId);
  file->SetTransferState(kStateShared);
  if (IKeluFileDownloadInfo* info = data_.GetFileDownloadInfo(newWebFileId)) file->SetDownloadInfo(info);
  if (IKeluFileShareInfo* share = data_.GetFileShareInfo(newWebFileId, kFileRowsToRead)) file->SetShareInfo(share);
  if (forward) {
    // Both ids are copied because the silent delete takes the message away, and the UI is told
    // afterwards. The UI hears nothing if the session is gone or the delete fails.
    const Hux::CStringW sessionId = message->GetOwnerSessionId();
    const Hux::CStringW localId = message->GetLocalId();
    fileShareRequests_.erase(pending);
    CKeluChatSession* session = data_.FindSession(sessionId);
    if (session && session->DeleteMessageSilently(localId)) ui_->OnFileShareResult(sessionId, localId);
  } else if (xmpp_.IsLoggedIn() && xmpp_.SendMessage(message, &data_) == 0) {
    message->SetState(kMessageStateSending);
    data_.UpdateMessageRow(message, 0, nullptr);
    // The message id is read after SendMessage, and the file row is saved with it, tying the file
    // to the message as sent.
    file->SetMessageFileId(message->GetMessageId());
    data_.UpdateFileInfo(file);
    // The acknowledgement finds the share by the message it sent.
    record.key.messageId = message->GetMessageId();
    // Leaves before the file info request below, which therefore runs only on the forward and the
    // queued road.
    return;
  } else {
    message->SetState(kMessageStateSending);
    data_.UpdateMessageRow(message, 0, nullptr);
    data_.UpdateFileInfo(file);
    // Reached when not logged in or when SendMessage gave a nonzero code. The message still shows
    // as sending, and the share record stays in the map with the new web id.
    resendQueue_.AddMessage(message, CMessageResendQueue::kKindSend);
  }
  if (fileContent_) {
    Hux::CStringW syncId;
    fileContent_->RequestFileInfo(newWebFileId, syncId, kSyncAfterShare);
  }
}

// ---- listed files sent or forwarded into a chat

int CKeluMessenger::BuildFileSendRecord(MessageSendRecord* send, const FileSendRequest& request) {
  // Describes the file from its own rows first and falls back to messages that carried it. Both
  // reads must succeed even if one finds no rows; with no row from either, the result is 0 and the
  // partly filled record is not to be used.
  if (!send || !request.IsValid()) return 0;
  std::vector<FileShareRow> rows;
  std::vector<FileInfoRow> messages;
  if (!data_.LoadFileInfoRows(rows, request.webFileId, kFileRowsToRead)) return 0;
  if (!data_.LoadMessagesByFileWebId(messages, request.webFileId)) return 0;
  send->uploadKind = request.kind;
  send->webFileId = request.webFileId;
  send->sessionId = request.targetSessionId;
  send->targetJids = {request.targetSessionId};
  if (!rows.empty()) {
    const FileShareRow& row = rows.front();
    send->fileSize = row.file_size;
    send->fileName = row.file_name;
    // The file id comes from a message row, even when the other values come from the file's row.
    // With no such message the field keeps its default.
    if (!messages.empty()) send->fileId = messages.front().file_id;
    // Image and sticker are tested before file: a set of 17 (16 + 1) takes its kind from the
    // extension, while 1 alone gives the plain file kind. With none of the three bits, kind keeps
    // its default and the record still counts as built.
    if (row.attribute_set & (kRowBitImage | kRowBitSticker)) {
      send->kind = ContentKindOfExtension(row.extension);
    } else if (row.attribute_set & kRowBitFile) {
      send->kind = kSendKindFile;
    }
    return 1;
  }
  if (!messages.empty()) {
    const FileInfoRow& row = messages.front();
    send->fileSize = row.file_size;
    send->fileName = row.file_name;
    send->fileId = row.file_id;
    send->kind = FileContentTypeToMessageType(row.file_type);
    return 1;
  }
  return 0;
}

// Once the record is built, messageId is written even if the send fails, with the local id
// preferred over the message id. Only kSendOk yields 1.
int CKeluMessenger::SendFileOperation(const FileSendRequest& request, Hux::CStringW& messageId) {
  MessageSendRecord send;
  if (!BuildFileSendRecord(&send, request)) return 0;
  MessageSendResult result;
  const int code = SendMessageRecord(send, &result);
  messageId = result.localId.IsEmpty() ? result.messageId : result.localId;
  return code == kSendOk ? 1 : 0;
}

int CKeluMessenger::SendFileToSession(const Hux::CStringW& webFileId, const Hux::CStringW& targetSessionId,
                                      Hux::CStringW& messageId) {
  if (!xmpp_.IsLoggedIn() || webFileId.IsEmpty() || targetSessionId.IsEmpty()) return 0;
  FileSendRequest request;
  request.kind = FileSendRequest::kSendListed;
  request.webFileId = webFileId;
  request.targetSessionId = targetSessionId;
  return SendFileOperation(request, messageId);
}

int CKeluMessenger::ForwardFileToSession(const Hux::CStringW& sourceSessionId, const Hux::CStringW& messageId,
                                         const Hux::CStringW& targetSessionId, Hux::CStringW& messageIdOut) {
  if (!xmpp_.IsLoggedIn() || sourceSessionId.IsEmpty() || messageId.IsEmpty() || targetSessionId.IsEmpty()) {
    return 0;
  }
  CKeluChatSession* session = data_.FindSession(sourceSessionId);
  // Looks among the session's cached messages only, so a message not in that cache cannot be
  // forwarded this way.
  CKeluMessage* message = session ? session->GetCachedMessage(messageId) : nullptr;
  IKeluFile* file = message ? message->PeekAttachment() : nullptr;
  // An attachment without a web file id is refused, since the send record is built from rows found
  // by that id.
  if (!file || file->GetWebFileId().IsEmpty()) return 0;
  FileSendRequest request;
  request.kind = FileSendRequest::kForwardMessageFile;
  request.webFileId = file->GetWebFileId();
  request.targetSessionId = targetSessionId;
  request.sourceSessionId = sourceSessionId;
  request.sourceMessageId = messageId;
  return SendFileOperation(request, messageIdOut);
}

}  // namespace ns_kelu_messager

namespace ns_kelu_messager {

// ---- the rest of the file content manager's operator

int CKeluMessenger::DownloadFileByOperator(const Hux::CStringW& webFileId, int32_t, Hux::CStringW& requestId) {
  return DownloadFile(webFileId, Hux::CStringW(), &requestId);
}

int CKeluMessenger::CheckPendingFile(const Hux::CStringW& webFileId, const Hux::CStringW& text) {
  // The queue takes a pointer to the id, so it works on a copy; the caller's text stays unchanged
  // and the result is 1 whatever the queue does.
  Hux::CStringW requestId = text;
  resendQueue_.CheckFilePreview(webFileId, &requestId);
  return 1;
}

int CKeluMessenger::RequestFileOperationByOperator(const Hux::CStringW& webFileId, Hux::CStringW& requestId) {
  if (!xmpp_.IsLoggedIn() || webFileId.IsEmpty()) return 0;
  return RequestFileOperationWithId(webFileId, 0, &requestId);
}

}  // namespace ns_kelu_messager
