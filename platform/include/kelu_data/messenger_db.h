#pragma once
// The messenger's per-account local database. Every operation runs on the caller's thread and
// returns when done. Truth results are nonzero on success; a load that finds nothing answers 0 and
// leaves its out values untouched (a download row is the exception: see LoadFileDownloadInfo); list
// loads answer nonzero with an empty list when nothing is stored. Adds that give a row id answer -1 on
// failure.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "kelu_data/messenger_rows.h"

using WideList = std::vector<Hux::CStringW>;

// End-to-end key material of the account. Secrets arrive already protected by the caller.
class HUX_API IMessengerE2EStore {
 public:
  virtual ~IMessengerE2EStore() = default;

  // Devices of one user keyed by certificate serial; 0 when the user has none stored.
  virtual int LoadDevices(const Hux::CStringW& user_jid, std::map<Hux::CStringW, E2EPeerDeviceRecord>& out) = 0;
  // Looks the device up by user jid and certificate serial and fills the rest.
  virtual int LoadDevice(E2EPeerDeviceRecord& device) = 0;
  // The new row id, -1 on failure (also when the user already has that serial).
  virtual int AddDevice(const E2EPeerDeviceRecord& device) = 0;
  // Mode 0 writes the whole record, adding it when missing; any other mode writes only the
  // unprotected fields (device id, add time) of a stored record.
  virtual int UpdateDevice(const E2EPeerDeviceRecord& device, int mode) = 0;
  // Every device of the user, or only the one of the serial when it is not empty.
  virtual int DeleteDevices(const Hux::CStringW& user_jid, const Hux::CStringW& cert_serial) = 0;
  virtual int ClearDevices() = 0;

  // Key records are keyed by (first, second, fourth) string; the third is the secret.
  virtual int SaveKeyRecord(const WideStringQuad& record) = 0;
  virtual int LoadKeyRecord(WideStringQuad& query) = 0;
  // Drops session keys older than the two ages in minutes (own keys, received keys); 0 drops all.
  virtual int ExecWithTwoZeros(int own_max_minutes, int other_max_minutes) = 0;
  // Drops every key record.
  virtual int ExecNoArgs() = 0;

  virtual int LoadSessionKeys(std::vector<E2ESessionKeyRecord>& out) = 0;
  // Stores or replaces the key of the same key id.
  virtual int SaveSessionKey(const E2ESessionKeyRecord& key) = 0;
  virtual int PurgeOldSessionKeys(int own_max_minutes, int other_max_minutes) = 0;
  virtual int MarkSessionKeyBound(int row_id) = 0;
};

class HUX_API IMessengerDB {
 public:
  virtual ~IMessengerDB() = default;

  // Account.
  // Opens (creating when needed) the database of the account's jid and makes it current;
  // out_created becomes 1 when the database was new. 0 for an empty jid or an unusable file.
  virtual int OpenAccount(const MessengerAccountInfo& account, int* out_created) = 0;
  // OpenAccount for a caller that reads its model first: the damage check of an existing file may still
  // run when this answers (only after an unclean shutdown), and reads and writes are served meanwhile. The
  // caller then asks FinishOpenAccount, which waits for the check and answers 0 when the file proved unusable:
  // what was read must be dropped, and OpenAccount asked again (a damaged file was moved aside and a new one
  // is open; any other is closed, as after a failed OpenAccount).
  virtual int BeginOpenAccount(const MessengerAccountInfo& account, int* out_created) {
    return OpenAccount(account, out_created);
  }
  virtual int FinishOpenAccount() { return 1; }
  // Drops the pages the connection keeps cached (the account's bulk reads fill its cache, and little of it
  // is read again soon); later reads fetch what they need from the file. Answers the bytes given back.
  virtual int64_t ReleaseCachedPages() { return 0; }
  // The account's folder, ending with a separator; empty before an account is open.
  virtual Hux::CStringW GetDataFolder() = 0;
  virtual IMessengerE2EStore* GetE2EStore() = 0;
  // Nest; only the outermost end commits. The begin answers a nonzero token.
  virtual int BeginTransaction() = 0;
  virtual int EndTransaction() = 0;
  // Ends one level like EndTransaction, but the outermost end then discards every write since the outermost
  // begin. 0 when no transaction is open.
  virtual int RollbackTransaction() = 0;

