// Results of the host's file service (uploads, downloads, file operations), of plain web downloads and
// of avatar downloads, and the removal or update of a web file's messages on a file notice.

#include <memory>
#include <set>

#include "chat_transport/avatar_cache_index.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_transfer_info.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

namespace {

// Routes each finished transfer to its owner and updates files, messages and the UI to match.
// Upload and download results are offered to the resend queue; what it does not claim is split by
// the transfer record, where a filled entry means a list or sticker file and a complete key means
// a message's file. For list files, fileServiceRequests_ then decides between the sticker manager
// and the UI. The web-file methods find the messages that carry a file and delete or update them
// session by session. Throughout, result 0 means success.
constexpr int32_t kStateUploadFailed = 2;
constexpr int32_t kStateUploaded = 4;
constexpr int kMessageSending = 1;
// How soon a file's information is asked again: after a failed file operation.
constexpr int32_t kSyncAfterFailedOperation = 3;
// An upload the service called done without naming the new file has not uploaded one.
constexpr int32_t kUploadedWithoutFile = -1;

// Binds the store's download info of the file's web id when the file has none yet.
void BindDownloadInfo(CKeluMessengerData& data, IKeluFile* file) {
  // A file that already has download info keeps it, and one without a web id cannot be looked up,
  // so its web id has to be set before this call.
  if (file->GetDownloadInfo() || file->GetWebFileId().IsEmpty()) return;
  if (IKeluFileDownloadInfo* info = data.GetFileDownloadInfo(file->GetWebFileId())) file->SetDownloadInfo(info);
}

// The uploaded local file stands for the web file: bound to the store's download info of it (keeping the local
// path), present, uploaded, and for a picture its own preview.
void MarkUploadedCopy(CKeluMessengerData& data, IKeluFile* file) {
  if (!file->GetDownloadInfo()) {
    // The path is read before the bind and written back only if a bind took place, so the file
    // goes on naming the local copy that was uploaded.
    const Hux::CStringW path = file->GetLocalPath();
    BindDownloadInfo(data, file);
    if (file->GetDownloadInfo()) file->SetLocalPath(path);
  }
  // The downloaded flag first: it would leave the state "downloaded" instead of "uploaded".
  file->SetDownloadResult(1);
  file->SetTransferState(kStateUploaded);
  // The full size counts as transferred, so progress reads as complete.
  file->SetTransferredSize(file->GetFileSize());
  if (CKeluPictureFile* picture = file->AsPictureFile()) {
    picture->SetPreviewPath(file->GetLocalPath());
    picture->SetPreviewDownloadResult(1);
  }
}

}  // namespace

// Forgets one held message of a session. The session's entry goes too once it is empty, so the map
// has no entry left without ids.
void CKeluMessenger::DropHeldLocalId(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
  auto held = heldGroupMessages_.find(sessionId);
  if (held == heldGroupMessages_.end()) return;
  held->second.erase(localId);
  if (held->second.empty()) heldGroupMessages_.erase(held);
}

// Returns null for an incomplete key, an unknown session or a message that is not in the session's
// cache. It does not load one.
CKeluMessage* CKeluMessenger::MessageOfKey(const MessageFileKey& key) {
  if (!key.IsComplete()) return nullptr;
  CKeluChatSession* session = data_.FindSession(key.session_id);
  return session ? session->GetCachedMessage(key.message_id) : nullptr;
}

