/*
 * Implements copying and row storage for pictures, voice clips, videos and plain files. A picture
 * holds its preview state in its own fields and, while Forwards() is true, in its download info as
 * well: setters write both places and most getters prefer the info. Rows are filled by
 * ExtraToFileRow and read back by ExtraFromFileRow, so a new stored field has to go into both, and
 * into the copying done by Clone. Clone returns null when memory runs out, and otherwise a new
 * object made with plain new.
 */
#include "messenger_files/kelu_file_kinds.h"

#include <new>

#include "messenger_files/file_size_by_path.h"
#include "kelu_data/messenger_rows.h"
#include "messenger_files/file_download_info.h"

namespace ns_kelu_messager {

CKeluPictureFile::CKeluPictureFile(const Hux::CStringW& sessionId, int32_t fileType) : IKeluFile(sessionId, fileType) {}

// The path is read through the getter, so a bound picture hands over the forwarded value rather
// than its own field.
IKeluFile* CKeluPictureFile::Clone() const {
  auto* clone = new (std::nothrow) CKeluPictureFile(GetSessionId(), GetFileType());
  if (!clone) return nullptr;
  CopyCommonInto(*clone);
  clone->SetPreviewPath(GetPreviewPath());
  CopyTailInto(*clone);
  // The flag is derived from the copied path, not from the source's flag: an empty path gives 0,
  // any other gives 1. An unbound clone still checks the file itself in IsPreviewDownloaded.
  clone->preview_downloaded_ = clone->preview_path_.IsEmpty() ? 0 : 1;
  return clone;
}

// The flag is computed, not copied: for an unbound picture whose preview file has disappeared, 0
// is stored even if preview_downloaded_ is 1.
int CKeluPictureFile::ExtraToFileRow(FileInfoRow& row) const {
  row.preview_path = GetPreviewPath();
  row.preview_downloaded = IsPreviewDownloaded() ? 1 : 0;
  return 1;
}

int CKeluPictureFile::ExtraFromFileRow(const FileInfoRow& row) {
  SetPreviewPath(row.preview_path);
  // A stored 0 must not be passed on as a result, because SetPreviewDownloadResult(0) would empty
  // the path loaded just above and mark the download as failed.
  if (row.preview_downloaded) SetPreviewDownloadResult(1);
  return 1;
}

void CKeluPictureFile::SetPreviewPath(const Hux::CStringW& path) {
  preview_path_ = path;
  if (Forwards()) GetDownloadInfo()->SetPreviewPath(path);
}

Hux::CStringW CKeluPictureFile::GetPreviewPath() const {
  return Forwards() ? GetDownloadInfo()->GetPreviewPath() : preview_path_;
}

// Any nonzero value counts as success. A failure also drops the path, here and in the bound info,
// so that no path to a missing preview stays behind.
void CKeluPictureFile::SetPreviewDownloadResult(int success) {
  const int32_t state = success ? kPreviewDownloadDone : kPreviewDownloadFailed;
  SetOwnTransferState(state);
  preview_downloaded_ = success ? 1 : 0;
  if (!success) preview_path_.Empty();
  if (Forwards()) {
    IKeluFileDownloadInfo* info = GetDownloadInfo();
    info->SetPreviewDownloaded(preview_downloaded_);
    info->SetTransferState(state);
    if (!success) info->SetPreviewPath(Hux::CStringW());
  }
}

bool CKeluPictureFile::IsPreviewDownloaded() const {
  if (Forwards()) return GetDownloadInfo()->IsPreviewDownloaded();
  return preview_downloaded_ != 0 && IsPreviewFilePresent();
}

bool CKeluPictureFile::IsPreviewDownloading() const {
  if (Forwards()) return GetDownloadInfo()->IsPreviewDownloading();
  return GetTransferStateOwn() == kPreviewDownloadRunning;
}

bool CKeluPictureFile::IsPreviewFilePresent() const {
  // A file of 0 bytes counts as absent.
  return !preview_path_.IsEmpty() && GetFileSizeByPath(preview_path_) > 0;
}

int CKeluMediaFile::ExtraToFileRow(FileInfoRow& row) const {
  row.media_value_a = media_value_1_;
  row.media_value_b = media_value_2_;
  return 1;
}

int CKeluMediaFile::ExtraFromFileRow(const FileInfoRow& row) {
  media_value_1_ = row.media_value_a;
  media_value_2_ = row.media_value_b;
  return 1;
}

// Reads the fields directly, since media values have no forwarded counterpart in this class.
void CKeluMediaFile::CopyMediaInto(CKeluMediaFile& clone) const {
  clone.media_value_2_ = media_value_2_;
  clone.media_value_1_ = media_value_1_;
}

CKeluAudioFile::CKeluAudioFile(const Hux::CStringW& sessionId) : CKeluMediaFile(sessionId, kFileTypeAudio) {}

IKeluFile* CKeluAudioFile::Clone() const {
  auto* clone = new (std::nothrow) CKeluAudioFile(GetSessionId());
  if (!clone) return nullptr;
  CopyCommonInto(*clone);
  CopyTailInto(*clone);
  CopyMediaInto(*clone);
  return clone;
}

CKeluVideoFile::CKeluVideoFile(const Hux::CStringW& sessionId) : CKeluMediaFile(sessionId, kFileTypeVideo) {}

// Like every other class, a video's clone reads the forwarded values: its own copies may be stale
// while it is bound, and writing them into the cloned info would make the copy disagree with the
// file it was taken from.
IKeluFile* CKeluVideoFile::Clone() const {
  auto* clone = new (std::nothrow) CKeluVideoFile(GetSessionId());
  if (!clone) return nullptr;
  CopyCommonInto(*clone);
  CopyTailInto(*clone);
  CopyMediaInto(*clone);
  return clone;
}

CKeluRawFile::CKeluRawFile(const Hux::CStringW& sessionId) : IKeluFile(sessionId, kFileTypeOther) {}

IKeluFile* CKeluRawFile::Clone() const {
  auto* clone = new (std::nothrow) CKeluRawFile(GetSessionId());
  if (!clone) return nullptr;
  CopyCommonInto(*clone);
  CopyTailInto(*clone);
  return clone;
}

}  // namespace ns_kelu_messager
