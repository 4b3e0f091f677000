#pragma once
// IMessengerDB on SQLite: one database file per account, wide texts stored as UTF-16 blobs so that
// every text reads back unchanged, statements prepared once and always bound.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelu_data/messenger_db.h"
#include "message_key_filter.h"
#include "sqlite_statement.h"

struct sqlite3;

class HUX_API SqliteMessengerDB : public IMessengerDB, public IMessengerE2EStore {
 public:
  static constexpr int kSchemaVersion = 7;

  // Account databases live under <data_dir>/messenger/.
  explicit SqliteMessengerDB(std::filesystem::path data_dir);
  ~SqliteMessengerDB() override;
  SqliteMessengerDB(const SqliteMessengerDB&) = delete;
  SqliteMessengerDB& operator=(const SqliteMessengerDB&) = delete;

  // A private in-memory database, already open; OpenAccount keeps it.
  static std::unique_ptr<SqliteMessengerDB> OpenInMemory();

  static constexpr const char* kFileName = "msg.db";
  // Beside the file while it is open; found at an open, it makes that open check the whole file.
  static constexpr const char* kInUseMarkerName = "msg.db-in-use";

  // <data_dir>/messenger/<hex SHA-256 of the jid's UTF-16 units, ASCII letters folded to lower case>/
  static std::filesystem::path AccountFolder(const std::filesystem::path& data_dir, const Hux::CStringW& jid);
  // Where builds before the case folding kept the account: the hash of the jid as given. OpenAccount
  // still uses such a folder when the folded one does not exist.
  static std::filesystem::path LegacyAccountFolder(const std::filesystem::path& data_dir, const Hux::CStringW& jid);

  // Lines for the user about the account's file, one sentence each, without a trailing newline: a damaged
  // file moved aside, a file refused. Called on the thread that opens the account.
  void SetUserNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

  // Closes the current account database (tests reopen it to check what was written).
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& open_folder() const { return open_folder_; }

