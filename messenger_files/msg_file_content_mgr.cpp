/*
 * Joins the local file cache and the server sync behind one interface for the user interface. A
 * list query first selects entries from the provider, then asks the server again about files that
 * carry a pending mark, and in most cases also sends a list request through the sync manager. The
 * public query variants only choose types and build the anchor before calling one of four private
 * queries. The bindings must be in place before Start, which passes the sink and the user's jid on
 * to the sync. File operations go to the bound operator and return 0 while there is none.
 */
#include "messenger_files/msg_file_content_mgr.h"

#include "hux/time.h"
#include "kelu_data/client_data.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_search_index.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/mm_file_info_sync_mgr.h"
#include "messenger_store/file_info_container.h"

namespace ns_kelu_messager {
namespace {

// The type filter of every pictures-only query and of the sticker request. An empty set in its
// place is what the all-files variants pass.
const std::set<int32_t> kPictureTypes = {1, 4, 5};
const std::vector<int32_t> kListMasks = {2, 1};
constexpr int32_t kStickerCount = 1024;

// Joins the two halves of a 64-bit anchor. The high half is widened before the shift, because
// shifting a 32-bit value by 32 is undefined. For example, low 5 and high 1 give 4294967296 + 5 =
// 4294967301.
int64_t AnchorOf(uint32_t low, uint32_t high) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

}  // namespace

FileContentCore::FileContentCore()
    : provider(std::make_unique<LocalFileContentProvider>()), syncMgr(std::make_unique<MMFileInfoSyncMgr>()) {}

// Members are destroyed in reverse order of declaration, which would take the sync manager first.
// The explicit reset makes the provider go while the sync manager still exists.
FileContentCore::~FileContentCore() { provider.reset(); }

MSGFileContentMgr::MSGFileContentMgr() : core_(std::make_unique<FileContentCore>()) {}
MSGFileContentMgr::~MSGFileContentMgr() = default;

// Without an operator the level is 1, unlike the pass-throughs further down, which answer 0.
int MSGFileContentMgr::QueryHostPolicyLevel() { return operator_ ? operator_->GetHostValue26() : 1; }

IFileEventListener* MSGFileContentMgr::GetFileEventListener() { return GetProvider(); }

void MSGFileContentMgr::BindFileInfoContainer(IKeluFileInfoContainer* container) {
  // The container is kept here as well as in the provider, because Start and QueryAll ask it
  // directly for the user's jid.
  fileInfoContainer_ = container;
  if (auto* provider = GetProvider()) provider->SetFileInfoContainer(container);
}

void MSGFileContentMgr::BindMessageContainer(IKeluMessageContainer* container) {
  if (auto* provider = GetProvider()) provider->SetMessageContainer(container);
}

void MSGFileContentMgr::BindWebSearcher(FileContentWebSearcher* searcher) {
  if (auto* sync = GetSyncMgr()) sync->BindWebSearcher(searcher);
}

void MSGFileContentMgr::Start() {
  if (auto* provider = GetProvider()) {
    // Files of an earlier account may point at infos its store has freed: the cache starts empty.
    provider->Clear();
    kelu_data::IKeluClientData* clientData = Hux::GetKeluClientData();
    // The database is bound before CreateIndex, since the index is made for the account now signed
    // in. Without client data the provider is given null instead of keeping the database of an
    // earlier sign-in.
    provider->BindDatabase(clientData ? clientData->GetMessengerDB() : nullptr);
    provider->CreateIndex();
  }
  if (auto* sync = GetSyncMgr()) {
    Hux::CStringW ownJid;
    // The jid is read anew at each Start because the account may have changed. Without a container
    // it stays empty, and the delegate is still initialised. A sink bound after this point does
    // not reach the delegate until the next Start.
    if (fileInfoContainer_) fileInfoContainer_->GetMyJidForFiles(ownJid);
    sync->InitDelegate(syncSink_, ownJid);
  }
}

// The bindings and the delegate's sink and jid are left in place, so a later Start can run without
// wiring everything again.
void MSGFileContentMgr::Stop() {
  if (auto* provider = GetProvider()) provider->Clear();
  if (auto* sync = GetSyncMgr()) sync->ClearThrottle();
}

int MSGFileContentMgr::ForwardSyncResult(const Hux::CStringW& requestId, int32_t errorCode,
                                         const FileSyncReply& reply) {
  auto* sync = GetSyncMgr();
  return sync && sync->GetDelegate() ? sync->ForwardSyncResult(requestId, errorCode, reply) : 0;
}

int MSGFileContentMgr::FetchPrivateStickers(Hux::CStringW& requestId) {
  auto* sync = GetSyncMgr();
  if (!sync) return 0;
  FileSyncRequest request;
  request.kind = kFileSyncPrivateStickers;
  request.count = kStickerCount;
  // The anchor is the current time in milliseconds. The seconds are widened to 64 bits before
  // multiplying, so 1700000000 becomes 1700000000000 without overflowing.
  request.anchor = static_cast<int64_t>(Hux::Time::Now().ToTimeT()) * 1000;
  request.types = kPictureTypes;
  int syncStarted = 0;
  return sync->Request(request, syncStarted, requestId);
}

int MSGFileContentMgr::RenameFileWebId(const Hux::CStringW& oldWebFileId, const Hux::CStringW& newWebFileId) {
  auto* provider = GetProvider();
  return provider ? provider->RenameFileWebId(oldWebFileId, newWebFileId) : 0;
}

int MSGFileContentMgr::SearchLocalFileNames(const Hux::CStringW& text, FileContentList& result) {
  auto* provider = GetProvider();
  if (!provider || !provider->GetIndex()) return 0;
  std::vector<FileContentEntry> found;
  provider->GetIndex()->FindEntriesByName(text, found);
  // Matches are appended, so entries already in the caller's list stay. The return value 1 means
  // that the index was searched, even if nothing was found.
  result.insert(result.end(), found.begin(), found.end());
  return 1;
}

Hux::CStringW MSGFileContentMgr::GetMyJid() {
  auto* provider = GetProvider();
  return provider ? provider->GetMyJid() : Hux::CStringW();
}

// Single files.

int MSGFileContentMgr::RequestOneFile(int32_t kind, const Hux::CStringW& webFileId, Hux::CStringW& requestId,
                                      int32_t throttleClass) {
  auto* sync = GetSyncMgr();
  // An empty id is refused here, before a request is built. The id travels in secondId, which is
  // also the field the throttle key is made from; the request's id field is left unset.
  if (!sync || webFileId.IsEmpty()) return 0;
  FileSyncRequest request;
  request.kind = kind;
  request.count = 1;
  request.secondId = webFileId;
  request.throttleClass = throttleClass;
  int syncStarted = 0;
  return sync->Request(request, syncStarted, requestId);
}

int MSGFileContentMgr::RequestFileInfo(const Hux::CStringW& webFileId, Hux::CStringW& requestId,
                                       int32_t throttleClass) {
  return RequestOneFile(kFileSyncOneFile22, webFileId, requestId, throttleClass);
}
// The throttle class 0 passed for kinds 20, 21 and 23 has no effect, because the sync manager
// consults its throttle only for kind 22. Repeated calls therefore each reach the delegate.
int MSGFileContentMgr::RequestFileInfoKind20(const Hux::CStringW& webFileId, Hux::CStringW& requestId) {
  return RequestOneFile(kFileSyncOneFile20, webFileId, requestId, 0);
}
int MSGFileContentMgr::RequestFileInfoKind21(const Hux::CStringW& webFileId, Hux::CStringW& requestId) {
  return RequestOneFile(kFileSyncOneFile21, webFileId, requestId, 0);
}
int MSGFileContentMgr::RequestFileInfoKind23(const Hux::CStringW& webFileId, Hux::CStringW& requestId) {
  return RequestOneFile(kFileSyncOneFile23, webFileId, requestId, 0);
}

IKeluFile* MSGFileContentMgr::CloneFileOfMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageFileId) {
  auto* provider = GetProvider();
  IKeluFile* file = provider ? provider->GetFileByKey(sessionId, messageFileId) : nullptr;
  // The cached file stays with the provider and the caller gets only a clone, so changes to the
  // copy do not touch the cache. Null means the file was not found.
  return file ? file->Clone() : nullptr;
}