  // Buddies (keyed by jid; add and update both store the whole row).
  virtual int AddBuddy(const BuddyRow& row) = 0;
  virtual int UpdateBuddy(const BuddyRow& row) = 0;
  virtual int LoadBuddies(std::vector<BuddyRow>& out) = 0;
  // The same rows handed over one by one as they are read (the callee may take their texts), so an
  // account load builds its objects without a second copy of every row. 0 on a failed read; rows
  // handed over before the failure are the callee's to keep or drop.
  virtual int ForEachBuddyRow(const std::function<void(BuddyRow&&)>& each) = 0;
  // Each stored contact's jid and first name, in the order of ForEachBuddyRow, with no row made: a listing of
  // thousands reads nothing else. 0 on a failed read.
  virtual int ForEachBuddyName(
      const std::function<void(const Hux::CStringW& jid, const Hux::CStringW& firstName)>& each) = 0;
  // Removes the jid's row; 1 also when there was none, 0 on a database error.
  virtual int DeleteBuddy(const Hux::CStringW& jid) = 0;

  // Group chats and their members.
  virtual int AddGroup(const GroupRow& row) = 0;
  virtual int SaveGroup(const GroupRow& row) = 0;
  virtual int DeleteGroup(const Hux::CStringW& jid) = 0;
  virtual int LoadGroups(std::vector<GroupRow>& out) = 0;
  virtual int LoadGroupMembers(const Hux::CStringW& group_jid, WideList& out) = 0;
  // Every stored member of every group chat in one read, each group's in the order LoadGroupMembers
  // gives, handed over in runs of one group; a group may come in more than one run. 0 on a failed read.
  virtual int ForEachGroupMemberRun(
      const std::function<void(const Hux::CStringW& group_jid, WideList&& members)>& each) = 0;
  virtual int AddGroupMember(const Hux::CStringW& group_jid, const Hux::CStringW& member_jid) = 0;
  virtual int RemoveGroupMember(const Hux::CStringW& group_jid, const Hux::CStringW& member_jid) = 0;
  virtual int SaveGroupMembers(const Hux::CStringW& group_jid, const WideList& added) = 0;
  virtual int DeleteGroupMembers(const Hux::CStringW& group_jid) = 0;

  // Contact groups, their members and the member journal of a group sync.
  virtual int AddBuddyGroup(const BuddyGroupRow& row) = 0;  // the new row id, -1 on failure
  virtual int UpdateBuddyGroup(const BuddyGroupRow& row) = 0;
  // Writes the row under its row id, adding it when that id is not stored.
  virtual int StoreBuddyGroupRow(const BuddyGroupRow& row) = 0;
  virtual int DeleteBuddyGroup(int row_id) = 0;
  virtual int LoadBuddyGroups(std::vector<BuddyGroupRow>& out) = 0;
  virtual int LoadBuddyGroupMembersById(int row_id, WideList& out) = 0;
  // The members of every contact group in one read, as (group row id, member) pairs in no set order; 0 when
  // the read failed part-way or the database offers no such read.
  virtual int ForEachBuddyGroupMember(const std::function<void(int32_t row_id, Hux::CStringW&& jid)>& each) {
    (void)each;
    return 0;
  }
  virtual int AddBuddyToGroupRow(int row_id, const Hux::CStringW& jid) = 0;
  virtual int RemoveBuddyFromGroupRow(int row_id, const Hux::CStringW& jid) = 0;
  virtual int ClearBuddyGroupMembers(int row_id) = 0;
  virtual int SaveBuddyGroupMember(int row_id, const Hux::CStringW& jid, int removed) = 0;
  virtual int LoadGroupBuddyChanges(std::map<int32_t, std::vector<GroupBuddyChange>>& out) = 0;
  virtual int AddGroupBuddies(int row_id, const WideList& jids) = 0;
  virtual int RemoveGroupBuddies(int row_id, const WideList& jids) = 0;
  // The contact groups named in the journal.
  virtual int LoadGroupSyncRows(std::vector<BuddyGroupRow>& out) = 0;
  // Begin empties the journal; end answers how many journal records remain.
  virtual int BeginGroupBuddySync() = 0;
  virtual int64_t EndGroupBuddySync() = 0;

