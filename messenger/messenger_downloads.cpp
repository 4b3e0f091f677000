// Downloads of message files and listed files through the host's file service, file operations,
// cancel and retry of a message's transfer, plain URL downloads and the picture paths.

#include <memory>

#include "hux/file.h"
#include "hux/file_problem.h"
#include "hux/log.h"
#include "hux/string_convert.h"
#include "maintenance/crash_dump_collector.h"
#include "maintenance/md5.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "qv_webservice/web_service_api.h"

namespace ns_kelu_messager {

namespace {

// Transfer states stored on the file record. A pause picks 3 or 12 by the direction of the
// message, while a cancel stores 18 for both directions.
constexpr int32_t kStateUploadPaused = 3;
constexpr int32_t kStateDownloading = 10;
constexpr int32_t kStateDownloadPaused = 12;
constexpr int32_t kStateDownloaded = 13;
constexpr int32_t kStateCancelled = 18;
// Delivery state of a received message, and of an own message whose transfer was cancelled.
constexpr int kMessageReceived = 3;
// Given to an own message alone: a cancelled download keeps state 3, so that RetryMessage still
// sees a received message and downloads it again.
constexpr int kMessageCancelled = 6;

// Reasons left in lastErrorCode_ when a call returns 0. Some early returns, such as those for
// empty arguments, leave the earlier value in place.
constexpr int kErrorRefused = 1;
constexpr int kErrorMissing = 5;
constexpr int kErrorDiskSpace = 22;
// The folder a download was asked into: missing, or not one this user can write in.
constexpr int kErrorNoFolder = 26;
constexpr int kErrorFolderReadOnly = 27;
constexpr int kErrorE2EKey = 38;
constexpr int kErrorE2EInfo = 39;

// DownloadSessionFile adds this to the download path and takes the size of that file as the resume
// offset.
constexpr char16_t kPartialSuffix[] = u".kldownload";

// A stale file is removed only inside the data folder: a path the user chose elsewhere is never deleted.
void DeleteStaleFile(const Hux::CStringW& path) {
  // Without a known data folder no path can be shown to lie inside it, so nothing is deleted.
  const Hux::CStringW data = Hux::CFileName::GetSpecialDirectory(Hux::CFileName::kDataFolder, 0);
  if (data.IsEmpty() || !Hux::IsPathInside(path, data)) return;
  DeleteFileSafe(path);
}

}  // namespace

// The cast is not checked at run time, so it relies on the host returning this very interface. The
// result is null without a host, and callers test it before use.
QV_webservice::IKeluFileService* CKeluMessenger::FileService() const {
  return host_ ? static_cast<QV_webservice::IKeluFileService*>(host_->CallWebServiceOp27()) : nullptr;
}

// Completes a request for both download roads: the caller fills in ids, path and flags, and this
// method overwrites owner, progress sink and reserved field. The sink is a plain pointer into
// transfers_, so the transfer manager must outlive the requests that report to it. A missing
// service gives 0, which the callers report as kErrorRefused.
int CKeluMessenger::QueryFileService(QV_webservice::FileDownloadRequest& request, Hux::CStringW& requestId) {
  QV_webservice::IKeluFileService* service = FileService();
  if (!service) return 0;
  request.ownerJid = GetMyJID();
  request.progress = transfers_.get();
  request.reserved = 0;
  return service->Download(request, requestId);
}

int CKeluMessenger::CancelRequest(const Hux::CStringW& requestId, int value) {
  QV_webservice::IKeluFileService* service = FileService();
  return service ? service->CancelRequest(requestId, value) : 0;
}

// Downloads a listed file, found by its web id rather than through a message. It returns 1 when
// the service took the request or the file is already there; in the second case requestId is not
// written, so a caller must not count on an id after every 1.
int CKeluMessenger::DownloadFile(const Hux::CStringW& webFileId, const Hux::CStringW& path, Hux::CStringW* requestId) {
  if (webFileId.IsEmpty() || path.IsEmpty()) return 0;
  if (!host_) {
    lastErrorCode_ = kErrorMissing;
    return 0;
  }
  IKeluFile* file = data_.GetFileByWebId(webFileId);
  if (!file) return 0;
  // The download info is attached on first use. The target path is read from it below, so a file
  // that still has none cannot go on.
  if (!file->GetDownloadInfo()) {
    if (IKeluFileDownloadInfo* info = data_.GetFileDownloadInfo(webFileId)) file->SetDownloadInfo(info);
  }
  if (!file->GetDownloadInfo()) return 0;
  if (file->IsDownloaded()) return 1;

  // The old path must be handled before SetLocalPath replaces it, or the unfinished file could no
  // longer be found. The state is reset along with it, as it described that earlier file.
  if (file->GetTransferState() != kStateDownloaded && !file->GetLocalPath().IsEmpty()) {
    DeleteStaleFile(file->GetLocalPath());
    file->SetTransferState(kTransferNone);
  }
  file->SetLocalPath(path);

  int result = 0;
  // Read back from the download info after SetLocalPath, so the space check and the request both
  // use the path the record holds, not the argument.
  const Hux::CStringW target = file->GetDownloadInfo()->GetLocalPath();
  // A size of 0 skips the space check and the request goes ahead.
  if (file->GetFileSize() != 0 && !Hux::CFileName::HasEnoughDiskSpace(target, file->GetFileSize())) {
    lastErrorCode_ = kErrorDiskSpace;
  } else {
    QV_webservice::FileDownloadRequest request;
    request.webFileId = webFileId;
    request.localPath = target;
    request.otherFile = 1;
    request.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
    Hux::CStringW id;
    // The request id exists only once the service has accepted, so the state change and the entry
    // in the transfer manager come after the call. A refusal leaves no entry behind.
    if (QueryFileService(request, id)) {
      file->SetTransferState(kStateDownloading);
      FileTransferEntry entry;
      entry.web_file_id = webFileId;
      entry.direction = kDirectionDownload;
      transfers_->AddFileTransfer(id, entry, file->GetFileSize());
      if (requestId) *requestId = id;
      result = 1;
    } else {
      lastErrorCode_ = kErrorRefused;
    }
  }
  // Saved on failure too, because the path and perhaps the state were already changed above.
  data_.SaveFileDownloadInfo(file);
  return result;
}

// Downloads the attachment of a message. An empty localPath asks for a generated path, the path
// the file already has asks for a resume, and another path starts afresh. The result is 1 when a
// transfer was started or is already running, otherwise 0 with the reason in lastErrorCode_.
int CKeluMessenger::DownloadSessionFile(CKeluChatSession* session, const Hux::CStringW& localId,
                                        const Hux::CStringW& localPath) {
  // A stored message not shown since the start is read from the store.
  CKeluMessage* message = host_ && session ? data_.GetCachedMessage(session->GetSessionId(), localId) : nullptr;
  IKeluFile* file = message ? message->GetAttachment() : nullptr;
  // Either id is enough for a request, as both are passed to the service; with neither there is
  // nothing to ask for.
  if (!file || (file->GetFileId().IsEmpty() && file->GetWebFileId().IsEmpty())) {
    lastErrorCode_ = kErrorMissing;
    return 0;
  }
  // A second call during a download changes nothing, even when it names another path.
  if (file->IsDownloading()) return 1;
  // A path the user chose is checked before anything changes: its folder's problem is named, not taken for
  // a lack of space.
  if (!localPath.IsEmpty()) {
    const Hux::FileProblem problem = Hux::ProblemWritingFile(localPath);
    if (problem != Hux::FileProblem::kNone) {
      // Any problem other than a missing folder is reported as a folder that cannot be written.
      lastErrorCode_ = problem == Hux::FileProblem::kNoFolder ? kErrorNoFolder : kErrorFolderReadOnly;
      return 0;
    }
  }

  const Hux::CStringW sessionId = session->GetSessionId();
  // An encrypted file comes down beside its path and is opened there when it arrived.
  const bool encrypted = message->IsE2EWithKey();
  // The offset stays 0 unless the path is unchanged. The save flag records whether the file's data
  // was altered, so a refused resume does not write the record again.
  int64_t resume = 0;
  bool save = false;
  // With the same path the stale file is not deleted, since the bytes already fetched are to be
  // kept. If the partial file holds 4096 bytes, resumeOffset becomes 4096 and the service is asked
  // for the rest.
  if (!localPath.IsEmpty() && localPath == file->GetLocalPath()) {
    // Measured at the same path the request gets below, so for an encrypted file the offset counts
    // encrypted bytes. A negative size is taken as 0, a start from the beginning.
    resume = Hux::CFileName::GetFileSize(EncryptedDownloadPath(localPath, encrypted) + kPartialSuffix);
    if (resume < 0) resume = 0;
  } else {
    // Another path abandons the unfinished file. A finished one is left on disk and just loses its
    // place in the record.
    if (file->GetTransferState() != kStateDownloaded && !file->GetLocalPath().IsEmpty()) {
      DeleteStaleFile(file->GetLocalPath());
      file->SetTransferState(kTransferNone);
    }
    Hux::CStringW path = localPath;
    if (path.IsEmpty()) {
      // The peer's file name becomes part of the path only when it is one harmless component.
      path = xmpp_.MakeUniqueFilePath(sessionId, file->GetFileType(), file->GetFileName());
      // The second try leaves the peer's name out, so an unusable name alone does not stop the
      // download.
      if (path.IsEmpty()) path = xmpp_.MakeUniqueFilePath(sessionId, file->GetFileType(), Hux::CStringW());
    }
    if (path.IsEmpty()) {
      Hux::LogWarning("messenger", "no download path for a file of session %s", sessionId);
      // This return skips the common save at the end, and the state may have been reset above, so
      // the record is written here.
      data_.UpdateFileInfo(file);
      lastErrorCode_ = kErrorMissing;
      return 0;
    }
    file->SetLocalPath(path);
    save = true;
  }

  int result = 0;
  const Hux::CStringW path = file->GetLocalPath();
  // The first check that fails names the error and ends the chain; the service is asked only when
  // all have passed. The payload must be prepared before the key is tried, because that step reads
  // the header of the message.
  if (file->GetFileSize() != 0 && !Hux::CFileName::HasEnoughDiskSpace(path, file->GetFileSize())) {
    lastErrorCode_ = kErrorDiskSpace;
  } else if (encrypted && !message->PrepareE2EPayload()) {
    // Without file information there is no file key.
    lastErrorCode_ = kErrorE2EInfo;
  } else if (encrypted && e2e_.DecryptFile(message->GetSenderJid(), message->GetOwnerSessionId(),
                                           message->GetE2EHeader(), E2ECryptFile(), 0) != kE2EOk) {
    // Nothing is fetched that could not be opened; a missing session key is asked for meanwhile.
    lastErrorCode_ = kErrorE2EKey;
  } else {
    QV_webservice::FileDownloadRequest request;
    request.resumeOffset = resume;
    request.sessionId = sessionId;
    request.fileId = file->GetFileId();
    request.webFileId = file->GetWebFileId();
    // The record keeps the final path while the service writes to the encrypted one. For a file
    // without encryption the same helper is called with false.
    request.localPath = EncryptedDownloadPath(path, encrypted);
    request.otherFile = file->GetFileType() == kFileTypeOther ? 1 : 0;
    request.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
    Hux::CStringW id;
    if (QueryFileService(request, id)) {
      file->SetTransferState(kStateDownloading);
      // Registered under local id and session id, the key with which StopMessageTransfer later
      // finds the transfer for a pause or cancel.
      transfers_->AddMessageFileTransfer(id, MessageFileKey{localId, sessionId}, file->GetFileSize(),
                                         kDirectionDownload, message->IsE2EWithKey());
      result = 1;
      // Needed for a resume, where the path did not change but the state did.
      save = true;
    } else {
      lastErrorCode_ = kErrorRefused;
    }
  }
  if (save) data_.UpdateFileInfo(file);
  return result;
}

int CKeluMessenger::DownloadMessageFile(const Hux::CStringW& sessionId, const Hux::CStringW& localId,
                                        const Hux::CStringW& path) {
  // Empty ids are refused before GetOrCreateSession, which could otherwise be asked to create a
  // session without an id.
  if (sessionId.IsEmpty() || localId.IsEmpty()) return 0;
  CKeluChatSession* session = data_.GetOrCreateSession(sessionId, nullptr);
  return session ? DownloadSessionFile(session, localId, path) : 0;
}

int CKeluMessenger::RequestFileOperation(const Hux::CStringW& webFileId, int operation) {
  return RequestFileOperationWithId(webFileId, operation, nullptr);
}

// Asks the service for an operation on a listed file. The request id is handed out only on
// success, and a file unknown to the local data still counts as success, as its record is merely
// marked when there is one.
int CKeluMessenger::RequestFileOperationWithId(const Hux::CStringW& webFileId, int operation,
                                               Hux::CStringW* requestOut) {
  if (!host_) {
    lastErrorCode_ = kErrorMissing;
    return 0;
  }
  QV_webservice::IKeluFileService* service = FileService();
  if (!service || webFileId.IsEmpty()) return 0;
  QV_webservice::FileOperationRequest request{webFileId, GetMyJID()};
  Hux::CStringW requestId;
  const int result = service->FileOperation(request, operation, requestId);
  if (result && requestOut) *requestOut = requestId;
  if (result) {
    if (IKeluFile* file = data_.GetFileByWebId(webFileId)) {
      // Set after the service has accepted, so a refused operation leaves the record unmarked.
      file->SetPendingMark4(true);
      data_.UpdateFileDownloadInfo(file);
    }
  }
  return result;
}

// Pause (keepRecord) or cancel of a message's transfer; 1 when the transfer manager held one.
int CKeluMessenger::StopMessageTransfer(const Hux::CStringW& sessionId, const Hux::CStringW& localId, bool keepRecord) {
  if (sessionId.IsEmpty() || localId.IsEmpty()) return 0;
  // Must be built as in DownloadSessionFile, local id first, or the running transfer is not found.
  const MessageFileKey key{localId, sessionId};
  Hux::CStringW requestId;
  uint32_t done = 0;
  // The transfer manager comes first because it alone knows the request id the service needs. It
  // also reports the bytes done so far. When it holds no such transfer, 0 is returned and neither
  // file nor message is touched.
  if (keepRecord) {
    if (!transfers_->CancelTransferByKey(key, &requestId, &done)) return 0;
    CancelRequest(requestId, kCancelPause);
  } else {
    if (!transfers_->RemoveTransferByKey(key, &requestId, &done)) return 0;
    CancelRequest(requestId, kCancelStop);
  }
  ForgetE2EUploadCopy(requestId);
  CKeluMessage* message = MessageOfKey(key);
  IKeluFile* file = message ? message->GetAttachment() : nullptr;
  // The transfer was stopped even if the message or its attachment is gone, so this still counts
  // as success.
  if (!file) return 1;
  const bool received = message->GetMessageState() == kMessageReceived;
  file->SetTransferredSize(done);
  if (keepRecord) {
    // Direction follows from the message: a received one was being downloaded (12), any other was
    // being uploaded (3).
    file->SetTransferState(received ? kStateDownloadPaused : kStateUploadPaused);
  } else {
    file->SetTransferState(kStateCancelled);
  }
  data_.UpdateFileInfo(file);
  // Only a cancelled upload changes the message itself; a pause leaves it in its state for both
  // directions.
  if (!keepRecord && !received) {
    message->SetState(kMessageCancelled);
    data_.UpdateMessageRow(message, 0, nullptr);
  }
  return 1;
}

int CKeluMessenger::PauseFileTransfer(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
  return StopMessageTransfer(sessionId, localId, true);
}

int CKeluMessenger::CancelFileTransfer(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
  return StopMessageTransfer(sessionId, localId, false);
}

// Chooses the direction from the message state: received messages go to DownloadSessionFile, all
// others are sent again. The message must be found through its session; otherwise 0 is returned.
int CKeluMessenger::RetryMessage(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
  if (sessionId.IsEmpty() || localId.IsEmpty()) return 0;
  CKeluChatSession* session = data_.GetOrCreateSession(sessionId, nullptr);
  CKeluMessage* message = session ? session->GetCachedMessage(localId) : nullptr;
  if (!message) return 0;
  if (message->GetMessageState() == kMessageReceived) {
    // Downloaded again to the path it had, so a partial file resumes.
    IKeluFile* file = message->GetAttachment();
    return DownloadSessionFile(session, localId, file ? file->GetLocalPath() : Hux::CStringW());
  }
  return RetrySessionMessage(session, localId, Hux::CStringW());
}

// Downloads a plain URL with no file record or message behind it. The flag decides two things
// together: whether the transfer manager receives progress and whether it holds an entry for the
// id. Both must agree, or progress would arrive for an unknown transfer.
int CKeluMessenger::ShareFileViaWebService(const Hux::CStringW& url, const Hux::CStringW& path, int value,
                                           Hux::CStringW* requestId, int registerFlag) {
  if (url.IsEmpty() || path.IsEmpty()) return 0;
  QV_webservice::IQVWebServiceAPI* service = host_ ? host_->GetWebServiceForMessenger() : nullptr;
  if (!service) return 0;
  Hux::CStringW id;
  // A registered transfer reports its progress to the transfer manager, which passes it to the UI.
  const int result = service->StartDownload(url, path, value, id, registerFlag ? transfers_.get() : nullptr);
  if (result) {
    if (registerFlag) transfers_->AddPlainTransfer(id);
    if (requestId) *requestId = id;
  }
  return result;
}

// Works for registered and unregistered requests alike: the manager's entry is dropped if there is
// one, and the service is told in both cases. The result is 1 whether or not anything was running.
int CKeluMessenger::CancelFileRequest(const Hux::CStringW& requestId) {
  transfers_->RemoveTransferByRequestId(requestId, nullptr);
  CancelRequest(requestId, kCancelStop);
  return 1;
}

// Derives a fixed path from the URL: its UTF-8 bytes are hashed, so the same URL gives the same
// file for a user, and the name is "avatar_" plus 32 hex digits. Characters of the URL never reach
// the path, which is why only the JID is checked. The folder is created on the way; an empty
// result means no usable path.
Hux::CStringW CKeluMessenger::BuildAvatarPath(const Hux::CStringW& url) {
  const Hux::CStringW jid = GetMyJID();
  if (!Hux::CFileName::SafeComponent(jid)) return Hux::CStringW();
  const Hux::CStringW folder =
      Hux::CFileName::Join(Hux::CFileName::GetSpecialDirectory(Hux::CFileName::kUserFolder, 1), jid);
  if (!Hux::CFileName::CreateDirectories(folder)) return Hux::CStringW();
  const Hux::WideToUtf8 utf8(url);
  Fenlo::MD5 md5;
  md5.Update(utf8.c_str(), static_cast<size_t>(utf8.GetLength()));
  return Hux::CFileName::Join(folder, Hux::CStringW(u"avatar_") + Hux::Utf8ToWide(md5.HexDigest()));
}

Hux::CStringW CKeluMessenger::BuildPicturePath(const Hux::CStringW& name) {
  const Hux::CStringW jid = GetMyJID();
  const Hux::CStringW file = Hux::CStringW(u"pic_") + name;
  // The check covers the prefixed name, the component that is really joined. An empty name needs
  // its own test, since "pic_" alone is not empty.
  if (name.IsEmpty() || !Hux::CFileName::SafeComponent(jid) || !Hux::CFileName::SafeComponent(file)) {
    return Hux::CStringW();
  }
  const Hux::CStringW folder =
      Hux::CFileName::Join(Hux::CFileName::GetSpecialDirectory(Hux::CFileName::kUserFolder, 1), jid);
  if (!Hux::CFileName::CreateDirectories(folder)) return Hux::CStringW();
  return Hux::CFileName::Join(folder, file);
}

}  // namespace ns_kelu_messager
