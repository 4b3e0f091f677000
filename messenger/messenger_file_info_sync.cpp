// The messenger's side of the file-information sync: requests go out through the host's file service, the
// service's answers are read and handed to the sync, and the answers it passes back are stored as the
// user's file-list entries and told to the user interface (the private stickers to the sticker manager).

#include <memory>
#include <vector>

#include "messenger_files/file_transfer_info.h"
#include "hux/log.h"
#include "kelu_data/messenger_db.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_helpers.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/file_factory.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/file_sync_reply_json.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/msg_file_content_mgr.h"

namespace ns_kelu_messager {

namespace {

// Turns sync records into service calls and service answers into stored files, share lists and UI
// events. RequestFileInfoSync sends a record out, and OnFileInfoSyncResult parses the raw reply
// text and forwards it to fileContent_, even when it failed. An answer with items ends in
// OnFileInfoSyncReply, which has to store the files before it attaches share lists and reports
// ids; an error ends in OnFileInfoSyncFailed. Both choose the receiver by record.kind. The range
// methods at the end convert between HistoryRange and database rows, keyed by the pending entry.
constexpr int32_t kFileGone4300 = 4300;
constexpr int32_t kFileGone4304 = 4304;
// Equals attribute code 5 as AttributeSetOf encodes it: 1 << (5 - 1) = 16.
constexpr uint64_t kStickerBit = 16;
constexpr int kStoreAsListEntries = 1;

// The single-file kinds form one closed range, both ends included. Records of these kinds carry
// their file's id in secondId, not in id.
bool IsOneFileKind(int32_t kind) { return kind >= kFileSyncOneFile20 && kind <= kFileSyncOneFile23; }

// The flag word of an answer's file with its attribute codes (code n is bit n-1).
uint64_t AttributeSetOf(const FileSyncItem& item) {
  // Codes outside 1 to 6 are skipped, which also keeps the shift count between 0 and 5. With flags
  // 0 and codes 1 and 5 the result is 1 | 16 = 17.
  uint64_t set = item.flags;
  for (const auto& [text, code] : item.attributes) {
    if (code >= 1 && code <= 6) set |= uint64_t{1} << (code - 1);
  }
  return set;
}

// The private-sticker list's fetch ended: the sticker manager hears it as its own request's result.
void ReportStickerList(StickerOperationCallBack* receiver, const Hux::CStringW& requestId, int32_t code,
                       const std::vector<Hux::CStringW>& ids) {
  if (!receiver) return;
  FileTransferInfo info = FileTransferInfo::OwnRequestResult(FileTransferInfo::kKindStickerList, requestId, code);
  // Each id goes into the first text of its record, with code 0 and an empty second text. A failed
  // fetch passes no ids, so its list stays empty.
  for (const Hux::CStringW& id : ids) info.list.push_back(CodeTwoTextsRecord{0, id, Hux::CStringW()});
  receiver->OnListFetched(info);
}

}  // namespace

FileShareRow CKeluMessenger::ShareRowOfSyncItem(const FileSyncItem& item) {
  FileShareRow row;
  row.web_file_id = item.fileId;
  // The name may later name a downloaded file: only a plain base name is taken.
  row.file_name = CKeluMessenger::SafeFileBaseName(item.text2);
  // SafeFileBaseName returns an empty text for a name it refuses, such as "..", so the web id
  // stands in. The extension below is then taken from that id.
  if (row.file_name.IsEmpty()) row.file_name = item.fileId;
  row.extension = GetFileExtensionOf(row.file_name);
  // Sizes beyond 32 bits are capped: 3000000000 is stored as 2147483647, where a plain cast would
  // give a negative number.
  row.file_size = item.fileSize > INT32_MAX ? INT32_MAX : static_cast<int32_t>(item.fileSize);
  row.file_time = item.itemTime;
  row.further_value = item.secondTime;
  row.owner_jid = item.ownerJid;
  row.attribute_set = AttributeSetOf(item);
  return row;
}

// Builds a share list from the answer, one action per share, offers it to the store and then
// attaches the store's own list to the file.
void CKeluMessenger::SaveSyncedShareInfo(IKeluFile* file, const FileSyncItem& item) {
  auto info = std::make_unique<CKeluFileShareInfo>();
  info->SetWebFileId(item.fileId);
  for (const FileSyncShare& share : item.shares) {
    auto* action = new CKeluFileShareAction();
    action->SetSharedSessionId(share.sessionId);
    action->SetShareTime(share.shareTime);
    action->SetWebFileId(item.fileId);
    info->AddAction(action);
  }
  // Adopted by the store when saved; an unchanged list keeps the stored one.
  if (data_.SaveShareInfo(info.get())) info.release();
  // Read back from the store because the local list is destroyed on return when the store did not
  // adopt it; the file must not point at it.
  file->SetShareInfo(data_.GetFileShareInfo(item.fileId, 1024));
}

// Returns 0 when nothing was sent: no kind set, no host or no file service. Otherwise the
// service's own return value is passed on, and requestId is for the service to fill.
int CKeluMessenger::RequestFileInfoSync(const FileSyncRecord& record, Hux::CStringW& requestId) {
  if (record.kind == kFileSyncKindUnset || !host_) return 0;
  QV_webservice::IKeluFileService* service = FileService();
  if (!service) return 0;
  QV_webservice::FileInfoSyncParam param;
  param.kind = record.kind;
  param.userJid = GetMyJID();
  host_->GetProfileText23(param.profileText);
  param.id = IsOneFileKind(record.kind) ? record.secondId : record.id;
  param.count = record.count;
  param.anchor = record.anchor;
  param.extensions.assign(record.extensions.begin(), record.extensions.end());
  return service->SyncFileInfo(param, 0, requestId);
}

// Only an answer with code 0 is parsed. A service error keeps its code, while an unreadable reply
// is turned into -1.
void CKeluMessenger::OnFileInfoSyncResult(const Hux::CStringW& requestId, int32_t code, const std::string& reply) {
  if (!fileContent_) return;
  FileSyncReplyDocument document;
  if (code == 0 && !document.Parse(reply)) {
    Hux::LogWarning("messenger", "a file-information answer that could not be read counts as failed");
    code = -1;
  }
  // Forwarded on failure too, with a document that was not filled by a good parse, so that the
  // sync learns its request has ended.
  fileContent_->ForwardSyncResult(requestId, code, document.Reply());
}

void CKeluMessenger::OnFileInfoSyncFailed(const FileSyncRecord& record, int32_t errorCode) {
  if (IsOneFileKind(record.kind)) {
    // The service no longer has the file.
    if ((errorCode == kFileGone4300 || errorCode == kFileGone4304) && !record.secondId.IsEmpty()) {
      // Only these two codes remove the stored file. Any other error on a single-file request
      // leaves it as it is, and the UI is not told in either case.
      data_.DeleteFileByWebId(record.secondId);
    }
    return;
  }
  if (!ui_) return;
  const std::vector<Hux::CStringW> none;
  switch (record.kind) {
    case kFileSyncOwnerFiles:
      ui_->OnFileInfoEventC(record.requestId, errorCode, none, record.anchor);
      break;
    case kFileSyncSharedWithMe:
      ui_->OnFileInfoEventD(record.requestId, errorCode, none, record.anchor);
      break;
    case kFileSyncGroupFiles:
      ui_->OnFileInfoEventB(record.requestId, record.id, errorCode, none, record.anchor);
      break;
    case kFileSyncAllFiles:
      ui_->OnFileInfoEventA(record.requestId, errorCode, none, record.anchor);
      break;
    case kFileSyncPrivateStickers:
      ReportStickerList(stickerCallback_, record.requestId, errorCode, {});
      break;
    default:
      break;
  }
}

// Stores the items, attaches their share lists and then tells the receiver chosen by kind. The
// return value is what the store reported, whether or not anyone was told.
int CKeluMessenger::OnFileInfoSyncReply(const FileSyncRecord& record, const std::vector<FileSyncItem>& items) {
  std::vector<IKeluFile*> files;
  std::vector<FileShareRow> rows;
  for (const FileSyncItem& item : items) {
    const FileShareRow row = ShareRowOfSyncItem(item);
    rows.push_back(row);
    // An item for which no file can be created still keeps its row, so its id is reported below
    // all the same.
    if (IKeluFile* file = CreateFileFromShareRow(row, nullptr)) files.push_back(file);
  }
  // The store takes the files it keeps and deletes the others.
  const int stored = data_.PrepareSharedFiles(kStoreAsListEntries, files);
  // Pointers in files may be dead after the store call, so each file is looked up again by web id,
  // and one the store does not hold is skipped.
  for (const FileSyncItem& item : items) {
    IKeluFile* file = data_.GetFileByWebId(item.fileId);
    if (file) SaveSyncedShareInfo(file, item);
  }

  std::vector<Hux::CStringW> ids;
  for (const FileShareRow& row : rows) ids.push_back(row.web_file_id);
  // The size test comes first because front() needs a non-empty list. It also covers ids.front()
  // in the single-file cases, since ids has one entry per row.
  const bool oneFileNotSticker = rows.size() == 1 && (rows.front().attribute_set & kStickerBit) == 0;
  switch (record.kind) {
    case kFileSyncOwnerFiles:
      if (ui_) ui_->OnFileInfoEventC(record.requestId, 0, ids, record.anchor);
      break;
    case kFileSyncSharedWithMe:
      if (ui_) ui_->OnFileInfoEventD(record.requestId, 0, ids, record.anchor);
      break;
    case kFileSyncGroupFiles:
      if (ui_) ui_->OnFileInfoEventB(record.requestId, record.id, 0, ids, record.anchor);
      break;
    case kFileSyncAllFiles:
      if (ui_) ui_->OnFileInfoEventA(record.requestId, 0, ids, record.anchor);
      break;
    case kFileSyncPrivateStickers:
      ReportStickerList(stickerCallback_, record.requestId, 0, ids);
      break;
    case kFileSyncOneFile20:
      if (ui_ && oneFileNotSticker) ui_->OnFileInfoEventE(ids.front());
      break;
    case kFileSyncOneFile21:
      if (ui_ && oneFileNotSticker) ui_->OnFileInfoEventF(ids.front());
      break;
    case kFileSyncOneFile22:
      if (ui_ && oneFileNotSticker) ui_->OnFileInfoRecord(ids.front());
      break;
    default:
      break;
  }
  return stored;
}

// Appends to out without clearing it. Without a database, or when the load fails, it returns 0 and
// leaves out untouched.
int CKeluMessenger::LoadFileSyncRanges(const FileSyncPendingEntry& entry, std::vector<HistoryRange>& out) {
  if (!data_.Database()) return 0;
  std::vector<::SyncRangeRow> rows;
  if (!data_.Database()->LoadFileSyncRanges(entry.key, rows)) return 0;
  for (const ::SyncRangeRow& row : rows) out.push_back(HistoryRangeOf(row));
  return 1;
}

// On success stored is built from the row the database handed back, not from the range passed in;
// on failure it is left alone.
int CKeluMessenger::InsertFileSyncRange(const FileSyncPendingEntry& entry, const HistoryRange& range,
                                        HistoryRange& stored) {
  if (!data_.Database()) return 0;
  ::SyncRangeRow row;
  if (!data_.Database()->InsertFileSyncRange(entry.key, SyncRangeRowOf(range), row)) return 0;
  stored = HistoryRangeOf(row);
  return 1;
}

// Converts all ranges first and deletes them with a single database call, whose result is
// returned.
int CKeluMessenger::DeleteFileSyncRanges(const FileSyncPendingEntry& entry, const std::vector<HistoryRange>& ranges) {
  if (!data_.Database()) return 0;
  std::vector<::SyncRangeRow> rows;
  for (const HistoryRange& range : ranges) rows.push_back(SyncRangeRowOf(range));
  return data_.Database()->DeleteFileSyncRanges(entry.key, rows);
}

int CKeluMessenger::UpdateFileSyncRange(const FileSyncPendingEntry& entry, const HistoryRange& range) {
  return data_.Database() ? data_.Database()->UpdateFileSyncRange(entry.key, SyncRangeRowOf(range)) : 0;
}

}  // namespace ns_kelu_messager
