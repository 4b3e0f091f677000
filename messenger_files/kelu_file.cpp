/*
 * Holds the values of one messenger file and converts them to and from database rows. Setters of
 * the download state write the file's own fields and, while forwarding, the bound download info
 * too; the matching getters then read from that info alone. Row conversions and the clone helpers
 * go through these accessors, so the order of their calls matters: size before transferred size,
 * and the binding before the state it receives. Subclasses add their part through the Extra hooks,
 * whose result each row conversion returns.
 */
#include "messenger_files/kelu_file.h"

#include <algorithm>

#include "messenger_files/file_size_by_path.h"
#include "kelu_data/messenger_rows.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_factory.h"
#include "messenger_files/file_share_info.h"

namespace ns_kelu_messager {

IKeluFile::IKeluFile(const Hux::CStringW& sessionId, int32_t fileType) : file_type_(fileType), session_id_(sessionId) {}

bool IKeluFile::IsPictureOrAudio() const {
  return file_type_ == kFileTypeJpeg || file_type_ == kFileTypePng || file_type_ == kFileTypeGif ||
         file_type_ == kFileTypeAudio;
}

Hux::CStringW IKeluFile::GetLocalPath() const { return Forwards() ? download_info_->GetLocalPath() : local_path_; }

// The own copy is written even while forwarding, because IsLocalFilePresent looks only at
// local_path_.
void IKeluFile::SetLocalPath(const Hux::CStringW& path) {
  local_path_ = path;
  if (Forwards()) download_info_->SetLocalPath(path);
}

void IKeluFile::SetFileName(const Hux::CStringW& name) {
  file_name_ = name;
  // An empty name leaves the current extension in place.
  if (!name.IsEmpty()) SetFileExtension(GetFileExtensionOf(name));
}

// Failure also empties the path, here and in the bound info, so no path to an incomplete file
// remains. Success leaves the path as it is.
void IKeluFile::SetDownloadResult(int success) {
  transfer_state_ = success ? kDownloadDone : kDownloadFailed;
  downloaded_ = success ? 1 : 0;
  if (!success) local_path_.Empty();
  if (Forwards()) {
    download_info_->SetTransferState(transfer_state_);
    download_info_->SetDownloaded(downloaded_);
    if (!success) download_info_->SetLocalPath(Hux::CStringW());
  }
}

bool IKeluFile::IsDownloaded() const {
  if (Forwards()) return download_info_->IsDownloaded();
  // Without forwarding the flag alone is not enough: a file since deleted or emptied on disk reads
  // as not downloaded.
  return downloaded_ != 0 && IsLocalFilePresent();
}

void IKeluFile::SetTransferState(int32_t state) {
  transfer_state_ = state;
  if (Forwards()) download_info_->SetTransferState(state);
}

int32_t IKeluFile::GetTransferState() const {
  return Forwards() ? download_info_->GetTransferState() : transfer_state_;
}

void IKeluFile::SetTransferredSize(uint32_t size) {
  // The limit is this file's own size, so SetFileSize must come first; with the size still 0,
  // every count is stored as 0.
  transferred_size_ = std::min(size, file_size_);
  if (Forwards()) download_info_->SetTransferredSize(transferred_size_);
}

uint32_t IKeluFile::GetTransferredSize() const {
  return Forwards() ? download_info_->GetTransferredSize() : transferred_size_;
}

Hux::CStringW IKeluFile::GetPreviewPath() const { return Hux::CStringW(); }

bool IKeluFile::IsLocalFilePresent() const { return !local_path_.IsEmpty() && GetFileSizeByPath(local_path_) > 0; }

// Source kind and download info go first so that the clone already forwards when its path and
// state are set, and those values reach its own copy of the info. The file size is set here
// because CopyTailInto sets the transferred size, which is limited by it.
void IKeluFile::CopyCommonInto(IKeluFile& clone) const {
  clone.SetSourceKind(source_kind_);
  clone.SetPendingMark4(HasPendingMark4());
  if (download_info_) clone.SetDownloadInfo(download_info_->Clone());
  clone.SetFileExtension(extension_);
  clone.SetRowId(row_id_);
  clone.SetLocalPath(GetLocalPath());
  clone.SetFileName(file_name_);
  clone.SetFileSize(file_size_);
  clone.SetTransferState(GetTransferState());
  clone.SetFileId(file_id_);
  clone.SetMessageFileId(message_file_id_);
  clone.SetOwnerJid(owner_jid_);
}

void IKeluFile::CopyTailInto(IKeluFile& clone) const {
  clone.SetPendingMark2(HasPendingMark2());
  clone.SetPendingMark8(HasPendingMark8());
  clone.SetOwnFile(own_file_);
  // The clone gets its own copy of the share info; sharing the pointer would tie it to an object
  // with another owner.
  if (share_info_) clone.SetShareInfo(share_info_->Clone());
  clone.SetFileTime(file_time_);
  clone.SetTransferredSize(GetTransferredSize());
  clone.SetWebFileId(web_file_id_);
}

// Path, downloaded flag, state and byte count come through the getters, so a forwarding file
// writes the shared values to its row.
int IKeluFile::ToFileRow(FileInfoRow& row) const {
  row.row_id = row_id_;
  row.file_name = file_name_;
  row.file_type = file_type_;
  row.file_id = file_id_;
  row.local_path = GetLocalPath();
  row.session_id = session_id_;
  // Rows hold signed 32-bit sizes. A size of 3000000000 is stored as -1294967296, and the cast in
  // FromFileRow turns it back.
  row.file_size = static_cast<int32_t>(file_size_);
  row.downloaded = IsDownloaded() ? 1 : 0;
  row.transfer_state = GetTransferState();
  row.transferred_size = static_cast<int32_t>(GetTransferredSize());
  row.file_time = file_time_;
  row.message_file_id = message_file_id_;
  row.web_file_id = web_file_id_;
  row.own_flag = own_file_;
  row.owner_jid = owner_jid_;
  return ExtraToFileRow(row);
}

int IKeluFile::FromFileRow(const FileInfoRow& row) {
  // This also sets the state to kDownloadDone, so it must run before the row's own state and path
  // are applied below.
  if (row.downloaded) SetDownloadResult(1);
  SetFileSize(static_cast<uint32_t>(row.file_size));
  SetRowId(row.row_id);
  SetFileName(row.file_name);
  SetFileId(row.file_id);
  SetLocalPath(row.local_path);
  SetFileTime(row.file_time);
  SetMessageFileId(row.message_file_id);
  SetWebFileId(row.web_file_id);
  SetOwnFile(row.own_flag);
  SetOwnerJid(row.owner_jid);
  // A transfer that was running when the row was written did not survive: it reads as cancelled.
  int32_t state = row.transfer_state;
  // For example, a stored 10 (kDownloadRunning) is read as 12 (kDownloadCancelled); finished and
  // failed states pass unchanged.
  if (state == kUploadRunning) state = kUploadCancelled;
  if (state == kDownloadRunning) state = kDownloadCancelled;
  SetTransferState(state);
  // Must follow SetFileSize, or the limit would cut the count to the old size.
  SetTransferredSize(static_cast<uint32_t>(row.transferred_size));
  return ExtraFromFileRow(row);
}

int IKeluFile::ToShareRow(FileShareRow& row) const {
  row.row_id = row_id_;
  row.file_name = file_name_;
  row.file_size = static_cast<int32_t>(file_size_);
  row.web_file_id = web_file_id_;
  row.file_time = file_time_;
  row.extension = extension_;
  row.owner_jid = owner_jid_;
  // Marks and attributes travel in the share row as whole bit sets; the common part of the file
  // row does not carry them.
  row.mark_set = mark_set_;
  row.attribute_set = attribute_set_;
  return ExtraToShareRow(row);
}

int IKeluFile::FromShareRow(const FileShareRow& row) {
  SetFileSize(static_cast<uint32_t>(row.file_size));
  SetRowId(row.row_id);
  SetFileName(row.file_name);
  SetWebFileId(row.web_file_id);
  SetFileTime(row.file_time);
  // Must stay after SetFileName, which sets the extension from the name.
  SetFileExtension(row.extension);  // the row's extension wins over the name's
  SetOwnerJid(row.owner_jid);
  mark_set_ = row.mark_set;
  attribute_set_ = row.attribute_set;
  return ExtraFromShareRow(row);
}

// Rows are compared first, then the bound infos.
bool IKeluFile::IsSameFile(const IKeluFile& other) const {
  FileShareRow theirs;
  FileShareRow mine;
  if (!other.ToShareRow(theirs) || !ToShareRow(mine)) return false;
  if (!CompareFileRows(mine, theirs)) return false;
  const auto* myDownload = dynamic_cast<const CKeluFileDownloadInfo*>(download_info_);
  const auto* theirDownload = dynamic_cast<const CKeluFileDownloadInfo*>(other.download_info_);
  const auto* myShare = dynamic_cast<const CKeluFileShareInfo*>(share_info_);
  const auto* theirShare = dynamic_cast<const CKeluFileShareInfo*>(other.share_info_);
  // A missing info also casts to null, so a file without both infos is not the same even as
  // itself.
  if (!myDownload || !theirDownload || !myShare || !theirShare) return false;
  return myDownload->IsSame(*theirDownload) && myShare->IsSame(*theirShare);
}

}  // namespace ns_kelu_messager
