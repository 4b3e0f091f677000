#pragma once
// The messenger's data store: the signed-in account's buddies, group chats, chat sessions, messages,
// files and subscription requests in memory, written through to the account's messenger database.
//
// Ownership: the store owns every model object it hands out. Callers keep plain pointers:
// - a message until its session's messages are cleared, it is deleted by row id, or Reset;
// - a session until DeleteSession, its group's deletion, or Reset;
// - a group until DeleteGroup or Reset; a buddy until Reset (a buddy merged into another by a jid
//   change stays alive until Reset too);
// - a file, download info or share info until the delete operation that names it, or Reset.
// Reset (sign-out) clears every per-account value, list, flag, cache and mark, so a second account
// opened afterwards sees nothing of the first.
//
// Failed writes: a message whose database add fails is not stored and the add reports 0; temporary row
// ids stand in only while no database is open.
//
// Sources by family: messenger_data.cpp (construction, open, load, reset), messenger_data_sessions.cpp,
// messenger_data_messages.cpp, messenger_data_buddies.cpp, messenger_data_groups.cpp,
// messenger_data_files.cpp, messenger_data_file_infos.cpp, messenger_data_settings.cpp,
// messenger_data_requests.cpp, messenger_data_contact_groups.cpp, messenger_data_sync_sets.cpp,
// messenger_data_e2e.cpp, messenger_data_jid_lists.cpp, messenger_data_roster_groups.cpp,
// messenger_data_queries.cpp.

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "kelu_data/messenger_rows.h"
#include "messenger_store/buddy_presence.h"
#include "messenger_store/containers.h"
#include "messenger_store/e2e_db_api.h"
#include "messenger_store/file_info_container.h"
#include "messenger_store/group_sync_record.h"
#include "messenger_store/jid_index.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/session_message_cache.h"
#include "messenger_store/store_lookups.h"
#include "messenger_store/subscribe_req_container.h"
#include "messenger_store/sync_state.h"
#include "messenger_store/vcard_mgr.h"
#include "qv_webservice/web_service_records.h"
#include "qvx_xmpp/session_records.h"

class IMessengerDB;
class IMessengerE2EStore;

namespace ns_im_notification {
class NotificationSettingMgrImpl;
}

