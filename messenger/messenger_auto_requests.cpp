// The messenger as the resend queue's requester: the paths of automatic downloads and the reports of
// automatic work to the UI and the file-content manager.

#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger_store/kelu_message.h"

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

}  // namespace ns_kelu_messager
