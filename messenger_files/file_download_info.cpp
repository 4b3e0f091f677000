#include "messenger_files/file_download_info.h"

#include <new>

#include "messenger_files/file_size_by_path.h"
#include "messenger_files/kelu_file.h"

namespace ns_kelu_messager {

IKeluFileDownloadInfo* CKeluFileDownloadInfo::Clone() const {
  auto* copy = new (std::nothrow) CKeluFileDownloadInfo();
  if (!copy) return nullptr;
  copy->downloaded_ = downloaded_;
  copy->web_file_id_ = web_file_id_;
  copy->transfer_state_ = transfer_state_;
  copy->row_id_ = row_id_;
  copy->local_path_ = local_path_;
  copy->preview_downloaded_ = preview_downloaded_;
  copy->preview_path_ = preview_path_;
  copy->transferred_size_ = transferred_size_;
  return copy;
}

bool CKeluFileDownloadInfo::IsDownloading() const { return transfer_state_ == kDownloadRunning; }
bool CKeluFileDownloadInfo::IsDownloaded() const { return downloaded_ != 0 && IsLocalFilePresent(); }
bool CKeluFileDownloadInfo::IsPreviewDownloading() const { return transfer_state_ == kPreviewDownloadRunning; }
bool CKeluFileDownloadInfo::IsPreviewDownloaded() const { return preview_downloaded_ != 0 && IsPreviewFilePresent(); }

bool CKeluFileDownloadInfo::IsLocalFilePresent() const {
  return !local_path_.IsEmpty() && GetFileSizeByPath(local_path_) > 0;
}

bool CKeluFileDownloadInfo::IsPreviewFilePresent() const {
  return !preview_path_.IsEmpty() && GetFileSizeByPath(preview_path_) > 0;
}

bool CKeluFileDownloadInfo::IsSame(const IKeluFileDownloadInfo& other) const {
  return other.IsDownloaded() == (downloaded_ != 0) && other.IsPreviewDownloaded() == (preview_downloaded_ != 0) &&
         other.GetTransferState() == transfer_state_ && other.GetTransferredSize() == transferred_size_ &&
         other.GetWebFileId() == web_file_id_ && other.GetLocalPath() == local_path_ &&
         other.GetPreviewPath() == preview_path_;
}

void CKeluFileDownloadInfo::AssignFrom(const IKeluFileDownloadInfo& other) {
  downloaded_ = other.IsDownloaded() ? 1 : 0;
  preview_downloaded_ = other.IsPreviewDownloaded() ? 1 : 0;
  transfer_state_ = other.GetTransferState();
  transferred_size_ = other.GetTransferredSize();
  web_file_id_ = other.GetWebFileId();
  local_path_ = other.GetLocalPath();
  preview_path_ = other.GetPreviewPath();
}

}  // namespace ns_kelu_messager
