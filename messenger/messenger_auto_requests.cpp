// The messenger as the resend queue's requester: the paths of automatic downloads and the reports of
// automatic work to the UI and the file-content manager.

#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger_store/kelu_message.h"
#include "qv_webservice/file_service.h"

namespace ns_kelu_messager {

namespace {
// The throttle class of a re-check after a failed automatic download.
constexpr int32_t kRecheckAfterFailure = 1;
}  // namespace

void CKeluMessenger::BuildDownloadPath(Hux::CStringW* path, const Hux::CStringW& sessionId, int32_t fileType) {
  if (path) *path = xmpp_.MakeUniqueFilePath(sessionId, fileType, Hux::CStringW());
}

void CKeluMessenger::BuildCachePath(Hux::CStringW* path, const Hux::CStringW& name, int32_t fileType) {
  if (path) *path = xmpp_.MakeUniqueFileName(fileType, name);
}

void CKeluMessenger::NotifyUI49(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t code) {
  if (ui_) ui_->OnMessageFileEvent(sessionId, localId, code);
}

void CKeluMessenger::OnAutoRequestResult(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t code) {
  if (ui_) ui_->OnAutoRequestEvent(sessionId, localId, code);
  if (code == 0 || !fileContent_) return;
  CKeluMessage* message = data_.GetCachedMessage(sessionId, localId);
  IKeluFile* file = message ? message->PeekAttachment() : nullptr;
  if (!file || file->GetWebFileId().IsEmpty()) return;
  Hux::CStringW requestId;
  fileContent_->RequestFileInfo(file->GetWebFileId(), requestId, kRecheckAfterFailure);
}

void CKeluMessenger::OnAutoDownloadResult(const Hux::CStringW& requestId, const Hux::CStringW& webFileId,
                                          int32_t code) {
  if (ui_) ui_->OnAutoDownloadDone(requestId, webFileId, code);
  if (code == 0 || !fileContent_ || webFileId.IsEmpty()) return;
  Hux::CStringW syncId;
  fileContent_->RequestFileInfo(webFileId, syncId, kRecheckAfterFailure);
}

// The queue's transfers take the messenger's own road through the host's file service, so their results
// come back through the same sink and end the queue's entries.
int CKeluMessenger::StartFileServiceRequest(const QV_webservice::FileUploadRequest& request, int,
                                            Hux::CStringW& requestId) {
  QV_webservice::FileUploadRequest copy = request;
  return StartFileServiceRequest(copy, &requestId);
}

int CKeluMessenger::QueryFileService(const QV_webservice::FileDownloadRequest& request, int, Hux::CStringW& requestId) {
  QV_webservice::FileDownloadRequest copy = request;
  // The service fetches the cipher text as it is; the messenger opens it when it arrived.
  copy.fileKey.Empty();
  return QueryFileService(copy, requestId);
}

// The two preview downloads ask for the picture's preview, not the file.
int CKeluMessenger::QueryFileService2(const QV_webservice::FileDownloadRequest& request, int value,
                                      Hux::CStringW& requestId) {
  QV_webservice::FileDownloadRequest copy = request;
  copy.preview = 1;
  return QueryFileService(copy, value, requestId);
}

int CKeluMessenger::DownloadViaFileService(const QV_webservice::FileDownloadRequest& request, int value,
                                           Hux::CStringW& requestId) {
  QV_webservice::FileDownloadRequest copy = request;
  copy.preview = 1;
  return QueryFileService(copy, value, requestId);
}

int CKeluMessenger::WriteDecryptedFile(CKeluMessage* message, const Hux::CStringW& encryptedPath,
                                       const Hux::CStringW& plainPath) {
  return DecryptDownloadedFile(message, encryptedPath, plainPath) == kE2EOk ? 1 : 0;
}

int CKeluMessenger::WriteDecryptedPreview(CKeluMessage* message, const Hux::CStringW& encryptedPath,
                                          const Hux::CStringW& previewPath) {
  return DecryptDownloadedPreview(message, encryptedPath, previewPath) == kE2EOk ? 1 : 0;
}

}  // namespace ns_kelu_messager
