// The web service's file lists: file searches and file-content queries sent through the host's file
// service, their answers read for the user interface (a search's files that the file list does not know yet
// stored as list entries), and the file service's other file results (sync answers relayed, a new name).

#include <vector>

#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/file_factory.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "qv_webservice/file_query_result.h"

namespace ns_kelu_messager {

namespace {

constexpr int32_t kSearchFirstPage = 2;
constexpr int32_t kSearchNextPage = 1;
constexpr int kStoreAsAllFiles = 3;
constexpr int32_t kNoResult = -1;

FileSyncItem SyncItemOf(const QV_webservice::FileQueryItem& item) {
  FileSyncItem out;
  out.fileId = item.webFileId;
  out.ownerJid = item.ownerJid;
  out.text2 = item.name;
  out.text3 = item.text4;
  out.fileSize = item.size;
  out.itemTime = item.time;
  out.secondTime = item.time2;
  out.value = item.value;
  out.flags = item.flags;
  for (int32_t code : item.attributes) out.attributes.emplace_back(Hux::CStringW(), code);
  for (const QV_webservice::FileQueryShare& share : item.shares)
    out.shares.push_back({share.sessionId, share.shareTime});
  return out;
}

}  // namespace

int CKeluMessenger::ReadWebFileList(const QV_webservice::FileQueryResult& result, WebFileList* out) {
  if (!out) return 0;
  out->value = result.value;
  for (const auto& item : result.items) {
    if (!item) continue;
    WebFileListEntry entry;
    entry.texts[0] = item->webFileId;
    entry.texts[1] = item->ownerJid;
    entry.texts[2] = item->name;
    entry.texts[3] = item->text4;
    entry.texts[4] = item->text5;
    entry.texts[5] = item->text6;
    entry.value = item->size;
    entry.pairs = item->pairs;
    out->entries.push_back(std::move(entry));
  }
  return 1;
}

int CKeluMessenger::ReadWebFileShareList(const QV_webservice::FileQueryResult& result, WebFileShareList* out) {
  if (!out) return 0;
  out->value = result.value;
  for (const auto& [key, item] : result.shared) {
    if (!item) continue;
    // A file the file list already holds keeps its stored entry; another one is stored as found.
    IKeluFile* known = fileContent_ ? fileContent_->CloneFileByWebFileId(key) : nullptr;
    if (known) {
      fileContent_->ReleaseFileCopy(known);
    } else {
      ImportWebFileItem(*item);
    }
    out->entries.push_back({item->webFileId, item->name, item->groups});
  }
  return 1;
}

int CKeluMessenger::ImportWebFileItem(const QV_webservice::FileQueryItem& item) {
  if (item.webFileId.IsEmpty()) return 0;
  const FileSyncItem synced = SyncItemOf(item);
  IKeluFile* file = CreateFileFromShareRow(ShareRowOfSyncItem(synced), nullptr);
  if (!file) return 0;
  if (!file->GetDownloadInfo()) file->SetDownloadInfo(data_.GetFileDownloadInfo(item.webFileId));
  const int stored = data_.AddOrUpdateSharedFile(kStoreAsAllFiles, file);
  if (!stored) {
    delete file;
    return 0;
  }
  if (IKeluFile* kept = data_.GetFileByWebId(item.webFileId)) SaveSyncedShareInfo(kept, synced);
  return stored;
}

void CKeluMessenger::OnFileQueryAnswer(const Hux::CStringW& a, int b, const QV_webservice::FileQueryResult* result) {
  WebFileShareList list;
  if (result && b == 0) ReadWebFileShareList(*result, &list);
  if (ui_) ui_->OnFileQueryResult(a, result ? b : kNoResult, list);
}

void CKeluMessenger::OnFileQueryAnswerEx(const Hux::CStringW& a, int b, const QV_webservice::FileQueryResult* result) {
  WebFileList list;
  if (result && b == 0) ReadWebFileList(*result, &list);
  if (ui_) ui_->OnFileQueryResultEx(a, result ? b : kNoResult, list);
}

void CKeluMessenger::PassFileResultToContentMgr(const Hux::CStringW& a, int b, int) {
  if (fileContent_) fileContent_->ForwardSyncResult(a, b, FileSyncReply());
}

void CKeluMessenger::OnFileRenameAnswer(const Hux::CStringW& a, int b, const Hux::CStringW& webFileId,
                                        const Hux::CStringW& newName) {
  // The name may later name a downloaded file: only a plain base name is taken.
  const Hux::CStringW name = SafeFileBaseName(newName);
  if (!webFileId.IsEmpty() && !name.IsEmpty()) data_.SetSharedFileName(webFileId, name);
  IKeluFile* file = webFileId.IsEmpty() ? nullptr : data_.GetFileByWebId(webFileId);
  if (file && file->HasPendingMark2()) {
    file->SetPendingMark2(false);
    data_.UpdateFileDownloadInfo(file);
  }
  if (ui_) ui_->OnFileInfoFromApp(b, a, webFileId, name);
}

// ---- searches and content queries

int CKeluMessenger::SearchFilesOnWeb(const FileWebSearchRecord& record, Hux::CStringW& requestId) {
  return SendFileSearch(kSearchFirstPage, record, requestId);
}

int CKeluMessenger::SearchFilesOnWebMore(const FileWebSearchRecord& record, Hux::CStringW& requestId) {
  return SendFileSearch(kSearchNextPage, record, requestId);
}

int CKeluMessenger::SendFileSearch(int32_t kind, const FileWebSearchRecord& record, Hux::CStringW& requestId) {
  // A search names its words; its next page also the page to follow.
  if (!xmpp_.IsLoggedIn() || record.secondText.IsEmpty() || (kind == kSearchNextPage && record.firstText.IsEmpty())) {
    return 0;
  }
  QV_webservice::IKeluFileService* service = host_ ? FileService() : nullptr;
  if (!service) return 0;
  QV_webservice::FileSearchParam param;
  param.kind = kind;
  param.userJid = GetMyJID();
  host_->GetProfileText23(param.profileText);
  if (kind == kSearchNextPage) param.cursor = record.firstText;
  param.text = record.secondText;
  param.firstValue = record.firstValue;
  param.secondValue = record.secondValue;
  param.thirdText = record.thirdText;
  param.fourthValue = record.fourthValue;
  if (record.picturesOnly) param.extensions = GetPictureExtensions();
  return service->SearchFiles(param, 0, requestId);
}

int CKeluMessenger::QueryFileContent(const FileContentQuery& query, Hux::CStringW* requestId) {
  if (!requestId || query.text.IsEmpty() || query.first < 0 || query.second < 0) return 0;
  QV_webservice::FileContentQueryParam param;
  param.text = query.text;
  param.first = query.first;
  param.second = query.second;
  for (const FileContentQueryEntry& entry : query.entries) {
    if (entry.first < 0 || entry.second < 0 || entry.text1.IsEmpty()) return 0;
  }
  param.entries = query.entries;
  QV_webservice::IKeluFileService* service = FileService();
  return service ? service->QueryFileContent(param, 0, *requestId) : 0;
}

}  // namespace ns_kelu_messager