  int OpenAccount(const MessengerAccountInfo& account, int* out_created) override;
  // Every open reads the file's header and schema. After an unclean shutdown (or damage SQLite reported)
  // the whole file is checked: OpenAccount before it answers, BeginOpenAccount on a second, read-only
  // connection while the caller reads and writes. A new, older or non-WAL file is checked before either
  // answers. A file found damaged is moved aside, bytes unchanged, and a new one started in its place
  // (FinishOpenAccount then answers 0 with the new file open, so that the caller drops what it read).
  int BeginOpenAccount(const MessengerAccountInfo& account, int* out_created) override;
  int FinishOpenAccount() override;
  int64_t ReleaseCachedPages() override;
  // The bytes of page cache the connection holds now; 0 when closed.
  int64_t CachedPageBytes() const;
  Hux::CStringW GetDataFolder() override;
  IMessengerE2EStore* GetE2EStore() override;
  int BeginTransaction() override;
  int EndTransaction() override;
  int RollbackTransaction() override;
  int AddBuddy(const BuddyRow& row) override;
  int UpdateBuddy(const BuddyRow& row) override;
  int LoadBuddies(std::vector<BuddyRow>& out) override;
  int ForEachBuddyRow(const std::function<void(BuddyRow&&)>& each) override;
  int ForEachBuddyName(const std::function<void(const Hux::CStringW&, const Hux::CStringW&)>& each) override;
  int DeleteBuddy(const Hux::CStringW& jid) override;
  int AddGroup(const GroupRow& row) override;
  int SaveGroup(const GroupRow& row) override;
  int DeleteGroup(const Hux::CStringW& jid) override;
  int LoadGroups(std::vector<GroupRow>& out) override;
  int LoadGroupMembers(const Hux::CStringW& group_jid, WideList& out) override;
  int ForEachGroupMemberRun(
      const std::function<void(const Hux::CStringW& group_jid, WideList&& members)>& each) override;
  int AddGroupMember(const Hux::CStringW& group_jid, const Hux::CStringW& member_jid) override;
  int RemoveGroupMember(const Hux::CStringW& group_jid, const Hux::CStringW& member_jid) override;
  int SaveGroupMembers(const Hux::CStringW& group_jid, const WideList& added) override;
  int DeleteGroupMembers(const Hux::CStringW& group_jid) override;
  int AddBuddyGroup(const BuddyGroupRow& row) override;
  int UpdateBuddyGroup(const BuddyGroupRow& row) override;
  int StoreBuddyGroupRow(const BuddyGroupRow& row) override;
  int DeleteBuddyGroup(int row_id) override;
  int LoadBuddyGroups(std::vector<BuddyGroupRow>& out) override;
  int LoadBuddyGroupMembersById(int row_id, WideList& out) override;
  int ForEachBuddyGroupMember(const std::function<void(int32_t row_id, Hux::CStringW&& jid)>& each) override;
  int AddBuddyToGroupRow(int row_id, const Hux::CStringW& jid) override;
  int RemoveBuddyFromGroupRow(int row_id, const Hux::CStringW& jid) override;
  int ClearBuddyGroupMembers(int row_id) override;
  int SaveBuddyGroupMember(int row_id, const Hux::CStringW& jid, int removed) override;
  int LoadGroupBuddyChanges(std::map<int32_t, std::vector<GroupBuddyChange>>& out) override;
  int AddGroupBuddies(int row_id, const WideList& jids) override;
  int RemoveGroupBuddies(int row_id, const WideList& jids) override;
  int LoadGroupSyncRows(std::vector<BuddyGroupRow>& out) override;
  int BeginGroupBuddySync() override;
  int64_t EndGroupBuddySync() override;
  int AddSession(const SessionRow& row) override;
  int UpdateSession(const SessionRow& row) override;
  size_t UpdateSessions(const std::vector<SessionRow>& rows) override;
  int DeleteSession(const Hux::CStringW& session_id) override;
  int LoadSessions(std::vector<SessionRow>& out) override;
  int ForEachSessionRow(const std::function<void(SessionRow&&)>& each) override;
  int ClearSessionUnread(const Hux::CStringW& session_id) override;
  int SetSessionsReadUpTo(const Hux::CStringW& session_id, int64_t read_marker, int mark_read,
                          int32_t* unread_count) override;
  int AddHiddenSession(const Hux::CStringW& session_id) override;
  int RemoveHiddenSession(const Hux::CStringW& session_id) override;
  int LoadHiddenSessions(WideList& out) override;
  int AddMessage(const MessageRow& row) override;
  int UpdateMessage(const MessageRow& row, int value, int32_t* rows_changed) override;
  int UpdateStoredMessageState(const Hux::CStringW& session_id, const Hux::CStringW& message_id, int state) override;
  int DeleteMessage(const MessageRow& row) override;
  int DeleteMessageByRowId(const Hux::CStringW& session_id, int row_id) override;
  int DeleteSessionMessages(const Hux::CStringW& session_id) override;
  int LoadMessage(const Hux::CStringW& session_id, const Hux::CStringW& message_id, MessageRow& out) override;
  int LoadMessageByArchiveId(const Hux::CStringW& session_id, const Hux::CStringW& archive_id,
                             MessageRow& out) override;
  int LoadMessageByServerTime(const Hux::CStringW& session_id, int64_t server_time_ms, MessageRow& out) override;
  int LoadMessageByRowId(const Hux::CStringW& session_id, int row_id, MessageRow& out) override;
  int LoadMessageOfAttachment(const Hux::CStringW& session_id, int file_row_id, MessageRow& out) override;
  int LoadMessageOfFileRow(const Hux::CStringW& session_id, int file_row_id, MessageRow& out) override;
  int ReadHighestMessageId(int64_t* out) override;
  int LoadNewestMessagePosition(const Hux::CStringW& session_id, int64_t max_id, MessagePositionRow& out) override;
  int LoadMessagePage(const Hux::CStringW& session_id, std::vector<MessageRow>& out, int count, int64_t anchor,
                      int direction) override;
  int ReadMessageCounterA(const Hux::CStringW& session_id, int32_t* value) override;
  int ReadMessageCounterB(const Hux::CStringW& session_id, int32_t* value) override;
  int AddFileInfo(const FileInfoRow& row, int32_t* out_row_id) override;
  int UpdateFileInfo(const FileInfoRow& row) override;
  int DeleteFileInfo(int row_id) override;
  int LoadFileInfoById(int row_id, FileInfoRow& out) override;
  int LoadMessagesByFileWebId(std::vector<FileInfoRow>& out, const Hux::CStringW& web_file_id) override;
  int LoadFilesOfSession(std::vector<FileInfoRow>& out, const Hux::CStringW& session_id, const std::set<int32_t>& types,
                         int64_t anchor, int count) override;
  int LoadFilesOfType(std::vector<FileInfoRow>& out, const std::set<int32_t>& types, int flags, int64_t anchor,
                      int count) override;
  int LoadFilesOfTypes(std::vector<FileInfoRow>& out, const std::set<int32_t>& types, int64_t anchor,
                       int count) override;
  int AddFileShareRow(const FileShareRow& row, int32_t* out_row_id) override;
  int UpdateFileShareRow(const FileShareRow& row) override;
  int DeleteFileByWebId(const Hux::CStringW& web_file_id) override;
  int LoadFileInfoByWebId(std::vector<FileShareRow>& out, const Hux::CStringW& web_file_id, int64_t anchor,
                          int count) override;
  int LoadFilesPaged(std::vector<FileShareRow>& out, const FileLoadRequest& request,
                     const std::set<Hux::CStringW>& extensions, const std::vector<int32_t>& masks, int64_t anchor,
                     int count) override;
  int LoadFilesOfSessionPaged(std::vector<FileShareRow>& out, const FileLoadRequest& request,
                              const std::set<Hux::CStringW>& extensions, int64_t anchor, int count) override;
  int LoadFilesOfSessionByType(std::vector<FileShareRow>& out, const Hux::CStringW& session_id,
                               const std::set<Hux::CStringW>& extensions, int64_t anchor, int count) override;
  int AddFileDownloadRow(const FileDownloadRow& row, int32_t* out_row_id) override;
  int UpdateFileDownloadRow(const FileDownloadRow& row) override;
  int DeleteFileDownloadRows(const Hux::CStringW& web_file_id) override;
  int LoadFileDownloadInfo(const Hux::CStringW& web_file_id, FileDownloadRow& out) override;
  int AddFileShareAction(const FileShareActionRow& row, int32_t* out_row_id) override;
  int DeleteFileShareAction(int row_id) override;
  int DeleteFileShareActions(const Hux::CStringW& web_file_id) override;
  int LoadFileShareInfo(std::vector<FileShareActionRow>& out, const Hux::CStringW& web_file_id, int64_t anchor,
                        int count) override;
  int AddSubscribeRequest(const SubscribeRequestRow& row) override;
  int UpdateSubscribeRequest(const SubscribeRequestRow& row) override;
  int DeleteSubscribeRequest(int row_id) override;
  int LoadSubscribeRequests(std::vector<SubscribeRequestRow>& out) override;
  int MarkAllSubscribeRequestsHandled() override;
  int SaveTimeValue(const Hux::CStringW& key, int64_t seconds) override;
  int LoadTimeValue(const Hux::CStringW& key, int64_t& seconds) override;
  int SaveStringValue(const Hux::CStringW& key, const Hux::CStringW& value) override;
  int LoadStringValue(const Hux::CStringW& key, Hux::CStringW& value) override;
  int SaveSyncSessionId(const Hux::CStringW& key, const Hux::CStringW& value) override;
  int ReadSyncSessionId(const Hux::CStringW& key, Hux::CStringW& value) override;
  int ClearSyncSessionId(const Hux::CStringW& key) override;
  int LoadAccountValue(const Hux::CStringW& account_key) override;
  int SaveAccountValue(const Hux::CStringW& account_key, int value) override;
  int SaveValuePair(int a, int b) override;
  int LoadValuePair(int& a, int& b) override;
  int SaveMyStatusText(const Hux::CStringW& text) override;
  int LoadMyStatusText(Hux::CStringW& text) override;
  int LoadOwnResourceName(Hux::CStringW& name) override;
  int LoadMetricsRecordA(const Hux::CStringW& account_key, Hux::CStringW& out) override;
  int LoadMetricsRecordB(const Hux::CStringW& account_key, Hux::CStringW& out) override;
  int LoadMetricsRecordC(const Hux::CStringW& account_key, Hux::CStringW& out) override;
  int LoadMetricsRecordD(const Hux::CStringW& account_key, Hux::CStringW& out) override;
  int SaveMetricsRecordA(const Hux::CStringW& account_key, const Hux::CStringW& record) override;
  int SaveMetricsRecordB(const Hux::CStringW& account_key, const Hux::CStringW& record) override;
  int SaveMetricsRecordC(const Hux::CStringW& account_key, const Hux::CStringW& record) override;
  int SaveMetricsRecordD(const Hux::CStringW& account_key, const Hux::CStringW& record) override;
  int SaveMetricsPair(const Hux::CStringW& account_key, int64_t value) override;
  int SetPairValueA(int64_t a, int64_t b) override;
  int SetPairValueB(int64_t a, int64_t b) override;
  int SetPairValueC(int64_t a, int64_t b) override;
  int SetPairValueD(int64_t a, int64_t b) override;
  int SetPairValueE(int64_t a, int64_t b) override;
  int SetTripleValueA(int64_t a, int64_t b, int64_t c) override;
  int SetTripleValueB(int64_t a, int64_t b, int64_t c) override;
  int SetTripleValueC(int64_t a, int64_t b, int64_t c) override;
  int SaveNotificationSettingPair(const HourMinuteRow& from, const HourMinuteRow& to) override;
  int LoadNotificationSettingPair(HourMinuteRow& from, HourMinuteRow& to) override;
  int LoadContactSet(WideList& jids, int32_t& version) override;
  int SaveContactSetChange(const ContactSetChange& change) override;
  int LoadContactWeights(std::map<Hux::CStringW, ContactWeightRecord>& out) override;
  int SaveContactRecord(const Hux::CStringW& jid, const ContactWeightRecord& record, int is_new) override;
  size_t SaveContactRecords(const std::vector<ContactRecordSave>& saves) override;
  int LoadIdSetA(WideList& out) override;
  int AddToIdSetA(const Hux::CStringW& id) override;
  int RemoveFromIdSetA(const Hux::CStringW& id) override;
  int SaveIdSetAState(int state) override;
  int LoadIdSetB(WideList& out) override;
  int AddToIdSetB(const Hux::CStringW& id) override;
  int RemoveFromIdSetB(const Hux::CStringW& id) override;
  int ClearIdSetB() override;
  int SaveIdSetBState(int state) override;
  int LoadIdSetC(WideList& out) override;
  int AddToIdSetC(const Hux::CStringW& id) override;
  int RemoveFromIdSetC(const Hux::CStringW& id) override;
  int ClearIdSetC() override;
  int SaveIdSetCState(int state) override;
  int LoadSessionMarks(WideList& out) override;
  int AddSessionMark(const Hux::CStringW& id) override;
  int RemoveSessionMark(const Hux::CStringW& id) override;
  int ClearSessionMarks() override;
  int SaveSessionMarkState(int state) override;
  int LoadFiveValues(int& kind, int& a, int& b, int& d, int& e) override;
  int SaveFiveValues(int kind, int a, int b, int d, int e) override;
  int SaveFiveValuesState(int state) override;
  int LoadJidListA(WideList& out) override;
  int SetJidListAMember(const Hux::CStringW& jid, int add) override;
  int ClearJidListA() override;
  int LoadJidListB(WideList& out) override;
  int SetJidListBMember(const Hux::CStringW& jid, int add) override;
  int ClearJidListB() override;
  int LoadGroupJidList(std::map<Hux::CStringW, uint32_t>& out) override;
  int SetGroupJidListMember(const Hux::CStringW& group_jid, int on) override;
  int LoadGroupRefreshTime(const Hux::CStringW& group_jid, Hux::Time& out) override;
  int SaveGroupRefreshTime(const Hux::CStringW& group_jid, Hux::Time time) override;
  int ClearGroupRefreshTime(const Hux::CStringW& group_jid) override;
  int MarkGroupVersionChecked(const Hux::CStringW& text) override;
  int LoadPSItems(const Hux::CStringW& name_space, const Hux::CStringW& element, const Hux::CStringW& key,
                  std::vector<PSItemRow>& out) override;
  int DeletePSItems(const Hux::CStringW& name_space, const Hux::CStringW& element, const Hux::CStringW& key) override;
  int AddPSItem(const PSItemRow& row, PSItemRow& out) override;
  int UpdatePSItem(const PSItemRow& row) override;
  int DeletePSItem(const PSItemRow& row) override;
  int SavePSSyncState(const Hux::CStringW& state_key, const Hux::CStringW& local_key, int state) override;
  int LoadLinkMetaInfos(std::vector<LinkMetaInfoRow>& out) override;
  int AddLinkMetaInfo(const LinkMetaInfoRow& row, int32_t* out_row_id) override;
  int SaveLinkMetaInfo(const LinkMetaInfoRow& row) override;
  int DeleteLinkMetaInfo(const Hux::CStringW& link) override;
  int LoadGiphyInfos(std::vector<GiphyInfoRow>& out) override;
  int AddGiphyInfo(const GiphyInfoRow& row) override;
  int SaveGiphyInfo(const GiphyInfoRow& row) override;
  int LoadHistoryRanges(const Hux::CStringW& session_id, std::vector<SyncRangeRow>& out) override;
  int InsertHistoryRange(const Hux::CStringW& session_id, const SyncRangeRow& range, SyncRangeRow& out) override;
  int DeleteHistoryRanges(const Hux::CStringW& session_id, const std::vector<SyncRangeRow>& ranges) override;
  int UpdateHistoryRange(const Hux::CStringW& session_id, const SyncRangeRow& range) override;
  int LoadFileSyncRanges(const Hux::CStringW& sync_key, std::vector<SyncRangeRow>& out) override;
  int InsertFileSyncRange(const Hux::CStringW& sync_key, const SyncRangeRow& range, SyncRangeRow& out) override;
  int DeleteFileSyncRanges(const Hux::CStringW& sync_key, const std::vector<SyncRangeRow>& ranges) override;
  int UpdateFileSyncRange(const Hux::CStringW& sync_key, const SyncRangeRow& range) override;
  int LoadCallHistory(std::vector<CallHistoryRow>& out) override;
  int AddCallHistory(const CallHistoryRow& row, CallHistoryRow& out) override;
  int UpdateCallHistory(const CallHistoryRow& row) override;
  int DeleteCallHistory(const CallHistoryRow& row) override;
  int LoadMarkUnreadRecords(std::vector<MarkUnreadRow>& out) override;
  int ClearMarkUnreadRecords() override;
  int AddMarkUnreadRecord(const MarkUnreadRow& row, MarkUnreadRow& out) override;
  int RemoveMarkUnreadRecord(const MarkUnreadRow& row) override;
  int SetMarkUnreadSyncState(int state) override;
  int LoadPrivateStickers(WideList& out) override;
  int AddPrivateSticker(const Hux::CStringW& id) override;
  int DeletePrivateSticker(const Hux::CStringW& id) override;
  int SetPrivateStickerSyncState(int state) override;