IKeluFile* MSGFileContentMgr::CloneFileByWebFileId(const Hux::CStringW& webFileId) {
  auto* provider = GetProvider();
  IKeluFile* file = provider ? provider->GetFileByWebId(webFileId) : nullptr;
  return file ? file->Clone() : nullptr;
}

// Takes back a copy made by one of the two clone methods. The download and share infos are deleted
// first, because they are reached through the copy and would be lost once it is gone. Never pass a
// cached file here: the provider would be left with a dangling pointer. Null is accepted, and the
// result is 0 in every case.
int MSGFileContentMgr::ReleaseFileCopy(IKeluFile* copy) {
  if (!copy) return 0;
  delete copy->GetDownloadInfo();
  delete copy->GetShareInfo();
  delete copy;
  return 0;
}

// Queries.

void MSGFileContentMgr::RefreshMarkedFiles(const FileContentList& result) {
  auto* provider = GetProvider();
  if (!provider) return;
  for (const FileContentEntry& entry : result) {
    IKeluFile* file = provider->FindFileByWebId(entry.webFileId);
    // One mark of the three is enough to ask for the file again. The pointer is the provider's
    // own, so it is only read here and neither kept nor released.
    if (!file || !(file->HasPendingMark4() || file->HasPendingMark2() || file->HasPendingMark8())) continue;
    Hux::CStringW discarded;
    // Nobody waits for this particular request, so its id is thrown away. Being kind 22, it passes
    // the throttle, which keeps repeated queries of the same list from asking for the same file
    // over and over.
    RequestOneFile(kFileSyncOneFile22, file->GetWebFileId(), discarded, 0);
  }
}

