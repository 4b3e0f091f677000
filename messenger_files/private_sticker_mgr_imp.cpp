/*
 * Presents two sticker lists as one: the synced ids, read from the sync service at each query, and
 * pending_, the items whose upload or addition is still running. Requests go out through delegate_
 * or files_, and the records that answer them come back through callbacks into
 * StickerOperationResult, which brings the sync service up to date and tells sink_. uploads_ ties
 * an upload's request id to its pending item. Changes by id pass through StickerChangeBatch to the
 * sync service, for which this object is the operator once AttachSync has run.
 */
#include "messenger_files/private_sticker_mgr_imp.h"

#include <algorithm>

#include "messenger_files/file_size_by_path.h"
#include "hux/guid.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "sync/private_sticker_sync_service.h"
#include "sync/sync_types.h"

namespace ns_kelu_messager {

namespace {

// Values of a record's resultFlag: a reply answers a request made here, while a notice reports a
// change to be applied as the server's own.
constexpr int kSourceReply = 1;
constexpr int kSourceNotice = 2;
constexpr int kKindFetch = 1;
constexpr int kKindUpload = 2;
constexpr int kKindAdd = 3;
constexpr int kKindRemove = 4;
constexpr int kKindDownload = 5;

// Forwards to a manager it does not own, so the manager must outlive the adapter.
class ContentMgrStickerFiles : public StickerFiles {
 public:
  explicit ContentMgrStickerFiles(MSGFileContentMgr* mgr) : mgr_(mgr) {}
  IKeluFile* CloneFileByWebFileId(const Hux::CStringW& id) override { return mgr_->CloneFileByWebFileId(id); }
  int ReleaseFileCopy(IKeluFile* copy) override { return mgr_->ReleaseFileCopy(copy); }
  int FetchPrivateStickers(Hux::CStringW& requestId) override { return mgr_->FetchPrivateStickers(requestId); }
  int RenameFileWebId(const Hux::CStringW& oldId, const Hux::CStringW& newId) override {
    return mgr_->RenameFileWebId(oldId, newId);
  }
  int RequestFileInfoKind23(const Hux::CStringW& id, Hux::CStringW& requestId) override {
    return mgr_->RequestFileInfoKind23(id, requestId);
  }

