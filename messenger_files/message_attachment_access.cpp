/*
 * Answers a message's questions about its attached file by forwarding each one to the IKeluFile it
 * is given. The object holds no state of its own, so one shared instance can serve all messages. A
 * null file is accepted throughout: getters return a fixed default and setters do nothing.
 * Questions that concern only one sort of file first go through the file's As...File casts, and a
 * file of another sort gets the same default as a null one.
 */
#include "messenger_files/message_attachment_access.h"

#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"

namespace ns_kelu_messager {
namespace {

// Audio and video files share the CKeluMediaFile base, so the media accessors below need only this
// one lookup. Picture and raw files give null, as does a null file.
CKeluMediaFile* MediaOf(IKeluFile* file) {
  if (!file) return nullptr;
  if (CKeluAudioFile* audio = file->AsAudioFile()) return audio;
  if (CKeluVideoFile* video = file->AsVideoFile()) return video;
  return nullptr;
}

}  // namespace

KeluFileAttachmentAccess* KeluFileAttachmentAccess::Instance() {
  static KeluFileAttachmentAccess access;
  return &access;
}

// The casts are tried in a fixed order and the first that succeeds decides the class. A null file
// and a file that answers none of the casts both end as kOther.
AttachmentClass KeluFileAttachmentAccess::ClassOf(IKeluFile* file) {
  if (!file) return AttachmentClass::kOther;
  if (file->AsPictureFile()) return AttachmentClass::kPicture;
  if (file->AsAudioFile()) return AttachmentClass::kAudio;
  if (file->AsVideoFile()) return AttachmentClass::kVideo;
  if (file->AsRawFile()) return AttachmentClass::kRaw;
  return AttachmentClass::kOther;
}

int KeluFileAttachmentAccess::GetSourceKind(IKeluFile* file) { return file ? file->GetSourceKind() : 0; }
void KeluFileAttachmentAccess::SetSourceKind(IKeluFile* file, int kind) {
  if (file) file->SetSourceKind(kind);
}
// The default here is -1, not the 0 of the other numeric getters, so 0 is not mistaken for the
// no-file answer.
int32_t KeluFileAttachmentAccess::GetRowId(IKeluFile* file) { return file ? file->GetRowId() : -1; }
Hux::CStringW KeluFileAttachmentAccess::GetLocalPath(IKeluFile* file) {
  return file ? file->GetLocalPath() : Hux::CStringW();
}
int KeluFileAttachmentAccess::IsDownloaded(IKeluFile* file) { return file && file->IsDownloaded() ? 1 : 0; }
int64_t KeluFileAttachmentAccess::GetFileSize(IKeluFile* file) { return file ? file->GetFileSize() : 0; }
Hux::CStringW KeluFileAttachmentAccess::GetFileName(IKeluFile* file) {
  return file ? file->GetFileName() : Hux::CStringW();
}
Hux::CStringW KeluFileAttachmentAccess::GetFileId(IKeluFile* file) { return file ? file->GetFileId() : Hux::CStringW(); }
Hux::CStringW KeluFileAttachmentAccess::GetWebFileId(IKeluFile* file) {
  return file ? file->GetWebFileId() : Hux::CStringW();
}
int64_t KeluFileAttachmentAccess::GetTransferredSize(IKeluFile* file) { return file ? file->GetTransferredSize() : 0; }
int KeluFileAttachmentAccess::GetTransferState(IKeluFile* file) { return file ? file->GetTransferState() : 0; }
int KeluFileAttachmentAccess::GetFileType(IKeluFile* file) { return file ? file->GetFileType() : 0; }

Hux::CStringW KeluFileAttachmentAccess::GetPreviewPath(IKeluFile* file) {
  CKeluPictureFile* picture = file ? file->AsPictureFile() : nullptr;
  return picture ? picture->GetPreviewPath() : Hux::CStringW();
}
// The 0 covers three cases alike: no file, a file that is not a picture, and a picture whose
// preview is not there yet.
int KeluFileAttachmentAccess::IsPreviewDownloaded(IKeluFile* file) {
  CKeluPictureFile* picture = file ? file->AsPictureFile() : nullptr;
  return picture && picture->IsPreviewDownloaded() ? 1 : 0;
}
int KeluFileAttachmentAccess::IsPreviewDownloading(IKeluFile* file) {
  CKeluPictureFile* picture = file ? file->AsPictureFile() : nullptr;
  return picture && picture->IsPreviewDownloading() ? 1 : 0;
}

int KeluFileAttachmentAccess::GetMediaValue1(IKeluFile* file) {
  CKeluMediaFile* media = MediaOf(file);
  return media ? media->GetMediaValue1() : 0;
}
int KeluFileAttachmentAccess::GetMediaValue2(IKeluFile* file) {
  CKeluMediaFile* media = MediaOf(file);
  return media ? media->GetMediaValue2() : 0;
}
// For a file that is neither audio nor video the value is dropped silently, and GetMediaValue2
// goes on returning 0 for it.
void KeluFileAttachmentAccess::SetMediaValue2(IKeluFile* file, int value) {
  if (CKeluMediaFile* media = MediaOf(file)) media->SetMediaValue2(value);
}

}  // namespace ns_kelu_messager
