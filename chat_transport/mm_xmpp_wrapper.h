#pragma once
// The messenger's XMPP session. It owns one XMPP client, registers itself as all five of its sinks,
// logs in with the data the messenger core supplies, reconnects with a randomised back-off, watches the
// connect phase, and turns everything the client reports into calls of the messenger sink
// (IKeluMMXmppSink) or the group-chat manager's sink (IMSGXmppMUCSink). Main thread only: the client
// runs every callback inside Process, which the session's OnTimer calls.
//
// Sources by family: mm_xmpp_wrapper.cpp (state, login, back-off, tick, client sink),
// _receive (incoming messages), _send (outgoing records, pending sends), _roster (roster, presence,
// vCards, stored lists), _private_store (private-store runner and retries), _group (room sink and
// room requests).
//
// As built, beyond the plain forwarding:
// - Payloads that change the user's data are taken only from senders entitled to them: a server push
//   only from the service (the server's domain or one of its components), a subscription notice only
//   from the user's own bare jid, a subscription answer only when its answer jid is the bare sender.
//   Others are dropped (result 1, no receipt).
// - Batched items of a room message keep their attributed sender only when the poster owns the room
//   (IMSGXmppMUCSink::MayCarryHistory) and the sender is one of its members, and the user only when the poster
//   is the user; otherwise they are attributed to the poster.
// - A private message through one of the user's rooms (a chat message from the room's jid with a nick) is the
//   occupant's, filed in the room under the room's jid with that nick; never a one-to-one from the room.
// - Local paths are built only from a session id and a name that are each one safe file-name
//   component (Hux::CFileName::SafeComponent), joined with the platform separator.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "chat_transport/giphy_info.h"
#include "chat_transport/private_store_retry_queue.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "qvx_xmpp/im_message_param.h"
#include "qvx_xmpp/private_store_request.h"
#include "qvx_xmpp/session_records.h"
#include "qvx_xmpp/xmpp_client.h"
#include "qvx_xmpp/xmpp_sinks.h"

namespace ns_kelu_messager {

class CKeluMessage;
class IKeluBuddy;
class IKeluBuddyContainer;
class IKeluMMXmppSink;
class IMSGXmppMUCSink;

// Connection events reported through IKeluMMXmppSink::OnXmppLoggedIn besides disconnect types.
constexpr int32_t kXmppEventLoggedIn = 0;
constexpr int32_t kXmppEventConnectTimeout = 18;
constexpr int32_t kXmppEventNotReady = 19;

// Answers of the sink operations the client calls.
constexpr int32_t kSinkHandled = 0;
constexpr int32_t kSinkDropped = 1;
constexpr int32_t kSinkNoRole = 2;
constexpr int32_t kSinkMissing = 3;
constexpr int32_t kSinkNotHistory = 5;

// One roster request the server has not answered yet.
struct PendingRosterRequest {
  static constexpr int32_t kRoster = 10;
  static constexpr int32_t kRosterItems = 11;
  static constexpr int32_t kVCards = 12;
  static constexpr int64_t kExpirySeconds = 30;

  // A null start or one in the future counts as expired.
  bool IsExpired(Hux::Time now) const;

