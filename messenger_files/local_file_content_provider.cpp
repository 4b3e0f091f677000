/*
 * Caches files in two maps: message files by session and message file id, list files by web file
 * id. Around them it keeps derived state: sorted orders, the places of each web file id, counts of
 * ids found in more than one place, and an optional search index. Events and page loads change a
 * map and its derived state in the same call. GetFileByKey and GetFileByWebId try memory first,
 * then load from the database and look again. Download and share infos come from the info
 * container and are attached to the cached files.
 */
#include "messenger_files/local_file_content_provider.h"

#include <functional>

#include "kelu_data/messenger_db.h"
#include "messenger_files/file_factory.h"
#include "messenger_files/file_search_index.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/file_info_container.h"

namespace ns_kelu_messager {
namespace {

constexpr int32_t kShareInfoLimit = 1024;

template <typename Map, typename Key>
IKeluFile* FileAt(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second.get();
}

}  // namespace

void BuildFileContentEntry(IKeluFile* file, FileContentEntry& entry) {
  if (!file) return;
  entry.fileType = 100;
  entry.sessionId.Empty();
  entry.messageFileId.Empty();
  entry.id = {file->GetRowId(), 0};
  entry.sessionId = file->GetSessionId();
  entry.messageFileId = file->GetMessageFileId();
  entry.fileType = file->GetFileType();
  entry.name = file->GetFileName();
  entry.size = file->GetFileSize();
  entry.fileId = file->GetFileId();
  entry.webFileId = file->GetWebFileId();
  entry.mediaValue = 0;
  if (CKeluAudioFile* audio = file->AsAudioFile()) entry.mediaValue = audio->GetMediaValue1();
  if (CKeluVideoFile* video = file->AsVideoFile()) entry.mediaValue = video->GetMediaValue1();
}

// Gives the key under which the provider's maps hold the file: the message file id for message
// files, the web file id for list files, empty for a null file or another source kind.
Hux::CStringW GetFileKey(const IKeluFile* file) {
  if (!file) return Hux::CStringW();
  const int32_t kind = file->GetSourceKind();
  if (kind == 0 || kind == kSourceFileRow) return file->GetMessageFileId();
  if (kind == kSourceShareRow) return file->GetWebFileId();
  return Hux::CStringW();
}

LocalFileContentProvider::LocalFileContentProvider() : merger_(std::make_unique<FileMapMerger>()) {}

LocalFileContentProvider::~LocalFileContentProvider() { Clear(); }

size_t LocalFileContentProvider::CachedMessageFileCount() const {
  size_t count = 0;
  for (const auto& [session, files] : messageFiles_) count += files.size();
  return count;
}

// Starts a fresh index from the message files held now; list files are not put in. While no index
// exists the Index helpers do nothing, so files cached earlier are picked up here.
void LocalFileContentProvider::CreateIndex() {
  index_ = std::make_unique<FileSearchIndex>();
  for (const auto& [session, files] : messageFiles_) {
    for (const auto& [key, file] : files) IndexAdd(file.get());
  }
}

// The counters and side maps describe the two file maps, so all are reset together. The index is
// emptied but not destroyed, and later message files still go into it.
void LocalFileContentProvider::Clear() {
  messageFiles_.clear();
  listFiles_.clear();
  keyUse_.clear();
  keysHeldTwice_ = 0;
  keysAlsoListed_ = 0;
  messageWebIds_.clear();
  webIdsAlsoListed_ = 0;
  orderSlots_.clear();
  sessionOrder_.clear();
  messageOrder_.Clear();
  listOrder_.Clear();
  if (index_) index_->Clear();
}

void LocalFileContentProvider::PlaceInOrders(const OrderSlot& slot, IKeluFile* file, bool insert) {
  const FileOrderIndex::Item item{slot.order, slot.key, file};
  // A slot without a session belongs to a list file and goes into one order; a message file goes
  // into the overall order and that of its session.
  if (!slot.session) {
    insert ? listOrder_.Insert(item) : listOrder_.Erase(item);
    return;
  }
  insert ? messageOrder_.Insert(item) : messageOrder_.Erase(item);
  if (insert) {
    sessionOrder_[*slot.session].Insert(item);
    return;
  }
  auto session = sessionOrder_.find(*slot.session);
  if (session == sessionOrder_.end()) return;
  session->second.Erase(item);
  if (session->second.items().empty()) sessionOrder_.erase(session);
}

// Enters a file in its orders under its current sort key. The slot stores pointers to the map
// keys, so those entries must outlive it: UntrackOrder has to run before a map entry is erased or
// its file replaced.
void LocalFileContentProvider::TrackOrder(const Hux::CStringW* session, const Hux::CStringW* key, IKeluFile* file) {
  if (!file || !key) return;
  const OrderSlot slot{NewestKeyOf(file), key, session};
  if (!orderSlots_.emplace(file, slot).second) return;
  PlaceInOrders(slot, file, true);
}

void LocalFileContentProvider::UntrackOrder(IKeluFile* file) {
  auto it = orderSlots_.find(file);
  if (it == orderSlots_.end()) return;
  // The stored slot is used, not a freshly computed key, since the file may have changed after it
  // was inserted.
  PlaceInOrders(it->second, file, false);
  orderSlots_.erase(it);
}

void LocalFileContentProvider::RekeyOrder(IKeluFile* file) {
  auto it = orderSlots_.find(file);
  if (it == orderSlots_.end()) return;
  const NewestKey order = NewestKeyOf(file);
  if (order == it->second.order) return;
  // Removal needs the old key and insertion the new one, so the slot changes between the two
  // calls.
  PlaceInOrders(it->second, file, false);
  it->second.order = order;
  PlaceInOrders(it->second, file, true);
}

// Brings the orders up to date after share infos changed in place. An unchanged count means there
// is nothing to move, and the pass over the tracked files is skipped.
void LocalFileContentProvider::RefreshOrder() {
  const uint64_t changes = CKeluFileShareInfo::ChangeCount();
  if (changes == shareChangesSeen_) return;
  shareChangesSeen_ = changes;
  for (auto& [file, slot] : orderSlots_) {
    auto* held = const_cast<IKeluFile*>(file);
    // RekeyOrder changes slot values but adds and removes no slot, so the loop over orderSlots_
    // stays valid.
    if (held->GetShareInfo()) RekeyOrder(held);
  }
}

bool LocalFileContentProvider::HasCandidates(bool withList) const {
  return !messageOrder_.items().empty() || (withList && !listFiles_.empty());
}

void LocalFileContentProvider::IndexAdd(IKeluFile* file) {
  if (!index_ || !file) return;
  FileContentEntry entry;
  BuildFileContentEntry(file, entry);
  index_->AddEntry(entry);
}

void LocalFileContentProvider::IndexUpdate(IKeluFile* file) {
  if (!index_ || !file) return;
  FileContentEntry entry;
  BuildFileContentEntry(file, entry);
  index_->UpdateEntry(entry);
}

void LocalFileContentProvider::IndexRemove(IKeluFile* file) {
  if (!index_ || !file) return;
  FileContentEntry entry;
  BuildFileContentEntry(file, entry);
  index_->RemoveEntry(entry);
}

// Records one more place of a message file. The counters move only when a threshold is crossed: a
// key held in three sessions raises keysHeldTwice_ once, at the second. The other two count keys
// and web file ids that name a list file as well.
void LocalFileContentProvider::NoteMessageFile(const Hux::CStringW& session, const Hux::CStringW& key,
                                               const Hux::CStringW& webFileId) {
  auto& places = messageWebIds_[webFileId];
  if (places.empty() && listFiles_.count(webFileId)) ++webIdsAlsoListed_;
  places.emplace(session, key);
  const int32_t uses = ++keyUse_[key];
  if (uses == 2) ++keysHeldTwice_;
  if (uses == 1 && listFiles_.count(key)) ++keysAlsoListed_;
}

// Undoes NoteMessageFile and needs the web file id given there, so callers must take it before the
// file changes. Going from three uses to two leaves keysHeldTwice_ alone, from two to one lowers
// it.
void LocalFileContentProvider::ForgetMessageFile(const Hux::CStringW& session, const Hux::CStringW& key,
                                                 const Hux::CStringW& webFileId) {
  auto located = messageWebIds_.find(webFileId);
  if (located != messageWebIds_.end()) {
    located->second.erase({session, key});
    if (located->second.empty()) {
      messageWebIds_.erase(located);
      if (listFiles_.count(webFileId)) --webIdsAlsoListed_;
    }
  }
  auto it = keyUse_.find(key);
  if (it == keyUse_.end()) return;
  const int32_t uses = --it->second;
  if (uses == 1) --keysHeldTwice_;
  if (uses > 0) return;
  keyUse_.erase(it);
  if (listFiles_.count(key)) --keysAlsoListed_;
}

void LocalFileContentProvider::StoreListFile(std::unique_ptr<IKeluFile> file) {
  // Copied before the file is moved into the map, and needed again for the counters.
  const Hux::CStringW webFileId = file->GetWebFileId();
  auto [stored, inserted] = listFiles_.emplace(webFileId, std::move(file));
  if (!inserted) return;
  TrackOrder(nullptr, &stored->first, stored->second.get());
  if (keyUse_.count(webFileId)) ++keysAlsoListed_;
  if (messageWebIds_.count(webFileId)) ++webIdsAlsoListed_;
}

void LocalFileContentProvider::BindInfos(IKeluFile* file) {
  if (!file || !fileInfoContainer_) return;
  if (!file->GetDownloadInfo()) file->SetDownloadInfo(fileInfoContainer_->GetFileDownloadInfo(file->GetWebFileId()));
  if (!file->GetShareInfo()) {
    file->SetShareInfo(fileInfoContainer_->GetFileShareInfo(file->GetWebFileId(), kShareInfoLimit));
    // The sort key can depend on the share info just attached.
    RekeyOrder(file);
  }
}

// File events.

int32_t LocalFileContentProvider::OnFileInfoAdded(const FileInfoRow& row) {
  auto session = messageFiles_.find(row.session_id);
  if (session != messageFiles_.end() && session->second.count(row.message_file_id)) return 0;
  return AddFileRows({row});
}

int32_t LocalFileContentProvider::OnFileInfoUpdated(const FileInfoRow& row) {
  auto session = messageFiles_.find(row.session_id);
  if (session == messageFiles_.end()) return 0;
  IKeluFile* file = FileAt(session->second, row.message_file_id);
  if (!file) return 0;
  // FromFileRow can overwrite the id, and ForgetMessageFile needs the old one.
  const Hux::CStringW oldWebFileId = file->GetWebFileId();
  const int refilled = file->FromFileRow(row);
  if (file->GetWebFileId() != oldWebFileId) {
    ForgetMessageFile(row.session_id, row.message_file_id, oldWebFileId);
    NoteMessageFile(row.session_id, row.message_file_id, file->GetWebFileId());
  }
  // Done even when the refill reports failure, as the file may have been changed in part.
  RekeyOrder(file);
  if (!refilled) return 0;
  IndexUpdate(file);
  return 1;
}

int32_t LocalFileContentProvider::OnFileInfoDeleted(const FileInfoRow& row) {
  auto session = messageFiles_.find(row.session_id);
  if (session == messageFiles_.end()) return 0;
  auto it = session->second.find(row.message_file_id);
  if (it == session->second.end()) return 0;
  // These three calls read the file or its map keys, so they run before the entry is erased.
  IndexRemove(it->second.get());
  UntrackOrder(it->second.get());
  ForgetMessageFile(session->first, it->first, it->second->GetWebFileId());
  session->second.erase(it);
  if (session->second.empty()) messageFiles_.erase(session);
  return 1;
}

int32_t LocalFileContentProvider::OnFileListEntryRemoved(const Hux::CStringW& webFileId) {
  auto it = listFiles_.find(webFileId);
  if (it == listFiles_.end()) return 0;
  UntrackOrder(it->second.get());
  listFiles_.erase(it);
  if (keyUse_.count(webFileId)) --keysAlsoListed_;
  if (messageWebIds_.count(webFileId)) --webIdsAlsoListed_;
  return 1;
}

int32_t LocalFileContentProvider::OnFileShareAdded(const FileShareRow& row) {
  if (listFiles_.count(row.web_file_id)) return 0;
  std::unique_ptr<IKeluFile> file(CreateFileFromShareRow(row, fileInfoContainer_));
  if (!file) return 0;
  StoreListFile(std::move(file));
  return 1;
}

int32_t LocalFileContentProvider::OnFileShareUpdated(const FileShareRow& row) {
  auto it = listFiles_.find(row.web_file_id);
  if (it == listFiles_.end()) return 0;
  // Built before the old file is touched, so a failure leaves the cache as it was.
  std::unique_ptr<IKeluFile> file(CreateFileFromShareRow(row, fileInfoContainer_));
  if (!file) return 0;
  // Slots are found by file address, so the old file must be untracked while it still exists.
  UntrackOrder(it->second.get());
  it->second = std::move(file);
  TrackOrder(nullptr, &it->first, it->second.get());
  return 1;
}

// Applies a call to the list file and to every message file with this web file id. The callback
// must not add or remove message files, since their places are being walked.
void LocalFileContentProvider::ForEachFileOfWebId(const Hux::CStringW& webFileId,
                                                  const std::function<void(IKeluFile*)>& apply) {
  if (IKeluFile* file = FileAt(listFiles_, webFileId)) apply(file);
  auto located = messageWebIds_.find(webFileId);
  if (located == messageWebIds_.end()) return;
  for (const auto& [session, key] : located->second) {
    // at() throws for an unknown session, so messageWebIds_ must name only sessions still in
    // messageFiles_.
    if (IKeluFile* file = FileAt(messageFiles_.at(session), key)) apply(file);
  }
}

int32_t LocalFileContentProvider::OnDownloadInfoSaved(const Hux::CStringW& webFileId) {
  if (!fileInfoContainer_) return 0;
  IKeluFileDownloadInfo* info = fileInfoContainer_->GetFileDownloadInfo(webFileId);
  ForEachFileOfWebId(webFileId, [info](IKeluFile* file) { file->SetDownloadInfo(info); });
  return 1;
}

int32_t LocalFileContentProvider::OnShareInfoSaved(const Hux::CStringW& webFileId) {
  if (!fileInfoContainer_) return 0;
  IKeluFileShareInfo* info = fileInfoContainer_->GetFileShareInfo(webFileId, kShareInfoLimit);
  // A share info can move a file in the orders, so each one is rekeyed; the download info events
  // need no such step.
  ForEachFileOfWebId(webFileId, [this, info](IKeluFile* file) {
    file->SetShareInfo(info);
    RekeyOrder(file);
  });
  return 1;
}

int32_t LocalFileContentProvider::OnShareInfoRemoved(const Hux::CStringW& webFileId) {
  if (!fileInfoContainer_) return 0;
  ForEachFileOfWebId(webFileId, [this](IKeluFile* file) {
    file->SetShareInfo(nullptr);
    RekeyOrder(file);
  });
  return 1;
}

int32_t LocalFileContentProvider::OnDownloadInfoRemoved(const Hux::CStringW& webFileId) {
  if (!fileInfoContainer_) return 0;
  ForEachFileOfWebId(webFileId, [](IKeluFile* file) { file->SetDownloadInfo(nullptr); });
  return 1;
}

// Lookups.

IKeluFile* LocalFileContentProvider::FindMessageFileByWebId(const Hux::CStringW& webFileId) const {
  auto located = messageWebIds_.find(webFileId);
  if (located == messageWebIds_.end() || located->second.empty()) return nullptr;
  const auto& [session, key] = *located->second.begin();
  return FileAt(messageFiles_.at(session), key);
}

IKeluFile* LocalFileContentProvider::GetFileByKey(const Hux::CStringW& sessionId, const Hux::CStringW& key) {
  if (sessionId.IsEmpty() && key.IsEmpty()) return nullptr;
  auto lookUp = [&]() -> IKeluFile* {
    auto session = messageFiles_.find(sessionId);
    IKeluFile* file = session == messageFiles_.end() ? nullptr : FileAt(session->second, key);
    BindInfos(file);
    return file;
  };
  if (IKeluFile* file = lookUp()) return file;
  // The load only reports success, so the lookup is repeated to get the file and bind its infos.
  return LoadMessageFile(sessionId, key) ? lookUp() : nullptr;
}

// Goes from the message to its attachment's file row and caches that row. Both ids are needed, and
// a row id of -1 counts as not found.
int LocalFileContentProvider::LoadMessageFile(const Hux::CStringW& sessionId, const Hux::CStringW& key) {
  if (!database_ || sessionId.IsEmpty() || key.IsEmpty()) return 0;
  MessageRow message;
  if (!database_->LoadMessage(sessionId, key, message)) return 0;
  FileInfoRow row;
  if (!database_->LoadFileInfoById(message.attachment_row_id, row) || row.row_id == -1) return 0;
  return AddFileRows({row});
}

IKeluFile* LocalFileContentProvider::GetFileByWebId(const Hux::CStringW& webFileId) {
  if (webFileId.IsEmpty() || !merger_) return nullptr;
  auto lookUp = [&]() -> IKeluFile* {
    // A list file wins over message files with the same id.
    IKeluFile* file = FileAt(listFiles_, webFileId);
    if (!file) file = FindMessageFileByWebId(webFileId);
    BindInfos(file);
    return file;
  };
  if (IKeluFile* file = lookUp()) return file;
  return LoadFileByWebId(webFileId) ? lookUp() : nullptr;
}

int LocalFileContentProvider::LoadFileByWebId(const Hux::CStringW& webFileId) {
  if (!database_) return 0;
  std::vector<FileShareRow> rows;
  // A query that works but finds no row also counts as a failure, sparing the caller a second
  // lookup.
  if (!database_->LoadFileInfoByWebId(rows, webFileId, 0, kShareInfoLimit) || rows.empty()) return 0;
  return AddShareRows(rows);
}

// Looks in memory only, in the same order as GetFileByWebId, without loading or binding infos.
IKeluFile* LocalFileContentProvider::FindFileByWebId(const Hux::CStringW& webFileId) const {
  if (webFileId.IsEmpty() || !merger_) return nullptr;
  auto it = listFiles_.find(webFileId);
  if (it != listFiles_.end()) return it->second.get();
  return FindMessageFileByWebId(webFileId);
}

Hux::CStringW LocalFileContentProvider::GetMyJid() const {
  Hux::CStringW jid;
  if (fileInfoContainer_) fileInfoContainer_->GetMyJidForFiles(jid);
  return jid;
}

int LocalFileContentProvider::RenameFileWebId(const Hux::CStringW& oldId, const Hux::CStringW& newId) {
  return fileInfoContainer_ ? fileInfoContainer_->CopyFileToWebId(oldId, newId) : 0;
}

}  // namespace ns_kelu_messager