// Ends an upload of any origin. The encrypted copy is dropped first, whatever the result, and then
// the resend queue, the sticker or file list and finally the message get their turn.
void CKeluMessenger::OnFileUploadResult(const Hux::CStringW& requestId, int32_t result, const Hux::CStringW& fileId,
                                        const Hux::CStringW& webFileId, int64_t transferred) {
  ForgetE2EUploadCopy(requestId);
  MessageFileKey key;
  FileTransferEntry entry;
  // Called before the resend queue is asked, so the transfer record hears the result even when the
  // queue claims the upload and the method returns early.
  const bool recorded = transfers_->OnTransferResultWithInfo(requestId, result, &key, &entry);
  // The resend queue's own uploads end there.
  if (resendQueue_.OnUploadResult(requestId, result != 0 ? 1 : 0, fileId, webFileId)) return;
  if (!recorded) return;
  if (!entry.IsEmpty()) {
    // Taking the id also removes it, so a sticker request is claimed only once.
    if (fileServiceRequests_.TakeIfPresent(requestId)) {
      EndStickerUpload(requestId, result, webFileId);
      return;
    }
    // A file-list upload: the user interface hears the result. A failed one keeps its transfer record, which
    // still points at the file object, until it is cancelled.
    if (ui_) ui_->OnFileUploadDoneEx(requestId, webFileId, result);
    if (result == 0) listUploads_.erase(requestId);
    return;
  }
  CKeluMessage* message = MessageOfKey(key);
  IKeluFile* file = message ? message->GetAttachment() : nullptr;
  if (!file) return;
  if (result != 0) {
    // A negative count is stored as 0, since the cast would turn -1 into 4294967295.
    file->SetTransferredSize(static_cast<uint32_t>(transferred < 0 ? 0 : transferred));
    file->SetTransferState(kStateUploadFailed);
    if (ui_) ui_->OnFileUploadDone(key.session_id, key.message_id, result);
    // Uploaded again by the queue, which marks the message failed when it gives up.
    resendQueue_.AddMessage(message, CMessageResendQueue::kKindUploadThenSend);
    return;
  }
  // The file gets its ids before the send below, because the message being sent is the one that
  // holds it.
  CompleteMessageFileUpload(message, file, fileId, webFileId);
  if (ui_) ui_->OnFileUploadDone(key.session_id, key.message_id, 0);
  // SendMessage returns 0 on success. If the user is offline or the send fails, the uploaded file
  // stays as it is and only the message is queued, so it needs no second upload.
  if (xmpp_.IsLoggedIn() && xmpp_.SendMessage(message, &data_) == 0) {
    message->SetState(kMessageSending);
    data_.UpdateMessageRow(message, 0, nullptr);
    // Copied after the send so that the stored file names its message. The removal methods below
    // pass this id to FindMessage.
    file->SetMessageFileId(message->GetMessageId());
    data_.UpdateFileInfo(file);
  } else {
    // Stays in state 1 until the queue sends it again or gives it up.
    message->SetState(kMessageSending);
    data_.UpdateMessageRow(message, 0, nullptr);
    resendQueue_.AddMessage(message, CMessageResendQueue::kKindSend);
  }
}

// The web id has to be set first, because MarkUploadedCopy looks up the download info by it. The
// row is saved last, with everything in place.
void CKeluMessenger::CompleteMessageFileUpload(CKeluMessage*, IKeluFile* file, const Hux::CStringW& fileId,
                                               const Hux::CStringW& webFileId) {
  file->SetWebFileId(webFileId);
  file->SetFileId(fileId);
  MarkUploadedCopy(data_, file);
  data_.UpdateFileInfo(file);
}

// Takes the file object out of listUploads_, gives it to the store on success and reports to the
// sticker manager. The report goes out even when no upload object was found.
void CKeluMessenger::EndStickerUpload(const Hux::CStringW& requestId, int32_t result, const Hux::CStringW& webFileId) {
  auto upload = listUploads_.find(requestId);
  std::unique_ptr<IKeluFile> file = upload != listUploads_.end() ? std::move(upload->second) : nullptr;
  if (upload != listUploads_.end()) listUploads_.erase(upload);
  // Copied now because file may be released to the store below, while the report at the end still
  // needs the path.
  const Hux::CStringW localPath = file ? file->GetLocalPath() : Hux::CStringW();
  // A result of 0 with an empty id becomes -1, which leads into the failure branch and is also the
  // code reported.
  if (result == 0 && webFileId.IsEmpty()) result = kUploadedWithoutFile;
  if (result == 0 && file) {
    CompleteStickerUpload(file.get(), webFileId);
    // Released only when the store took the file; otherwise the unique_ptr deletes it on return.
    if (data_.AddSharedFile(file.get())) file.release();
  } else {
    // Nobody retries a sticker upload: the sticker manager forgets it with this result.
    transfers_->RemoveTransferByRequestId(requestId, nullptr);
  }
  if (!stickerCallback_) return;
  FileTransferInfo info = FileTransferInfo::OwnRequestResult(FileTransferInfo::kKindStickerUpload, requestId, result);
  // The local path is reported in both cases, and the web id only on success, so the receiver can
  // match a failed upload by its path.
  info.secondSub = CodeTwoTextsRecord{StickerItem::kSynced, result == 0 ? webFileId : Hux::CStringW(), localPath};
  stickerCallback_->OnUploadDone(info);
}

