// The file list's and the sticker list's uploads and cancels through the host's file service, the sticker
// request registry, and the maps between file-row types, content kinds, extensions and kind bits.

#include <memory>

#include "messenger_files/file_size_by_path.h"
#include "hux/file.h"
#include "hux/string_convert.h"
#include "messenger/message_resend_queue.h"
#include "messenger/messenger.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"

namespace ns_kelu_messager {

namespace {

// Starts and cancels uploads that belong to no message, and converts between the numbering schemes
// for file types. UploadFileToList and UploadSticker both go through StartListUpload, which leaves
// a transfer record pointing at a file object owned by listUploads_ under the same request id.
// Both cancels therefore drop the record before the object. Sticker requests are also entered in
// fileServiceRequests_, which decides who hears their result.
constexpr int kAttributeSticker = 5;

// The last path component, after '/' or '\'.
Hux::CStringW FileNameOfPath(const Hux::CStringW& path) {
  // "C:\pics\a.png" gives "a.png". A path without a separator is returned whole, and one that ends
  // in a separator gives an empty name.
  const std::u16string_view text = path.view();
  const size_t at = text.find_last_of(u"/\\");
  return at == std::u16string_view::npos ? path : Hux::CStringW(std::u16string(text.substr(at + 1)));
}

// Only A to Z are folded; other letters, accented ones included, stay as they are. That is enough
// for the ASCII extensions compared below.
std::u16string Lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

}  // namespace

// ---- type maps

int CKeluMessenger::FileContentTypeToMessageType(int fileRowType) {
  // Pairs 1 with 1, 4 with 5, 5 with 6 and 100 with 10. Any other row type becomes 100, which
  // ContentKindToFileRowType does not accept back.
  switch (fileRowType) {
    case 1:
      return 1;
    case 4:
      return 5;
    case 5:
      return 6;
    default:
      return fileRowType == 100 ? 10 : 100;
  }
}

// The reverse map for kinds 1, 5, 6 and 10. fileRowType may be null when only the yes or no
// matters, and it is not written when the kind is unknown.
bool CKeluMessenger::ContentKindToFileRowType(int contentKind, int* fileRowType) {
  int type = 0;
  switch (contentKind) {
    case 1:
      type = 1;
      break;
    case 5:
      type = 4;
      break;
    case 6:
      type = 5;
      break;
    case 10:
      type = 100;
      break;
    default:
      return false;
  }
  if (fileRowType) *fileRowType = type;
  return true;
}

// Expects the extension without its dot, in either case: "PNG" gives 5, but ".png" falls through
// to 10, as does an empty text.
int CKeluMessenger::ContentKindOfExtension(const Hux::CStringW& extension) {
  const std::u16string lower = Lower(extension.view());
  if (lower == u"jpg" || lower == u"jpeg") return 1;
  if (lower == u"png") return 5;
  if (lower == u"gif") return 6;
  return 10;
}

Hux::CStringA CKeluMessenger::ExtensionOfFileContentType(int fileRowType) {
  switch (fileRowType) {
    case 1:
      return Hux::CStringA("jpg");
    case 4:
      return Hux::CStringA("png");
    case 5:
      return Hux::CStringA("gif");
    default:
      return Hux::CStringA();
  }
}

// Each known kind has a bit of its own, so several can be combined: kinds 1 and 5 together make 32
// | 16 = 48. An unknown kind adds nothing.
int CKeluMessenger::ContentKindBit(int contentKind) {
  switch (contentKind) {
    case 0:
      return 4;
    case 1:
      return 32;
    case 2:
      return 128;
    case 5:
      return 16;
    case 6:
      return 64;
    case 10:
      return 8;
    default:
      return 0;
  }
}

std::vector<Hux::CStringW> CKeluMessenger::GetPictureExtensions() { return {u"jpg", u"jpeg", u"png", u"gif"}; }

// ---- uploads of the file and sticker lists

int CKeluMessenger::StartListUpload(const Hux::CStringW& path, int64_t maxBytes, bool sticker,
                                    Hux::CStringW* requestId) {
  if (!xmpp_.IsLoggedIn() || path.IsEmpty()) return 0;
  auto file = std::make_unique<CKeluRawFile>(Hux::CStringW());
  file->SetLocalPath(path);
  const int64_t size = GetFileSizeByPath(path);
  // Checked before the cast to uint32_t, which would turn a negative size into a huge one. A file
  // of exactly maxBytes is accepted.
  if (size < 0 || size > maxBytes) return 0;
  file->SetFileName(FileNameOfPath(path));
  file->SetFileSize(static_cast<uint32_t>(size));
  const Hux::CStringW name = file->GetFileName();
  const std::u16string_view text = name.view();
  const size_t dot = text.rfind(u'.');
  // Takes what follows the last dot: "a.tar.gz" gives "gz", and a name without a dot gives an
  // empty extension.
  const Hux::CStringW extension =
      dot == std::u16string_view::npos ? Hux::CStringW() : Hux::CStringW(std::u16string(text.substr(dot + 1)));
  const int code =
      sticker ? kAttributeSticker : CMessageResendQueue::KindOfMessageType(ContentKindOfExtension(extension));
  MarkFileAttributeCode(file.get(), code);

  QV_webservice::FileUploadRequest request;
  request.localPath = path;
  request.fileName = name;
  request.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
  request.queueKind = code;
  Hux::CStringW id;
  // When the request does not start, nothing has been registered yet and the unique_ptr frees the
  // file.
  if (!StartFileServiceRequest(request, &id)) return 0;
  FileTransferEntry entry;
  entry.file = file.get();
  entry.web_file_id = file->GetWebFileId();
  entry.direction = kDirectionUpload;
  // Must come before the move below, which empties file. The raw pointer in the record stays valid
  // afterwards because moving a unique_ptr does not move the object it owns.
  transfers_->AddFileTransfer(id, entry, file->GetFileSize());
  listUploads_[id] = std::move(file);
  if (requestId) *requestId = id;
  return 1;
}

int CKeluMessenger::UploadFileToList(const Hux::CStringW& localPath, Hux::CStringW& requestId) {
  return StartListUpload(localPath, kMaxListUploadBytes, false, &requestId);
}

int CKeluMessenger::UploadSticker(const Hux::CStringW& localPath, Hux::CStringW& requestId) {
  if (!StartListUpload(localPath, kMaxStickerUploadBytes, true, &requestId)) return 0;
  // With this entry OnFileUploadResult sends the outcome to the sticker manager instead of the UI.
  AddStickerRequestId(requestId);
  return 1;
}

int CKeluMessenger::CancelFileOperation(const Hux::CStringW& requestId, const Hux::CStringW& webFileId) {
  if (requestId.IsEmpty()) return 0;
  // The record goes first because it holds a raw pointer to the object that the next line
  // destroys.
  transfers_->RemoveTransferByRequestId(requestId, nullptr);
  listUploads_.erase(requestId);
  CancelRequest(requestId, kCancelStop);
  // The cancel succeeds even if the store has no such file; only a known file has its transfer
  // state reset and saved.
  if (IKeluFile* file = data_.GetFileByWebId(webFileId)) {
    file->SetTransferState(kTransferNone);
    data_.UpdateFileDownloadInfo(file);
  }
  return 1;
}

int CKeluMessenger::CancelStickerRequest(const Hux::CStringW& requestId) {
  if (requestId.IsEmpty()) return 0;
  // Taken out of the registry first, so a result arriving later is no longer treated as a
  // sticker's.
  fileServiceRequests_.TakeIfPresent(requestId);
  transfers_->RemoveTransferByRequestId(requestId, nullptr);
  listUploads_.erase(requestId);
  CancelRequest(requestId, kCancelStop);
  return 1;
}

void CKeluMessenger::AddStickerRequestId(const Hux::CStringW& requestId) { fileServiceRequests_.Add(requestId); }

}  // namespace ns_kelu_messager