  int LoadDevices(const Hux::CStringW& user_jid, std::map<Hux::CStringW, E2EPeerDeviceRecord>& out) override;
  int LoadDevice(E2EPeerDeviceRecord& device) override;
  int AddDevice(const E2EPeerDeviceRecord& device) override;
  int UpdateDevice(const E2EPeerDeviceRecord& device, int mode) override;
  int DeleteDevices(const Hux::CStringW& user_jid, const Hux::CStringW& cert_serial) override;
  int ClearDevices() override;
  int SaveKeyRecord(const WideStringQuad& record) override;
  int LoadKeyRecord(WideStringQuad& query) override;
  int ExecWithTwoZeros(int own_max_minutes, int other_max_minutes) override;
  int ExecNoArgs() override;
  int LoadSessionKeys(std::vector<E2ESessionKeyRecord>& out) override;
  int SaveSessionKey(const E2ESessionKeyRecord& key) override;
  int PurgeOldSessionKeys(int own_max_minutes, int other_max_minutes) override;
  int MarkSessionKeyBound(int row_id) override;

 protected:
  struct InMemoryTag {};
  explicit SqliteMessengerDB(InMemoryTag);

  // Open transactions (BeginTransaction less EndTransaction), for a test double's commit failure.
  int TransactionDepth() const { return transaction_depth_; }
  // A test double refuses chosen operations here; the operation then fails as on a broken file.
  virtual bool RefuseOperation(std::string_view operation) {
    (void)operation;
    return false;
  }
  // The 64-bit key under which the indexes hold a text of a session (a message id, an archive id): an entry of
  // some 15 bytes where the texts made one of over 100, so that a long chat's indexes stay few enough pages to be
  // read from the cache. Keys may be shared; every look-up and the duplicate check compare the texts too.
  // The file holds these keys: a build may change them only with a layout upgrade that fills them again.
  virtual int64_t TextKey(std::string_view session, std::string_view text) const;