// Fills in what a list entry needs besides the upload itself: owner, time and source. The web id
// comes first because MarkUploadedCopy binds the download info by it.
void CKeluMessenger::CompleteStickerUpload(IKeluFile* file, const Hux::CStringW& webFileId) {
  file->SetWebFileId(webFileId);
  file->SetOwnerJid(GetMyJID());
  file->SetFileTime(ServerNowMs());
  // An entry of the user's file list from now on.
  file->SetSourceKind(kSourceShareRow);
  MarkUploadedCopy(data_, file);
}

// Handles downloads only and returns 0 for uploads and for requests that have no transfer record.
// Here text is the local path of the downloaded file.
int CKeluMessenger::OnFileTransferResult(const Hux::CStringW& requestId, int32_t result, int32_t upload,
                                         const Hux::CStringW& text) {
  if (upload) return 0;
  // The resend queue's automatic downloads end there.
  if (resendQueue_.OnDownloadResult(requestId, result, text)) {
    // The queue has dealt with the result, but the transfer record must still hear that the
    // request ended.
    transfers_->OnTransferResult(requestId, result);
    return 1;
  }
  MessageFileKey key;
  FileTransferEntry entry;
  if (!transfers_->OnTransferResultWithInfo(requestId, result, &key, &entry)) return 0;
  // Entry and key exclude each other: a list download has only the entry, a message download only
  // the key. A record that fits neither is not processed further, though the call still returns 1.
  if (!entry.IsEmpty() && !key.IsComplete() && entry.direction == kDirectionDownload) {
    CompleteListedFileDownload(requestId, entry.web_file_id, result, text);
  } else if (key.IsComplete() && entry.IsEmpty()) {
    CompleteMessageFileDownload(requestId, result, text, key);
  }
  return 1;
}

// Updates the stored file if there is one and then reports. A file that has left the store in the
// meantime still gets its result reported, so the requester is not left waiting.
void CKeluMessenger::CompleteListedFileDownload(const Hux::CStringW& requestId, const Hux::CStringW& webFileId,
                                                int32_t result, const Hux::CStringW& localPath) {
  if (webFileId.IsEmpty() || requestId.IsEmpty() || localPath.IsEmpty()) return;
  if (IKeluFile* file = data_.GetFileByWebId(webFileId)) {
    // Bound before the path and the result are set, so that both are written after the store's
    // download info is in place.
    BindDownloadInfo(data_, file);
    file->SetLocalPath(localPath);
    // The flag is the reverse of the result code: 0 becomes 1, and any error becomes 0.
    file->SetDownloadResult(result == 0 ? 1 : 0);
    if (result == 0) {
      data_.UpdateSharedFile(file);
    } else if (fileContent_) {
      // The file may have changed or gone on the server.
      Hux::CStringW syncId;
      fileContent_->SyncByKey(webFileId, syncId);
    }
  }
  if (fileServiceRequests_.TakeIfPresent(requestId)) {
    if (stickerCallback_) {
      stickerCallback_->OnRequestDone(
          FileTransferInfo::OwnRequestResult(FileTransferInfo::kKindStickerRequest, requestId, result));
    }
  } else if (ui_) {
    ui_->OnListedFileDownloaded(requestId, webFileId, result);
  }
}

// Finishes the download of a message's attachment, opening it first if it came encrypted. Nothing
// is reported when the message is no longer cached or has no attachment.
void CKeluMessenger::CompleteMessageFileDownload(const Hux::CStringW& requestId, int32_t result,
                                                 const Hux::CStringW& localPath, const MessageFileKey& key) {
  if (!key.IsComplete() || requestId.IsEmpty() || localPath.IsEmpty()) return;
  CKeluMessage* message = MessageOfKey(key);
  IKeluFile* file = message ? message->GetAttachment() : nullptr;
  if (!file) return;
  BindDownloadInfo(data_, file);
  Hux::CStringW path = localPath;
  // Only a path that is the file's own path plus ".e2e" is opened: with local path "a.png", a
  // download to "a.png.e2e" is decrypted into "a.png". Any other path is taken as already plain.
  if (message->IsE2EWithKey() && !file->GetLocalPath().IsEmpty() &&
      localPath == EncryptedDownloadPath(file->GetLocalPath(), true)) {
    path = file->GetLocalPath();
    // The decryption code replaces the result, so a file that arrived but did not open counts as a
    // failed download from here on. After a failed download nothing is opened, yet path still
    // names the plain file.
    if (result == 0) result = DecryptDownloadedFile(message, localPath, path);
  }
  file->SetLocalPath(path);
  file->SetDownloadResult(result == 0 ? 1 : 0);
  if (result == 0) {
    data_.UpdateFileInfo(file);
  } else {
    // A failure keeps the path, so a later download to it resumes from the partial file.
    file->SetLocalPath(path);
  }
  if (ui_) ui_->OnMessageFileEvent(message->GetOwnerSessionId(), message->GetLocalId(), result);
}

