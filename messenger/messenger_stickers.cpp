// Sticker messages: a stored sticker sent as a reference, a local picture uploaded and sent, or a stored
// sticker's local copy sent.

#include <memory>
#include <vector>

#include "messenger_files/file_transfer_info.h"
#include "kelu_data/messenger_rows.h"
#include "e2e/message_send_record.h"
#include "messenger/messenger.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "qv_webservice/sticker_requests.h"
#include "qv_webservice/web_service_api.h"

namespace ns_kelu_messager {

namespace {

constexpr int kFileRowsToRead = 1024;
// An addition the service called done without naming the new sticker has not added one.
constexpr int32_t kAddedWithoutSticker = -1;

// The addition's request; the sticker manager reads it as the addition's reply.
class MyAddPrivateStickerRequest : public QV_webservice::AddPrivateStickerRequest, public IStickerAddReply {
 public:
  explicit MyAddPrivateStickerRequest(QV_webservice::HandleCallback callback) : callback_(std::move(callback)) {}
  int OnRequestDone() override { return ReplyThrough(callback_); }
  Hux::CStringW GetRequestedFileId() const override { return webFileId; }
  Hux::CStringW GetStickerId() const override { return stickerId; }

 private:
  QV_webservice::HandleCallback callback_;
};

Hux::CStringW ExtensionOfPath(const Hux::CStringW& path) {
  const std::u16string_view text = path.view();
  const size_t dot = text.rfind(u'.');
  const size_t slash = text.find_last_of(u"/\\");
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && slash > dot)) return {};
  return Hux::CStringW(std::u16string(text.substr(dot + 1)));
}

}  // namespace

Hux::CStringW CKeluMessenger::StoredStickerCopyPath(const Hux::CStringW& webFileId) {
  IKeluFileDownloadInfo* info = data_.GetFileDownloadInfo(webFileId);
  if (!info) return {};
  return info->IsDownloaded() ? info->GetLocalPath() : info->GetPreviewPath();
}

int CKeluMessenger::BuildStickerSendRecord(MessageSendRecord* send, const StickerSendRecord& sticker,
                                           const Hux::CStringW& sessionId) {
  if (!send || !sticker.IsValid() || sessionId.IsEmpty()) return 0;
  std::vector<FileShareRow> rows;
  if (!data_.LoadFileInfoRows(rows, sticker.webFileId, kFileRowsToRead)) return 0;
  send->sessionId = sessionId;
  if (!rows.empty()) {
    const FileShareRow& row = rows.front();
    switch (sticker.kind) {
      case StickerSendRecord::kStoredReference:
        send->flag = 1;
        send->uploadKind = kUploadSticker;
        send->fileSize = row.file_size;
        send->fileName = row.file_name;
        send->targetJids = {sessionId};
        send->webFileId = sticker.webFileId;
        send->kind = ContentKindOfExtension(row.extension);
        return 1;
      case StickerSendRecord::kStoredCopy:
        send->kind = ContentKindOfExtension(row.extension);
        send->localPath = StoredStickerCopyPath(sticker.webFileId);
        return send->localPath.IsEmpty() ? 0 : 1;
      default:
        // A local picture whose id the store lists is not sent twice.
        return 0;
    }
  }
  switch (sticker.kind) {
    case StickerSendRecord::kLocalPicture:
      send->kind = ContentKindOfExtension(ExtensionOfPath(sticker.localPath));
      send->localPath = sticker.localPath;
      return 1;
    case StickerSendRecord::kStoredCopy: {
      std::vector<FileInfoRow> messages;
      if (!data_.LoadMessagesByFileWebId(messages, sticker.webFileId) || messages.empty()) return 0;
      send->kind = FileContentTypeToMessageType(messages.front().file_type);
      send->localPath = StoredStickerCopyPath(sticker.webFileId);
      return send->localPath.IsEmpty() ? 0 : 1;
    }
    default:
      return 0;
  }
}