 private:
  MSGFileContentMgr* mgr_;
};

StickerItem Synced(const Hux::CStringW& id) {
  StickerItem item;
  item.state = StickerItem::kSynced;
  item.id = id;
  return item;
}

}  // namespace

PrivateStickerMgrImp::PrivateStickerMgrImp()
    : pending_(std::make_unique<std::vector<StickerItem>>()),
      uploads_(std::make_unique<std::map<Hux::CStringW, StickerUploadEntry>>()),
      syncService_(std::make_unique<ns_kelu_syncer::PrivateStickerSyncService>()) {}

PrivateStickerMgrImp::~PrivateStickerMgrImp() {
  // The service goes first because it may hold this object as its operator, and the operator
  // methods work on the two lists released after it.
  syncService_.reset();
  pending_.reset();
  uploads_.reset();
}

void PrivateStickerMgrImp::AttachSync() {
  if (!syncService_) return;
  syncService_->AttachMessengerDatabase();
  syncService_->SetStickerOperator(this);
}

void PrivateStickerMgrImp::SetFileContentMgr(MSGFileContentMgr* manager) {
  // Assigning destroys the previous adapter, so files_ must be set again right after. A null
  // manager leaves files_ null, and the methods that need files then refuse to work.
  ownFiles_ = manager ? std::make_unique<ContentMgrStickerFiles>(manager) : nullptr;
  files_ = ownFiles_.get();
}

// Asks the service afresh on each call and keeps no copy, so the answer follows the service's
// current list. Without a service or without items it is false.
bool PrivateStickerMgrImp::InSyncedList(const Hux::CStringW& id) {
  if (!syncService_) return false;
  ns_kelu_syncer::SyncEntityList items;
  syncService_->GetSyncItems(items, ns_kelu_syncer::kSyncTypeSticker);
  if (items.empty()) return false;
  std::vector<Hux::CStringW> ids;
  ns_kelu_syncer::ExtractStickerItems(items.front(), ids);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool PrivateStickerMgrImp::IsPending(const Hux::CStringW& id) const {
  if (!pending_) return false;
  return std::any_of(pending_->begin(), pending_->end(), [&](const StickerItem& i) { return i.id == id; });
}

// The id is the key of the pending list: a second item with the same id is refused and the first
// keeps its state. RemovePending relies on this when it erases a single match.
bool PrivateStickerMgrImp::AddPending(const StickerItem& item) {
  if (!pending_ || IsPending(item.id)) return false;
  pending_->push_back(item);
  return true;
}

bool PrivateStickerMgrImp::RemovePending(const Hux::CStringW& id) {
  if (!pending_) return false;
  auto it = std::find_if(pending_->begin(), pending_->end(), [&](const StickerItem& i) { return i.id == id; });
  if (it == pending_->end()) return false;
  pending_->erase(it);
  return true;
}

void PrivateStickerMgrImp::ListChanged() {
  if (sink_) sink_->OnStickerListChanged();
}

int PrivateStickerMgrImp::GetStickers(std::vector<StickerItem>& out) {
  if (!syncService_) return kStickerFailed;
  ns_kelu_syncer::SyncEntityList items;
  syncService_->GetSyncItems(items, ns_kelu_syncer::kSyncTypeSticker);
  // No entity at all counts as a failure, not as an empty list, even when pending_ holds items.
  if (items.empty()) return kStickerFailed;
  // Collected aside, so a failure halfway leaves the caller's list untouched. Two synced ids and
  // one pending item give three entries, the pending one last.
  std::vector<StickerItem> result;
  for (const ns_kelu_syncer::SyncEntityHolder& entity : items) {
    std::vector<Hux::CStringW> ids;
    if (!ns_kelu_syncer::ExtractStickerItems(entity, ids)) return kStickerFailed;
    for (const Hux::CStringW& id : ids) result.push_back(Synced(id));
  }
  if (pending_) result.insert(result.end(), pending_->begin(), pending_->end());
  out = std::move(result);
  return kStickerDone;
}

int PrivateStickerMgrImp::AddStickerFromFile(const Hux::CStringW& path, Hux::CStringW& requestId) {
  if (path.IsEmpty() || !delegate_) return kStickerFailed;
  // The limit itself is already too large: 8388608 bytes are refused, 8388607 pass.
  if (GetFileSizeByPath(path) >= kMaxStickerBytes) return kStickerTooLarge;
  if (!delegate_->UploadSticker(path, requestId)) return kStickerFailed;
  if (pending_) {
    StickerItem item;
    item.state = StickerItem::kUploading;
    // The picture has no web file id yet, so a fresh GUID identifies the item while it is pending.
    item.id = Hux::HuxGUID().ToString();
    item.localPath = path;
    AddPending(item);
    ListChanged();
    // Keyed by the request id the delegate filled in, because OnUploadDone looks the upload up by
    // it. The kind of 1 is what RemoveStickerOnServer checks before it cancels.
    if (uploads_ && !uploads_->count(requestId)) uploads_->emplace(requestId, StickerUploadEntry{1, item, requestId});
  }
  return kStickerDone;
}

int PrivateStickerMgrImp::AddStickerById(const Hux::CStringW& webFileId) {
  if (webFileId.IsEmpty() || !files_ || !syncService_ || !pending_) return kStickerFailed;
  if (InSyncedList(webFileId) || IsPending(webFileId)) return kStickerAlreadyListed;
  uint32_t size = 0;
  if (IKeluFile* copy = files_->CloneFileByWebFileId(webFileId)) {
    // Read the size before the copy is given back; the pointer must not be used after that.
    size = copy->GetFileSize();
    files_->ReleaseFileCopy(copy);
  }
  if (size >= kMaxStickerBytes) return kStickerTooLarge;
  StickerChangeBatch({webFileId}, ns_kelu_syncer::kSyncOpAdd);
  return kStickerDone;
}

int PrivateStickerMgrImp::DeleteSticker(const StickerItem& item) {
  if (!InSyncedList(item.id) && IsPending(item.id)) return kStickerNotListed;
  StickerChangeBatch({item.id}, ns_kelu_syncer::kSyncOpDelete);
  return kStickerDone;
}

// Turns the ids into a single sync change. An id without a file copy drops out: of three ids with
// one unknown, two go into the change. If none is left, nothing is applied or committed and the
// answer is 1.
int PrivateStickerMgrImp::StickerChangeBatch(const std::vector<Hux::CStringW>& ids, int32_t operation) {
  if (!files_) return 0;
  std::vector<IKeluFile*> copies;
  for (const Hux::CStringW& id : ids)
    if (IKeluFile* copy = files_->CloneFileByWebFileId(id)) copies.push_back(copy);
  int result = 1;
  if (!syncService_) {
    result = 0;
  } else if (!copies.empty()) {
    std::vector<Hux::CStringW> stickerIds;
    for (IKeluFile* copy : copies) stickerIds.push_back(copy->GetWebFileId());
    ns_kelu_syncer::SyncChangeList changes;
    changes.emplace_back(operation, ns_kelu_syncer::MakeSyncEntity<ns_kelu_syncer::kSyncTypeSticker>(stickerIds));
    // Kept apart from the commit so that CommitNow runs even when applying fails; joining the two
    // calls with && would skip it.
    const bool applied = syncService_->ApplyLocalChanges(changes) != 0;
    // Additions and deletions go to the server at once.
    const bool committed = syncService_->CommitNow() != 0;
    result = applied && committed ? 1 : 0;
  }
  // Reached with or without a sync service, so each copy taken above is given back.
  for (IKeluFile* copy : copies) files_->ReleaseFileCopy(copy);
  return result;
}

int PrivateStickerMgrImp::RequestStickerContent(const StickerItem& item, const Hux::CStringW& path,
                                                Hux::CStringW& requestId) {
  if (!delegate_ || !pending_) return kStickerFailed;
  // A pending item is refused, unlike in SendSticker: an uploading one still carries the GUID made
  // here.
  if (!InSyncedList(item.id)) return kStickerNotListed;
  return delegate_->RequestStickerFile(item, path, 0, requestId) ? kStickerDone : kStickerFailed;
}

int PrivateStickerMgrImp::RequestStickerPreview(const StickerItem& item, Hux::CStringW& requestId) {
  if (!delegate_ || !pending_) return kStickerFailed;
  if (!InSyncedList(item.id)) return kStickerNotListed;
  return delegate_->RequestStickerFile(item, Hux::CStringW(), 1, requestId) ? kStickerDone : kStickerFailed;
}

int PrivateStickerMgrImp::SendSticker(const StickerItem& item, const Hux::CStringW& sessionId,
                                      Hux::CStringW& messageId) {
  if (sessionId.IsEmpty() || !delegate_ || !syncService_ || !pending_) return kStickerFailed;
  // A pending item may be sent too, and it is handed over whole, with its state and local path.
  if (!InSyncedList(item.id) && !IsPending(item.id)) return kStickerNotListed;
  return delegate_->SendStickerMessage(item, sessionId, messageId) ? kStickerDone : kStickerFailed;
}

// StickerOperator.

int PrivateStickerMgrImp::FetchStickers() {
  if (!files_) return 0;
  // The request id is dropped because the answer is recognized by its kind, kKindFetch, and not
  // matched to a request.
  Hux::CStringW requestId;
  return files_->FetchPrivateStickers(requestId);
}

int PrivateStickerMgrImp::AddStickerOnServer(const Hux::CStringW& webFileId, Hux::CStringW& requestId) {
  if (!delegate_ || webFileId.IsEmpty()) return 0;
  const int answer = delegate_->DownloadSticker(webFileId, requestId);
  // Listed only once the delegate has accepted the request. The web file id becomes the item's id,
  // by which the reply in StickerOperationResult finds and removes it.
  if (answer && pending_) {
    StickerItem item;
    item.state = StickerItem::kAdding;
    item.id = webFileId;
    AddPending(item);
    ListChanged();
  }
  return answer;
}

int PrivateStickerMgrImp::RemoveStickerOnServer(const StickerItem& item, Hux::CStringW& requestId) {
  if (!delegate_) return 0;
  if (uploads_ && pending_) {
    // A running upload is found by its item's id, since the caller knows the sticker and not the
    // upload's request id.
    for (const auto& [id, entry] : *uploads_) {
      if (entry.kind == 1 && entry.item.id == item.id) {
        delegate_->CancelStickerRequest(entry.requestId);
        break;
      }
    }
  }
  // A pending item is taken off locally and no removal is requested: the answer is 1 and requestId
  // stays as the caller passed it.
  if (IsPending(item.id)) {
    RemovePending(item.id);
    ListChanged();
    return 1;
  }
  return delegate_->RequestRemoveSticker(item, requestId);
}

// Results.

void PrivateStickerMgrImp::StickerOperationResult(const FileTransferInfo& record) {
  if (!syncService_ || record.resultFlag == 0 || record.kind == 0) return;
  // Here 0 means success, as the rename below shows, whereas this class's own methods answer 1
  // when they succeed.
  const int32_t result = record.firstValue;
  switch (record.kind) {
    case kKindFetch: {
      std::vector<Hux::CStringW> ids;
      for (const CodeTwoTextsRecord& item : record.list) ids.push_back(item.first);
      syncService_->OnFetchResult(result, ids);
      ListChanged();
      break;
    }
    case kKindUpload: {
      // The requested id is empty because a local picture had no web file id to ask with.
      syncService_->OnAddResult(result, Hux::CStringW(), record.secondSub.first);
      StickerItem uploaded;
      uploaded.state = record.secondSub.code;
      uploaded.id = record.secondSub.first;
      uploaded.localPath = record.secondSub.second;
      if (sink_) sink_->OnUploadResult(record.requestId, result, uploaded);
      break;
    }
    case kKindAdd:
      if (record.resultFlag == kSourceReply) {
        // Without the reply object neither id is known, so no pending item can be matched.
        if (!record.addReply) break;
        const Hux::CStringW requested = record.addReply->GetRequestedFileId();
        const Hux::CStringW created = record.addReply->GetStickerId();
        if (pending_) {
          auto it = std::find_if(pending_->begin(), pending_->end(), [&](const StickerItem& i) {
            // The state is checked as well as the id, so that an uploading item is not taken for
            // the addition being answered. The match is removed whatever the result, as a failed
            // addition is no longer on its way.
            return i.state == StickerItem::kAdding && i.id == requested;
          });
          if (it != pending_->end()) {
            pending_->erase(it);
            ListChanged();
          }
        }
        syncService_->OnAddResult(result, requested, created);
        // A failed addition names no sticker: the file keeps its id.
        if (files_ && result == 0 && !created.IsEmpty()) {
          // The rename comes before the info request, which asks under the new id. If file A
          // becomes sticker B, the file is renamed to B, its info is requested for B, and the
          // listener hears of A together with a synced item B.
          files_->RenameFileWebId(requested, created);
          Hux::CStringW requestId;
          files_->RequestFileInfoKind23(created, requestId);
        }
        if (sink_) sink_->OnAddStickerResult(result, requested, Synced(created));
      } else if (record.resultFlag == kSourceNotice) {
        // A notice has no pending item to settle, so the id is applied directly as a server
        // change.
        syncService_->ApplyServerChanges({ns_kelu_syncer::SyncChange(
            ns_kelu_syncer::kSyncOpAdd,
            ns_kelu_syncer::MakeSyncEntity<ns_kelu_syncer::kSyncTypeSticker>({record.thirdSub.first}))});
        ListChanged();
      }
      break;
    case kKindRemove:
      if (record.resultFlag == kSourceReply) {
        // A reply goes to the sync service with its result code, so a failed removal is reported
        // there too; the listener gets the same code.
        syncService_->OnRemoveResult(result, record.firstSub.first);
        if (sink_) sink_->OnRemoveStickerResult(result, Synced(record.firstSub.first));
      } else if (record.resultFlag == kSourceNotice) {
        syncService_->ApplyServerChanges({ns_kelu_syncer::SyncChange(
            ns_kelu_syncer::kSyncOpDelete,
            ns_kelu_syncer::MakeSyncEntity<ns_kelu_syncer::kSyncTypeSticker>({record.thirdSub.first}))});
        ListChanged();
      }
      break;
    case kKindDownload:
      // Content does not alter the list, so the sync service is left out and only the listener is
      // told.
      if (record.resultFlag == kSourceReply && sink_)
        sink_->OnContentDownloaded(record.requestId, result, record.textPair);
      break;
    // Both kinds end alike: the listener gets the request id and the result, and the list stays as
    // it is.
    case 6:
    case 7:
      if (record.resultFlag == kSourceReply && sink_) sink_->OnRequestDone(record.requestId, result);
      break;
    default:
      break;
  }
}

// The record's own kind, not the callback that delivers it, picks the branch in
// StickerOperationResult.
void PrivateStickerMgrImp::OnListFetched(const FileTransferInfo& record) {
  if (syncService_) StickerOperationResult(record);
}

void PrivateStickerMgrImp::OnUploadDone(const FileTransferInfo& record) {
  if (uploads_ && pending_) {
    auto it = uploads_->find(record.requestId);
    if (it != uploads_->end()) {
      // The pending item is removed before the map entry is erased, because its id is read from
      // that entry. This happens for a failed upload as well.
      RemovePending(it->second.item.id);
      uploads_->erase(it);
      ListChanged();
    }
  }
  if (syncService_) StickerOperationResult(record);
}

void PrivateStickerMgrImp::OnAddDone(const FileTransferInfo& record) {
  if (delegate_) StickerOperationResult(record);
}

void PrivateStickerMgrImp::OnRemoveDone(const FileTransferInfo& record) {
  if (syncService_) StickerOperationResult(record);
}

void PrivateStickerMgrImp::OnDownloadDone(const FileTransferInfo& record) {
  if (syncService_) StickerOperationResult(record);
}

void PrivateStickerMgrImp::OnRequestDone(const FileTransferInfo& record) {
  if (syncService_) StickerOperationResult(record);
}

void PrivateStickerMgrImp::OnStickerFileReady(const Hux::CStringW& stickerId, const Hux::CStringW& localPath) {
  if (!stickerId.IsEmpty() && !localPath.IsEmpty() && sink_) sink_->OnStickerFileReady(stickerId, localPath);
}

}  // namespace ns_kelu_messager
