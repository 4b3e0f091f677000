// Attachments of messages and entries of the server's file list.

#include "chat_transport/file_event_listener.h"
#include "hux/log.h"
#include "kelu_data/messenger_db.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_factory.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/temporary_row_id.h"

namespace ns_kelu_messager {

Hux::CStringW& CKeluMessengerData::GetMyJidForFiles(Hux::CStringW& jid) {
  jid = GetMyJid();
  return jid;
}

IKeluFile* CKeluMessengerData::FindAttachment(int32_t rowId) const {
  auto it = attachments_.find(rowId);
  return it == attachments_.end() ? nullptr : it->second.get();
}

IKeluFile* CKeluMessengerData::FindCachedFile(const Hux::CStringW& webFileId) const {
  auto it = files_.find(webFileId);
  return it == files_.end() ? nullptr : it->second.get();
}

CKeluMessage* CKeluMessengerData::CachedMessageOfFile(IKeluFile* file) {
  return file ? FindMessage(file->GetSessionId(), file->GetMessageFileId()) : nullptr;
}

bool CKeluMessengerData::BuildFileRow(IKeluFile* file, FileInfoRow& row) { return FileToFileRow(file, row) != 0; }

// Builds a new object from the stored row. It is not entered in attachments_ here, so that is left
// to the caller.
IKeluFile* CKeluMessengerData::LoadAttachment(int32_t rowId) {
  if (rowId == -1 || !db_) return nullptr;
  FileInfoRow row;
  if (!db_->LoadFileInfoById(rowId, row)) return nullptr;
  return CreateFileFromFileRow(row, this);
}

// Stores a new attachment: first the file row, whose id becomes the key in attachments_, then the
// download info. After a 1 the store owns the file; after a 0 the caller still does.
int CKeluMessengerData::AddFileInfo(IKeluFile* file) {
  FileInfoRow row;
  if (!file || !BuildFileRow(file, row)) return 0;
  int32_t rowId = -1;
  if (db_) {
    // A refused write fails the add: a temporary id would hide that the file row is not stored.
    if (!db_->AddFileInfo(row, &rowId) || rowId == -1) {
      Hux::LogError("messenger_store", "A file row could not be stored");
      return 0;
    }
    row.row_id = rowId;
    // The event comes after the real id is in the row, and is held back for files whose message is
    // end-to-end encrypted.
    if (fileEvents_ && !IsAttachmentOfE2EMessage(file)) fileEvents_->OnFileInfoAdded(row);
  } else {
    rowId = NextTemporaryRowId();
  }
  file->SetRowId(rowId);
  SaveFileDownloadInfo(file);
  auto& slot = attachments_[rowId];
  // Resetting a smart pointer to the object it already holds would delete that object and keep a
  // dead pointer, so a file added again under its own id is left alone.
  if (slot.get() != file) slot.reset(file);
  return 1;
}

// Refuses a file without a row id or with a source kind other than kSourceFileRow. A row that
// lacks its message id is completed from the message before it is written. The row is passed by
// reference, so the listener sees the completed fields.
int CKeluMessengerData::UpdateFileInfo(IKeluFile* file) {
  if (!file || file->GetRowId() == -1 || file->GetSourceKind() != kSourceFileRow || !db_) return 0;
  FileInfoRow row;
  if (!BuildFileRow(file, row)) return 0;
  if (row.message_file_id.IsEmpty()) {
    CompleteFileRowFromMessage(file, row);
  } else {
    db_->UpdateFileInfo(row);
  }
  if (fileEvents_) fileEvents_->OnFileInfoUpdated(row);
  UpdateFileDownloadInfo(file);
  return 1;
}

int CKeluMessengerData::SaveAttachment(IKeluFile* file) { return file ? UpdateFileInfo(file) : 0; }

int CKeluMessengerData::SaveFileInfo(IKeluFile* file) {
  if (!file || !db_ || file->GetRowId() == -1 || file->GetSourceKind() != kSourceFileRow) return 0;
  FileInfoRow row;
  if (!BuildFileRow(file, row)) return 0;
  return row.message_file_id.IsEmpty() ? CompleteFileRowFromMessage(file, row) : 1;
}

// Copies the message id, time, direction and owner from the message to both the row and the file,
// so that the two agree when the row is written.
int CKeluMessengerData::CompleteFileRowFromMessage(IKeluFile* file, FileInfoRow& row) {
  if (!db_ || !file) return 0;
  MessageRow message;
  if (!db_->LoadMessageOfAttachment(row.session_id, row.row_id, message)) return 0;
  // The message must really refer to this row, or the file would get the owner and time of a
  // different one.
  if (message.attachment_row_id != row.row_id) return 0;
  row.message_file_id = message.message_id;
  // File times are in milliseconds: a message time of 1700000000 seconds becomes 1700000000000,
  // which needs the 64-bit cast before the multiplication. A null time becomes 0.
  row.file_time = message.time.is_null() ? 0 : static_cast<int64_t>(message.time.ToTimeT()) * 1000;
  row.own_flag = message.outgoing;
  row.owner_jid = message.outgoing ? GetMyJid() : message.peer_jid;
  file->SetMessageFileId(row.message_file_id);
  file->SetFileTime(row.file_time);
  file->SetOwnFile(row.own_flag);
  file->SetOwnerJid(row.owner_jid);
  return db_->UpdateFileInfo(row);
}

// If the database refuses the delete, nothing else changes. For a cached file, the event row is
// built and the messages are detached before the erase, because the erase destroys the file and
// the messages would be left with a dead pointer.
void CKeluMessengerData::DeleteFileInfo(int32_t rowId) {
  if (!db_ || rowId == -1) return;
  if (!db_->DeleteFileInfo(rowId)) return;
  auto it = attachments_.find(rowId);
  if (it == attachments_.end()) return;
  FileInfoRow row;
  if (fileEvents_ && BuildFileRow(it->second.get(), row)) fileEvents_->OnFileInfoDeleted(row);
  DetachAttachmentFromMessages(it->second.get());
  attachments_.erase(it);
}

// A file whose message FindMessage does not return counts as not encrypted and gives 0.
int CKeluMessengerData::IsAttachmentOfE2EMessage(IKeluFile* file) {
  CKeluMessage* message = CachedMessageOfFile(file);
  return message && message->IsE2EWithKey() ? 1 : 0;
}

// Collects the attachments that carry the web file id. Messages named by the rows are loaded if
// neither their attachment nor the message itself is at hand. The last scan runs after those
// loads, so attachments they add are found too. The files in the set still belong to the store.
int CKeluMessengerData::FindMessagesByFileWebId(const Hux::CStringW& webFileId, std::set<IKeluFile*>& out) {
  if (webFileId.IsEmpty() || !db_) return 0;
  std::vector<FileInfoRow> rows;
  if (!db_->LoadMessagesByFileWebId(rows, webFileId)) return 0;
  for (const FileInfoRow& row : rows) {
    bool cached = false;
    for (const auto& [id, file] : attachments_) {
      // Several messages can carry the same web file, so the session and message ids have to match
      // as well.
      if (file->GetWebFileId() == webFileId && file->GetSessionId() == row.session_id &&
          file->GetMessageFileId() == row.message_file_id) {
        cached = true;
        break;
      }
    }
    if (!cached && !FindMessage(row.session_id, row.message_file_id))
      GetOrLoadMessage(row.session_id, row.message_file_id);
  }
  for (const auto& [id, file] : attachments_)
    if (file->GetWebFileId() == webFileId) out.insert(file.get());
  return 1;
}

// A look-up with effects: an entry read from the database is cached in files_, which then owns it,
// and is announced to the listener as added. Anything but a single row with a real id gives
// nullptr, and that outcome is not cached.
IKeluFile* CKeluMessengerData::GetFileByWebId(const Hux::CStringW& webFileId) {
  if (IKeluFile* cached = FindCachedFile(webFileId)) return cached;
  if (!db_ || webFileId.IsEmpty()) return nullptr;
  std::vector<FileShareRow> rows;
  if (!db_->LoadFileInfoByWebId(rows, webFileId, 0, 1) || rows.size() != 1 || rows[0].row_id == -1) return nullptr;
  IKeluFile* file = CreateFileFromShareRow(rows[0], this);
  if (!file) return nullptr;
  files_[webFileId].reset(file);
  if (fileEvents_) fileEvents_->OnFileShareAdded(rows[0]);
  return file;
}

// Decides between adding and replacing. Mode 2 refuses an id that was cached before the call, but
// an id found just in the database is still updated. After a 1 the file is in files_ and belongs
// to the store.
int CKeluMessengerData::AddOrUpdateSharedFile(int mode, IKeluFile* file) {
  if (!file || !db_) return 0;
  const Hux::CStringW webFileId = file->GetWebFileId();
  if (FindCachedFile(webFileId)) return mode == 2 ? 0 : SaveSharedFile(file);
  // This look-up also brings a stored entry into files_, where SaveSharedFile needs it: without a
  // cached entry that method returns 0.
  if (!GetFileByWebId(webFileId)) return AddSharedFile(file);
  if (!file->GetShareInfo()) file->SetShareInfo(GetFileShareInfo(webFileId, kShareActionsPerInfo));
  if (!file->GetDownloadInfo()) file->SetDownloadInfo(GetFileDownloadInfo(webFileId));
  return SaveSharedFile(file);
}

// Needs an id that is not cached yet. An old row under the id is removed first, so the new one
// does not become a second. Until files_ takes the file, a 0 leaves it with the caller.
int CKeluMessengerData::AddSharedFile(IKeluFile* file) {
  if (!file || !db_) return 0;
  const Hux::CStringW webFileId = file->GetWebFileId();
  if (FindCachedFile(webFileId)) return 0;
  DeleteFileListEntry(webFileId);
  if (file->GetShareInfo()) {
    auto cached = shareInfos_.find(webFileId);
    // The file's own list replaces what is stored; a cached info of the file itself stays as it is.
    if (cached == shareInfos_.end()) {
      db_->DeleteFileShareActions(webFileId);
    } else if (cached->second.get() != file->GetShareInfo()) {
      DeleteShareInfo(webFileId);
    }
  }
  FileShareRow row;
  if (!FileToShareRow(file, row)) return 0;
  int32_t rowId = -1;
  if (!db_->AddFileShareRow(row, &rowId) || rowId == -1) return 0;
  row.row_id = rowId;
  if (fileEvents_) fileEvents_->OnFileShareAdded(row);
  file->SetRowId(rowId);
  files_[webFileId].reset(file);
  // A file that came without a download info gets the one known for its id, so a download recorded
  // earlier is not lost.
  if (!file->GetDownloadInfo()) file->SetDownloadInfo(GetFileDownloadInfo(webFileId));
  SaveFileDownloadInfo(file);
  SaveFileShareInfo(file);
  return 1;
}

// Puts the file in place of the cached entry with its id. The cached object itself goes to
// UpdateSharedFile, while an equal copy is refused with 0 and stays the caller's;
// PrepareSharedFiles then deletes it.
int CKeluMessengerData::SaveSharedFile(IKeluFile* file) {
  if (!file || file->GetSourceKind() != kSourceShareRow) return 0;
  auto it = files_.find(file->GetWebFileId());
  if (it == files_.end() || !it->second) return 0;
  if (it->second.get() == file) return UpdateSharedFile(file);
  if (file->IsSameFile(*it->second)) return 0;
  if (!db_) return 0;
  // The new object takes over the old one's row id, so the update reaches the existing row.
  file->SetRowId(it->second->GetRowId());
  FileShareRow row;
  if (!FileToShareRow(file, row) || !db_->UpdateFileShareRow(row)) return 0;
  // This destroys the former object, so pointers to it from GetFileByWebId must not be used
  // afterwards.
  it->second.reset(file);
  if (fileEvents_) fileEvents_->OnFileShareUpdated(row);
  // The save gives 0 if the file has no share info or brings an equal copy of the cached one. The
  // file is then bound to the store's own info.
  if (!SaveFileShareInfo(file)) file->SetShareInfo(GetFileShareInfo(file->GetWebFileId(), kShareActionsPerInfo));
  return 1;
}

// Accepts just the cached object. The row and both infos are tried even if one of them fails, and
// 1 means that all three were saved. A file without a download or share info therefore gives 0.
int CKeluMessengerData::UpdateSharedFile(IKeluFile* file) {
  if (!file || file->GetSourceKind() != kSourceShareRow || !db_) return 0;
  if (FindCachedFile(file->GetWebFileId()) != file) return 0;
  FileShareRow row;
  if (!FileToShareRow(file, row)) return 0;
  int stored = db_->UpdateFileShareRow(row);
  if (stored && fileEvents_) fileEvents_->OnFileShareUpdated(row);
  int download = SaveFileDownloadInfo(file);
  int share = SaveFileShareInfo(file);
  return stored && download && share ? 1 : 0;
}

int CKeluMessengerData::SetSharedFileName(const Hux::CStringW& webFileId, const Hux::CStringW& name) {
  if (webFileId.IsEmpty() || name.IsEmpty()) return 0;
  IKeluFile* file = FindCachedFile(webFileId);
  if (!file || file->GetFileName() == name) return 0;
  file->SetFileName(name);
  UpdateSharedFile(file);
  return 1;
}

// Reads before deleting, so the listener hears of a removal only when there was a row. Unlike
// DeleteFileByWebId, this leaves files_ and the infos alone.
int CKeluMessengerData::DeleteFileListEntry(const Hux::CStringW& webFileId) {
  if (!db_ || webFileId.IsEmpty()) return 0;
  std::vector<FileShareRow> rows;
  if (!db_->LoadFileInfoByWebId(rows, webFileId, 0, 1) || rows.empty()) return 0;
  if (!db_->DeleteFileByWebId(webFileId)) return 0;
  if (fileEvents_) fileEvents_->OnFileListEntryRemoved(webFileId);
  return 1;
}

// Copies the description of a JPEG, PNG or GIF; other types give nullptr. The caller owns the
// copy, which has the user as owner, the current time in milliseconds, and no web file id or infos
// yet.
IKeluFile* CKeluMessengerData::MakeSharedPictureCopy(IKeluFile* source) {
  if (!source) return nullptr;
  int32_t type = source->GetFileType();
  if (type != kFileTypeJpeg && type != kFileTypePng && type != kFileTypeGif) return nullptr;
  auto* copy = new CKeluPictureFile(source->GetSessionId(), type);
  copy->SetSourceKind(kSourceShareRow);
  copy->SetFileName(source->GetFileName());
  copy->SetFileSize(source->GetFileSize());
  copy->SetOwnerJid(GetMyJid());
  copy->SetFileTime((Hux::Time::Now() - Hux::Time::FromTimeT(0)).InMilliseconds());
  return copy;
}

// Gives the target id the download state of the source. If the target has no file, a picture copy
// is made from the source's list entry or, failing that, from one of its attachments. The copy is
// held by made, so an early return frees it.
int CKeluMessengerData::CopyFileToWebId(const Hux::CStringW& sourceWebFileId, const Hux::CStringW& targetWebFileId) {
  if (sourceWebFileId.IsEmpty() || targetWebFileId.IsEmpty()) return 0;
  IKeluFile* file = GetFileByWebId(targetWebFileId);
  std::unique_ptr<IKeluFile> made;
  if (!file) {
    IKeluFile* source = GetFileByWebId(sourceWebFileId);
    if (!source) {
      std::set<IKeluFile*> attachments;
      if (!FindMessagesByFileWebId(sourceWebFileId, attachments) || attachments.empty()) return 0;
      source = *attachments.begin();
    }
    made.reset(MakeSharedPictureCopy(source));
    if (!made) return 0;
    made->SetWebFileId(targetWebFileId);
    file = made.get();
  }
  IKeluFileDownloadInfo* sourceInfo = GetFileDownloadInfo(sourceWebFileId);
  if (!sourceInfo) return 0;
  IKeluFileDownloadInfo* targetInfo = GetFileDownloadInfo(targetWebFileId);
  if (auto* target = dynamic_cast<CKeluFileDownloadInfo*>(targetInfo)) {
    target->AssignFrom(*sourceInfo);
  } else {
    targetInfo = sourceInfo->Clone();
    if (!targetInfo) return 0;
  }
  // The infos are cached by web file id, so the target id is set after the copying and before
  // anything is saved.
  targetInfo->SetWebFileId(targetWebFileId);
  file->SetDownloadInfo(targetInfo);
  int done = 0;
  if (made) {
    done = AddSharedFile(made.get());
    // files_ owns the copy by now; without the release it would be deleted twice.
    if (done) made.release();
  } else {
    done = UpdateSharedFile(file);
  }
  // A copy whose row could not be written is not the store's: the file lets it go.
  auto stored = downloadInfos_.find(targetWebFileId);
  if (stored == downloadInfos_.end() || stored->second.get() != targetInfo) {
    file->SetDownloadInfo(nullptr);
    delete targetInfo;
  }
  return done;
}

}  // namespace ns_kelu_messager
