// The provider's database pages and how their rows become cached files.

#include "kelu_data/messenger_db.h"
#include "messenger_files/file_factory.h"
#include "messenger_files/file_search_index.h"
#include "messenger_files/file_sync_records.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/local_file_content_provider.h"

namespace ns_kelu_messager {
namespace {

// Tells whether the row's attribute set has a bit in common with at least one mask: a set of 6
// matches masks {1, 2} through bit 2, a set of 4 matches neither. An empty mask list matches no
// row.
bool SharesBitWithMask(const FileShareRow& row, const std::vector<int32_t>& masks) {
  for (int32_t mask : masks) {
    // The cast through int64_t extends the sign, so a negative mask also covers the upper 32 bits:
    // -1 matches every set but zero.
    if (static_cast<uint64_t>(static_cast<int64_t>(mask)) & row.attribute_set) return true;
  }
  return false;
}

// Rows sharing a bit with a mask stay; the web file ids of the others are collected.
std::set<Hux::CStringW> FilterShareRowsByAttributes(std::vector<FileShareRow>& rows,
                                                    const std::vector<int32_t>& masks) {
  std::set<Hux::CStringW> dropped;
  std::vector<FileShareRow> kept;
  for (FileShareRow& row : rows) {
    if (SharesBitWithMask(row, masks)) {
      kept.push_back(std::move(row));
    } else {
      dropped.insert(row.web_file_id);
    }
  }
  rows.swap(kept);
  return dropped;
}

}  // namespace

int LocalFileContentProvider::LoadSessionPage(const FileSessionQuery& query) {
  if (!database_ || !merger_ || !query.IsValid()) return 0;
  std::vector<FileInfoRow> fileRows;
  const bool first = database_->LoadFilesOfSession(fileRows, query.id, query.types, query.anchor, query.count) != 0;
  bool second = true;
  std::vector<FileShareRow> listRows;
  // Ids containing this text get a second query by file extension, whose rows only supply web file
  // ids for the lookups below.
  if (query.id.Find(u"@conference") >= 0 && query.count > 0) {
    std::vector<FileShareRow> byType;
    second = database_->LoadFilesOfSessionByType(byType, query.id, ExtensionsOfTypes(query.types), query.anchor,
                                                 query.count) != 0;
    // A set, so that a file shared several times is looked up once.
    std::set<Hux::CStringW> webFileIds;
    for (const FileShareRow& row : byType) webFileIds.insert(row.web_file_id);
    for (const Hux::CStringW& webFileId : webFileIds) {
      database_->LoadFileInfoByWebId(listRows, webFileId, query.anchor, query.count);
    }
  }
  // Both queries must have worked before a row is cached; a failed lookup by web id above does not
  // count.
  if (!first || !second) return 0;
  const int added = AddFileRows(std::move(fileRows));
  // AddShareRows comes first in the condition, so the share rows are cached even when AddFileRows
  // gave up.
  return AddShareRows(listRows) && added ? 1 : 0;
}

int LocalFileContentProvider::LoadOwnerPage(const FileOwnerQuery& query) {
  if (!database_) return 0;
  FileLoadRequest request;
  request.id = query.ownerJid;
  request.type_set = query.types;
  request.attribute_masks = query.masks;
  request.anchor = query.anchor;
  request.count = query.count;
  std::vector<FileShareRow> rows;
  if (!database_->LoadFilesPaged(rows, request, ExtensionsOfTypes(query.types), query.masks, query.anchor,
                                 query.count)) {
    return 0;
  }
  return AddShareRows(rows);
}

int LocalFileContentProvider::LoadSharedWithMePage(const std::set<int32_t>& types, const std::vector<int32_t>& masks,
                                                   const Hux::CStringW& jid, int64_t anchor, int32_t count) {
  if (!database_) return 0;
  if (count == 0) return 1;
  std::vector<FileInfoRow> fileRows;
  const bool filesLoaded = database_->LoadFilesOfType(fileRows, types, 0, anchor, count) != 0;
  FileLoadRequest request;
  request.id = jid;
  request.type_set = types;
  request.attribute_masks = masks;
  request.anchor = anchor;
  request.count = count;
  std::vector<FileShareRow> listRows;
  const bool listLoaded =
      database_->LoadFilesOfSessionPaged(listRows, request, ExtensionsOfTypes(types), anchor, count) != 0;
  // One working query is enough here, unlike in LoadSessionPage, which needs both.
  if (!filesLoaded && !listLoaded) return 0;
  const std::set<Hux::CStringW> dropped = FilterShareRowsByAttributes(listRows, masks);
  std::vector<FileInfoRow> keptFiles;
  for (FileInfoRow& row : fileRows) {
    // The file rows get no attribute test of their own: one is left out when a share row with its
    // web file id failed the masks.
    if (!dropped.count(row.web_file_id)) keptFiles.push_back(std::move(row));
  }
  const int added = AddFileRows(std::move(keptFiles));
  return AddShareRows(listRows) && added ? 1 : 0;
}

int LocalFileContentProvider::LoadTypePage(const FileTypeQuery& query) {
  if (!database_) return 0;
  std::vector<FileInfoRow> rows;
  if (!database_->LoadFilesOfTypes(rows, {query.type}, 0, query.count)) return 0;
  return AddFileRows(std::move(rows));
}

int LocalFileContentProvider::AddFileRows(std::vector<FileInfoRow> rows) {
  for (FileInfoRow& row : rows) {
    // A row that cannot be completed ends the batch with 0; the rows handled before it stay
    // cached.
    if (row.message_file_id.IsEmpty() && !FillFileRowFromMessage(row)) return 0;
    auto session = messageFiles_.try_emplace(row.session_id).first;
    OwnedFiles& files = session->second;
    if (row.message_file_id.IsEmpty() || files.count(row.message_file_id)) continue;
    std::unique_ptr<IKeluFile> file(CreateFileFromFileRow(row, fileInfoContainer_));
    if (!file) continue;
    IKeluFile* stored = file.get();
    auto held = files.emplace(row.message_file_id, std::move(file)).first;
    // The order slot keeps these addresses, so they must be those of the keys inside the maps, not
    // of the row's fields.
    TrackOrder(&session->first, &held->first, stored);
    NoteMessageFile(row.session_id, row.message_file_id, stored->GetWebFileId());
    IndexAdd(stored);
  }
  return 1;
}

int LocalFileContentProvider::FillFileRowFromMessage(FileInfoRow& row) {
  if (!database_) return 0;
  MessageRow message;
  if (!database_->LoadMessageOfFileRow(row.session_id, row.row_id, message)) return 0;
  // The message has to name this row as its attachment, or its id and time would go to the wrong
  // file.
  if (message.attachment_row_id != row.row_id) return 0;
  row.message_file_id = message.message_id;
  // Seconds become milliseconds, 1700000000 giving 1700000000000; the cast comes first so that the
  // product is computed in 64 bits.
  row.file_time = static_cast<int64_t>(message.time.ToTimeT()) * 1000;
  row.own_flag = message.outgoing;
  if (row.row_id == -1) return 0;
  // Passing the row through a temporary file without an info container yields the row to write
  // back, now with its message id and time.
  std::unique_ptr<IKeluFile> temporary(CreateFileFromFileRow(row, nullptr));
  FileInfoRow written;
  if (!temporary || !FileToFileRow(temporary.get(), written)) return 0;
  return database_->UpdateFileInfo(written);
}

int LocalFileContentProvider::AddShareRows(const std::vector<FileShareRow>& rows) {
  for (const FileShareRow& row : rows) {
    // A cached list file wins over the row; changed rows come in through OnFileShareUpdated.
    if (listFiles_.count(row.web_file_id)) continue;
    std::unique_ptr<IKeluFile> file(CreateFileFromShareRow(row, fileInfoContainer_));
    if (file) StoreListFile(std::move(file));
  }
  return 1;
}

}  // namespace ns_kelu_messager
