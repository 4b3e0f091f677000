#pragma once
// The in-memory store of the messenger's shared files behind the file content manager: message
// files grouped by session and the server's file-list entries by web file id. Queries are answered
// a page at a time, from memory when it holds enough, else after loading a page from the database.
// The provider owns every cached file; a file-list entry is replaced by a row update, so nobody
// outside keeps a pointer to a cached file beyond one call. Main thread only.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chat_transport/file_event_listener.h"
#include "hux/cstring.h"
#include "kelu_data/messenger_rows.h"
#include "messenger_files/file_content_entry.h"
#include "messenger_files/file_map_merger.h"
#include "messenger_files/local_file_order.h"

class IMessengerDB;

namespace ns_kelu_messager {

class FileSearchIndex;
class IKeluFile;
class IKeluFileInfoContainer;
class IKeluMessageContainer;

struct FileSessionQuery {
  Hux::CStringW id;
  std::set<int32_t> types;  // empty: every type
  int32_t count = 0;
  int64_t anchor = 0;  // ms; files at or before it
  std::vector<int32_t> masks;

  bool IsValid() const { return !id.IsEmpty(); }
};

struct FileOwnerQuery {
  Hux::CStringW ownerJid;
  int32_t count = 0;
  int64_t anchor = 0;
  std::set<int32_t> types;
  std::vector<int32_t> masks;

  bool IsValid() const { return count != 0; }
};

struct FileTypeQuery {
  int32_t type = 0;
  Hux::CStringW text;
  int32_t count = 0;
  std::vector<int32_t> masks;

  bool IsValid() const { return (type == 100 || type == 1) && !text.IsEmpty(); }
};

using FileContentList = std::list<FileContentEntry>;

// Fills the entry from the file's getters; nothing for a null file.
void BuildFileContentEntry(IKeluFile* file, FileContentEntry& entry);
// Message file id for a file of source kind 0 or 1, web file id for kind 2, else empty.
Hux::CStringW GetFileKey(const IKeluFile* file);

class LocalFileContentProvider : public IFileEventListener {
 public:
  LocalFileContentProvider();
  ~LocalFileContentProvider() override;
  LocalFileContentProvider(const LocalFileContentProvider&) = delete;
  LocalFileContentProvider& operator=(const LocalFileContentProvider&) = delete;

  // File events of the data store; 1 when applied.
  int32_t OnFileInfoAdded(const FileInfoRow& row) override;
  int32_t OnFileInfoUpdated(const FileInfoRow& row) override;
  int32_t OnFileInfoDeleted(const FileInfoRow& row) override;
  int32_t OnFileListEntryRemoved(const Hux::CStringW& webFileId) override;
  int32_t OnFileShareAdded(const FileShareRow& row) override;
  int32_t OnFileShareUpdated(const FileShareRow& row) override;
  int32_t OnDownloadInfoSaved(const Hux::CStringW& webFileId) override;
  int32_t OnShareInfoSaved(const Hux::CStringW& webFileId) override;
  int32_t OnShareInfoRemoved(const Hux::CStringW& webFileId) override;
  int32_t OnDownloadInfoRemoved(const Hux::CStringW& webFileId) override;

  virtual int LoadSharedWithMePage(const std::set<int32_t>& types, const std::vector<int32_t>& masks,
                                   const Hux::CStringW& jid, int64_t anchor, int32_t count);
  virtual int LoadOwnerPage(const FileOwnerQuery& query);
  virtual int LoadTypePage(const FileTypeQuery& query);
  virtual int LoadSessionPage(const FileSessionQuery& query);

  int SelectSessionFiles(const FileSessionQuery& query, FileContentList& result);
  int SelectOwnerFiles(const FileOwnerQuery& query, FileContentList& result);
  int SelectSharedWithMe(const std::set<int32_t>& types, const Hux::CStringW& jid, int64_t anchor, int32_t count,
                         FileContentList& result);
  // Mode 1: pictures only.
  int SelectAllFiles(FileContentList& result, int64_t anchor, int32_t count, int32_t mode);

  IKeluFile* GetFileByKey(const Hux::CStringW& sessionId, const Hux::CStringW& key);
  IKeluFile* GetFileByWebId(const Hux::CStringW& webFileId);
  IKeluFile* FindFileByWebId(const Hux::CStringW& webFileId) const;
  Hux::CStringW GetMyJid() const;
  int RenameFileWebId(const Hux::CStringW& oldId, const Hux::CStringW& newId);

  void BindDatabase(IMessengerDB* database) { database_ = database; }
  void CreateIndex();
  void Clear();
  void SetFileInfoContainer(IKeluFileInfoContainer* container) { fileInfoContainer_ = container; }
  void SetMessageContainer(IKeluMessageContainer* container) { messageContainer_ = container; }