 private:
  // A check's answer: "ok" when sound, else what it found or why it could not run.
  struct Verdict {
    bool sound = false;
    bool damage = false;  // the file itself is damaged (not merely unreadable just now)
    std::string text;
  };

  // Open database and not refused.
  bool Enter(std::string_view operation) {
    bool refused = RefuseOperation(operation);
    return db_ != nullptr && !refused && !damaged_;
  }
  SqliteStatement Prepare(const char* sql);
  // A statement run for every stored message or counted contact, named by its call site: each connection keeps it in a
  // slot of the site's number, so that its look-up hashes no text. Declared static at the site.
  class SqlSite {
   public:
    explicit SqlSite(const char* sql);
    const char* sql() const { return sql_; }
    size_t slot() const { return slot_; }

   private:
    const char* sql_;
    size_t slot_;
  };
  SqliteStatement Prepare(const SqlSite& site);
  // A write of many rows in one statement, at kChunkRows and at kSmallChunkRows rows: `head`, the `row` of
  // placeholders that many times, then `tail`. Declared static at the site.
  static constexpr size_t kChunkRows = 32;
  static constexpr size_t kSmallChunkRows = 8;
  class ChunkedSql {
   public:
    ChunkedSql(std::string_view head, std::string_view row, std::string_view tail);
    const SqlSite& Site(size_t rows) const { return rows == kChunkRows ? many_ : few_; }