  // Sessions.
  virtual int AddSession(const SessionRow& row) = 0;
  virtual int UpdateSession(const SessionRow& row) = 0;
  // Writes each row as UpdateSession would, in the order given; answers how many were not written.
  virtual size_t UpdateSessions(const std::vector<SessionRow>& rows) {
    size_t unwritten = 0;
    for (const SessionRow& row : rows) unwritten += UpdateSession(row) ? 0 : 1;
    return unwritten;
  }
  virtual int DeleteSession(const Hux::CStringW& session_id) = 0;
  virtual int LoadSessions(std::vector<SessionRow>& out) = 0;
  // The same rows handed over one by one as they are read; as ForEachBuddyRow.
  virtual int ForEachSessionRow(const std::function<void(SessionRow&&)>& each) = 0;
  virtual int ClearSessionUnread(const Hux::CStringW& session_id) = 0;
  // Stores the read marker; with mark_read set, incoming messages up to the marker (server time)
  // become read, and *unread_count (when given) receives the unread messages left.
  virtual int SetSessionsReadUpTo(const Hux::CStringW& session_id, int64_t read_marker, int mark_read,
                                  int32_t* unread_count) = 0;
  virtual int AddHiddenSession(const Hux::CStringW& session_id) = 0;
  virtual int RemoveHiddenSession(const Hux::CStringW& session_id) = 0;
  virtual int LoadHiddenSessions(WideList& out) = 0;

  // Messages. A message belongs to the session MessageRow::SessionKey() names.
  virtual int AddMessage(const MessageRow& row) = 0;  // the new row id, -1 on failure
  // Writes the row under its row id (or, for row id -1, the stored message of the same message id
  // in its session); *rows_changed (when given) receives the number of rows written.
  virtual int UpdateMessage(const MessageRow& row, int value, int32_t* rows_changed) = 0;
  virtual int UpdateStoredMessageState(const Hux::CStringW& session_id, const Hux::CStringW& message_id, int state) = 0;
  virtual int DeleteMessage(const MessageRow& row) = 0;
  virtual int DeleteMessageByRowId(const Hux::CStringW& session_id, int row_id) = 0;
  virtual int DeleteSessionMessages(const Hux::CStringW& session_id) = 0;
  virtual int LoadMessage(const Hux::CStringW& session_id, const Hux::CStringW& message_id, MessageRow& out) = 0;
  // The session's message the account's archive names `archive_id`; 0 when none is stored.
  virtual int LoadMessageByArchiveId(const Hux::CStringW& session_id, const Hux::CStringW& archive_id,
                                     MessageRow& out) {
    (void)session_id, (void)archive_id, (void)out;
    return 0;
  }
  virtual int LoadMessageByRowId(const Hux::CStringW& session_id, int row_id, MessageRow& out) = 0;
  // The session's first message (by row id) whose server time text is the decimal text of `server_time_ms`;
  // 0 when none is stored.
  virtual int LoadMessageByServerTime(const Hux::CStringW& session_id, int64_t server_time_ms, MessageRow& out) {
    (void)session_id, (void)server_time_ms, (void)out;
    return 0;
  }
  virtual int LoadMessageOfAttachment(const Hux::CStringW& session_id, int file_row_id, MessageRow& out) = 0;
  virtual int LoadMessageOfFileRow(const Hux::CStringW& session_id, int file_row_id, MessageRow& out) = 0;
  // Up to count messages oldest first: direction 0 those before the anchor (time_t seconds;
  // 0 = the newest), any other direction those after it.
  virtual int LoadMessagePage(const Hux::CStringW& session_id, std::vector<MessageRow>& out, int count, int64_t anchor,
                              int direction) = 0;
  // The highest message row id stored, 0 when none: a message added later has a higher one (ids are never used
  // again). 0 when the read failed or the database offers no such read.
  virtual int ReadHighestMessageId(int64_t* out) {
    (void)out;
    return 0;
  }
  // The position of the session's newest message (as LoadMessagePage's newest page of one) among those with a row
  // id of at most `max_id`. 0 when there is none, the read failed or the database offers no such read.
  virtual int LoadNewestMessagePosition(const Hux::CStringW& session_id, int64_t max_id, MessagePositionRow& out) {
    (void)session_id, (void)max_id, (void)out;
    return 0;
  }
  // Unread incoming messages of the session, and all its messages.
  virtual int ReadMessageCounterA(const Hux::CStringW& session_id, int32_t* value) = 0;
  virtual int ReadMessageCounterB(const Hux::CStringW& session_id, int32_t* value) = 0;