  Hux::Time startTime;
  int32_t kind = 0;
  int32_t version = 0;
  std::vector<qvx_xmpp::RosterItemParam> items;
  qvx_xmpp::RoomInfoParam room;
};

// A notice text to send: receiver and text.
struct NoticeTextRecord {
  Hux::CStringW first;
  Hux::CStringW receiver;
  Hux::CStringW text;
};

class CKeluMMXmppWrapper : public qvx_xmpp::IQVXXmppClientSink,
                           public qvx_xmpp::IQVXXmppBuddyListMgrSink,
                           public qvx_xmpp::IQVXXmppPresenceMgrSink,
                           public qvx_xmpp::IQVXXmppIMMgrSink,
                           public qvx_xmpp::IQVXGroupChatMgrSink,
                           public qvx_xmpp::PrivateStoreReqRunner {
 public:
  // Indexes of the kept stored-list request ids.
  enum StoredListRequest {
    kFetchList0,
    kUpdateList0,
    kFetchValue,
    kSetValue,
    kFetchList1,
    kUpdateList1,
    kFetchList2,
    kUpdateList2,
    kFetchList3,
    kChangeList3,
    kStoredListRequestCount
  };

  CKeluMMXmppWrapper();
  ~CKeluMMXmppWrapper() override;
  CKeluMMXmppWrapper(const CKeluMMXmppWrapper&) = delete;
  CKeluMMXmppWrapper& operator=(const CKeluMMXmppWrapper&) = delete;

  // ---- Lifecycle (login, back-off, keep-alive) ----
  void SetSinks(IKeluMMXmppSink* messengerSink, IMSGXmppMUCSink* mucSink);
  int32_t Login();
  int32_t LoginWithMode(int32_t mode);
  int32_t Disconnect();
  void OnTimer();
  bool IsLoggedIn();
  // 1 once this login's roster arrived: the contacts are known.
  int32_t IsRosterReceived() const { return rosterReceived_; }
  int32_t IsBlocked() const { return blocked_; }
  int32_t SetPresence(int32_t state, const Hux::CStringW& statusText);
  void Resume(int32_t value);
  void Suspend();
  void SetReloginAllowed(int32_t flag);
  void MarkReconnectNeeded();
  void UpdateLoginInfo();
  Hux::CStringW GetClientText();
  bool CanAutoLogin();
  void ResetBackoff(int32_t delay, int32_t longDelay);
  void NextBackoff();
  // The back-off's next try made now: 1 when the session is logged in or a login is under way, 0 when it makes
  // no try by itself (a refused password, a blocked account, the user's own sign-out).
  int32_t TryLoginNow();

  // ---- Roster operations of the primary table ----
  bool AddBuddy(const Hux::CStringW& jid, int32_t value);
  bool RemoveBuddy(const Hux::CStringW& jid, int32_t value);
  bool AnswerSubscription(const Hux::CStringW& jid, int32_t accept);
  bool RequestSubscription(const Hux::CStringW& jid);

  // ---- Receiving ----
  int32_t FeedHistoryStanza(const Hux::CStringA& stanza);
  int32_t HandleHistoryMessage(const qvx_xmpp::IMMessageParam& record, const Hux::CStringW& peer);
  int32_t ProcessHistoryOrCopy(const qvx_xmpp::IMMessageParam& record);
  int32_t SplitBatchedMessages(const Hux::CStringW& roomJid, const qvx_xmpp::IMMessageParam& record);
  // Whose archive named a room record's archive id, if its storing is to be noted here.
  enum ArchiveOfId { kRoomArchive, kAccountArchive, kNoArchive };
  int32_t DispatchRoomMessage(const Hux::CStringW& roomJid, const qvx_xmpp::IMMessageParam& record,
                              ArchiveOfId archive);
  bool IsPrivateThroughRoom(const qvx_xmpp::IMMessageParam& record);
  int32_t OnPrivateRoomMessage(const qvx_xmpp::IMMessageParam& record);
  // A filled message for the session id, or null; the caller hands it on to the messenger.
  CKeluMessage* MessageFromParam(const Hux::CStringW& sessionId, const qvx_xmpp::IMMessageParam& record);
  bool FillMessageFromParam(const Hux::CStringW& sessionId, const qvx_xmpp::IMMessageParam& record,
                            CKeluMessage* message);
  bool FillHistoryMessageFromParam(const Hux::CStringW& sessionId, const qvx_xmpp::IMMessageParam& record,
                                   CKeluMessage* message);
  Hux::CStringW MakeUniqueFilePath(const Hux::CStringW& sessionId, int32_t fileType, const Hux::CStringW& name);
  Hux::CStringW MakeUniqueFileName(int32_t fileType, const Hux::CStringW& name);
  Hux::CStringW MakeUniqueFilePathWithExt(const Hux::CStringW& sessionId, const Hux::CStringW& extension,
                                          int32_t fileType);
  // The account's jid as the messenger gives it now, refilled in place on every call.
  const Hux::CStringW& GetMyJid();

  // ---- Sending ----
  int32_t SendMessage(CKeluMessage* message, IKeluBuddyContainer* buddies);
  int32_t SendMessageAlt(CKeluMessage* message, IKeluBuddyContainer* buddies);
  int32_t SendGiphyMessage(CKeluMessage* message, IKeluBuddyContainer* buddies, const GiphyInfo& giphy);
  int32_t SendGiphyMessageAlt(CKeluMessage* message, IKeluBuddyContainer* buddies, const GiphyInfo& giphy);
  int32_t SendE2EAction(const Hux::CStringW& receiver, const qvx_xmpp::E2EActionParam& payload,
                        IKeluBuddyContainer* buddies, Hux::CStringW* messageId);
  int32_t SendInvitation(const Hux::CStringW& receiver, const qvx_xmpp::InvitationParam& invitation,
                         IKeluBuddyContainer* buddies, Hux::CStringW* messageId);
  int32_t SendMessageReference(const Hux::CStringW& receiver, const qvx_xmpp::EightStringParam& reference,
                               IKeluBuddyContainer* buddies, Hux::CStringW* messageId);
  int32_t SendLinkPreview(const Hux::CStringW& receiver, const Hux::CStringW& link, IKeluBuddyContainer* buddies,
                          Hux::CStringW* messageId);
  int32_t SendNoticeText(const NoticeTextRecord& notice, IKeluBuddyContainer* buddies, Hux::CStringW* messageId);
  int32_t SendMessageUpdate(const qvx_xmpp::MessageUpdateParam& update, IKeluBuddyContainer* buddies,
                            CKeluMessage* stored, qvx_xmpp::IMMessageParam* out);
  bool SendFileNotify(const Hux::CStringW& receiver, const qvx_xmpp::FileNotifyParam& notice,
                      IKeluBuddyContainer* buddies);
  bool SendSubscriptionNotify(const Hux::CStringW& receiver, const qvx_xmpp::SubscriptionNotifyParam& notice,
                              IKeluBuddyContainer* buddies);
  bool SendChatState(const Hux::CStringW& jid, int32_t state);
  bool TakePendingSend(const Hux::CStringW& messageId, Hux::CStringW* sessionId, bool remove);
  void FillMessageParam(CKeluMessage* message, qvx_xmpp::IMMessageParam* record, IKeluBuddy* me, IKeluBuddy* receiver);

  // ---- Roster, presence, vCards, stored lists ----
  void RequestRosterFull();
  void AddPendingRequest(const Hux::CStringW& id, const PendingRosterRequest& entry);
  bool IsPendingRequest(const Hux::CStringW& id) const { return pendingRequestIds_.count(id) != 0; }
  void ExpireRosterRequests(Hux::Time now);
  void FlushPresenceMap();
  bool RosterGroupOp(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& groups, int32_t action);
  bool RequestVCard(const Hux::CStringW& jid);
  // The server's message archive (mm_xmpp_wrapper_archive.cpp); false when not logged in or not asked.
  bool QueryArchive(const qvx_xmpp::ArchiveQuery& query, Hux::CStringW* requestId);
  // A chat's newest stored message, followed by what the archive took after it (IQVXXmppClient::FollowStoredMessage).
  void FollowStoredMessage(const Hux::CStringW& peer, const Hux::CStringW& archiveId, int64_t ms);
  // Where a chat's newest stored message is asked for when the client first needs it (IQVXXmppClient).
  void AskStoredMessagesWith(qvx_xmpp::IQVXXmppClient::StoredMessageAsker asker);
  bool PublishVCard(const qvx_xmpp::VCardParam& vcard);
  bool SetStatusText(const Hux::CStringW& text, int32_t value);
  bool SendClientFlag(int32_t value);
  int32_t RequestContactDetails(const std::vector<Hux::CStringW>& jids, Hux::CStringW* requestId);
  int32_t QueryContactList(const Hux::CStringW& query, Hux::CStringW* requestId);
  int32_t RequestDataSync(const Hux::CStringW& value, Hux::CStringW* requestId);
  int32_t SearchDirectory(const Hux::CStringW& text, int32_t start, int32_t count, Hux::CStringW* requestId);
  bool FetchStoredList0();
  bool UpdateStoredList0(const std::vector<Hux::CStringW>& list);
  bool FetchStoredValue();
  bool SetStoredValue(const std::vector<Hux::CStringW>& values);
  bool FetchStoredList1();
  bool UpdateStoredList1(const std::vector<Hux::CStringW>& list);
  bool FetchStoredList2();
  bool UpdateStoredList2(const std::vector<Hux::CStringW>& list);
  bool FetchStoredList3();
  bool AddToStoredList3(const std::vector<Hux::CStringW>& list);
  bool RemoveFromStoredList3(const std::vector<Hux::CStringW>& list);

  // ---- Private store ----
  bool StorePrivateValue(const Hux::CStringW& key, const Hux::CStringW& value);
  bool FetchPrivateValues(const Hux::CStringW& key, const std::vector<Hux::CStringW>& names, int32_t count);
  void DropPendingPrivateStoreRequests();

  // ---- Room requests of the group-chat manager ----
  bool CreateRoom(const qvx_xmpp::RoomItemParam& room, const std::vector<qvx_xmpp::RoomMemberParam>& members,
                  Hux::CStringW* requestId);
  bool RenameRoom(const Hux::CStringW& roomJid, const Hux::CStringW& name, Hux::CStringW* requestId);
  bool SetRoomOptions(const Hux::CStringW& roomJid, int64_t options, int64_t mask, Hux::CStringW* requestId);
  bool AddRoomMembers(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& members,
                      Hux::CStringW* requestId);
  bool LeaveRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId);
  bool AddRoomAdmins(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& admins,
                     Hux::CStringW* requestId);
  bool RemoveRoomMembers(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& members,
                         Hux::CStringW* requestId);
  bool RequestRoomInfo(const Hux::CStringW& roomJid, const Hux::CStringW& version, const Hux::CStringW& flagText,
                       Hux::CStringW* requestId);
  bool DeleteRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId);
  // Joins a stored room at login, asking for the room messages after the room archive id, else since the time (ms).
  bool EnterRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId);
  // Reads a joined room's archive again the same way; false while that cannot be done yet.
  bool CatchUpRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId);

  // ---- IQVXXmppClientSink ----
  int32_t OnLoggedIn(int32_t reserved, const Hux::Time& serverTime, uint32_t flags, const Hux::CStringA& text) override;
  int32_t OnLoginFailed(int32_t code) override;
  int32_t OnConnectProgress(int32_t state) override;
  int32_t OnDisconnected(int32_t type, uint32_t flags) override;
  int32_t OnHostWebServiceCall2(const Hux::CStringA& url, std::vector<qvx_xmpp::ProxyRecord>& proxies) override;
  int32_t OnHostWebServiceCall4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) override;
  int32_t OnBuddyProfileChanged(const Hux::CStringW& jid) override;
  int32_t OnStoredList0(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& list) override;
  int32_t OnStoredValue(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& values) override;
  int32_t OnRequestError(const Hux::CStringW& requestId, int32_t error) override;
  int32_t OnStoredList1(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& list) override;
  int32_t OnStoredList2(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& list) override;
  int32_t OnClientFlagEvent(const Hux::CStringW& value, bool flag) override;
  int32_t OnMarkUnreadChanged(const Hux::CStringA& text, bool flag) override;
  int32_t OnMarkUnreadSessions(const qvx_xmpp::MarkUnreadRecord& record) override;
  int32_t OnHistorySyncProgress(const Hux::CStringW& requestId, int32_t code,
                                const std::vector<Hux::CStringW>& items) override;
  int32_t OnHistorySyncDone(const Hux::CStringW& requestId) override;
  int32_t OnSessionMarksFetched(int32_t value, int32_t count, const std::vector<Hux::CStringW>& sessionIds) override;
  int32_t OnSessionMarksChanged(const std::vector<Hux::CStringW>& added,
                                const std::vector<Hux::CStringW>& removed) override;
  int32_t OnSessionMarkRecord(const qvx_xmpp::SessionMarkRecord& record) override;
  int32_t OnPrivateStoreAnswered(const Hux::CStringW& requestId) override;
  int32_t OnE2EPolicyText(const Hux::CStringW& jid, const Hux::CStringW& text) override;
  int32_t OnPrivateStoreFetched(const Hux::CStringW& requestId,
                                const qvx_xmpp::PrivateStoreFetchResult& fetched) override;
  int32_t OnPrivateStoreResult(const Hux::CStringW& requestId, int32_t resultCode) override;
  int32_t OnNotificationRecord(const qvx_xmpp::NotificationRecord& record) override;
  int32_t OnRefreshOwnProfile() override;
  int32_t BeginDataTransaction() override;
  int32_t EndDataTransaction() override;

  // ---- IQVXXmppBuddyListMgrSink ----
  int32_t OnRosterReceived() override;
  int32_t OnBuddiesUpdated(const std::vector<qvx_xmpp::RosterItemParam>&) override { return kSinkNoRole; }
  int32_t OnBuddyRemoved(const Hux::CStringW&) override { return kSinkNoRole; }
  int32_t OnBuddyNameChanged(const Hux::CStringW&, const Hux::CStringW&) override { return kSinkNoRole; }
  int32_t OnBuddyRecord(const qvx_xmpp::RosterItemParam&) override { return kSinkNoRole; }
  int32_t OnBuddyAddedToGroups(const Hux::CStringW& jid) override;
  int32_t OnBuddyAdded(const Hux::CStringW&) override { return kSinkNoRole; }
  int32_t OnBuddyDeleted(const Hux::CStringW&) override { return kSinkNoRole; }
  int32_t OnSubscriptionRequest(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  int32_t OnSubscriptionWithdrawn(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  int32_t OnSubscriptionAccepted(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  int32_t OnBuddySubscribed(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  int32_t OnUnsubscribed(const Hux::CStringW& jid, const Hux::CStringW& message, int32_t value) override;
  int32_t OnSubscriptionRejected(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  int32_t OnReservedRosterEvent(const Hux::CStringW& a, const Hux::CStringW& b) override;
  int32_t Op15() override { return kSinkNoRole; }
  int32_t OnRosterItemAdded(const Hux::CStringW& jid) override;
  int32_t OnRosterVersion(int32_t reserved, const std::vector<qvx_xmpp::RosterItemParam>& groups) override;
  int32_t OnRosterChanged(int32_t reserved, const std::vector<qvx_xmpp::RosterItemParam>& items, int32_t reserved2,
                          const Hux::CStringW& version, int32_t complete) override;
  int32_t OnRosterItems(int32_t type, const Hux::CStringW& value1, const Hux::CStringW& value2,
                        const Hux::CStringW& value3) override;
  int32_t OnRosterItemRemoved(const Hux::CStringW& jid) override;
  int32_t OnBuddyResourceText(const Hux::CStringW& jid, const Hux::CStringW& text) override;
  int32_t Op22() override { return kSinkHandled; }
  int32_t OnBuddyVCardRequest(const Hux::CStringW& jid) override;

  // ---- IQVXXmppPresenceMgrSink ----
  int32_t OnPresence(const Hux::CStringW& jid, const Hux::CStringW& resource, int32_t state,
                     const qvx_xmpp::PresenceResourceRecord& status) override;
  int32_t OnBuddyInformation(const Hux::CStringW&, const Hux::CStringW&) override { return kSinkNoRole; }
  int32_t OnOwnPresence(int32_t, const Hux::CStringW&) override { return kSinkNoRole; }
  int32_t Op3() override { return kSinkNoRole; }  // presence and group-chat sinks
  int32_t Op4() override { return kSinkNoRole; }  // presence and group-chat sinks
  int32_t OnPresenceList(const std::vector<qvx_xmpp::BuddyPresenceRecord>& list, int32_t reserved) override;
  int32_t OnVCardsReceived(const Hux::CStringW& requestId, const std::vector<qvx_xmpp::VCardParam>& vcards) override;
  int32_t OnSecondPresenceBatch(const Hux::CStringW& requestId,
                                const std::vector<qvx_xmpp::BuddyPresenceRecord>& batch) override;

  // ---- IQVXXmppIMMgrSink ----
  int32_t OnIMMessage(const qvx_xmpp::IMMessageParam& record) override { return ReceiveMessage(record, nullptr); }
  int32_t OnIMMessageTaken(qvx_xmpp::IMMessageParam& record) override { return ReceiveMessage(record, &record); }
  int32_t OnHistoryBatchMarker(const qvx_xmpp::IMMessageParam& record) override;
  int32_t OnReceiptRequested(const qvx_xmpp::IMMessageParam& record) override;
  int32_t OnMessageState(const Hux::CStringW&, int32_t) override { return kSinkNoRole; }
  int32_t OnXmppTextEvent(int32_t unused, const qvx_xmpp::TextValueRecord& record) override;
  int32_t Op5() override { return kSinkNoRole; }  // message and group-chat sinks
  int32_t Op6() override { return kSinkNoRole; }  // message sink
  int32_t OnMessageUpdated(const Hux::CStringW& stanzaId, const Hux::CStringW& serverTimeText,
                           const Hux::CStringW& serverTimeValue, const Hux::CStringW& errorText) override;
  int32_t OnSessionMarkSync(const std::vector<qvx_xmpp::ReadStateEntry>& positions) override;
  int32_t OnSessionMarkNewest(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& texts) override;
  int32_t OnSessionMarkNewestEx(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& texts,
                                int32_t flag) override;
  // A drain's chat messages share one commit, made at its end; the receipts and archive positions of what it
  // stored wait for that commit, and go nowhere when it fails (the archive catch-up brings those again).
  void OnInboundBurstBegin() override;
  void OnInboundBurstEnd() override;

  // ---- IQVXGroupChatMgrSink ----
  int32_t OnRoomMessage(const Hux::CStringW& roomJid, const qvx_xmpp::IMMessageParam& record) override;
  int32_t Op1() override { return kSinkNoRole; }
  int32_t Op2() override { return kSinkNoRole; }
  int32_t OnRoomEventStub(const Hux::CStringW& a, const Hux::CStringW& b, int32_t value, int32_t reserved1,
                          int32_t reserved2) override;
  int32_t Op7() override { return kSinkNoRole; }
  int32_t Op8() override { return kSinkNoRole; }
  int32_t OnRoomNameChanged(const Hux::CStringW& roomJid, const Hux::CStringW& memberJid, const Hux::CStringW& newName,
                            int32_t reserved) override;
  int32_t OnRoomList(int32_t result, const std::vector<qvx_xmpp::RoomItemParam>& rooms,
                     const Hux::CStringW& text) override;
  int32_t OnPublicRoomSearchResult(int32_t a, int32_t b, const std::vector<qvx_xmpp::RoomItemParam>& rooms,
                                   const Hux::CStringW& text) override;
  int32_t OnRoomInfo(int32_t result, const qvx_xmpp::RoomInfoParam& room) override;
  int32_t OnCreateRoomResult(int32_t result, const qvx_xmpp::RoomInfoParam& room) override;
  int32_t OnAddMembersResult(int32_t result, const qvx_xmpp::RoomInfoParam& room) override;
  int32_t OnRemoveMembersResult(int32_t result, const qvx_xmpp::RoomInfoParam& answer) override;
  int32_t OnRoomChangeResult(const qvx_xmpp::RoomInfoParam& result) override;
  int32_t OnRoomEvent(int32_t eventType, const qvx_xmpp::RoomInfoParam& event) override;
  int32_t OnRoomHistoryResult(const Hux::CStringW& requestId, int32_t value) override;
  int32_t OnDeleteRoomResult(const qvx_xmpp::RoomInfoParam& result) override;
  int32_t OnRoomMessageResult(const Hux::CStringW& roomJid, int32_t result, const Hux::CStringW& messageId) override;

  // ---- PrivateStoreReqRunner ----
  void RunBatchStoreRequest(qvx_xmpp::BatchPSStoreRequest* request) override;
  void RunBatchFetchRequest(qvx_xmpp::BatchPSFetchRequest* request) override;
  void RunStoreRequest(qvx_xmpp::PSStoreRequest* request) override;
  void RunFetchRequest(qvx_xmpp::PSFetchRequest* request) override;

  // ---- Read-only state for the host and tests ----
  int32_t delaySeconds() const { return delay_; }
  int32_t attemptCount() const { return attemptCount_; }
  int32_t isConnecting() const { return connecting_; }
  // 1 after a refusal that waits for a new login (a refused password, the account signed in elsewhere).
  int32_t reloginDisabled() const { return reloginDisabled_; }
  Hux::Time lastAttempt() const { return lastAttempt_; }
  size_t pendingSendCount() const { return pendingSends_.size(); }
  size_t pendingRequestCount() const { return pendingRequests_.size(); }
  int32_t rosterVersionRequested() const { return rosterVersionRequested_; }
  size_t presenceMapSize() const { return presenceMap_.size(); }
  size_t pendingPrivateStoreCount() const { return pendingPS_.size(); }
  const PrivateStoreRetryQueue* retryQueue() const { return retryQueue_.get(); }
  qvx_xmpp::IQVXXmppClient* client() const { return client_; }

 private:
  // Shared by the payload sends: sender header, manager choice, pending send on success.
  int32_t SendPayloadRecord(qvx_xmpp::IMMessageParam& record, Hux::CStringW* messageId);
  int32_t SendChatMessage(CKeluMessage* message, IKeluBuddyContainer* buddies, const GiphyInfo* giphy, bool alt);
  bool FillSenderHeader(const Hux::CStringW& receiver, IKeluBuddyContainer* buddies, qvx_xmpp::IMMessageParam* record,
                        bool roomAllowed);
  // `owned`: the record itself when its caller drops it afterwards, else null.
  int32_t ReceiveMessage(const qvx_xmpp::IMMessageParam& record, qvx_xmpp::IMMessageParam* owned);
  // `ownJid`: the signed-in user's jid, asked of the messenger once per received message. With `owned` (the
  // record itself), the texts the caller reads no more move into the message instead of being copied.
  bool FillFromParam(const Hux::CStringW& sessionId, const qvx_xmpp::IMMessageParam& record, CKeluMessage* message,
                     bool history, const Hux::CStringW& ownJid, qvx_xmpp::IMMessageParam* owned = nullptr);
  void SendReceiptFor(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record);
  // In a drain, the first stored message opens the commit the rest of the drain shares.
  void OpenBurstCommit();
  // An archive position (room empty: the account's) moves once its message is on the file: at once, or when
  // the drain's commit is made.
  void NoteArchivedStored(const Hux::CStringW& room, const Hux::CStringW& archiveId);
  int32_t DispatchPayload(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record, bool marked, bool room,
                          bool* handled);
  void ReportGiphy(const qvx_xmpp::IMMessageParam& record);
  void ClearPendingPrivateStore();
  void AddPendingPS(qvx_xmpp::PSRequest* request, const Hux::CStringW& id);
  std::unique_ptr<qvx_xmpp::PSRequest> TakePendingPS(const Hux::CStringW& id);
  void KeepPresence(const qvx_xmpp::BuddyPresenceRecord& entry);
  template <typename Call>
  bool RunStoredListRequest(StoredListRequest which, Call call);
  void ClearStoredListId(StoredListRequest which, const Hux::CStringW& requestId);
  bool LoggedInClient() { return client_ && IsLoggedIn(); }
  // A try of the back-off waits for its time (none after a refusal that waits for a new login).
  bool RetryPending();
  void TryAgain();
  qvx_xmpp::IQVXXmppBuddyListMgr* RosterMgr();
  qvx_xmpp::IQVXXmppPresenceMgr* PresenceMgr();
  qvx_xmpp::IQVXXmppIMMgr* IMMgr();
  qvx_xmpp::IQVXGroupChatMgr* GroupChatMgr();

  IKeluMMXmppSink* sink_ = nullptr;
  IMSGXmppMUCSink* mucSink_ = nullptr;
  qvx_xmpp::IQVXXmppClient* client_ = nullptr;
  int32_t loginMode_ = 0;
  int32_t reloginAllowed_ = 1;
  int32_t autoLogin_ = 1;
  Hux::Time lastAttempt_;
  Hux::Time connectStart_;
  Hux::Time readyTime_;
  int32_t connecting_ = 0;
  int32_t reloginDisabled_ = 0;
  int32_t blocked_ = 0;
  int32_t reconnectPending_ = 0;
  Hux::Time progressTime_;
  Hux::Time hourlyRefresh_;
  std::unique_ptr<PrivateStoreRetryQueue> retryQueue_;
  int32_t rosterReceived_ = 0;
  std::map<Hux::CStringW, qvx_xmpp::BuddyPresenceRecord> presenceMap_;
  int32_t delay_ = 0;
  int32_t longDelay_ = 0;
  int32_t attemptCount_ = 0;
  int32_t resourceConflict_ = 0;
  int32_t rosterVersionRequested_ = 0;
  int32_t vcardsRequested_ = 0;
  std::map<Hux::CStringW, PendingRosterRequest> pendingRequests_;
  std::set<Hux::CStringW> pendingRequestIds_;
  Hux::CStringW storedListIds_[kStoredListRequestCount];
  std::map<Hux::CStringW, Hux::CStringW> pendingSends_;
  std::map<Hux::CStringW, std::unique_ptr<qvx_xmpp::PSRequest>> pendingPS_;
  struct InboundBurst {
    bool active = false;  // between the client's begin and end of a drain
    int32_t commit = 0;   // the open transaction's depth, 0 while none is open
    std::vector<std::pair<Hux::CStringW, Hux::CStringW>> receipts;    // peer, message id
    std::vector<std::pair<Hux::CStringW, Hux::CStringW>> archiveIds;  // room (empty: the account), archive id
  } burst_;
  Hux::CStringW ownJid_;  // GetMyJid's answer, its buffer kept from call to call
};

}  // namespace ns_kelu_messager