int CKeluMessenger::SendStickerMessage(const StickerSendRecord& sticker, const Hux::CStringW& sessionId,
                                       Hux::CStringW* messageId) {
  if (!xmpp_.IsLoggedIn() || sessionId.IsEmpty() || sticker.webFileId.IsEmpty()) return 0;
  MessageSendRecord send;
  if (!BuildStickerSendRecord(&send, sticker, sessionId)) return 0;
  MessageSendResult result;
  const int code = SendMessageRecord(send, &result);
  if (messageId) *messageId = result.localId.IsEmpty() ? result.messageId : result.localId;
  return code == kSendOk ? 1 : 0;
}

Hux::CStringW& CKeluMessenger::GetMyJidForStickers(Hux::CStringW& out) { return out = GetMyJID(); }

int CKeluMessenger::SendStickerMessage(const StickerItem& item, const Hux::CStringW& sessionId,
                                       Hux::CStringW& messageId) {
  StickerSendRecord sticker;
  sticker.kind = item.localPath.IsEmpty() ? StickerSendRecord::kStoredReference : StickerSendRecord::kLocalPicture;
  sticker.webFileId = item.id;
  sticker.localPath = item.localPath;
  return SendStickerMessage(sticker, sessionId, &messageId);
}

int CKeluMessenger::DownloadSticker(const Hux::CStringW& webFileId, Hux::CStringW& requestId) {
  if (!xmpp_.IsLoggedIn() || webFileId.IsEmpty()) return 0;
  QV_webservice::IWebServiceIface9* service = GetWebRequestService();
  if (!service) return 0;
  auto request = std::make_unique<MyAddPrivateStickerRequest>(QV_webservice::HandleCallback::FromFunction(
      [this](QV_webservice::BaseRequest* done) { return OnStickerAddReply(done); }));
  request->webFileId = webFileId;
  if (!service->SubmitRequest(request.get())) return 0;
  requestId = request->requestId;
  stickerAddRequests_.insert(requestId);
  AddStickerRequestId(requestId);
  request.release();  // the web service's until its reply
  return 1;
}

int CKeluMessenger::OnStickerAddReply(QV_webservice::BaseRequest* done) {
  std::unique_ptr<MyAddPrivateStickerRequest> request(static_cast<MyAddPrivateStickerRequest*>(done));
  // Only an addition this account asked for is answered.
  if (!request || !stickerAddRequests_.erase(request->requestId)) return 0;
  fileServiceRequests_.TakeIfPresent(request->requestId);
  if (!stickerCallback_) return 1;
  FileTransferInfo info =
      FileTransferInfo::OwnRequestResult(FileTransferInfo::kKindStickerAdd, request->requestId, request->resultCode);
  if (info.firstValue == 0 && request->stickerId.IsEmpty()) info.firstValue = kAddedWithoutSticker;
  info.addReply = request.get();
  stickerCallback_->OnAddDone(info);
  return 1;
}

void CKeluMessenger::WithdrawStickerAdds() {
  if (stickerAddRequests_.empty()) return;
  QV_webservice::IWebServiceIface9* service = GetWebRequestService();
  for (const Hux::CStringW& id : stickerAddRequests_) {
    fileServiceRequests_.TakeIfPresent(id);
    if (service) delete service->CancelRequest(id, 0);
  }
  stickerAddRequests_.clear();
}

int CKeluMessenger::RequestRemoveSticker(const StickerItem& item, Hux::CStringW& requestId) {
  if (!xmpp_.IsLoggedIn()) return 0;
  const int result = RequestFileOperationWithId(item.id, 0, &requestId);
  if (result) AddStickerRequestId(requestId);
  return result;
}

int CKeluMessenger::RequestStickerFile(const StickerItem& item, const Hux::CStringW& path, int previewFlag,
                                       Hux::CStringW& requestId) {
  if (item.id.IsEmpty()) return 0;
  int result = 0;
  if (previewFlag) {
    // The pending-file check: a stored picture's preview is queued, and the queue's request id comes back so
    // that its result is known as a sticker's. The check answers 1 whether or not the queue took the file.
    requestId.Empty();
    resendQueue_.CheckFilePreview(item.id, &requestId);
    result = 1;
  } else {
    result = DownloadFile(item.id, path, &requestId);
  }
  if (result) AddStickerRequestId(requestId);
  return result;
}

}  // namespace ns_kelu_messager