  // Message file rows.
  virtual int AddFileInfo(const FileInfoRow& row, int32_t* out_row_id) = 0;
  virtual int UpdateFileInfo(const FileInfoRow& row) = 0;
  virtual int DeleteFileInfo(int row_id) = 0;
  virtual int LoadFileInfoById(int row_id, FileInfoRow& out) = 0;
  virtual int LoadMessagesByFileWebId(std::vector<FileInfoRow>& out, const Hux::CStringW& web_file_id) = 0;
  // Pages of file rows, newest first, at or before the anchor (milliseconds; 0 = newest); an empty
  // type set takes every type.
  virtual int LoadFilesOfSession(std::vector<FileInfoRow>& out, const Hux::CStringW& session_id,
                                 const std::set<int32_t>& types, int64_t anchor, int count) = 0;
  virtual int LoadFilesOfType(std::vector<FileInfoRow>& out, const std::set<int32_t>& types, int flags, int64_t anchor,
                              int count) = 0;
  virtual int LoadFilesOfTypes(std::vector<FileInfoRow>& out, const std::set<int32_t>& types, int64_t anchor,
                               int count) = 0;

  // File-list rows, download infos and share actions (keyed by web file id).
  virtual int AddFileShareRow(const FileShareRow& row, int32_t* out_row_id) = 0;
  virtual int UpdateFileShareRow(const FileShareRow& row) = 0;
  virtual int DeleteFileByWebId(const Hux::CStringW& web_file_id) = 0;
  virtual int LoadFileInfoByWebId(std::vector<FileShareRow>& out, const Hux::CStringW& web_file_id, int64_t anchor,
                                  int count) = 0;
  // The owner's file-list rows (request id = owner jid), newest first; empty extension and mask
  // sets take every row, else a row must have one of the extensions and share a bit with a mask.
  virtual int LoadFilesPaged(std::vector<FileShareRow>& out, const FileLoadRequest& request,
                             const std::set<Hux::CStringW>& extensions, const std::vector<int32_t>& masks,
                             int64_t anchor, int count) = 0;
  // File-list rows of other owners than the request id.
  virtual int LoadFilesOfSessionPaged(std::vector<FileShareRow>& out, const FileLoadRequest& request,
                                      const std::set<Hux::CStringW>& extensions, int64_t anchor, int count) = 0;
  // File-list rows of files attached in the session, by extension.
  virtual int LoadFilesOfSessionByType(std::vector<FileShareRow>& out, const Hux::CStringW& session_id,
                                       const std::set<Hux::CStringW>& extensions, int64_t anchor, int count) = 0;
  virtual int AddFileDownloadRow(const FileDownloadRow& row, int32_t* out_row_id) = 0;
  virtual int UpdateFileDownloadRow(const FileDownloadRow& row) = 0;
  virtual int DeleteFileDownloadRows(const Hux::CStringW& web_file_id) = 0;
  // The newest download row of the web id; with none stored, a row of id -1 that holds only the web id.
  // 0 only when the read failed.
  virtual int LoadFileDownloadInfo(const Hux::CStringW& web_file_id, FileDownloadRow& out) = 0;
  virtual int AddFileShareAction(const FileShareActionRow& row, int32_t* out_row_id) = 0;
  virtual int DeleteFileShareAction(int row_id) = 0;
  virtual int DeleteFileShareActions(const Hux::CStringW& web_file_id) = 0;
  virtual int LoadFileShareInfo(std::vector<FileShareActionRow>& out, const Hux::CStringW& web_file_id, int64_t anchor,
                                int count) = 0;