// Success removes the file and its messages here as well. A refusal keeps them, starts a fresh
// sync and clears the waiting mark. Either way the sticker manager or the UI hears the result.
void CKeluMessenger::OnFileOperationResult(const Hux::CStringW& requestId, int32_t result,
                                           const Hux::CStringW& webFileId) {
  if (result == 0) {
    RemoveWebFileEverywhere(webFileId);
  } else {
    // Refused: what the server holds now is asked for again, and the file is no longer waiting.
    if (fileContent_ && !webFileId.IsEmpty()) {
      Hux::CStringW syncId;
      fileContent_->SyncByKey(webFileId, syncId, kSyncAfterFailedOperation);
    }
    IKeluFile* file = data_.GetFileByWebId(webFileId);
    // The store is written only if the mark was set, so a file that was not waiting is left alone.
    if (file && file->HasPendingMark4()) {
      file->SetPendingMark4(false);
      data_.UpdateSharedFile(file);
    }
  }
  if (fileServiceRequests_.TakeIfPresent(requestId)) {
    if (stickerCallback_) {
      FileTransferInfo info =
          FileTransferInfo::OwnRequestResult(FileTransferInfo::kKindStickerRemove, requestId, result);
      // The web id is passed on failure too, so the receiver knows which sticker the result
      // concerns.
      info.firstSub.first = webFileId;
      stickerCallback_->OnRemoveDone(info);
    }
  } else if (ui_) {
    ui_->OnFileOperationDone(requestId, webFileId, result);
  }
}

// Deletes every message found to carry the file, then their file rows, then the list entry.
// Returns 1 only if messages were found, the last delete tried succeeded and the list entry was
// deleted.
int CKeluMessenger::RemoveWebFileEverywhere(const Hux::CStringW& webFileId) {
  std::set<IKeluFile*> files;
  const int found = data_.FindMessagesByFileWebId(webFileId, files);
  std::vector<int32_t> rows;
  int deleted = 1;
  for (IKeluFile* file : files) {
    data_.SaveFileInfo(file);
    const Hux::CStringW sessionId = file->GetSessionId();
    CKeluChatSession* session = data_.FindSession(sessionId);
    CKeluMessage* message = data_.FindMessage(sessionId, file->GetMessageFileId());
    if (!message) continue;
    const Hux::CStringW localId = message->GetLocalId();
    // Done before the session check, so a held message is forgotten even when its session cannot
    // be found.
    DropHeldLocalId(message->GetOwnerSessionId(), localId);
    if (!session) continue;
    // Row id and local id are read before the delete, since the message and its file may be gone
    // afterwards.
    const int32_t rowId = file->GetRowId();
    deleted = session->DeleteMessageSilently(localId);
    if (deleted) {
      rows.push_back(rowId);
      if (ui_) ui_->OnFileShareResult(sessionId, localId);
    }
  }
  // Only rows whose message was really deleted are in this list; a message that could not be
  // deleted keeps its file row.
  for (int32_t row : rows) data_.DeleteFileInfo(row);
  const int listed = data_.DeleteFileByWebId(webFileId);
  return found && deleted && listed ? 1 : 0;
}

// Like RemoveWebFileEverywhere, but limited to one session, and the file's list entry stays.
int CKeluMessenger::RemoveWebFileFromSession(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return 0;
  std::set<IKeluFile*> files;
  const int found = data_.FindMessagesByFileWebId(webFileId, files) && !files.empty() ? 1 : 0;
  CKeluChatSession* session = data_.FindSession(sessionId);
  // -1 means that no delete was tried, which differs from 0, a delete that failed. In the first
  // case the method returns whether the file was found in any session.
  int last = -1;
  for (IKeluFile* file : files) {
    if (file->GetSessionId() != sessionId || !session) continue;
    CKeluMessage* message = data_.FindMessage(sessionId, file->GetMessageFileId());
    if (!message) continue;
    data_.SaveFileInfo(file);
    const Hux::CStringW localId = message->GetLocalId();
    last = session->DeleteMessageSilently(localId);
    if (last) {
      DropHeldLocalId(sessionId, localId);
      if (ui_) ui_->OnFileShareResult(sessionId, localId);
    }
  }
  return last >= 0 ? last : found;
}

