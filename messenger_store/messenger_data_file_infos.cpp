// Download and share infos: their rows, their caches, and detaching them from the file objects.
// The store owns every info it caches; files are only bound to them and are detached before an info goes.

#include "chat_transport/file_event_listener.h"
#include "kelu_data/messenger_db.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

namespace {

// Flattens an info into the row that SaveDownloadInfo and UpdateDownloadInfo write.
// DownloadInfoFromRow does the reverse, so a field added here is needed there too, and in the
// write-back in UpdateDownloadInfo.
FileDownloadRow DownloadInfoToRow(const CKeluFileDownloadInfo& info) {
  FileDownloadRow row;
  row.row_id = info.GetRowId();
  row.local_path = info.GetLocalPath();
  row.preview_path = info.GetPreviewPath();
  row.preview_downloaded = info.IsPreviewDownloaded() ? 1 : 0;
  row.downloaded = info.IsDownloaded() ? 1 : 0;
  row.transfer_state = info.GetTransferState();
  // The row holds a signed 32-bit size, so sizes from 2^31 up turn negative: 3000000000 is stored
  // as -1294967296, and the cast in DownloadInfoFromRow gives 3000000000 again.
  row.transferred_size = static_cast<int32_t>(info.GetTransferredSize());
  row.web_file_id = info.GetWebFileId();
  return row;
}

CKeluFileDownloadInfo* DownloadInfoFromRow(const FileDownloadRow& row) {
  auto* info = new CKeluFileDownloadInfo();
  info->SetRowId(row.row_id);
  info->SetLocalPath(row.local_path);
  info->SetPreviewPath(row.preview_path);
  info->SetPreviewDownloaded(row.preview_downloaded);
  info->SetDownloaded(row.downloaded);
  info->SetWebFileId(row.web_file_id);
  info->SetTransferState(row.transfer_state);
  info->SetTransferredSize(static_cast<uint32_t>(row.transferred_size));
  return info;
}

CKeluFileShareAction* ActionFromRow(const FileShareActionRow& row) {
  auto* action = new CKeluFileShareAction();
  action->SetSharedSessionId(row.session_id);
  action->SetShareTime(row.share_time);
  action->SetWebFileId(row.web_file_id);
  action->SetRowId(row.row_id);
  action->SetThirdText(row.third_text);
  return action;
}

// Puts the rows of one file under one info and takes the web file id from the first row, so the
// rows must share that id. No rows gives nullptr, which GetFileShareInfo replaces with an empty
// info.
CKeluFileShareInfo* BuildFileShareInfo(const std::vector<FileShareActionRow>& rows) {
  if (rows.empty()) return nullptr;
  auto* info = new CKeluFileShareInfo();
  info->SetWebFileId(rows.front().web_file_id);
  for (const auto& row : rows) info->AddAction(ActionFromRow(row));
  return info;
}

std::vector<FileShareActionRow> ShareInfoToRows(CKeluFileShareInfo& info) {
  std::vector<FileShareActionRow> rows;
  for (IKeluShareAction* action : info.GetActionList()) {
    if (!action) continue;
    FileShareActionRow row;
    row.row_id = action->GetRowId();
    row.session_id = action->GetSharedSessionId();
    row.share_time = action->GetShareTime();
    row.web_file_id = action->GetWebFileId();
    row.third_text = action->GetThirdText();
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

// Tries the cache, then the database, and caches what it builds, so later calls get the same
// object. The store owns the result and the caller must not delete it. An empty id, no database or
// a failed load gives nullptr.
IKeluFileDownloadInfo* CKeluMessengerData::GetFileDownloadInfo(const Hux::CStringW& webFileId) {
  if (webFileId.IsEmpty()) return nullptr;
  auto it = downloadInfos_.find(webFileId);
  if (it != downloadInfos_.end() && it->second) return it->second.get();
  if (!db_) return nullptr;
  FileDownloadRow row;
  if (!db_->LoadFileDownloadInfo(webFileId, row)) return nullptr;
  CKeluFileDownloadInfo* info;
  // A load can succeed without finding a row, which shows as row_id -1. A blank info with the
  // requested id is cached then, so the file still has an info to record a download in.
  if (row.row_id == -1) {
    info = new CKeluFileDownloadInfo();
    info->SetWebFileId(webFileId);
  } else {
    info = DownloadInfoFromRow(row);
  }
  downloadInfos_[webFileId].reset(info);
  return info;
}

// Follows the same path as GetFileDownloadInfo. The count limits the rows read from the database;
// an info that is already cached comes back as it is, whatever count is passed.
IKeluFileShareInfo* CKeluMessengerData::GetFileShareInfo(const Hux::CStringW& webFileId, int32_t count) {
  if (webFileId.IsEmpty()) return nullptr;
  auto it = shareInfos_.find(webFileId);
  if (it != shareInfos_.end() && it->second) return it->second.get();
  if (!db_) return nullptr;
  std::vector<FileShareActionRow> rows;
  if (!db_->LoadFileShareInfo(rows, webFileId, 0, count)) return nullptr;
  CKeluFileShareInfo* info = BuildFileShareInfo(rows);
  if (!info) {
    info = new CKeluFileShareInfo();
    info->SetWebFileId(webFileId);
  }
  shareInfos_[webFileId].reset(info);
  return info;
}

int CKeluMessengerData::SaveFileDownloadInfo(IKeluFile* file) {
  if (!file || !file->GetDownloadInfo()) return 0;
  int saved = SaveDownloadInfo(file->GetDownloadInfo());
  if (saved && fileEvents_) fileEvents_->OnDownloadInfoSaved(file->GetWebFileId());
  return saved;
}

// Stores an info under its web file id. A cached id goes to UpdateDownloadInfo, which accepts just
// the cached object itself. Otherwise a row is added and, if that works, the cache takes
// ownership; after a failed add the caller still owns the info.
int CKeluMessengerData::SaveDownloadInfo(IKeluFileDownloadInfo* info) {
  if (!info || !db_) return 0;
  if (downloadInfos_.count(info->GetWebFileId())) return UpdateDownloadInfo(info);
  auto* concrete = dynamic_cast<CKeluFileDownloadInfo*>(info);
  if (!concrete) return 0;
  FileDownloadRow row = DownloadInfoToRow(*concrete);
  int32_t rowId = -1;
  int added = db_->AddFileDownloadRow(row, &rowId);
  info->SetRowId(rowId);
  if (added) downloadInfos_[info->GetWebFileId()].reset(concrete);
  return added;
}

void CKeluMessengerData::UpdateFileDownloadInfo(IKeluFile* file) {
  if (!file || !file->GetDownloadInfo()) return;
  if (UpdateDownloadInfo(file->GetDownloadInfo()) && fileEvents_)
    fileEvents_->OnDownloadInfoSaved(file->GetWebFileId());
}

// The info must be the very object cached under its id, so a second copy cannot overwrite the row.
// With a row id the row is updated in place; with -1 the rows of that web file id are deleted
// before a new one is added, so no older row stays beside it.
int CKeluMessengerData::UpdateDownloadInfo(IKeluFileDownloadInfo* info) {
  if (!info || !db_) return 0;
  auto it = downloadInfos_.find(info->GetWebFileId());
  if (it == downloadInfos_.end() || it->second.get() != info) return 0;
  FileDownloadRow row = DownloadInfoToRow(*it->second);
  if (row.row_id != -1) return db_->UpdateFileDownloadRow(row);
  if (!db_->DeleteFileDownloadRows(row.web_file_id)) return 0;
  int32_t rowId = -1;
  int added = db_->AddFileDownloadRow(row, &rowId);
  if (added) {
    row.row_id = rowId;
    info->SetRowId(row.row_id);
    info->SetLocalPath(row.local_path);
    info->SetPreviewPath(row.preview_path);
    info->SetPreviewDownloaded(row.preview_downloaded);
    info->SetDownloaded(row.downloaded);
    info->SetWebFileId(row.web_file_id);
    info->SetTransferState(row.transfer_state);
    info->SetTransferredSize(static_cast<uint32_t>(row.transferred_size));
  }
  return added;
}

// The database goes first: if the delete fails there, the cache and the files stay as they are.
// The erase destroys the info, so DetachInfo must clear the files' pointers before it.
int CKeluMessengerData::DeleteDownloadInfo(const Hux::CStringW& webFileId) {
  if (webFileId.IsEmpty() || !db_ || !db_->DeleteFileDownloadRows(webFileId)) return 0;
  auto it = downloadInfos_.find(webFileId);
  if (it != downloadInfos_.end()) {
    DetachInfo(it->second.get(), nullptr);
    downloadInfos_.erase(webFileId);
  }
  return 1;
}

// Takes over the info in both outcomes: it is cached on success and deleted on failure, so the
// caller must not touch the pointer after a 0.
int CKeluMessengerData::AddShareInfo(IKeluFileShareInfo* info) {
  if (!info) return 0;
  if (!SaveShareInfo(info)) {
    delete info;
    return 0;
  }
  if (fileEvents_) fileEvents_->OnShareInfoSaved(info->GetWebFileId());
  return 1;
}

int CKeluMessengerData::SaveFileShareInfo(IKeluFile* file) {
  if (!file) return 0;
  int saved = SaveShareInfo(file->GetShareInfo());
  if (saved && fileEvents_) fileEvents_->OnShareInfoSaved(file->GetWebFileId());
  return saved;
}

// Adds the actions as new rows and then caches the info, which belongs to the store from there on.
// An id that is already cached goes to ReplaceShareInfo, which calls back here once the old entry
// is gone. A refused row ends the call with 0 and the info stays uncached.
int CKeluMessengerData::SaveShareInfo(IKeluFileShareInfo* info) {
  if (!info) return 0;
  const Hux::CStringW webFileId = info->GetWebFileId();
  if (shareInfos_.count(webFileId)) return ReplaceShareInfo(info);
  auto* concrete = dynamic_cast<CKeluFileShareInfo*>(info);
  if (!concrete) return 0;
  std::vector<FileShareActionRow> rows = ShareInfoToRows(*concrete);
  for (auto& row : rows) {
    int32_t rowId = 0;
    if (db_ && !db_->AddFileShareAction(row, &rowId)) return 0;
    row.row_id = rowId;
  }
  // The actions are rebuilt so that they carry the row ids just assigned; DeleteShareAction uses
  // that id to delete the row. Without a database the id is 0.
  concrete->ClearActions();
  for (const auto& row : rows) concrete->AddAction(ActionFromRow(row));
  shareInfos_[webFileId].reset(concrete);
  return 1;
}

int CKeluMessengerData::ReplaceShareInfo(IKeluFileShareInfo* info) {
  if (!info) return 0;
  auto it = shareInfos_.find(info->GetWebFileId());
  if (it == shareInfos_.end() || !it->second) return 0;
  auto* concrete = dynamic_cast<CKeluFileShareInfo*>(info);
  if (!concrete) return 0;
  // Equal content needs no write. The result is 1 if info is the cached object and 0 if it is a
  // separate copy, which is then not taken over.
  if (concrete->IsSame(*it->second)) return concrete == it->second.get() ? 1 : 0;
  if (!db_ || !db_->DeleteFileShareActions(info->GetWebFileId())) return 0;
  // The order matters: the erase destroys the old info, so files must let go of it first, and the
  // id must be out of shareInfos_ or SaveShareInfo would send the call back here.
  DetachInfo(nullptr, it->second.get());
  shareInfos_.erase(it);
  return SaveShareInfo(info);
}

int CKeluMessengerData::DeleteShareInfo(const Hux::CStringW& webFileId) {
  if (webFileId.IsEmpty() || !db_ || !db_->DeleteFileShareActions(webFileId)) return 0;
  auto it = shareInfos_.find(webFileId);
  if (it != shareInfos_.end()) {
    DetachInfo(nullptr, it->second.get());
    shareInfos_.erase(webFileId);
  }
  return 1;
}

// The action lives in the file's share info, so the file is found first, and loaded if need be. A
// refused row delete leaves the list unchanged.
int CKeluMessengerData::DeleteShareAction(IKeluShareAction* action) {
  if (!db_ || !action) return 0;
  IKeluFile* file = GetFileByWebId(action->GetWebFileId());
  if (!file || !file->GetShareInfo()) return 0;
  if (!db_->DeleteFileShareAction(action->GetRowId())) return 0;
  return file->GetShareInfo()->RemoveAction(action);
}

// The file object is erased before its infos, so DetachInfo has just the remaining files to visit.
// A result of 1 means the file row was deleted; the follow-up deletes do not affect it.
int CKeluMessengerData::DeleteFileByWebId(const Hux::CStringW& webFileId) {
  if (!db_ || !db_->DeleteFileByWebId(webFileId)) return 0;
  files_.erase(webFileId);
  if (fileEvents_) fileEvents_->OnFileListEntryRemoved(webFileId);
  if (!webFileId.IsEmpty()) db_->DeletePrivateSticker(webFileId);
  DeleteShareInfo(webFileId);
  DeleteDownloadInfo(webFileId);
  return 1;
}

// Hands the files to the store. Accepted ones stay in the list and belong to the store; refused
// ones are deleted and taken out of the list. Null entries stay in place.
int CKeluMessengerData::PrepareSharedFiles(int mode, std::vector<IKeluFile*>& files) {
  for (auto it = files.begin(); it != files.end();) {
    IKeluFile* file = *it;
    if (!file) {
      ++it;
      continue;
    }
    // Bound here because AddOrUpdateSharedFile does not look up a download info when the id is
    // already cached.
    if (!file->GetDownloadInfo()) file->SetDownloadInfo(GetFileDownloadInfo(file->GetWebFileId()));
    if (AddOrUpdateSharedFile(mode, file)) {
      ++it;
    } else {
      delete file;
      it = files.erase(it);
    }
  }
  return 1;
}

void CKeluMessengerData::DetachAttachmentFromMessages(IKeluFile* file) {
  if (!file) return;
  for (auto& [sessionId, map] : messages_)
    for (auto& [localId, slot] : *map)
      if (slot.message->PeekAttachment() == file) slot.message->SetAttachment(nullptr);
}

// Matches by pointer, so a file bound to another info with the same id keeps it. Attachments and
// list entries are both searched, as they can share one info. The listener is told while the info
// still exists, so callers erase it after this call.
void CKeluMessengerData::DetachInfo(IKeluFileDownloadInfo* download, IKeluFileShareInfo* share) {
  auto detach = [download, share](IKeluFile* file) {
    if (!file) return;
    if (download && file->GetDownloadInfo() == download) file->SetDownloadInfo(nullptr);
    if (share && file->GetShareInfo() == share) file->SetShareInfo(nullptr);
  };
  for (auto& [id, file] : attachments_) detach(file.get());
  for (auto& [id, file] : files_) detach(file.get());
  if (!fileEvents_) return;
  if (download) fileEvents_->OnDownloadInfoRemoved(download->GetWebFileId());
  if (share) fileEvents_->OnShareInfoRemoved(share->GetWebFileId());
}

int CKeluMessengerData::LoadMessagesByFileWebId(std::vector<FileInfoRow>& out, const Hux::CStringW& webFileId) {
  return db_ ? db_->LoadMessagesByFileWebId(out, webFileId) : 0;
}

int CKeluMessengerData::LoadFileInfoRows(std::vector<FileShareRow>& out, const Hux::CStringW& webFileId, int count) {
  return db_ ? db_->LoadFileInfoByWebId(out, webFileId, 0, count) : 0;
}

}  // namespace ns_kelu_messager