  // Subscription requests.
  virtual int AddSubscribeRequest(const SubscribeRequestRow& row) = 0;  // the new row id, -1 on failure
  virtual int UpdateSubscribeRequest(const SubscribeRequestRow& row) = 0;
  virtual int DeleteSubscribeRequest(int row_id) = 0;
  virtual int LoadSubscribeRequests(std::vector<SubscribeRequestRow>& out) = 0;
  virtual int MarkAllSubscribeRequestsHandled() = 0;

  // Key-value settings of the account.
  virtual int SaveTimeValue(const Hux::CStringW& key, int64_t seconds) = 0;
  virtual int LoadTimeValue(const Hux::CStringW& key, int64_t& seconds) = 0;
  virtual int SaveStringValue(const Hux::CStringW& key, const Hux::CStringW& value) = 0;
  virtual int LoadStringValue(const Hux::CStringW& key, Hux::CStringW& value) = 0;
  virtual int SaveSyncSessionId(const Hux::CStringW& key, const Hux::CStringW& value) = 0;
  virtual int ReadSyncSessionId(const Hux::CStringW& key, Hux::CStringW& value) = 0;
  virtual int ClearSyncSessionId(const Hux::CStringW& key) = 0;
  // The 32-bit value of an account key; 0 when none is stored.
  virtual int LoadAccountValue(const Hux::CStringW& account_key) = 0;
  virtual int SaveAccountValue(const Hux::CStringW& account_key, int value) = 0;
  virtual int SaveValuePair(int a, int b) = 0;
  virtual int LoadValuePair(int& a, int& b) = 0;
  virtual int SaveMyStatusText(const Hux::CStringW& text) = 0;
  virtual int LoadMyStatusText(Hux::CStringW& text) = 0;
  virtual int LoadOwnResourceName(Hux::CStringW& name) = 0;
  // Account-keyed metrics documents.
  virtual int LoadMetricsRecordA(const Hux::CStringW& account_key, Hux::CStringW& out) = 0;
  virtual int LoadMetricsRecordB(const Hux::CStringW& account_key, Hux::CStringW& out) = 0;
  virtual int LoadMetricsRecordC(const Hux::CStringW& account_key, Hux::CStringW& out) = 0;
  virtual int LoadMetricsRecordD(const Hux::CStringW& account_key, Hux::CStringW& out) = 0;
  virtual int SaveMetricsRecordA(const Hux::CStringW& account_key, const Hux::CStringW& record) = 0;
  virtual int SaveMetricsRecordB(const Hux::CStringW& account_key, const Hux::CStringW& record) = 0;
  virtual int SaveMetricsRecordC(const Hux::CStringW& account_key, const Hux::CStringW& record) = 0;
  virtual int SaveMetricsRecordD(const Hux::CStringW& account_key, const Hux::CStringW& record) = 0;
  virtual int SaveMetricsPair(const Hux::CStringW& account_key, int64_t value) = 0;
  // Values of the data-sync and file-info-sync sinks, each kept under its own name.
  virtual int SetPairValueA(int64_t a, int64_t b) = 0;
  virtual int SetPairValueB(int64_t a, int64_t b) = 0;
  virtual int SetPairValueC(int64_t a, int64_t b) = 0;
  virtual int SetPairValueD(int64_t a, int64_t b) = 0;
  virtual int SetPairValueE(int64_t a, int64_t b) = 0;
  virtual int SetTripleValueA(int64_t a, int64_t b, int64_t c) = 0;
  virtual int SetTripleValueB(int64_t a, int64_t b, int64_t c) = 0;
  virtual int SetTripleValueC(int64_t a, int64_t b, int64_t c) = 0;
  virtual int SaveNotificationSettingPair(const HourMinuteRow& from, const HourMinuteRow& to) = 0;
  virtual int LoadNotificationSettingPair(HourMinuteRow& from, HourMinuteRow& to) = 0;
  virtual int LoadContactSet(WideList& jids, int32_t& version) = 0;
  virtual int SaveContactSetChange(const ContactSetChange& change) = 0;
  virtual int LoadContactWeights(std::map<Hux::CStringW, ContactWeightRecord>& out) = 0;
  virtual int SaveContactRecord(const Hux::CStringW& jid, const ContactWeightRecord& record, int is_new) = 0;
  // Saves each record as SaveContactRecord would, in the order given (a jid given twice keeps its last); answers how
  // many were not stored.
  virtual size_t SaveContactRecords(const std::vector<ContactRecordSave>& saves) {
    size_t unstored = 0;
    for (const ContactRecordSave& save : saves)
      unstored += SaveContactRecord(*save.jid, *save.record, save.is_new) ? 0 : 1;
    return unstored;
  }