void MSGFileContentMgr::DropUnsharedEntries(FileContentList& result) {
  for (auto it = result.begin(); it != result.end();) {
    IKeluFile* copy = CloneFileByWebFileId(it->webFileId);
    // An entry goes only if its file is found, has share info and that info counts zero actions.
    // An entry whose file is unknown or has no share info stays. The answer is stored in a bool
    // because the copy is released before it is used.
    const bool unshared = copy && copy->GetShareInfo() && copy->GetShareInfo()->GetActionCount() == 0;
    ReleaseFileCopy(copy);
    // erase already returns the entry after the removed one, so the iterator is advanced only when
    // nothing was removed.
    it = unshared ? result.erase(it) : std::next(it);
  }
}

int MSGFileContentMgr::CombineWithRequest(int localResult, int32_t kind, const Hux::CStringW& id,
                                          const std::set<int32_t>& types, int32_t count, int64_t anchor,
                                          int& syncStarted, Hux::CStringW& requestId) {
  FileSyncRequest request;
  request.kind = kind;
  request.id = id;
  request.types = types;
  request.count = count;
  request.anchor = anchor;
  // The sync manager is used without a null check, so callers must have checked core_ first, as
  // the four queries do.
  const int requested = GetSyncMgr()->Request(request, syncStarted, requestId);
  // Both halves must succeed. With a local result of 1 and a refused request the answer is 0, yet
  // the entries selected locally remain in the list, so 0 does not mean that the list is empty.
  return localResult && requested ? 1 : 0;
}

int MSGFileContentMgr::QueryById(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                 const Hux::CStringW& id, int64_t anchor, int32_t count,
                                 const std::set<int32_t>& types) {
  if (!core_) return 0;
  FileSessionQuery query;
  query.id = id;
  query.types = types;
  query.count = count;
  query.anchor = anchor;
  query.masks = kListMasks;
  int answer = GetProvider()->SelectSessionFiles(query, result);
  // This runs before unshared entries are dropped, so a marked file is asked for again even if its
  // entry is about to leave the list.
  RefreshMarkedFiles(result);
  // Only ids containing "@conference" are treated as groups and start a list request. For any
  // other id the local answer stands alone, and syncStarted is set to 0 so that the caller does
  // not wait for a reply.
  if (id.Find(u"@conference") < 0) {
    syncStarted = 0;
  } else {
    answer = CombineWithRequest(answer, kFileSyncGroupFiles, id, types, count, anchor, syncStarted, requestId);
  }
  DropUnsharedEntries(result);
  return answer;
}