namespace ns_kelu_messager {

// Membership changes as the store reports them to its message events.
inline constexpr int kMemberAdded = 1;
inline constexpr int kMemberRemoved = 2;

class BlockArena;
class CKeluBuddy;
class CKeluChatSession;
class CKeluFileDownloadInfo;
class CKeluFileShareInfo;
class CKeluGroup;
class CKeluMessage;
class CKeluSubsrcibeRequest;
class CMessengerBuddyGroup;
class IChannelNotifyLists;
class IFileEventListener;
class IKeluChatSessionSink;
class IKeluFile;
class IKeluMsgContext;
class IKeluFileDownloadInfo;
class IKeluFileShareInfo;
class IKeluShareAction;
class IKeluVCardHelper;
class IMSGEventListener;

// The user-profile reply of the web service, as ApplyUserProfile reads it.
struct UserProfileReply {
  Hux::CStringW jid;
  Hux::CStringW second;
  Hux::CStringW text3;
  Hux::CStringW text4;
  Hux::CStringW text5;
  int64_t value = 0;
  Hux::CStringW screenName;
  Hux::CStringW firstName;
  Hux::CStringW lastName;
};

// Session filter bits of CollectSessions.
constexpr int kSessionFilterHidden = 1;
constexpr int kSessionFilterEmptyGroup = 2;
constexpr int kSessionFilterEmptyChat = 4;
constexpr int kSessionFilterEmptyChatUnmarked = 8;
constexpr int kSessionListFilter = kSessionFilterHidden | kSessionFilterEmptyChatUnmarked;

// How many sessions get their last message at open.
constexpr int kSessionsWithLastMessage = 100;
// Share actions asked per share info.
constexpr int kShareActionsPerInfo = 1024;

// Key-value setting keys.
// Keys of the built-in contact groups.
inline constexpr char16_t kFriendsGroupKey[] = u"Friends";
inline constexpr char16_t kFavoritesGroupKey[] = u"Favorites";
inline constexpr char16_t kAutoAcceptGroupKey[] = u"AutoAccept";
inline constexpr char16_t kAddressBookGroupKey[] = u"##KELU_ADRESS_BG_##";

inline constexpr char16_t kKeyMetricsCheckTime[] = u"key_mm_last_check_im_metrics_status";
inline constexpr char16_t kKeyMucVersionFetchTime[] = u"key_mm_muc_version_fetch_time";
inline constexpr char16_t kKeyArchiveCatchUpTime[] = u"key_mm_archive_catch_up_time";
inline constexpr char16_t kKeyArchiveLastId[] = u"key_mm_archive_last_id";
// Followed by the room's jid.
inline constexpr char16_t kKeyRoomArchiveLastIdPrefix[] = u"key_mm_room_archive_last_id:";
inline constexpr char16_t kKeyMucVCardUpdateTime[] = u"key_mm_muc_vcard_update_time";
constexpr int64_t kVCardWalkHours = 72;

// Session orders (strict; missing entries never come first).
bool SessionUnreadFirstOrder(CKeluChatSession* a, CKeluChatSession* b, IChannelNotifyLists* lists);
bool SessionTimeOrder(const CKeluChatSession* a, const CKeluChatSession* b);

// A jid list kept only in the database, loaded on first use.
struct JidList {
  std::vector<Hux::CStringW> jids;
  int loaded = 0;
  bool second = false;
};

class CKeluMessengerData : public IKeluBuddyContainer,
                           public IKeluGroupContainer,
                           public IKeluChatSessionContainer,
                           public IKeluMessageContainer,
                           public IKeluSubscribeReqContainer,
                           public IKeluFileInfoContainer,
                           public IMessengerE2EDBAPI,
                           public IKeluStoreLookups {
 public:
  CKeluMessengerData();
  ~CKeluMessengerData() override;
  CKeluMessengerData(const CKeluMessengerData&) = delete;
  CKeluMessengerData& operator=(const CKeluMessengerData&) = delete;

  // ---- construction, open, load and reset (messenger_data.cpp)
  void Init(int accountType, const Hux::CStringW& jid, const Hux::CStringW& loginText, IKeluChatSessionSink* sink,
            IMSGEventListener* messageEvents, IFileEventListener* fileEvents);
  void InitWithAccount(const Hux::CStringW& jid, IKeluChatSessionSink* sink, const Hux::CStringW& accountText2,
                       const Hux::CStringW& accountText3, IMSGEventListener* messageEvents,
                       IFileEventListener* fileEvents);
  void GetDatabase();
  Hux::CStringW GetUserKey() const { return account_.jid; }
  void OpenDatabase(const Hux::CStringW& text2, const Hux::CStringW& text3);
  void Reset();
  IMessengerDB* Database() const { return db_; }
  const MessengerAccountInfo& Account() const { return account_; }

  // ---- sessions (messenger_data_sessions.cpp)
  CKeluChatSession* FindSession(const Hux::CStringW& id) const;
  CKeluChatSession* GetOrCreateSession(const Hux::CStringW& id, int* created);
  int DeleteSession(const Hux::CStringW& id);
  int GetSessionCount() const { return static_cast<int>(sessions_.size()); }
  CKeluChatSession* GetSessionAt(int index) const;
  int GetTotalUnreadCount() const;
  void ApplyReadMarkToSessions(const std::set<Hux::CStringW>& ids, int64_t readMark, int* changed);
  void CollectSessions(int filter, std::vector<CKeluChatSession*>& out) const;
  int GetSessionListCount();
  CKeluChatSession* GetSessionListAt(int index) const;
  int CollectGroupSessionsInIdSetB(std::vector<CKeluChatSession*>& out) const;
  void SortSessions(int* flag, ns_im_notification::NotificationSettingMgrImpl* mgr);
  void SortSessionsWith(int* flag, IChannelNotifyLists* lists);
  void SortIdsByGroupOrder(std::vector<Hux::CStringW>& jids, int* flag);
  void SortIdsByTime(std::vector<Hux::CStringW>& ids, int* flag);
  void SortIdsUnreadLast(std::vector<Hux::CStringW>& ids, ns_im_notification::NotificationSettingMgrImpl* mgr,
                         int* flag);
  const std::set<Hux::CStringW>& HiddenSessions() const { return hiddenSessions_; }
  // The session's message cache, made on first use; null for an empty id.
  SessionMessageCache* GetSessionMessageMap(const Hux::CStringW& sessionId);

  // IKeluChatSessionContainer
  CKeluChatSession* FindSessionAdapter(const Hux::CStringW& sessionId) override { return FindSession(sessionId); }
  CKeluChatSession* GetOrCreateSessionAdapter(const Hux::CStringW& sessionId, int* created) override {
    return GetOrCreateSession(sessionId, created);
  }
  void SortSessionsAdapter() override;

  // ---- messages (messenger_data_messages.cpp)
  // The look-ups by local id, message id and server time read a message the cache released from the store again.
  CKeluMessage* GetCachedMessage(const Hux::CStringW& sessionId, const Hux::CStringW& localId);
  CKeluMessage* FindMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId);
  // The cached messages in this state, by session and local id. A message on its way out is never released, so
  // the sending ones are all here.
  std::vector<CKeluMessage*> CachedMessagesInState(int32_t state) const;
  CKeluMessage* NewMessageForSession(const Hux::CStringW& sessionKey, int* created, int* isGroup);
  // 1 when stored (the cache owns the message); 0 when not, and the caller keeps the message.
  int AddNewMessage(CKeluMessage* message, int* changed, int updateSession);
  int AddNewMessageEx(CKeluMessage* message, int* changed, int updateSession);
  int ReloadMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId);
  int UpdateMessageRow(CKeluMessage* message, int value, int32_t* rowsChanged);
  void DeleteMessage(CKeluMessage* message);
  int ClearSessionMessages(CKeluChatSession* session);
  int ClearAllMessages();
  int SaveSessionRow(CKeluChatSession* session);
  CKeluMessage* MessageFromRow(const MessageRow& row);

  // IKeluMessageContainer
  CKeluMessage* GetCachedMessageAdapter(const Hux::CStringW& sessionId, const Hux::CStringW& localId) override {
    return GetCachedMessage(sessionId, localId);
  }
  CKeluMessage* FindMessageAdapter(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) override {
    return FindMessage(sessionId, messageId);
  }
  CKeluMessage* PeekCachedMessage(const Hux::CStringW& sessionId, const Hux::CStringW& localId) override;
  void KeepMessage(const Hux::CStringW& sessionId, const Hux::CStringW& localId) override;
  int DeleteMessageByRowId(const Hux::CStringW& sessionId, const Hux::CStringW& localId) override;
  int IsMessageStored(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) override;
  int SaveMessage(CKeluMessage* message) override { return UpdateMessageRow(message, 0, nullptr); }
  int SaveAttachment(IKeluFile* file) override;
  int LoadMessagePage(const Hux::CStringW& sessionId, std::vector<Hux::CStringW>& outLocalIds, int count,
                      int64_t anchorSeconds, int direction) override;
  CKeluMessage* GetOrLoadMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) override;
  CKeluMessage* GetOrLoadMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId,
                                 MessageCacheHint& hint) override;
  // The stored message of the session that the account's archive names `archiveId`; null when none is stored.
  CKeluMessage* FindArchivedMessage(const Hux::CStringW& sessionId, const Hux::CStringW& archiveId);
  CKeluMessage* FindMessageByServerTime(const Hux::CStringW& sessionId, int64_t serverTimeMs) override;
  int SetStoredMessageState(const Hux::CStringW& sessionId, const Hux::CStringW& messageId, int state) override;
  int ReadMessageCounterA(const Hux::CStringW& sessionId, int64_t value) override;
  int ReadMessageCounterB(const Hux::CStringW& sessionId, int64_t value) override;

  // ---- buddies (messenger_data_buddies.cpp)
  Hux::CStringW GetMyJid() override { return MyJidRef(); }
  // The same without a copy, valid until the next read of the own jid.
  const Hux::CStringW& MyJidRef();
  IKeluBuddyExt* GetBuddy(const Hux::CStringW& jid, int excludeMe) override;
  IKeluBuddyExt* FindBuddyByEmail(const Hux::CStringW& email) override;
  IKeluBuddyExt* FindBuddyByPhone(const Hux::CStringW& phone) override;
  IKeluBuddyExt* GetMyself() override { return &vcards_.Myself(); }
  int SetBuddyDeviceListVersion(IKeluBuddyExt* buddy, const Hux::CStringW& version, int save) override;
  int GetBuddyCount() const { return vcards_.GetBuddyCount(); }
  CKeluBuddy* GetBuddyAt(int index) const { return vcards_.GetBuddyAt(index); }
  void FindBuddiesByScreenName(const Hux::CStringW& name, std::vector<Hux::CStringW>& out) const;
  void SaveBuddy(CKeluBuddy* buddy);
  void ClearMySignatureText();
  CKeluBuddy* SetBuddyLocalAvatar(const Hux::CStringW& jid, const Hux::CStringW& path);
  CKeluBuddy* SetBuddyLocalLargeAvatar(const Hux::CStringW& jid, const Hux::CStringW& path);
  void ChangeBuddyJid(const Hux::CStringW& accountText, const Hux::CStringW& oldJid, const Hux::CStringW& newJid);
  CKeluBuddy* ResolveBuddy(const Hux::CStringW& jid, const Hux::CStringW& userId, int repair);
  // What a run of buddy look-ups asks the host once: the signed-in user's jid and the xmpp domain; the
  // jid built from a user id reuses one buffer. Valid for one synchronous run on the main thread.
  struct BuddyRun {
    Hux::CStringW myJid;
    Hux::CStringW domain;
    Hux::CStringW built;
  };
  BuddyRun BeginBuddyRun();
  CKeluBuddy* AddOrUpdateBuddy(const Hux::CStringW& jid, const Hux::CStringW& email, const Hux::CStringW& avatarUrl,
                               const Hux::CStringW& first, const Hux::CStringW& last, int contactType, int secondState,
                               const Hux::CStringW& extraText1, const Hux::CStringW& phone, int repair,
                               int rosterMember);
  void AddOrUpdateGroupMemberBuddy(const Hux::CStringW& jid, const Hux::CStringW& email, const Hux::CStringW& avatarUrl,
                                   const Hux::CStringW& first, const Hux::CStringW& last, int contactType,
                                   int secondState, const Hux::CStringW& extraText1, const Hux::CStringW& phone);
  // The same within a run: a room answer stores every member this way.
  void AddOrUpdateGroupMemberBuddy(BuddyRun& run, const Hux::CStringW& jid, const Hux::CStringW& email,
                                   const Hux::CStringW& avatarUrl, const Hux::CStringW& first,
                                   const Hux::CStringW& last, int contactType, int secondState,
                                   const Hux::CStringW& extraText1, const Hux::CStringW& phone);
  CKeluBuddy* AddBuddy(const Hux::CStringW& jid, const Hux::CStringW& email, const Hux::CStringW& avatarUrl,
                       const Hux::CStringW& first, const Hux::CStringW& last, int contactType, int secondState,
                       const Hux::CStringW& extraText1, const Hux::CStringW& phone);
  int UpdateBuddy(CKeluBuddy* buddy, const Hux::CStringW& jid, const Hux::CStringW& avatarUrl,
                  const Hux::CStringW& first, const Hux::CStringW& last, const Hux::CStringW& email, int contactType,
                  int secondState, const Hux::CStringW& extraText1, const Hux::CStringW& phone);
  CKeluBuddy* ApplyUserProfile(const UserProfileReply& reply);
  CKeluVCardMgr& VCards() { return vcards_; }

  // ---- groups, roster groups and requests (messenger_data_groups.cpp)
  int GetGroupCount() const { return static_cast<int>(groups_.size()); }
  CKeluGroup* GetGroupAt(int index) const;
  CKeluGroup* FindGroup(const Hux::CStringW& jid) const;
  CKeluGroup* FindGroupAdapter(const Hux::CStringW& jid) override { return FindGroup(jid); }
  CKeluGroup* IsGroupNameUsed(const Hux::CStringW& name) const;
  CKeluGroup* AddOrUpdateGroup(const Hux::CStringW& jid, const Hux::CStringW& owner, const Hux::CStringW& name,
                               const Hux::CStringW& roomVersion, uint32_t flagsLow, uint32_t flagsHigh);
  CKeluGroup* CreateGroup(const Hux::CStringW& jid, const Hux::CStringW& owner, const Hux::CStringW& name,
                          uint32_t flagsLow, uint32_t flagsHigh, const Hux::CStringW& roomVersion);
  int UpdateGroup(CKeluGroup* group, const Hux::CStringW& owner, const Hux::CStringW& name, uint32_t flagsLow,
                  uint32_t flagsHigh, const Hux::CStringW& roomVersion);
  int SaveGroup(CKeluGroup* group);
  int RenameGroup(const Hux::CStringW& jid, const Hux::CStringW& name);
  int AddGroupMember(const Hux::CStringW& groupJid, const Hux::CStringW& memberJid);
  int SetGroupMembers(const Hux::CStringW& groupJid, const std::vector<Hux::CStringW>& members, int* added);
  // The same over views of the jids, which need to live only for the call.
  int SetGroupMemberViews(const Hux::CStringW& groupJid, const std::vector<std::u16string_view>& members, int* added);
  int RemoveGroupMembers(const Hux::CStringW& groupJid, const std::vector<Hux::CStringW>& jids);
  int RemoveGroupMember(const Hux::CStringW& groupJid, const Hux::CStringW& jid);
  int DeleteGroupMembers(const Hux::CStringW& groupJid);
  int DeleteGroup(const Hux::CStringW& jid);
  int LeaveGroup(const Hux::CStringW& jid);
  int SortBuddyGroupMembers(const Hux::CStringW& key, int* changed);
  void SortAllBuddyGroupMembers(int* changed);
  void BuildRosterGroupsToSync(const std::vector<BuddyGroupRow>& rows);
  const std::list<qvx_xmpp::RosterItemParam>& GetRosterGroupList() const { return rosterGroupList_; }
  int GetBuddyGroupCount() const { return static_cast<int>(buddyGroups_.size()); }
  CKeluSubsrcibeRequest* FindSubscribeRequest(const Hux::CStringW& jid, int kind) override;
  int CountActionableRequests() const;
  int CountRequestsOfKind(int kind) const;
  int GetRequestCount() const { return static_cast<int>(requests_.size()); }
  CKeluSubsrcibeRequest* GetRequestAt(int index) const;
  void SortSubscribeRequests();

  // ---- subscription requests (messenger_data_requests.cpp)
  // A request the database refuses, or made while no database is open, is handed out but not listed.
  CKeluSubsrcibeRequest* AddSubscribeRequest(int kind, const Hux::CStringW& jid, const Hux::CStringW& message,
                                             Hux::Time time, int valueA, int state);
  int UpdateSubscribeRequestFields(CKeluSubsrcibeRequest* request, const Hux::CStringW& jid,
                                   const Hux::CStringW& message, Hux::Time time, int valueA, int state);
  int DeleteSubscribeRequest(int32_t rowId);
  int MarkAllSubscribeRequestsHandled();
  int GetLatestSubscriptionRequestTime(Hux::Time& out) const;

  // ---- contact groups and memberships (messenger_data_contact_groups.cpp)
  CMessengerBuddyGroup* GetBuddyGroupAt(int index) const;
  int HasHiddenBuddyGroup() const;
  CMessengerBuddyGroup* FindBuddyGroupByRowId(int32_t rowId) const;
  CMessengerBuddyGroup* GetBuddyGroupById(const Hux::CStringW& text) const;
  CMessengerBuddyGroup* FindBuddyGroupByName(const Hux::CStringW& name) const;
  CMessengerBuddyGroup* FindBuddyGroup(const Hux::CStringW& key, const Hux::CStringW& name) const;
  CMessengerBuddyGroup* GetBuddyGroupOfType(int type, const Hux::CStringW& organisationId);
  int CollectDirectoryGroups(std::vector<CMessengerBuddyGroup*>& out) const;
  int CollectGroupsWithMember(const Hux::CStringW& jid, std::vector<CMessengerBuddyGroup*>& out) const;
  int IsInAnyBuddyGroup(const Hux::CStringW& jid, Hux::CStringW* outKey, int includeHidden, int includeDirectory) const;
  int IsInDirectoryGroup(const Hux::CStringW& jid);
  int IsInType5Group(const Hux::CStringW& jid) const;
  int IsInCustomGroup(const Hux::CStringW& jid);
  CMessengerBuddyGroup* CreateBuddyGroup(const Hux::CStringW& key, int type, const Hux::CStringW& name,
                                         const Hux::CStringW& extra);
  CMessengerBuddyGroup* GetFriendsGroup();
  CMessengerBuddyGroup* GetFavoritesGroup(int create);
  CMessengerBuddyGroup* GetAutoAcceptGroup(int create);
  CMessengerBuddyGroup* GetAddressBookGroup();
  void SaveMembership(CMessengerBuddyGroup* group, const Hux::CStringW& jid);
  void DeleteMembership(CMessengerBuddyGroup* group, const Hux::CStringW& jid);
  void AddBuddyToGroupIfNew(CMessengerBuddyGroup* group, IKeluBuddy* buddy);
  int AddToFavorites(const Hux::CStringW& jid);
  int AddToAutoAccept(const Hux::CStringW& jid);
  int RemoveFromFavorites(const Hux::CStringW& jid);
  int RemoveFromAutoAccept(const Hux::CStringW& jid);
  int RemoveBuddyFromGroup(CMessengerBuddyGroup* group, const Hux::CStringW& jid);
  int RemoveFromFriends(const Hux::CStringW& jid);
  void DeleteBuddyGroups(const std::set<int32_t>& rowIds);
  void SaveBuddyGroup(CMessengerBuddyGroup* group);
  int SaveChatGroupMember(const Hux::CStringW& groupJid, const Hux::CStringW& memberJid);
  int DeleteChatGroupMember(const Hux::CStringW& groupJid, const Hux::CStringW& memberJid);

  // ---- server-kept id sets, session marks and the five-value setting (messenger_data_sync_sets.cpp)
  // Gates take the caller's now and record it when they allow. Sync states, gate times, set C's push
  // count and the pending marks belong to the account: Reset clears them.
  int IsInIdSetA(const Hux::CStringW& id) const;
  int IsInIdSetB(const Hux::CStringW& id) const;
  int IsInIdSetC(const Hux::CStringW& id) const;
  int IsSessionMarked(const Hux::CStringW& id) const;
  const std::vector<Hux::CStringW>& AddedSessionMarks() const { return addedMarks_; }
  const std::vector<Hux::CStringW>& RemovedSessionMarks() const { return removedMarks_; }
  int GetFiveValueSetting(int* kind, int* a, int* b, int* d, int* e) const;
  const SyncStates& GetSyncStates() const { return sync_; }
  int AddToIdSetA(const std::vector<Hux::CStringW>& ids);
  int AddToIdSetB(const std::vector<Hux::CStringW>& ids);
  int AddToIdSetC(const std::vector<Hux::CStringW>& ids);
  int RemoveFromIdSetA(const std::vector<Hux::CStringW>& ids);
  int RemoveFromIdSetB(const std::vector<Hux::CStringW>& ids);
  int RemoveFromIdSetC(const std::vector<Hux::CStringW>& ids);
  int ClearIdSetB();
  int ClearIdSetC();
  int AddSessionMarks(const std::vector<Hux::CStringW>& ids);
  int RemoveSessionMarks(const std::vector<Hux::CStringW>& ids);
  // A marked session the server now names by its marked-unread messages: the mark goes at once (also its
  // row) and its removal is written to the server's list later. 1 when the session was marked.
  int DropSessionMark(const Hux::CStringW& id);
  int SetFiveValueSetting(int kind, int a, int b, int d, int e);
  int CanFetchIdSetB(Hux::Time now);
  int CanPushIdSetB(Hux::Time now);
  int CanFetchIdSetC(Hux::Time now);
  int CanPushIdSetC(Hux::Time now);
  int CanFetchSessionMarks(Hux::Time now);
  int CanPushSessionMarks(Hux::Time now);
  void OnIdSetAFetched(int code, const std::vector<Hux::CStringW>& ids);
  void OnIdSetBFetched(int code, const std::vector<Hux::CStringW>& ids);
  void OnIdSetCFetched(int code, const std::vector<Hux::CStringW>& ids);
  void OnIdSetAResult(int code);
  void OnIdSetBResult(int code);
  void OnIdSetCResult(int code);
  void OnSessionMarksFetched(int code, const std::vector<Hux::CStringW>& marks);
  // The server's answer to one push names what it added or removed; only those pending changes are confirmed.
  void OnSessionMarksChanged(int code, const std::vector<Hux::CStringW>& answeredAdds,
                             const std::vector<Hux::CStringW>& answeredRemovals, std::vector<Hux::CStringW>& added,
                             std::vector<Hux::CStringW>& removed);
  void OnSessionMarkRecord(const SessionMarkChange& change, std::vector<Hux::CStringW>& added,
                           std::vector<Hux::CStringW>& removed);
  void OnFiveValueSettingFetched(int code, int kind);
  void OnFiveValueSettingResult(int code);

  // ---- end-to-end key storage (messenger_data_e2e.cpp); without the secret store nothing secret is
  // written or read.
  int LoadDevices(const Hux::CStringW& selector, std::map<Hux::CStringW, E2EPeerDeviceRecord>& out) override;
  int LoadDevice(E2EPeerDeviceRecord& device) override;
  int AddDevice(const E2EPeerDeviceRecord& device, int replace) override;
  int UpdateDevice(const E2EPeerDeviceRecord& device, int mode) override;
  int DeleteDevices(const Hux::CStringW& userJid, const Hux::CStringW& certSerial) override;
  int ClearDevices() override;
  int SaveKeyRecord(const WideStringQuad& record) override;
  int LoadKeyRecord(const Hux::CStringW& id, WideStringQuad& record) override;
  int CallE2EStoreWithTwoZeros() override;
  int SaveSessionKey(const E2ESessionKeyRecord& key) override;
  int SaveMyCertificate(const Hux::CStringW& certificate, const Hux::CStringW& privateKeyPem,
                        const Hux::CStringW& password) override;
  int LoadMyCertificate(Hux::CStringW& certificate, Hux::CStringW& privateKeyPem, Hux::CStringW& password) override;
  int LoadSessionKeys(std::vector<E2ESessionKeyRecord>& out) override;
  int CallE2EStoreNoArgs() override;
  int LoadMySerial(Hux::CStringW& serial, int64_t& time) override;
  int SaveMySerial(const Hux::CStringW& serial, int64_t time) override;
  int MarkSessionKeyBound(int32_t keyRowId) override;
  int LoadMyDeviceListVersion(Hux::CStringW& version, int64_t& time);
  int SaveMyDeviceListVersion(const Hux::CStringW& version, int64_t time);
  int PurgeOldSessionKeys();
  IMessengerE2EDBAPI* E2EDatabase() { return this; }

  // ---- jid lists, group flag words, group refresh times and session writes
  // (messenger_data_jid_lists.cpp). Loaded on first use; Reset forgets them so the next account loads its own.
  int EnsureJidListALoaded();
  int EnsureJidListBLoaded();
  int IsInJidListA(const Hux::CStringW& jid);
  int IsInJidListB(const Hux::CStringW& jid);
  int GetJidListA(std::vector<Hux::CStringW>& out);
  int GetJidListB(std::vector<Hux::CStringW>& out);
  int SetJidListAMember(const Hux::CStringW& jid, int add);
  int SetJidListBMember(const Hux::CStringW& jid, int add);
  int ClearJidListA();
  int ClearJidListB();
  int EnsureGroupJidListLoaded();
  int IsInGroupJidList(const Hux::CStringW& groupJid);
  int SetGroupJidListMember(const Hux::CStringW& groupJid, int on);
  int IsGroupInfoStale(const Hux::CStringW& groupJid, Hux::Time now);
  int SetGroupRefreshTime(const Hux::CStringW& groupJid, Hux::Time time);
  int ClearGroupRefreshTime(const Hux::CStringW& groupJid);
  void MarkGroupVersionChecked(const Hux::CStringW& text);
  int SaveSessionRow(CKeluChatSession* session, int clearUnread);
  void SaveSessionReadState(CKeluChatSession* session, uint32_t markerLow, uint32_t markerHigh, int32_t* unreadCount);
  int IsSessionHidden(const Hux::CStringW& id) const;
  int UnhideSession(const Hux::CStringW& id);

  // ---- roster group texts and the group-member sync (messenger_data_roster_groups.cpp)
  int ParseRosterGroup(const Hux::CStringW& text, RosterGroupEntry& entry);
  // Null also for a text without a key.
  CMessengerBuddyGroup* GetOrCreateRosterGroup(const Hux::CStringW& text);
  void ReKeyBuddyGroup(const Hux::CStringW& name, const Hux::CStringW& key);
  void ApplyRosterGroups(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& texts, int keep,
                         std::vector<Hux::CStringW>& outGroupIds);
  int SaveSyncSessionId(const Hux::CStringW& version);
  int GetSyncSessionId(Hux::CStringW& out);
  int ClearSyncSessionId();
  int64_t ResetGroupBuddySync();
  int SyncGroupBuddies(int apply);
  int StoreBuddyGroupRow(CMessengerBuddyGroup* group);
  // Applies one group of a sync batch to its contact group and appends what changed. Members are journalled,
  // not written to the group rows: SyncGroupBuddies folds the journal when the batch is complete.
  void ApplyGroupSyncRecord(const GroupSyncRecord& record, std::vector<GroupSyncChange>& changes);

  // ---- contact and session queries (messenger_data_queries.cpp); read-only
  int QueryGroupMemberJids(const Hux::CStringW& keyword, std::set<Hux::CStringW>& out, const Hux::CStringW& groupId,
                           int limit, int flag);
  int QueryGroupMemberBuddies(const Hux::CStringW& keyword, std::set<CKeluBuddy*>& out, const Hux::CStringW& groupId,
                              int limit, int flag);
  int QueryGroupMemberJidsByKeyword(const Hux::CStringW& keyword, std::set<Hux::CStringW>& out,
                                    const Hux::CStringW& groupId);
  int QueryAllDirectoryMemberJids(std::set<Hux::CStringW>& out);
  int SearchGroupSessions(const Hux::CStringW& text, std::vector<Hux::CStringW>& out);
  int SearchSessions(const Hux::CStringW& text, std::vector<Hux::CStringW>& out);
  int CollectOnlineBuddies(std::vector<Hux::CStringW>& out) const;
  int FindGroupWithSameMembers(const std::vector<Hux::CStringW>& jids, Hux::CStringW& outJid) const;

  // IKeluStoreLookups
  int SearchContacts(const Hux::CStringW& keyword, std::set<Hux::CStringW>& out) override {
    return QueryGroupMemberJidsByKeyword(keyword, out, {});
  }
  int GetSubscribeRequestCount() override { return GetRequestCount(); }
  IKeluSubscribeRequest* GetSubscribeRequest(int index) override;

  // ---- attachments and file-list entries (messenger_data_files.cpp)
  Hux::CStringW& GetMyJidForFiles(Hux::CStringW& jid) override;
  IKeluFileDownloadInfo* GetFileDownloadInfo(const Hux::CStringW& webFileId) override;
  IKeluFileShareInfo* GetFileShareInfo(const Hux::CStringW& webFileId, int32_t count) override;
  int CopyFileToWebId(const Hux::CStringW& sourceWebFileId, const Hux::CStringW& targetWebFileId) override;
  IKeluFile* LoadAttachment(int32_t rowId);
  int AddFileInfo(IKeluFile* file);
  int UpdateFileInfo(IKeluFile* file);
  int SaveFileInfo(IKeluFile* file);
  int CompleteFileRowFromMessage(IKeluFile* file, FileInfoRow& row);
  void DeleteFileInfo(int32_t rowId);
  int IsAttachmentOfE2EMessage(IKeluFile* file);
  int FindMessagesByFileWebId(const Hux::CStringW& webFileId, std::set<IKeluFile*>& out);
  IKeluFile* GetFileByWebId(const Hux::CStringW& webFileId);
  int AddOrUpdateSharedFile(int mode, IKeluFile* file);
  int AddSharedFile(IKeluFile* file);
  int SaveSharedFile(IKeluFile* file);
  int UpdateSharedFile(IKeluFile* file);
  int SetSharedFileName(const Hux::CStringW& webFileId, const Hux::CStringW& name);
  int DeleteFileListEntry(const Hux::CStringW& webFileId);
  IKeluFile* MakeSharedPictureCopy(IKeluFile* source);
  IKeluFile* FindAttachment(int32_t rowId) const;
  IKeluFile* FindCachedFile(const Hux::CStringW& webFileId) const;

  // ---- download and share infos (messenger_data_file_infos.cpp)
  int SaveFileDownloadInfo(IKeluFile* file);
  int SaveDownloadInfo(IKeluFileDownloadInfo* info);
  void UpdateFileDownloadInfo(IKeluFile* file);
  int UpdateDownloadInfo(IKeluFileDownloadInfo* info);
  int DeleteDownloadInfo(const Hux::CStringW& webFileId);
  int AddShareInfo(IKeluFileShareInfo* info);
  int SaveFileShareInfo(IKeluFile* file);
  int SaveShareInfo(IKeluFileShareInfo* info);
  int ReplaceShareInfo(IKeluFileShareInfo* info);
  int DeleteShareInfo(const Hux::CStringW& webFileId);
  int DeleteShareAction(IKeluShareAction* action);
  int DeleteFileByWebId(const Hux::CStringW& webFileId);
  int PrepareSharedFiles(int mode, std::vector<IKeluFile*>& files);
  void DetachAttachmentFromMessages(IKeluFile* file);
  int LoadMessagesByFileWebId(std::vector<FileInfoRow>& out, const Hux::CStringW& webFileId);
  int LoadFileInfoRows(std::vector<FileShareRow>& out, const Hux::CStringW& webFileId, int count);

  // ---- key-value settings and account values (messenger_data_settings.cpp)
  int SetLastMetricsCheckTime(Hux::Time time);
  const Hux::Time& GetLastMetricsCheckTime();
  const Hux::Time& LoadMucVersionFetchTime();
  void SaveMucVersionFetchTime();
  // The time up to which every message of the server's archive is stored (seconds; null when none):
  // the archive catch-up after a login starts there.
  Hux::Time LoadArchiveCatchUpTime();
  int SaveArchiveCatchUpTime(Hux::Time time);
  // The archive id of the newest archived message up to which every one is stored (empty when none is known):
  // the catch-up asks for what came after it.
  Hux::CStringW LoadArchiveLastId();
  int SaveArchiveLastId(const Hux::CStringW& archiveId);
  // The last id of a room's archive whose message and all before it are stored (empty when none is known).
  Hux::CStringW LoadRoomArchiveLastId(const Hux::CStringW& roomJid);
  int SaveRoomArchiveLastId(const Hux::CStringW& roomJid, const Hux::CStringW& archiveId);
  const Hux::Time& LoadMucVCardUpdateTime();
  int TickVCardRefresh(Hux::Time now);
  int GetAccountValue() const { return accountValue_; }
  int SetAccountValue(int value);
  int SetValuePair(int a, int b);
  int GetValuePair(int* a, int* b);
  int LoadMetricsRecordA(Hux::CStringW& out);
  int ReadAccountValueA(Hux::CStringW& out);
  int ReadAccountValueC(Hux::CStringW& out);
  int ReadAccountValueB(Hux::CStringW& out);
  int SaveMetricsRecordA(const Hux::CStringW& record);
  int SaveMetricsPair(int32_t a, int32_t b);
  int SetMyPresence(int state);
  int GetMyPresence(int* state) const;
  int SetMyStatusText(const Hux::CStringW& text);
  int GetMyStatusText(Hux::CStringW& out) const;
  Hux::CStringW GetMyResourceName() const { return ownResource_.name; }
  void OnXmppLoggedIn();
  // The chat session is down: the vCard refresh stops until the next login.
  void OnXmppLogout();
  void ResetBuddyStates();
  CKeluBuddy* ApplyBuddyProfile(int flag, const TenStringRecord& profile);
  void ApplyMyProfile(const TenStringRecord& profile);
  const TenStringRecord& GetMyProfile() const { return ownProfile_; }
  void SetVCardRequester(IKeluVCardHelper* requester);
  Hux::CStringW GetUserDataFolder(int create);
  Hux::CStringW GetUserDataPath(const Hux::CStringW& name, int create);
  int BeginTransaction() override;
  int EndTransaction() override;
  // Messages a failed commit took back, oldest first (kept, not freed, until the account closes).
  const std::vector<std::unique_ptr<CKeluMessage>>& UnstoredMessages() const { return unstoredMessages_; }
  int LoadContactSet(std::vector<Hux::CStringW>& jids, int32_t& version);
  int LoadContactWeights(std::map<Hux::CStringW, ContactWeightRecord>& out);
  int SaveContactSetChange(const ContactSetChange& change);
  int SaveContactRecord(const Hux::CStringW& jid, const ContactWeightRecord& record, int isNew);
  // As the database's: how many of the records were not stored (all of them without a database).
  size_t SaveContactRecords(const std::vector<ContactRecordSave>& saves);
  // The values of the data-sync sink (A, B) and of the file-info sync sink (C, D, E), each kept by the
  // database under its own name; the database's result, 0 without one.
  int SetPairValueA(int64_t a, int64_t b);
  int SetPairValueB(int64_t a, int64_t b);
  int SetPairValueC(int64_t a, int64_t b);
  int SetPairValueD(int64_t a, int64_t b);
  int SetPairValueE(int64_t a, int64_t b);
  int SetTripleValueA(int64_t a, int64_t b, int64_t c);
  int SetTripleValueB(int64_t a, int64_t b, int64_t c);
  int SetTripleValueC(int64_t a, int64_t b, int64_t c);

  // Read-only views for the messenger core and the tests.
  const std::vector<Hux::CStringW>& IdSetA() const { return idSetA_; }
  const std::vector<Hux::CStringW>& IdSetB() const { return idSetB_; }
  const std::vector<Hux::CStringW>& IdSetC() const { return idSetC_; }
  const std::vector<Hux::CStringW>& SessionMarks() const { return sessionMarks_; }
  const std::array<int, 5>& FiveValues() const { return fiveValues_; }
  size_t AttachmentCacheSize() const { return attachments_.size(); }
  size_t FileCacheSize() const { return files_.size(); }
  size_t DownloadInfoCacheSize() const { return downloadInfos_.size(); }
  size_t ShareInfoCacheSize() const { return shareInfos_.size(); }
  size_t MessageCacheSize() const { return messages_.size(); }

  // The message cache's bound: messages kept beyond those the user interface paged in. Past the bound plus
  // the slack, a task on the main loop releases the least recently used down to the bound; a message is only
  // ever released between two tasks, so a pointer a caller got stays good to the end of its task.
  static constexpr size_t kMessageCacheBound = 2000;
  static constexpr size_t kMessageCacheSlack = 500;
  // Messages cached that may be released.
  size_t ReleasableMessageCount() const { return cacheBudget_.unpinned; }
  // Releases the least recently used messages that may go until at most the bound remain (or none may go).
  void TrimMessageCache();
  size_t SessionViewSize() const { return sessionView_.size(); }

 private:
  using MessageMap = SessionMessageCache;

  CKeluBuddy* ResolveBuddy(BuddyRun& run, const Hux::CStringW& jid, const Hux::CStringW& userId, int repair);

  // Load steps.
  // What the loads before the damage verdict built, dropped when the file proved damaged.
  void DropLoadedModel();
  void LoadBuddies();
  void LoadGroups();
  void LoadSessions();
  void LoadBuddyGroups();
  // Before a write of stored members, and before another open: what was stored at sign-in is read first.
  void ReadWaitingMembers();
  void LoadSettings();
  void LoadSubscribeRequests();
  void ReadBuddies(CKeluVCardMgr& vcards, IKeluMsgContext* context, int fullProfile);
  std::unique_ptr<CKeluBuddy> BuddyFromRow(BuddyRow&& row, IKeluMsgContext* context, int fullProfile,
                                           BlockArena* arena) const;
  std::unique_ptr<CKeluGroup> GroupFromRow(const Hux::CStringW& jid, GroupRow&& row);
  // Takes the row's id.
  CKeluChatSession* SessionFromRow(SessionRow&& row);
  CKeluChatSession* NewSession();
  CKeluChatSession* AppendGroupSession(const Hux::CStringW& jid);
  IChannelNotifyLists* SinkChannelLists() const;
  int StoreNewMessage(CKeluMessage* message, int* changed, int updateSession, bool history);
  // Builds the stored row into a message cached for the session (the one cached under its local id, when
  // there is one); null when the row makes no message.
  CKeluMessage* CacheStoredRow(const Hux::CStringW& sessionId, const MessageRow& row);
  // Cached under its local id unless one is already; answers the cached one. Schedules a trim past the bound.
  CKeluMessage* CacheMessage(SessionMessageCache& map, std::unique_ptr<CKeluMessage>& message);
  void ScheduleMessageTrim();
  // Whether dropping the message and reading its row again gives the same message.
  bool MayRelease(const CKeluMessage& message) const;
  void RemoveFromHidden(const Hux::CStringW& sessionId);
  void AddToHidden(const Hux::CStringW& sessionId);
  void RewriteStoredJid(const Hux::CStringW& oldJid, const Hux::CStringW& newJid);
  bool BuildFileRow(IKeluFile* file, FileInfoRow& row);
  void DetachInfo(IKeluFileDownloadInfo* download, IKeluFileShareInfo* share);
  CKeluMessage* CachedMessageOfFile(IKeluFile* file);
  int AddBuddyToBuiltInGroup(const Hux::CStringW& jid, CMessengerBuddyGroup* (CKeluMessengerData::*get)(int));
  IdSetView SetA();
  IdSetView SetB();
  IdSetView SetC();
  void ResetAccountExtras();
  IMessengerE2EStore* E2EStore() const;
  // Visits each member with a buddy of the groups (all, or the one of that id text) until visit says stop.
  template <typename Visit>
  void WalkGroupMembers(const Hux::CStringW& groupId, Visit visit);
  int LoadTextAndTime(const char16_t* textKey, const char16_t* timeKey, Hux::CStringW& text, int64_t& time);
  int SaveTextAndTime(const char16_t* textKey, const char16_t* timeKey, const Hux::CStringW& text, int64_t time);
  void LoadOwnDeviceListVersion();
  void SendMembershipEvent(const CMessengerBuddyGroup* group, const Hux::CStringW& jid, int change);
  CMessengerBuddyGroup* GroupOfSyncRecord(const GroupSyncRecord& record);
  int ApplyMemberSyncRecord(CMessengerBuddyGroup* group, const MemberSyncRecord& member);

  MessengerAccountInfo account_{0};
  std::map<int32_t, std::unique_ptr<IKeluFile>> attachments_;
  // Declared before the caches that count in it.
  MessageCacheBudget cacheBudget_;
  // Each received message looks its session's cache up a few times: hashed, not a walk of a tree of every
  // chat's id. Walks that tell their results in order go by session id (CachedMessagesInState).
  std::unordered_map<Hux::CStringW, std::unique_ptr<MessageMap>> messages_;
  // Changed whenever a cache leaves `messages_` or moves to another id: every session's hint is then stale.
  uint64_t messageMapsGeneration_ = 1;
  // The cache `hint` names while it is still good, else none.
  SessionMessageCache* HintedMessageMap(const MessageCacheHint& hint) const;
  // A trim is scheduled when the releasable count passes this.
  size_t trimAt_ = kMessageCacheBound + kMessageCacheSlack;
  bool trimPosted_ = false;
  // A posted trim runs only while the store lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  CKeluVCardMgr vcards_;
  TenStringRecord ownProfile_;
  std::vector<std::unique_ptr<CMessengerBuddyGroup>> buddyGroups_;
  // Reads the members of the groups loaded at sign-in when first used.
  std::unique_ptr<BuddyGroupMemberReader> memberReader_;
  std::map<Hux::CStringW, CMessengerBuddyGroup*> buddyGroupsByKey_;
  CMessengerBuddyGroup* directoryGroup_ = nullptr;
  std::map<Hux::CStringW, std::unique_ptr<CKeluGroup>> groups_;
  std::vector<std::unique_ptr<CKeluChatSession>> sessions_;
  // Sessions by id, for FindSession: built as sessions are loaded, or on the first look-up after sessions were
  // removed, cleared or renamed, kept up to date as sessions are added; a new order leaves it as it is. Its keys
  // are the sessions' own ids, which change only by a rename, and a rename marks it stale. Should two sessions
  // ever share an id, look-ups scan the vector instead, so the first in list order is found as before. One array
  // of slots: a large account's thousands of sessions cost no node each.
  mutable JidIndex<CKeluChatSession*> sessionIndex_;
  mutable bool sessionIndexStale_ = true;
  mutable bool sessionIdsRepeat_ = false;
  void IndexSessions() const;
  // Adds the session to `index` unless a session of its id is there already; false then.
  static bool IndexSessionOnce(JidIndex<CKeluChatSession*>& index, CKeluChatSession* session);
  void AddToSessionIndex(CKeluChatSession* session);
  void SessionsChanged() { sessionIndexStale_ = true; }
  std::vector<CKeluChatSession*> sessionView_;
  std::vector<std::unique_ptr<CKeluSubsrcibeRequest>> requests_;
  // Requests handed out but not listed (deleted, unstored): alive for their holders until destruction.
  std::vector<std::unique_ptr<CKeluSubsrcibeRequest>> unlistedRequests_;
  int accountValue_ = 0;
  IMessengerDB* db_ = nullptr;                  // not owned
  IKeluChatSessionSink* sink_ = nullptr;        // not owned
  IMSGEventListener* messageEvents_ = nullptr;  // not owned
  IFileEventListener* fileEvents_ = nullptr;    // not owned
  std::vector<Hux::CStringW> idSetA_;
  std::array<int, 5> fiveValues_{};
  ResourceRecord ownResource_;
  std::vector<Hux::CStringW> idSetB_;
  std::vector<Hux::CStringW> idSetC_;
  std::vector<Hux::CStringW> sessionMarks_;
  std::vector<Hux::CStringW> addedMarks_;
  std::vector<Hux::CStringW> removedMarks_;
  SyncStates sync_;
  JidList jidListA_;
  JidList jidListB_{{}, 0, true};
  std::map<Hux::CStringW, uint32_t> groupFlags_;
  int groupFlagsLoaded_ = 0;
  std::map<Hux::CStringW, Hux::Time> groupRefreshTimes_;
  int myPresence_ = 3;
  Hux::CStringW statusText_;
  Hux::Time groupVersionFetchTime_;
  Hux::Time vcardWalkTime_;
  Hux::Time metricsCheckTime_;
  std::set<Hux::CStringW> hiddenSessions_;
  std::map<Hux::CStringW, std::unique_ptr<CKeluFileDownloadInfo>> downloadInfos_;
  std::map<Hux::CStringW, std::unique_ptr<CKeluFileShareInfo>> shareInfos_;
  std::map<Hux::CStringW, std::unique_ptr<IKeluFile>> files_;
  std::list<qvx_xmpp::RosterItemParam> rosterGroupList_;
  // Roster group texts parsed so far (a pure function of the text, so kept across accounts).
  std::map<Hux::CStringW, RosterGroupEntry> rosterGroupCache_;
  int32_t valuePairA_ = 0;
  int32_t valuePairB_ = 0;
  int32_t valuePairLoaded_ = 0;
  // Buddies merged away by a jid change: still pointed at by others until the reset.
  std::vector<std::unique_ptr<CKeluBuddy>> mergedBuddies_;
  // Depths of the transactions opened through BeginTransaction, innermost last.
  std::vector<int> openTransactions_;
  // Inside a transaction opened here (the drain's), a session's row is written once, just before the commit,
  // not once per message: each session is stamped with the order of its last save, and the rows go in that
  // order, so that the file ends as the writes one by one would have left it (a written row moves to the end
  // of the table). A new session's first row is one of them. Any other write to the session table first writes
  // what is due. The stamp is kept in the session (RowSaveDue), so that a save looks nothing up.
  std::vector<CKeluChatSession*> sessionRowsDue_;
  uint64_t sessionRowSaves_ = 0;
  void MarkSessionRowDue(CKeluChatSession* session);
  // Forgets what is due without writing it (the sessions are about to go).
  void DropDueSessionRows();
  bool InSessionRowBatch() const { return !openTransactions_.empty() && openTransactions_.front() == 1; }
  static SessionRow SessionRowOf(const CKeluChatSession& session);
  int WriteSessionRow(CKeluChatSession* session);
  void WriteDueSessionRows();
  // A new session's first row.
  void AddSessionRow(CKeluChatSession* session);
  // What a message's store changed in memory, to take back when its commit fails.
  struct MessageStoreUndo {
    Hux::CStringW localId;
    Hux::CStringW sessionId;
    CKeluChatSession* session = nullptr;
    CKeluChatSession::Summary before;
    bool held = false;  // the cache held that entry before: it stays
  };
  // The row a new message is written through: its texts keep their buffers from one message to the next.
  MessageRow newMessageRow_;
  // Takes a failed store out of its session and cache; the message comes back unless the cache held it before.
  std::unique_ptr<CKeluMessage> UndoMessageStore(const MessageStoreUndo& undo);
  // Messages stored inside a transaction opened here (a stranger's first message shares the commit of its
  // contact's rows): kept only when that commit succeeds.
  std::vector<MessageStoreUndo> uncommitted_;
  // Messages whose commit failed after their caller let go of them: others may still point at them.
  std::vector<std::unique_ptr<CKeluMessage>> unstoredMessages_;
  void ForgetUncommittedMessages();
};

}  // namespace ns_kelu_messager