   private:
    std::string many_sql_;
    std::string few_sql_;
    SqlSite many_;
    SqlSite few_;
  };
  // Writes `count` records with `sql`'s statements, the values of record i bound by `bind`. A record `chunkable`
  // refuses, and the records of a statement that fails, are written by `one` one at a time, so that only the failing
  // ones count. Answers how many `one` did not write.
  size_t WriteInChunks(size_t count, const ChunkedSql& sql, const std::function<bool(size_t)>& chunkable,
                       const std::function<void(SqliteStatement&, size_t)>& bind,
                       const std::function<bool(size_t)>& one);
  // The connection's compiled statement of the text, compiled on first use; null when it does not compile.
  sqlite3_stmt* CachedStatement(const char* sql);
  // A cached statement handed out for one use, unless the file proved damaged.
  SqliteStatement Ready(sqlite3_stmt* stmt);
  bool Exec(const char* sql);
  // Transaction control, run at least twice per stored message: kept prepared, where Exec compiles its text
  // each time. Failures are logged as any statement's.
  bool Control(const char* sql);
  static const char* BuddySelect();
  // Opening fails (with one log line) for a file that cannot be opened, is damaged, or comes from a
  // newer build; such a file is neither written, rewritten nor deleted. Damage sets damage_found_.
  bool OpenFile(const std::filesystem::path& folder, int* out_created, bool defer_check);
  // After damage_found_: moves the folder's file aside and opens a new one; says which to the user.
  bool StartAfresh(const std::filesystem::path& folder, int* out_created);
  void Notice(const std::string& line) const {
    if (notice_) notice_(line);
  }
  int OpenAccountWith(const MessengerAccountInfo& account, int* out_created, bool defer_check);
  // The header and schema checks; a file to be converted is also checked whole here. Sets whether a full
  // check is still due (a current file after an unclean shutdown).
  bool CheckBeforeWriting(const std::string& label, bool unclean, bool* full_check_due);
  // Runs the check on this connection; a failure is logged.
  bool CheckWhole(const std::string& label, const char* pragma);
  // Takes a full check's verdict without waiting for it; a damaged one is logged and refuses every later
  // operation. False once the file proved damaged.
  bool PollCheck();
  void TakeVerdict(const Verdict& verdict);
  // Logs a check that did not pass; damage sets damage_found_, a check that could not run tells the user.
  void NoteUnsound(const std::string& label, const Verdict& verdict);
  bool ReadVersion(int* version);
  bool PragmaText(const char* sql, std::string* out);
  bool ApplySchema();
  // Makes text_key(session_key, text) known to the connection, for the upgrade that fills the keys.
  bool AddKeyFunction();
  // The key of a text of the session; none for an empty text, which the indexes leave out (bound as NULL).
  std::optional<int64_t> KeyOf(const Hux::CStringW& session, const Hux::CStringW& text) const;
  // The last key made and the texts it was made from: a received message's id is keyed by its duplicate check and
  // again by its insert, and a digest costs far more than comparing the texts.
  struct MadeKey {
    std::u16string session;
    std::u16string text;
    int64_t key = 0;
    bool made = false;
  };
  mutable MadeKey last_key_;
  static void BindKey(SqliteStatement& st, std::optional<int64_t> key);
  // A message's keys are indexed within the block of 1 << kKeyBlockBits rows it was stored in, so that each message
  // stored writes the newest block's part of each key index, which stays in the cache however long the chat grows.
  // The file's indexes name the block as id>>13: changing it needs a layout upgrade.
  static constexpr int kKeyBlockBits = 13;
  enum class Keyed { kMessageId, kArchiveId };
  // The row of the session that holds the text: its id, 0 for none, nothing when the file could not be read. The
  // blocks are asked newest first (most ids and archive ids looked for are recent ones); an archive id held twice
  // answers its newest block's first row.
  std::optional<int64_t> FindKeyedRow(Keyed which, int64_t key, const Hux::CStringW& session,
                                      const Hux::CStringW& text);
  // The id of the row just inserted; -1 (and the row removed) when it does not fit 32 bits.
  int32_t InsertedId(const char* table);