int MSGFileContentMgr::QueryOwner(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                  const Hux::CStringW& ownerJid, int64_t anchor, int32_t count,
                                  const std::set<int32_t>& types) {
  if (!core_) return 0;
  FileOwnerQuery query;
  query.ownerJid = ownerJid;
  query.count = count;
  query.anchor = anchor;
  query.types = types;
  query.masks = kListMasks;
  const int local = GetProvider()->SelectOwnerFiles(query, result);
  RefreshMarkedFiles(result);
  // Unlike QueryById, this sends the list request for every owner and does not drop unshared
  // entries.
  return CombineWithRequest(local, kFileSyncOwnerFiles, ownerJid, types, count, anchor, syncStarted, requestId);
}

int MSGFileContentMgr::QueryShared(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                   const Hux::CStringW& jid, int64_t anchor, int32_t count,
                                   const std::set<int32_t>& types) {
  if (!core_) return 0;
  const int local = GetProvider()->SelectSharedWithMe(types, jid, anchor, count, result);
  RefreshMarkedFiles(result);
  // The jid narrows only the local selection. The request carries an empty id, so the server is
  // not told about that jid.
  return CombineWithRequest(local, kFileSyncSharedWithMe, Hux::CStringW(), types, count, anchor, syncStarted,
                            requestId);
}

int MSGFileContentMgr::QueryAll(FileContentList& result, int& syncStarted, Hux::CStringW& requestId, int64_t anchor,
                                int32_t count, int32_t mode) {
  if (!core_) return 0;
  const int local = GetProvider()->SelectAllFiles(result, anchor, count, mode);
  RefreshMarkedFiles(result);
  Hux::CStringW ownJid;
  if (fileInfoContainer_) fileInfoContainer_->GetMyJidForFiles(ownJid);
  // The local selection gets the mode itself, while the request needs it translated: mode 1
  // becomes the picture types, any other mode an empty set. The id is the user's own jid, or empty
  // if no container is bound.
  return CombineWithRequest(local, kFileSyncAllFiles, ownJid, mode == 1 ? kPictureTypes : std::set<int32_t>(), count,
                            anchor, syncStarted, requestId);
}

int MSGFileContentMgr::QueryFilesById(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                      const Hux::CStringW& id, uint32_t anchorLow, uint32_t anchorHigh, int32_t count) {
  // The public variants differ only in the type filter, empty here and kPictureTypes for pictures.
  // Both halves of the anchor are joined before the shared query runs.
  return QueryById(result, syncStarted, requestId, id, AnchorOf(anchorLow, anchorHigh), count, {});
}
int MSGFileContentMgr::QueryPicturesById(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                         const Hux::CStringW& id, uint32_t anchorLow, uint32_t anchorHigh,
                                         int32_t count) {
  return QueryById(result, syncStarted, requestId, id, AnchorOf(anchorLow, anchorHigh), count, kPictureTypes);
}
int MSGFileContentMgr::QueryOwnerFiles(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                       const Hux::CStringW& ownerJid, uint32_t anchorLow, uint32_t anchorHigh,
                                       int32_t count) {
  return QueryOwner(result, syncStarted, requestId, ownerJid, AnchorOf(anchorLow, anchorHigh), count, {});
}
int MSGFileContentMgr::QueryOwnerPictures(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                          const Hux::CStringW& ownerJid, uint32_t anchorLow, uint32_t anchorHigh,
                                          int32_t count) {
  return QueryOwner(result, syncStarted, requestId, ownerJid, AnchorOf(anchorLow, anchorHigh), count, kPictureTypes);
}
int MSGFileContentMgr::QuerySharedWithMe(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                         const Hux::CStringW& jid, uint32_t anchorLow, uint32_t anchorHigh,
                                         int32_t count) {
  return QueryShared(result, syncStarted, requestId, jid, AnchorOf(anchorLow, anchorHigh), count, {});
}
int MSGFileContentMgr::QueryPicturesSharedWithMe(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                                 const Hux::CStringW& jid, uint32_t anchorLow, uint32_t anchorHigh,
                                                 int32_t count) {
  return QueryShared(result, syncStarted, requestId, jid, AnchorOf(anchorLow, anchorHigh), count, kPictureTypes);
}
int MSGFileContentMgr::QueryAllFiles(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                     uint32_t anchorLow, uint32_t anchorHigh, int32_t count) {
  return QueryAll(result, syncStarted, requestId, AnchorOf(anchorLow, anchorHigh), count, 0);
}
int MSGFileContentMgr::QueryAllPictures(FileContentList& result, int& syncStarted, Hux::CStringW& requestId,
                                        uint32_t anchorLow, uint32_t anchorHigh, int32_t count) {
  // Mode 1 selects pictures only; QueryAllFiles passes 0.
  return QueryAll(result, syncStarted, requestId, AnchorOf(anchorLow, anchorHigh), count, 1);
}

