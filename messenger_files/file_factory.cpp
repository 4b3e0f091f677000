/*
 * Builds file objects from database rows and converts them back. Both factories run the same steps
 * in order: choose a class by type, fill the object from the row, then attach the cached infos
 * through BindInfos. A unique_ptr deletes the object on an early return, and ownership passes to
 * the caller only at release. The extension helper supplies the type that a share row itself does
 * not carry.
 */
#include "messenger_files/file_factory.h"

#include <memory>
#include <new>

#include "hux/number.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/file_info_container.h"

namespace ns_kelu_messager {

namespace {

// What the data store asks for when it binds a file to its share history.
constexpr int32_t kShareInfoCount = 10;

// The three picture types share one class, so that class also receives the type. An unknown type
// and a failed nothrow allocation both give null, and the factories pass that null on.
IKeluFile* NewFileOfType(int32_t type, const Hux::CStringW& sessionId) {
  switch (type) {
    case kFileTypeJpeg:
    case kFileTypePng:
    case kFileTypeGif:
      return new (std::nothrow) CKeluPictureFile(sessionId, type);
    case kFileTypeAudio:
      return new (std::nothrow) CKeluAudioFile(sessionId);
    case kFileTypeVideo:
      return new (std::nothrow) CKeluVideoFile(sessionId);
    case kFileTypeOther:
      return new (std::nothrow) CKeluRawFile(sessionId);
    default:
      return nullptr;
  }
}

void BindInfos(IKeluFile& file, const Hux::CStringW& webFileId, IKeluFileInfoContainer* container) {
  if (!container) return;
  file.SetDownloadInfo(container->GetFileDownloadInfo(webFileId));
  file.SetShareInfo(container->GetFileShareInfo(webFileId, kShareInfoCount));
}

}  // namespace

IKeluFile* CreateFileFromFileRow(const FileInfoRow& row, IKeluFileInfoContainer* container) {
  std::unique_ptr<IKeluFile> file(NewFileOfType(row.file_type, row.session_id));
  if (!file) return nullptr;
  file->SetSourceKind(kSourceFileRow);
  if (!file->FromFileRow(row)) return nullptr;
  BindInfos(*file, row.web_file_id, container);
  // Older builds kept where the file lies only in its row: an info of the web id that was never stored and
  // holds nothing takes the row's values, so that binding it does not hide the local copy.
  const IKeluFileDownloadInfo* info = file->GetDownloadInfo();
  // Every condition must hold: an info with row id 7 was stored before and is left alone, even
  // when both its paths are empty.
  if (info && info->GetRowId() == -1 && info->GetLocalPath().IsEmpty() && info->GetPreviewPath().IsEmpty() &&
      info->GetTransferState() == 0 && (!row.local_path.IsEmpty() || !row.preview_path.IsEmpty())) {
    file->FromFileRow(row);
  }
  return file.release();
}

IKeluFile* CreateFileFromShareRow(const FileShareRow& row, IKeluFileInfoContainer* container) {
  // The type comes from the extension alone: "png" gives a picture file, while "mp3" gives a raw
  // file, never an audio one. The session id passed here is empty.
  std::unique_ptr<IKeluFile> file(NewFileOfType(GetFileTypeOfExtension(row.extension), Hux::CStringW()));
  if (!file) return nullptr;
  file->SetSourceKind(kSourceShareRow);
  if (!file->FromShareRow(row)) return nullptr;
  BindInfos(*file, row.web_file_id, container);
  return file.release();
}

int FileToFileRow(const IKeluFile* file, FileInfoRow& row) { return file ? file->ToFileRow(row) : 0; }
int FileToShareRow(const IKeluFile* file, FileShareRow& row) { return file ? file->ToShareRow(row) : 0; }

// The copy takes over b's row id, so rows with ids 3 and 9 that agree in everything else compare
// equal.
bool CompareFileRows(const FileShareRow& a, const FileShareRow& b) {
  FileShareRow left = a;
  left.row_id = b.row_id;
  return left == b;
}

// Expects the extension without its dot, as GetFileExtensionOf returns it; ".jpg" would count as
// kFileTypeOther.
int32_t GetFileTypeOfExtension(const Hux::CStringW& extension) {
  if (extension.CompareNoCase(u"jpg") == 0 || extension.CompareNoCase(u"jpeg") == 0) return kFileTypeJpeg;
  if (extension.CompareNoCase(u"png") == 0) return kFileTypePng;
  if (extension.CompareNoCase(u"gif") == 0) return kFileTypeGif;
  return kFileTypeOther;
}

// "archive.tar.gz" gives "gz", and "name." gives an empty string.
Hux::CStringW GetFileExtensionOf(const Hux::CStringW& name) {
  const int dot = name.ReverseFind(u'.');
  if (dot < 0) return Hux::CStringW();
  return name.Mid(dot + 1);
}

Hux::CStringW IntToWideString(int32_t value) { return Hux::IntToStringW(value); }

// A text of "5" and an unreadable text give the same result, so a caller cannot tell them apart.
int32_t WideStringToIntOr5(const Hux::CStringW& text) {
  int32_t value = 5;
  return Hux::StringToInt(text, &value) ? value : 5;
}

}  // namespace ns_kelu_messager