  // Server-synced id sets, session marks and the five-value setting, each with its last state.
  virtual int LoadIdSetA(WideList& out) = 0;
  virtual int AddToIdSetA(const Hux::CStringW& id) = 0;
  virtual int RemoveFromIdSetA(const Hux::CStringW& id) = 0;
  virtual int SaveIdSetAState(int state) = 0;
  virtual int LoadIdSetB(WideList& out) = 0;
  virtual int AddToIdSetB(const Hux::CStringW& id) = 0;
  virtual int RemoveFromIdSetB(const Hux::CStringW& id) = 0;
  virtual int ClearIdSetB() = 0;
  virtual int SaveIdSetBState(int state) = 0;
  virtual int LoadIdSetC(WideList& out) = 0;
  virtual int AddToIdSetC(const Hux::CStringW& id) = 0;
  virtual int RemoveFromIdSetC(const Hux::CStringW& id) = 0;
  virtual int ClearIdSetC() = 0;
  virtual int SaveIdSetCState(int state) = 0;
  virtual int LoadSessionMarks(WideList& out) = 0;
  virtual int AddSessionMark(const Hux::CStringW& id) = 0;
  virtual int RemoveSessionMark(const Hux::CStringW& id) = 0;
  virtual int ClearSessionMarks() = 0;
  virtual int SaveSessionMarkState(int state) = 0;
  virtual int LoadFiveValues(int& kind, int& a, int& b, int& d, int& e) = 0;
  virtual int SaveFiveValues(int kind, int a, int b, int d, int e) = 0;
  virtual int SaveFiveValuesState(int state) = 0;

  // Jid lists, group flag words and group refresh times.
  virtual int LoadJidListA(WideList& out) = 0;
  virtual int SetJidListAMember(const Hux::CStringW& jid, int add) = 0;
  virtual int ClearJidListA() = 0;
  virtual int LoadJidListB(WideList& out) = 0;
  virtual int SetJidListBMember(const Hux::CStringW& jid, int add) = 0;
  virtual int ClearJidListB() = 0;
  virtual int LoadGroupJidList(std::map<Hux::CStringW, uint32_t>& out) = 0;
  // Sets or clears bit 0 of the group's flag word, keeping its other bits.
  virtual int SetGroupJidListMember(const Hux::CStringW& group_jid, int on) = 0;
  virtual int LoadGroupRefreshTime(const Hux::CStringW& group_jid, Hux::Time& out) = 0;
  virtual int SaveGroupRefreshTime(const Hux::CStringW& group_jid, Hux::Time time) = 0;
  virtual int ClearGroupRefreshTime(const Hux::CStringW& group_jid) = 0;
  virtual int MarkGroupVersionChecked(const Hux::CStringW& text) = 0;