// Pass-throughs to the messenger.

int MSGFileContentMgr::ShareFileToSession(const Hux::CStringW& localPath, Hux::CStringW& requestId) {
  return operator_ ? operator_->UploadFileToList(localPath, requestId) : 0;
}
int MSGFileContentMgr::DeleteSharedFileOfSession(const Hux::CStringW& requestId, const Hux::CStringW& webFileId) {
  // What reaches the operator is a cancel of the operation with this request id, not a separate
  // delete call.
  return operator_ ? operator_->CancelFileOperation(requestId, webFileId) : 0;
}
int MSGFileContentMgr::DownloadFile(const Hux::CStringW& webFileId, int32_t value, Hux::CStringW& requestId) {
  return operator_ ? operator_->DownloadFileByOperator(webFileId, value, requestId) : 0;
}
int MSGFileContentMgr::CheckPendingFile(const Hux::CStringW& webFileId, const Hux::CStringW& text) {
  return operator_ ? operator_->CheckPendingFile(webFileId, text) : 0;
}
int MSGFileContentMgr::RequestFileOperation(const Hux::CStringW& webFileId, Hux::CStringW& requestId) {
  return operator_ ? operator_->RequestFileOperationByOperator(webFileId, requestId) : 0;
}
int MSGFileContentMgr::ForwardFileToSession(const Hux::CStringW& sourceSessionId, const Hux::CStringW& messageId,
                                            const Hux::CStringW& targetSessionId, Hux::CStringW& messageIdOut) {
  return operator_ ? operator_->ForwardFileToSession(sourceSessionId, messageId, targetSessionId, messageIdOut) : 0;
}
int MSGFileContentMgr::RenameSharedFile(const Hux::CStringW& webFileId, const Hux::CStringW& targetSessionId,
                                        Hux::CStringW& messageId) {
  // Despite the method's name, the operator is asked to send the file to the target session, and
  // messageId is passed on as its output. No new name is involved.
  return operator_ ? operator_->SendFileToSession(webFileId, targetSessionId, messageId) : 0;
}
int MSGFileContentMgr::ShareFileToSessions(const Hux::CStringW& webFileId, const std::vector<Hux::CStringW>& sessionIds,
                                           Hux::CStringW& requestId) {
  return operator_ ? operator_->ShareFileToSessions(webFileId, sessionIds, requestId) : 0;
}
int MSGFileContentMgr::UnshareFile(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId, int32_t value) {
  return operator_ ? operator_->UnshareFile(webFileId, sessionId, value) : 0;
}
int MSGFileContentMgr::SearchFilesOnWeb(const FileWebSearchRecord& record, Hux::CStringW& requestId) {
  // Web searches go through the sync manager, not the operator, so they depend on BindWebSearcher
  // and not on BindOperator.
  auto* sync = GetSyncMgr();
  return sync ? sync->SearchFilesOnWeb(record, requestId) : 0;
}
int MSGFileContentMgr::SearchFilesOnWebMore(const FileWebSearchRecord& record, Hux::CStringW& requestId) {
  auto* sync = GetSyncMgr();
  return sync ? sync->SearchFilesOnWebMore(record, requestId) : 0;
}

}  // namespace ns_kelu_messager