  // Key-value and id-list helpers shared by the families.
  bool SaveSetting(int kind, const Hux::CStringW& key, int64_t number, const Hux::CStringW& text);
  bool LoadSetting(int kind, const Hux::CStringW& key, int64_t* number, Hux::CStringW* text);
  bool DeleteSetting(int kind, const Hux::CStringW& key);
  bool LoadList(int list, WideList& out);
  bool AddToList(int list, const Hux::CStringW& item);
  bool RemoveFromList(int list, const Hux::CStringW& item);
  bool ClearList(int list);
  int SaveNumbers(const char16_t* name, int64_t a, int64_t b, int64_t c);

  // Nests like the public pair but without the operation check, for multi-statement writes.
  class TransactionScope {
   public:
    explicit TransactionScope(SqliteMessengerDB* db) : db_(db), begun_(db->BeginInner() != 0) {}
    ~TransactionScope() {
      if (begun_) db_->EndInner();
    }
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

   private:
    SqliteMessengerDB* db_;
    bool begun_;
  };
  int BeginInner();
  int EndInner();
  int WriteSession(const SessionRow& row);
  int LoadMessageWithAttachment(const Hux::CStringW& session_id, int file_row_id, MessageRow& out);
  // False when no row holds the text under the key; reads every key of that kind in the file on its first call.
  bool MayHoldKey(Keyed which, int64_t key);
  // Keys a row now holds, for the filters.
  void KeysWritten(std::optional<int64_t> message_key, std::optional<int64_t> archive_key);
  // The row of the session that holds the text, whose key (KeyOf) is given: as FindKeyedRow, without reading the
  // file when the filter tells the key is not stored.
  std::optional<int64_t> RowOf(Keyed which, std::optional<int64_t> key, const Hux::CStringW& session,
                               const Hux::CStringW& text);
  int LoadMessageRow(int64_t row_id, MessageRow& out);
  int32_t CountUnread(const Hux::CStringW& session_id);
  int PurgeSessionKeys(int own_max_minutes, int other_max_minutes);
  int LoadRanges(int family, const Hux::CStringW& key, std::vector<SyncRangeRow>& out);
  int InsertRange(int family, const Hux::CStringW& key, const SyncRangeRow& range, SyncRangeRow& out);
  int DeleteRanges(int family, const Hux::CStringW& key, const std::vector<SyncRangeRow>& ranges);
  int UpdateRange(int family, const Hux::CStringW& key, const SyncRangeRow& range);
  int SelectFilesOfTypes(std::vector<FileInfoRow>& out, const std::set<int32_t>& types, int64_t anchor, int count);