  const FileSearchIndex* GetIndex() const { return index_.get(); }
  size_t CachedMessageFileCount() const;
  size_t CachedListFileCount() const { return listFiles_.size(); }
  // Off: every query merges and sorts its candidates afresh, as without the kept order (the answers
  // are the same; tests compare the two).
  void UseKeptOrder(bool on) { useKeptOrder_ = on; }

 private:
  using OwnedFiles = std::map<Hux::CStringW, std::unique_ptr<IKeluFile>>;
  using Candidate = std::pair<const Hux::CStringW*, IKeluFile*>;

  int AddFileRows(std::vector<FileInfoRow> rows);
  int AddShareRows(const std::vector<FileShareRow>& rows);
  int FillFileRowFromMessage(FileInfoRow& row);
  int LoadMessageFile(const Hux::CStringW& sessionId, const Hux::CStringW& key);
  int LoadFileByWebId(const Hux::CStringW& webFileId);

  bool IsHiddenE2EFile(IKeluFile* file) const;
  bool MatchesSessionQuery(const FileSessionQuery& query, IKeluFile* file) const;
  void BindInfos(IKeluFile* file);
  IKeluFile* FindMessageFileByWebId(const Hux::CStringW& webFileId) const;
  // The file-list entry and every message file of the web file id.
  void ForEachFileOfWebId(const Hux::CStringW& webFileId, const std::function<void(IKeluFile*)>& apply);
  // The files of every session map, then (with the list) the file-list entries, as one map would hold them.
  std::vector<Candidate> FlattenAllFiles(bool withList) const;
  std::vector<Candidate> SessionCandidates(const Hux::CStringW& id, bool group) const;
  void IndexAdd(IKeluFile* file);
  void IndexUpdate(IKeluFile* file);
  void IndexRemove(IKeluFile* file);
  // Bookkeeping of a message file stored under (session, key) or taken out.
  void NoteMessageFile(const Hux::CStringW& session, const Hux::CStringW& key, const Hux::CStringW& webFileId);
  void ForgetMessageFile(const Hux::CStringW& session, const Hux::CStringW& key, const Hux::CStringW& webFileId);
  void StoreListFile(std::unique_ptr<IKeluFile> file);

  // The kept newest-first order: every cached file has a slot and sits in its orders.
  struct OrderSlot {
    NewestKey order;
    const Hux::CStringW* key = nullptr;
    const Hux::CStringW* session = nullptr;  // null for a file-list entry
  };
  void TrackOrder(const Hux::CStringW* session, const Hux::CStringW* key, IKeluFile* file);
  void UntrackOrder(IKeluFile* file);
  void RekeyOrder(IKeluFile* file);
  void PlaceInOrders(const OrderSlot& slot, IKeluFile* file, bool insert);
  // Re-reads every file's place when some share info changed since the last look.
  void RefreshOrder();
  // The kept order answers only while every key is held once across the maps.
  bool KeptOrderServes() const { return useKeptOrder_ && keysHeldTwice_ == 0 && keysAlsoListed_ == 0; }
  bool HasCandidates(bool withList) const;
  bool GivesWayToListEntry(IKeluFile* file) const;

  IMessengerDB* database_ = nullptr;  // not owned
  std::unique_ptr<FileSearchIndex> index_;
  std::map<Hux::CStringW, OwnedFiles> messageFiles_;
  OwnedFiles listFiles_;
  std::unique_ptr<FileMapMerger> merger_;
  IKeluFileInfoContainer* fileInfoContainer_ = nullptr;  // not owned
  IKeluMessageContainer* messageContainer_ = nullptr;    // not owned
  // How many session maps hold each message file key: only a key held twice, or also a file-list key,
  // needs a look across the maps when they are merged; the two counts tell when none does.
  std::map<Hux::CStringW, int32_t> keyUse_;
  int32_t keysHeldTwice_ = 0;
  int32_t keysAlsoListed_ = 0;
  // Where the message files of each web file id lie, in the maps' order, and how many of those web file
  // ids are file-list keys too (a merge with the list drops such message files).
  std::map<Hux::CStringW, std::set<std::pair<Hux::CStringW, Hux::CStringW>>> messageWebIds_;
  int32_t webIdsAlsoListed_ = 0;
  std::unordered_map<const IKeluFile*, OrderSlot> orderSlots_;
  std::map<Hux::CStringW, FileOrderIndex> sessionOrder_;
  FileOrderIndex messageOrder_;  // every message file
  FileOrderIndex listOrder_;
  uint64_t shareChangesSeen_ = 0;
  bool useKeptOrder_ = true;
};

}  // namespace ns_kelu_messager