  // Private-store items.
  virtual int LoadPSItems(const Hux::CStringW& name_space, const Hux::CStringW& element, const Hux::CStringW& key,
                          std::vector<PSItemRow>& out) = 0;
  virtual int DeletePSItems(const Hux::CStringW& name_space, const Hux::CStringW& element,
                            const Hux::CStringW& key) = 0;
  virtual int AddPSItem(const PSItemRow& row, PSItemRow& out) = 0;
  virtual int UpdatePSItem(const PSItemRow& row) = 0;
  virtual int DeletePSItem(const PSItemRow& row) = 0;
  virtual int SavePSSyncState(const Hux::CStringW& state_key, const Hux::CStringW& local_key, int state) = 0;

  // Link previews (keyed by link) and GIF infos (keyed by id).
  virtual int LoadLinkMetaInfos(std::vector<LinkMetaInfoRow>& out) = 0;
  virtual int AddLinkMetaInfo(const LinkMetaInfoRow& row, int32_t* out_row_id) = 0;
  virtual int SaveLinkMetaInfo(const LinkMetaInfoRow& row) = 0;
  virtual int DeleteLinkMetaInfo(const Hux::CStringW& link) = 0;
  virtual int LoadGiphyInfos(std::vector<GiphyInfoRow>& out) = 0;
  virtual int AddGiphyInfo(const GiphyInfoRow& row) = 0;
  virtual int SaveGiphyInfo(const GiphyInfoRow& row) = 0;

  // Synced spans of chat history (by session id) and of the file-info sync (by sync key).
  virtual int LoadHistoryRanges(const Hux::CStringW& session_id, std::vector<SyncRangeRow>& out) = 0;
  virtual int InsertHistoryRange(const Hux::CStringW& session_id, const SyncRangeRow& range, SyncRangeRow& out) = 0;
  virtual int DeleteHistoryRanges(const Hux::CStringW& session_id, const std::vector<SyncRangeRow>& ranges) = 0;
  virtual int UpdateHistoryRange(const Hux::CStringW& session_id, const SyncRangeRow& range) = 0;
  virtual int LoadFileSyncRanges(const Hux::CStringW& sync_key, std::vector<SyncRangeRow>& out) = 0;
  virtual int InsertFileSyncRange(const Hux::CStringW& sync_key, const SyncRangeRow& range, SyncRangeRow& out) = 0;
  virtual int DeleteFileSyncRanges(const Hux::CStringW& sync_key, const std::vector<SyncRangeRow>& ranges) = 0;
  virtual int UpdateFileSyncRange(const Hux::CStringW& sync_key, const SyncRangeRow& range) = 0;

  // Call history, marked-unread messages and private stickers.
  virtual int LoadCallHistory(std::vector<CallHistoryRow>& out) = 0;
  virtual int AddCallHistory(const CallHistoryRow& row, CallHistoryRow& out) = 0;
  virtual int UpdateCallHistory(const CallHistoryRow& row) = 0;
  virtual int DeleteCallHistory(const CallHistoryRow& row) = 0;
  virtual int LoadMarkUnreadRecords(std::vector<MarkUnreadRow>& out) = 0;
  virtual int ClearMarkUnreadRecords() = 0;
  virtual int AddMarkUnreadRecord(const MarkUnreadRow& row, MarkUnreadRow& out) = 0;
  // Removes the record of the same session id, message id and server time.
  virtual int RemoveMarkUnreadRecord(const MarkUnreadRow& row) = 0;
  virtual int SetMarkUnreadSyncState(int state) = 0;
  virtual int LoadPrivateStickers(WideList& out) = 0;
  virtual int AddPrivateSticker(const Hux::CStringW& id) = 0;
  virtual int DeletePrivateSticker(const Hux::CStringW& id) = 0;
  virtual int SetPrivateStickerSyncState(int state) = 0;
};