  std::filesystem::path data_dir_;
  std::filesystem::path open_folder_;
  bool in_memory_ = false;
  sqlite3* db_ = nullptr;
  // Looked up by the statement's text without copying it (most operations run one cached statement).
  struct SqlHash {
    using is_transparent = void;
    // A statement is looked up for every row it writes, and most are hundreds of bytes: their length and
    // their two ends spread them well enough (a match is still compared whole).
    size_t operator()(std::string_view sql) const {
      constexpr size_t kEnd = 40;
      std::hash<std::string_view> hash;
      if (sql.size() <= 2 * kEnd) return hash(sql);
      const size_t head = hash(sql.substr(0, kEnd));
      const size_t tail = hash(sql.substr(sql.size() - kEnd));
      return head ^ (tail + 0x9e3779b97f4a7c15ULL + (head << 6) + (head >> 2)) ^ sql.size();
    }
  };
  std::unordered_map<std::string, sqlite3_stmt*, SqlHash, std::equal_to<>> statements_;
  // The statements of SqlSites by slot (null: not compiled yet); each is one of statements_ too.
  std::vector<sqlite3_stmt*> site_statements_;
  // A full check beside the caller: its verdict ("ok" when sound), the label log lines name, and whether
  // it found the file damaged (then nothing more runs until the database is closed).
  static Verdict CheckVerdict(sqlite3* db, const char* pragma);
  static Verdict BackgroundCheckVerdict(const std::string& file);
  std::future<Verdict> pending_check_;
  std::string check_label_;
  bool damaged_ = false;
  // The last open or check found damage in the file (not an unreadable or newer one): it may be moved aside.
  bool damage_found_ = false;
  std::function<void(const std::string&)> notice_;
  // A statement failed on damage SQLite found: the file keeps its in-use marker at close.
  bool corruption_reported_ = false;
  bool corruption_noticed_ = false;
  std::filesystem::path in_use_marker_;
  int transaction_depth_ = 0;
  bool rollback_only_ = false;
  // This connection writes every message row of the file, so it can tell which message ids and archive ids are
  // surely absent. Each filter is read on the first look-up of its kind.
  MessageKeyFilter message_keys_;
  MessageKeyFilter archive_keys_;
  // A message page as read, before its rows are moved to the caller in the order asked for. Kept between
  // pages so that reading one makes no room for its rows (a large allocation each page also made the
  // allocator gather its freed small blocks, so every text of the next page cost more to allocate).
  std::vector<MessageRow> page_rows_;
};