// Passes value to the session for each of its messages that carry the file. Returns 1 only if this
// session had one; a match in another session alone gives 0.
int CKeluMessenger::UpdateWebFileInSession(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId, int value) {
  if (sessionId.IsEmpty()) return 0;
  std::set<IKeluFile*> files;
  const int found = data_.FindMessagesByFileWebId(webFileId, files) && !files.empty() ? 1 : 0;
  CKeluChatSession* session = data_.FindSession(sessionId);
  bool any = false;
  for (IKeluFile* file : files) {
    if (file->GetSessionId() != sessionId || !session) continue;
    any = true;
    data_.SaveFileInfo(file);
    session->UpdateMessage(file->GetMessageFileId(), value);
  }
  return any ? found : 0;
}

int CKeluMessenger::RemoveWebFileFromSessions(const Hux::CStringW& webFileId,
                                              const std::vector<Hux::CStringW>& sessionIds) {
  if (webFileId.IsEmpty()) return 0;
  int all = 1;
  // The call stands left of &&, so a failure in one session does not skip the rest. Results 1, 0,
  // 1 give 0, with all three sessions processed. An empty list gives 1.
  for (const Hux::CStringW& id : sessionIds) all = RemoveWebFileFromSession(webFileId, id) && all;
  return all;
}

int CKeluMessenger::UpdateWebFileInSessions(const Hux::CStringW& webFileId,
                                            const std::vector<Hux::CStringW>& sessionIds, int value) {
  if (webFileId.IsEmpty()) return 0;
  int all = 1;
  // The same order as in RemoveWebFileFromSessions: each session is updated even after an earlier
  // one returned 0.
  for (const Hux::CStringW& id : sessionIds) all = UpdateWebFileInSession(webFileId, id, value) && all;
  return all;
}

// The transfer record is closed first, whoever asked for the download. OnGiphyPictureDownloaded
// then has the first claim, and only what it declines reaches the UI as an app file.
int CKeluMessenger::OnWebDownloadDone(const Hux::CStringW& requestId, int value, int result) {
  transfers_->OnTransferResult(requestId, result);
  if (OnGiphyPictureDownloaded(requestId, value, result)) return 1;
  if (ui_) ui_->OnAppFileEvent(requestId, result);
  return 1;
}

// Tries the owners of avatar downloads in turn: search results, small avatars, large avatars.
// Returns 1 when one of them knew the request, even if the download failed, and 0 for an empty or
// unknown id.
int CKeluMessenger::OnAvatarDownloadDone(const Hux::CStringW& requestId, const Hux::CStringW& path, int code) {
  if (requestId.IsEmpty()) return 0;
  Hux::CStringW searchJid;
  if (searchData_.OnAvatarDownloaded(requestId, path, code, searchJid)) {
    if (ui_) ui_->OnBuddyInfoText(searchJid);
    return 1;
  }
  if (auto small = avatarDownloads_.find(requestId); small != avatarDownloads_.end()) {
    // Copied before the erase, which destroys the entry holding it. The entry goes whatever the
    // code, so a failed request does not linger.
    const Hux::CStringW jid = small->second;
    avatarDownloads_.erase(small);
    // A failed small avatar changes nothing and is not reported; the buddy keeps the picture it
    // had.
    if (code == 0) {
      CKeluBuddy* buddy = data_.SetBuddyLocalAvatar(jid, path);
      if (buddy && ui_) {
        ui_->OnBuddyInfoChanged(jid);
        if (AvatarCacheIndex* index = GetAvatarCacheIndex()) index->MarkFetched(buddy->GetAvatarUrl());
      }
    }
    return 1;
  }
  if (auto large = largeAvatarDownloads_.find(requestId); large != largeAvatarDownloads_.end()) {
    const Hux::CStringW jid = large->second;
    largeAvatarDownloads_.erase(large);
    if (code == 0) {
      CKeluBuddy* buddy = data_.SetBuddyLocalLargeAvatar(jid, path);
      // The index is fetched only if the buddy exists, so a non-null index also means that buddy
      // can be used on the next line.
      AvatarCacheIndex* index = buddy ? GetAvatarCacheIndex() : nullptr;
      if (index) index->MarkFetched(buddy->GetLargeAvatarUrl());
    }
    // Unlike the small avatar, the large one is reported on failure too, with its code, so the UI
    // can stop waiting for it.
    if (ui_) ui_->OnBuddyInfoChangedEx(jid, code);
    return 1;
  }
  return 0;
}

}  // namespace ns_kelu_messager
