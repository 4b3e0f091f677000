#pragma once
// The messenger core: one object owned by the application object. It owns the XMPP session and the data
// store, answers the session's login questions, stores what arrives and tells the UI listener.
// As built: the end-to-end context and read-state cache are
// shells, and the resend queue resends texts only (see their headers) driven at the lifecycle steps that name them; the send path and the
// session callbacks reach them through narrow seams that tests may point elsewhere. The trusted-authority list
// handed to the end-to-end context is empty: no public CA certificate is carried by this build.
// Sources by family: messenger.cpp (construction, wiring, account lifecycle, connect and sign-out),
// messenger_timer.cpp, messenger_receive.cpp, messenger_login_data.cpp, messenger_roster.cpp,
// messenger_sink_defaults.cpp (the remaining sink operations with their documented defaults),
// messenger_muc_sink.cpp (the group-chat manager's calls), messenger_contacts.cpp (the contact cache, the
// search results and the friend requests).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "chat_transport/file_event_distributor.h"
#include "chat_transport/kelu_mm_xmpp_sink.h"
#include "chat_transport/mm_xmpp_wrapper.h"
#include "chat_transport/msg_event_distributor.h"
#include "chat_transport/muc_mgr.h"
#include "chat_transport/muc_sink.h"
#include "e2e/messenger_e2e_sink.h"
#include "e2e/msg_e2e_context.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "messenger/file_info_notice_record.h"
#include "messenger/giphy_download_table.h"
#include "messenger/giphy_records.h"
#include "messenger/giphy_requests.h"
#include "messenger/held_sent_messages.h"
#include "messenger/user_profile_request.h"
#include "messenger/web_file_list_records.h"
#include "messenger/history_request_tracker.h"
#include "messenger/history_sync_holder.h"
#include "messenger/history_sync_record.h"
#include "messenger/host_call_record.h"
#include "messenger/idle_detector.h"
#include "messenger/kelu_messenger.h"
#include "messenger/meeting_invitation_tracker.h"
#include "messenger/message_resend_queue.h"
#include "e2e/message_send_record.h"
#include "messenger/mm_auto_request_sink.h"
#include "messenger/msg_data_sync_sink.h"
#include "messenger/messenger_user_info.h"
#include "messenger/metrics_store_adapter.h"
#include "messenger/notice_handler_registry.h"
#include "messenger/notice_message_record.h"
#include "messenger/pending_batch.h"
#include "messenger/pending_decryption_index.h"
#include "messenger/pending_table.h"
#include "messenger_files/progress_enum_delegate.h"
#include "messenger/read_state_sink.h"
#include "messenger/room_archive_ids.h"
#include "messenger/sign_in_memory_release.h"
#include "messenger/roster_records.h"
#include "messenger/session_read_state_cache.h"
#include "messenger/sticker_send_record.h"
#include "messenger_files/file_content_interfaces.h"
#include "messenger_files/file_info_sync_sink.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "messenger_store/chat_session_sink.h"
#include "messenger_files/giphy_info_data.h"
#include "messenger_store/contact_cache_helper.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/messenger_search_data.h"
#include "messenger_store/messenger_search_util.h"
#include "messenger_store/msg_contact_cache.h"
#include "messenger_store/new_friend_data.h"
#include "messenger_store/public_room_search_data.h"
#include "messenger_store/vcard_helper.h"
#include "qv_webservice/file_service.h"
#include "qv_webservice/web_service_records.h"
#include "messenger/nos_channel_listener.h"
#include "qvx_xmpp/message_payloads.h"
#include "scheduling/free_busy_listener.h"

class MetricsCacheCollector;
namespace QV_webservice {
class BaseRequest;
class IWebServiceCallInterface;
class FileQueryResult;
struct FileQueryItem;
struct FileUploadRequest;
struct FileShareRequest;
}  // namespace QV_webservice
namespace ns_im_notification {
class MessageFilterImpl;
class NotificationSettingMgrImpl;
}
namespace ns_kelu_syncer {
class PSSyncableService;
class SyncableService;
}

namespace ns_kelu_messager {

class IKeluBuddy;
class CKeluSubsrcibeRequest;
class IKeluMessagerUtil;
class MSGFileContentMgr;
class UnreadDataAdaptorImpl;
class IKeluMessengerUISink;
class CKeluFileTransferManager;
class IKeluMessageContainer;
class StickerOperationCallBack;
struct MessageFileKey;

class CKeluMessenger : public IKeluMessenger,
                       public IKeluFreeBusyListener,
                       public IKeluMMXmppSink,
                       public IKeluChatSessionSink,
                       public IKeluMsgContext,
                       public IMUCSink,
                       public QV_webservice::IKeluFileServiceSink,
                       public IMSGContactCacheHelper,
                       public IMessengerSearchUtil,
                       public IMMAutoRequestSink,
                       public IReadStateSink,
                       public IMessengerE2ESink,
                       public IKeluMSGDataSyncSink,
                       public IProgressEnumDelegate,
                       public PrivateStickerMgrImp::StickerOperationDelegate,
                       public FileContentOperator,
                       public FileContentWebSearcher,
                       public FileInfoSyncDataSink,
                       public IKeluVCardHelper {
 public:
  static constexpr int kPresenceBusy = 2;
  static constexpr int kPresenceAvailable = 3;

  CKeluMessenger();
  virtual ~CKeluMessenger();
  CKeluMessenger(const CKeluMessenger&) = delete;
  CKeluMessenger& operator=(const CKeluMessenger&) = delete;

  // Lifecycle.
  void Init(IKeluMessagerUtil* host, int flag, INOSChannelListener* notifier, MetricsCacheCollector* metrics,
            MSGFileContentMgr* fileContent);
  void Stop();
  void OnTimer();
  void OnAppActive();
  void OnAppInactive();
  void SetXmppReloginAllowed(int flag);
  int SignOut();
  void ResetForAccount();
  void ApplyUserInfo(const MessengerUserInfo& info);
  int ConnectXmpp(int mode);
  int TrySignOn() override { return ConnectXmpp(1); }
  void SetMetricsCollector(MetricsCacheCollector* collector);
  // The collector's tick duty: a finished day moves to the upload document (its own name for it is
  // RollOverIfDayChanged).
  void ResetMetricsIfUploaded();
  void RefreshAddressBookGroup();
  void SyncXmppSessionInfo();

  // Buddies and presence.
  IKeluBuddy* GetBuddyWithJID(const Hux::CStringW& jid, int excludeOwn, int search) override;
  int IsInAutoAcceptGroup(const Hux::CStringW& jid) override;
  int RequestSubscription(const Hux::CStringW& jid) override;

  // ---- friend requests and subscription notices (messenger_subscription.cpp)
  // Request kinds, answers and the notice codes sent to the user's own jid after each change.
  static constexpr int kKindReceived = 0;
  static constexpr int kKindSent = 1;
  static constexpr int kAnswerOpen = 0;
  static constexpr int kAnswerAccepted = 1;
  static constexpr int kAnswerDeclined = 2;
  static constexpr int kNoticeRequestSent = 1;
  static constexpr int kNoticeRequestReceived = 2;
  static constexpr int kNoticePeerAccepted = 3;
  static constexpr int kNoticePeerRemoved = 4;
  static constexpr int kNoticeAllSeen = 5;
  static constexpr int kNoticeUserAccepted = 7;
  static constexpr int kNoticeUserDeclined = 8;
  int RespondToFriendRequest(const Hux::CStringW& jid, int accept) override;
  // The host's result; the answer comes back through OnResolveBuddyReply.
  int ResolveBuddyEmailViaHost(const Hux::CStringW& email) override;
  // The stored request of the jid and kind, whatever its answer; null when there is none.
  CKeluSubsrcibeRequest* FindSubscribeRequest(const Hux::CStringW& jid, int kind);
  // Puts the jid into "Friends", stores the sent request and tells the user's other devices.
  void AcceptAsFriend(const Hux::CStringW& jid, const Hux::CStringW& name);

  // ---- the named contact groups (messenger_buddy_groups.cpp)
  int IsFriend(const Hux::CStringW& jid) override;
  int AddBuddyToGroup(const Hux::CStringW& jid, int value, const Hux::CStringW& groupName) override;
  int RemoveBuddyFromGroup(const Hux::CStringW& jid, const Hux::CStringW& groupName) override;
  int RemoveBuddy(const Hux::CStringW& jid) override;
  void AddBuddyAsFriend(const Hux::CStringW& jid, const Hux::CStringW& email, const Hux::CStringW& avatarUrl,
                        const Hux::CStringW& firstName, const Hux::CStringW& lastName, int32_t value);
  // Takes a buddy of contact type 1 out of "Friends".
  void DropFromFriends(const Hux::CStringW& jid);
  // The groups the session's roster names for the jid (none when it is not listed).
  std::vector<Hux::CStringW> RosterGroupsOf(const Hux::CStringW& jid);
  // Whether a roster item names the group (its groups travel one per line in text4).
  static bool RosterItemHasGroup(const qvx_xmpp::RosterItemParam& item, const Hux::CStringW& group);

  // ---- own presence, idle rule, policy levels (messenger_presence.cpp)
  int GetAccountPolicyLevelRaw() override;
  int GetHostPolicyBit60() override;
  int GetHostPolicyBit61() override;
  int GetHostValue26() override;
  int IsPolicyBit60Set() { return GetHostPolicyBit60() == 2 ? 1 : 0; }
  int HasAutoAcceptMembers();
  int HasActiveTransfers();
  // Runs the store's vCard refresh at most every 30 seconds (at once after the clock went back); 1 when due.
  int TickVCardRefreshIfDue(Hux::Time now);
  // ---- session events, vCards and avatars (messenger_vcards.cpp)
  int RefreshBuddyVCardIfStale(const Hux::CStringW& jid, int force) override;
  int DownloadBuddyAvatar(const Hux::CStringW& jid) override;
  // More than 360 minutes old, or never fetched.
  static bool IsVCardStale(Hux::Time vcardTime, Hux::Time now);
  // ---- session-list order and badge counts (messenger_session_order.cpp)
  // Sessions with a last message first, newest first; then the other ids in contact order.
  int MergeSessionLists(const TextList& ids, int skip, TextList* out, const Hux::CStringW& text) override;
  // The unread messages of the listed sessions (a copy of the list goes to `copy`).
  int QueryUnreadOfSessions(const TextList& ids, TextList* copy, int* count) override;
  // List 2 takes list 1's ids and is sorted in contact order.
  int MergeSessionLists2(const TextList& list1, int32_t unused, TextList* list2, const Hux::CStringW& text) override;
  // The number of listed sessions with anything unread.
  int QueryUnreadOfSessions2(const TextList& ids, TextList* copy, int* count) override;
  // Unread messages including the marked-unread ones not stored here.
  int QueryUnreadOfSessions3(const TextList& ids, TextList* copy, int* count) override;
  void SortByContactOrder(std::vector<const Hux::CStringW*>& ids);
  template <typename PerSession>
  int CountOverSessions(const TextList& ids, TextList* copy, int* count, PerSession perSession);
  // ---- calls passed on to the host and server answers passed on to the store (messenger_forwarding.cpp)
  // The host's call interface, through its web service; none without either.
  QV_webservice::IWebServiceCallInterface* HostCallInterface();
  int ForwardToHostCallAPI(int32_t value, const HostCallRecord& record) override;
  int ForwardToHostCallAPI2(int32_t value, const Hux::CStringW& text, int32_t a, int32_t b, int32_t c) override;
  int WebServiceCall65(const Hux::CStringW& text, int32_t value) override;
  int WebServiceCall64(const Hux::CStringW& text, const TextList& list, int32_t value) override;
  // Remembers the jids a presence query asked for; its answer clears the presence of those left unanswered.
  void TrackPresenceQuery(const Hux::CStringW& requestId, const TextList& jids);
  // The application's room-system flag: the timer runs the vCard gate only on a room system.
  void SetRoomSystemFlag(int flag) { roomSystemFlag_ = flag; }
  int GetRoomSystemFlag() const { return roomSystemFlag_; }
  Hux::CStringW GetMyJID() override;
  // The same without a copy, for the receive road: the text lives in the store and may change at a sign-in.
  const Hux::CStringW& MyJidRef();
  int OnFreeBusyChanged(int value, int busy) override;
  int GetMyPresence() override;
  int SetMyPresence(int state, const Hux::CStringW& statusText) override;
  int32_t GetPresenceStatusText(Hux::CStringW* text) override;
  void SetCalendarPresence(int state, const Hux::CStringW& statusText);
  void ReportPresenceToHost();
  int IsXmppLoggedIn() override;
  // Signed in to the account while the chat session is not (yet, or again) up: the tick's connect, back-off
  // and time-out checks then count in fractions of a second.
  bool IsChatSessionPending() { return ReadyToTick() && !IsXmppLoggedIn(); }
  void RestartXmppLogin(int value);
  void ReportSessionPolicy(const Hux::CStringW& sessionText, int flag);
  int GetAccountPolicyLevel() override;

  // Sending.
  // ---- meeting invitations carried by chat (messenger_invitations.cpp)
  // Withdraws the invitations sent for the meeting in the last 60 seconds and forgets the meeting.
  void CancelMeetingInvitations(int64_t meetingNumber) override;
  int SendIMChannelMessage(const qvx_xmpp::InvitationParam& payload, const Hux::CStringW& peerJid,
                           Hux::CStringW& outStanzaId);
  // 1 when the record text parses, with the meeting number and the video flag.
  static int ParseInvitationRecord(const Hux::CStringA& text, int64_t* meetingNumber, int32_t* videoFlag);
  void ApplyInvitationAnswer(const qvx_xmpp::InvitationParam& payload);
  void TrackReceivedInvitation(const Hux::CStringW& sessionId, const qvx_xmpp::IMMessageParam& message,
                               const Hux::CStringW& sender, bool fromMe);
  int SendTextToBuddy(IKeluBuddy* buddy, const Hux::CStringW& text);
  int SendClientFlag(int32_t value);

  // ---- message updates and extension updates (messenger_send_updates.cpp)
  // The extension update with its text and both item lists given; the UI's two-argument form takes them from
  // the stored message.
  int SendMessageExtensionUpdate(const Hux::CStringW& sessionId, const Hux::CStringW& messageId,
                                 const Hux::CStringW& extensionText,
                                 const std::vector<qvx_xmpp::MessageExtensionItem>& items,
                                 const std::vector<Hux::CStringW>& mentions);
  // The message's server time: its time text parsed, else the value the server's acknowledgement gave.
  static int64_t MessageServerTime(const CKeluMessage& message);
  // The user wrote the message, or administers or owns the group session it is in.
  bool MayUpdateMessage(const Hux::CStringW& sessionId, const CKeluMessage& message);
  // Milliseconds since 1970 by the server-adjusted clock; 0 when the clock has no time.
  static int64_t ServerNowMs();

  // ---- the fate of pending updates and signals, server pushes, notice sends (messenger_pending_echoes.cpp)
  // Each answers 1 when the stanza was one of its records (taken out); success 0 reports a failure.
  int ResolvePendingEdit(const Hux::CStringW& stanzaId, int success);
  int ResolvePendingExtension(const Hux::CStringW& stanzaId, int success);
  int ResolvePendingTextEvent(const Hux::CStringW& stanzaId, int success);
  int SendControlMessage(const NoticeMessageRecord& notice, const Hux::CStringW& jid, int value) override;
  int SendControlMessageToSelf(const NoticeMessageRecord& notice, int value) override;
  int SendControlMessageKind5() override;
  // The record came from this very client (the user's jid and resource).
  bool IsOwnEcho(const qvx_xmpp::IMMessageParam& record);
  static Hux::CStringW BareJidOf(const Hux::CStringW& jid);

  // ---- server-kept sets and the signature (messenger_stored_sets.cpp)
  // The timer's step: sets B and C, then the session marks, each when its gate allows.
  void SyncStoredSets(Hux::Time now);
  // 0 for a text over 240 characters; 1 without sending when it is the signature already.
  int SetMySignature(const Hux::CStringW& text, int value) override;

  // ---- a user's web profile (messenger_user_profile.cpp)
  // 1 when the request was submitted; its id is written out.
  int FetchUserProfile(const Hux::CStringW& jid, Hux::CStringW* requestId) override;

  // ---- IReadStateSink (messenger_read_state.cpp)
  ReadStateResult GetSessionReadState(const ReadStateRecord& record) override;
  int ResolveSessionJID(const Hux::CStringW& bareId, Hux::CStringW* jid) override;

  // ---- received message records and parked group messages (messenger_received_records.cpp)
  // Result codes of the two apply operations.
  static constexpr int kRecordApplied = 0;
  static constexpr int kRecordNothing = 1;
  static constexpr int kRecordIncomplete = 301;
  int ParkGroupMessage(const Hux::CStringW& groupJid, const Hux::CStringW& messageId, int* isNewGroup);
  int UnparkGroupMessage(const Hux::CStringW& groupJid, const Hux::CStringW& messageId);
  void ReleaseParkedMessages(const Hux::CStringW& groupJid);
  size_t ParkedMessageCount(const Hux::CStringW& groupJid) const {
    auto it = heldGroupMessages_.find(groupJid);
    return it == heldGroupMessages_.end() ? 0 : it->second.size();
  }
  void ForwardNoticeToXmpp(const Hux::CStringA& a, const Hux::CStringA& b, const Hux::CStringA& c,
                           const Hux::CStringA& d);
  void ReservedNoOp(const Hux::CStringW& text, int value) override;

  // Web-service results the application passes on unchanged.
  int OnWebDownloadDone(const Hux::CStringW& requestId, int value, int result);
  // The download-done chain's question: 1 when the finished download (URL, path) was the messenger's.
  int OnDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result);
  int OnAvatarDownloadDone(const Hux::CStringW& requestId, const Hux::CStringW& path, int code);
  // Web-service result 82: taken, and nothing in it is kept or acted on here; always 1.
  int OnWebResult82(QV_webservice::Value, QV_webservice::Value, QV_webservice::Value) { return 1; }
  void OnMatchedPhoneContacts(const std::vector<TenStringRecord>& profiles);
  void OnDirectorySearchResult(const Hux::CStringW& requestId, int total, const std::vector<TenStringRecord>& profiles);
  void PassWebResultToE2E(QV_webservice::BaseRequest* record, int flag, int value);
  void OnResolveBuddyReply(const Hux::CStringW& requestId, int result, const Hux::CStringW& jid);
  void PassFileResultToContentMgr(const Hux::CStringW& a, int b, int c);
  void OnShareToSessionAnswer(const Hux::CStringW& a, int b, const Hux::CStringW& webFileId);
  void OnShareFileWebResult(const Hux::CStringW& requestKey, int forward, const Hux::CStringW& newWebFileId);
  void OnFileRenameAnswer(const Hux::CStringW& a, int b, const Hux::CStringW& webFileId, const Hux::CStringW& newName);
  // File searches (79) and file-content queries (80); a null result reports -1 with an empty list.
  void OnFileQueryAnswer(const Hux::CStringW& a, int b, const QV_webservice::FileQueryResult* result);
  void OnFileQueryAnswerEx(const Hux::CStringW& a, int b, const QV_webservice::FileQueryResult* result);
  int CheckXmppValue(int value);
  const Hux::CStringA& GetXmppTokenText() const { return xmppTokenText_; }

  // Wiring of the per-user managers.
  UnreadDataAdaptorImpl* GetUnreadAdaptorImpl() { return unreadAdaptor_.get(); }
  // Hands the adaptor the store, the UI listener and the user's database and web service.
  void WireUnreadAdaptor();
  // Sync services of the user's managers, driven by the timer while the chat session is up; 1 when the service
  // was not registered yet. The registry is emptied per account, so each sign-in registers them again.
  int RegisterSyncService(ns_kelu_syncer::SyncableService* service);
  int RegisterSyncServices(const std::vector<ns_kelu_syncer::PSSyncableService*>& services);
  // Before the managers that own them go.
  void DropSyncServices() { handlers_.DropSyncServices(); }
  void SetStickerMgr(StickerOperationCallBack* callback) { stickerCallback_ = callback; }
  // Deletes the message filter and builds one over the manager (none for null).
  void ResetMessageFilter(ns_im_notification::NotificationSettingMgrImpl* manager);
  // The message filter, created over the host's notification setting manager on first use; null without one.
  ns_im_notification::MessageFilterImpl* GetMessageFilter();
  // IMessengerE2ESink (messenger_e2e.cpp).
  int HasE2EPolicyText() override { return e2ePolicyText_.IsEmpty() ? 0 : 1; }
  IKeluBuddyContainer* GetBuddyContainer() override;
  IMessengerE2EDBAPI* GetE2EDBAPI() override;
  QV_webservice::IWebServiceIface9* GetWebRequestService() override;
  int SendE2EStanza(const Hux::CStringW& destination, const qvx_xmpp::E2EActionParam& payload,
                    Hux::CStringW* messageId) override;
  void NotifySessionKeyState(const Hux::CStringW& sessionId, const Hux::CStringW& keyId, int state,
                             int code) override;
  void OnE2EKeyResult(const Hux::CStringW& keyId, const Hux::CStringW& owner, int code) override;
  void OnE2EUndecryptableNotice(const Hux::CStringW& sessionId, const Hux::CStringW& messageId,
                                const Hux::CStringW& senderJid, int code) override;
  void OnE2EInvitationDone(const Hux::CStringW& sessionId) override;
  int CallHostWebServiceIface2Op26(int64_t a, int64_t b) override;
  void RetryPendingDecryption() override;
  void OnE2EKeyBound(int ok, const Hux::CStringW& sessionId, const Hux::CStringW& keyId) override;
  void OnE2EKeyQueryResult(const Hux::CStringW& keyId, int found, const Hux::CStringW& sessionId,
                           int delivered) override;
  std::vector<Hux::CStringW> GetGroupMembersForE2E(const Hux::CStringW& sessionId) override;
  int GetE2ECertLifetime() override;
  int GetE2EKeyRefreshPeriod() override;
  // 5 without message or host, 0 for a message that is no encrypted chat message, else the context's
  // answer; a message whose key is missing is parked by key id (the result is then the park result) and
  // `parked` says that its text comes when the key arrives.
  int DecryptMessage(CKeluMessage* message, int* parked);
  int DecryptE2EMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) override;
  void ApplyDecryptedText(CKeluMessage* message, const Hux::CStringW& text);
  void MarkDecryptFailed(CKeluMessage* message);
  // 0 when parked (once per key id and message id), 5 without key id.
  int ParkMessageForKey(CKeluMessage* message);
  int ForgetParkedMessage(CKeluMessage* message);
  // 37 (nothing changed) while the key is still missing; else the decryption's result, stored and told.
  int DecryptParkedMessage(CKeluMessage* message);
  PendingDecryptionIndex& ParkedMessages() { return parked_; }
  // A received encrypted message whose key was missing is not announced until it opens or is known not
  // to open now: then the UI hears of it once, as new (with the notification decided on its text); a
  // message the UI already has gets the state event.
  void AnnounceOrUpdateE2E(CKeluMessage* message);
  bool IsParked(CKeluMessage* message);

  // Members the application hands to the per-user managers.
  CKeluMMXmppWrapper* GetXmppWrapper() { return &xmpp_; }
  CKeluMessengerData* GetMessengerData() { return &data_; }
  IKeluMessageContainer* GetMessageContainer() { return &data_; }

  // ---- UI listener, tick, receiving (the messenger interface's first operations)
  void SetMsgUI(IKeluMessengerUISink* listener) override;
  IKeluMessengerUISink* GetMsgUI() const { return ui_; }
  int ReservedOne() override;
  void RemoveBuddyGroups(const std::map<int32_t, Hux::CStringW>& groups);
  void RequestSessionListRefresh();
  // `session` gets the message's session when one is found or made for the check (else null).
  int IsDuplicateMessage(CKeluMessage* message, CKeluChatSession** session);
  // Keeps the local id of a message for a group the store does not know; true when the group is new here.
  bool HoldMessageOfUnknownGroup(const Hux::CStringW& groupId, const Hux::CStringW& localId);
  int CheckUserIdle(int idleMinutes, int* back, int enabled) override;
  int GetXmppKickedFlag() override;
  int GetLastDisconnectFlag() override;
  Hux::CStringW& GetUserDataPath(Hux::CStringW& out, const Hux::CStringW& name) override;
  int GetMyPresenceStatus(Hux::CStringW* text) override { return GetPresenceStatusText(text); }
  static int MapPresenceToXmppValue(int presence);
  int IsRegularJid(const Hux::CStringW& jid) const;
  uint64_t AccountOptionWord2() const { return accountOptionWord2_; }
  // 0 when a is not below b; else a + k_rand() mod (b - a + 1).
  static uint32_t RandomInRange(uint32_t a, uint32_t b);
  void SetIdleSource(IdleDetector::IdleSource source) { idle_.SetIdleSource(std::move(source)); }
  IdleDetector& Idle() { return idle_; }
  // The notice text of a message kind ("%1$@" stands for the sender's name); empty for other kinds.
  static const Hux::CStringW& NotificationTextOfKind(int kind);

  // Read-only views for the host and the tests.
  const Hux::Time& RefreshRequestTime() const { return refreshRequestTime_; }
  const Hux::Time& MetricsCheckTime() const { return metricsCheckTime_; }
  uint32_t MetricsInterval() const { return metricsInterval_; }
  int PendingUserDataReady() const { return pendingUserDataReady_; }
  int OwnPresenceState() const { return myPresence_; }
  const std::vector<Hux::CStringW>& RosterGroupNames() const { return rosterGroupNames_; }
  const ProfilePolicyRecord& PolicyRecord() const { return policy_; }
  size_t HeldGroupCount() const { return heldGroupMessages_.size(); }
  size_t PendingE2EFileCount() const { return pendingE2EFiles_.size(); }
  size_t PendingDecryptionCount() const { return parked_.List().size(); }
  size_t PerLoginCount() const { return perLogin_.size(); }
  size_t VCardRequestCount() const { return vcardRequests_.size(); }
  size_t HandlerRegistrySize() const { return handlers_.Size(); }
  const Hux::CStringA& E2EPolicyText() const { return e2ePolicyText_; }
  StickerOperationCallBack* StickerCallback() const { return stickerCallback_; }
  CMSGE2EContext& E2EContext() { return e2e_; }
  // The end-to-end rows answer through the context (never ready until the end-to-end subsystem is built).
  int IsE2EReady() override { return e2e_.IsReady() ? 1 : 0; }
  // The context's state value: 1 when end-to-end encryption can be used now, else 0. Out of line: the host
  // calls it, and an inline body would have optimised host code call the context, which the module keeps.
  int GetE2EState() override;
  int CheckE2EBeforeSend(const Hux::CStringW& sessionId) override {
    if (sessionId.IsEmpty()) return 5;
    return e2e_.IsReady() ? 0 : 30;
  }
  CMessageResendQueue& ResendQueue() { return resendQueue_; }
  CSessionReadStateCache& ReadStateCache() { return readState_; }
  CKeluMessageHistorySyncHelper* HistorySyncHelper() const { return historySyncHolder_.Get(); }
  CHistoryRequestTracker* HistoryTracker() const { return historyTracker_.get(); }
  ns_im_notification::MessageFilterImpl* MessageFilterIfCreated() const { return messageFilter_.get(); }
  PendingBatch* GetPendingBatch() const { return pendingBatch_.get(); }

  // ---- IKeluMMXmppSink
  int32_t GetXmppServerAddress(Hux::CStringW* host, int32_t* port) override;
  int32_t IsProfileStampOld() override;
  int32_t GetXmppLoginCredentials(Hux::CStringW* userJid, Hux::CStringW* password) override;
  int64_t GetMessengerClientCode() override;
  Hux::CStringW GetMyResource() override;
  int64_t GetReservedLoginValue() override;
  int32_t GetInitialPresence() override;
  int32_t GetRosterGroupNames(Hux::CStringW* text) override;
  int32_t GetMyClientPolicy(Hux::CStringW* text) override;
  int32_t GetRosterGroupsToSync(std::vector<qvx_xmpp::RosterItemParam>* items) override;
  int32_t GetGroupBuddiesSyncSession(Hux::CStringW* syncId) override;
  int32_t FillClientInfo(qvx_xmpp::LoginParam* param) override;
  int32_t FillLoginExtras(uint8_t* reservedFlag, std::vector<Hux::CStringW>* reservedList1, std::vector<Hux::CStringW>* reservedList2, std::string* reservedText) override;
  CKeluMessage* FindOrCreateMessage(const Hux::CStringW& sessionId, int32_t create) override;
  int32_t GetUserDataPathForXmpp(Hux::CStringW* folder, const Hux::CStringW& sessionId) override;
  int32_t GetUserDataFolder(Hux::CStringW* folder) override;
  int32_t OnMessageReceived(CKeluMessage* message, const Hux::CStringW& senderName, const Hux::CStringW& senderEmail, const Hux::CStringW& senderScreenName, int32_t value) override;
  int32_t OnHistoryMessageReceived(CKeluMessage* message, const Hux::CStringW& senderName, const Hux::CStringW& senderEmail, const Hux::CStringW& senderScreenName, const qvx_xmpp::HistoryBatchParam& batch) override;
  int32_t OnHistoryMessageSkipped(const qvx_xmpp::HistoryBatchParam& batch) override;
  int32_t OnE2EMessageReceived(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) override;
  int32_t OnMeetingInvitationMessage(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) override;
  int32_t OnSubscriptionNoticeMessage(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) override;
  int32_t OnServerPushMessage(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) override;
  int32_t OnFileInfoMessage(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) override;
  int32_t OnLinkPreviewRecord(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) override;
  int32_t OnLinkPreviewUrl(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) override;
  int32_t OnMessageUpdateRecord(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) override;
  int32_t OnMessageExtensionRecord(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) override;
  int32_t OnUnknownBuddySeen(const Hux::CStringW& email, const Hux::CStringW& jid, const Hux::CStringW& name, const Hux::CStringW& screenName, int32_t value) override;
  int32_t OnRosterRead(const std::set<Hux::CStringW>& jids, const std::vector<qvx_xmpp::RosterItemParam>& items) override;
  int32_t OnXmppSessionReady() override;
  int32_t NotifyUIConnectState() override;
  int32_t OnXmppLoggedIn(int32_t code, const Hux::Time& serverTime, const Hux::CStringA& text) override;
  int32_t IsBusyInMeeting(int32_t value) override;
  int32_t OnBuddyProfileChanged(const Hux::CStringW& jid) override;
  int32_t OnIdSetAFetched(int32_t code, const std::vector<Hux::CStringW>& list) override;
  int32_t OnIdSetAVersion(int32_t error) override;
  int32_t OnFiveValueSettingFetched(int32_t code, const std::vector<Hux::CStringW>& values) override;
  int32_t OnFiveValueSettingVersion(int32_t error) override;
  int32_t OnIdSetBFetched(int32_t code, const std::vector<Hux::CStringW>& list) override;
  int32_t OnIdSetBVersion(int32_t error) override;
  int32_t OnIdSetCFetched(int32_t code, const std::vector<Hux::CStringW>& list) override;
  int32_t OnIdSetCVersion(int32_t error) override;
  int32_t ForwardClientFlagEvent(const Hux::CStringW& value, int32_t flag) override;
  int32_t OnMarkUnreadChanged(const Hux::CStringA& text, int32_t flag) override;
  int32_t OnMarkUnreadSessions(const qvx_xmpp::MarkUnreadRecord& record) override;
  int32_t CallHostWebServiceIface4Op2(const Hux::CStringA& url, std::vector<qvx_xmpp::ProxyRecord>& proxies) override;
  int32_t CallHostWebServiceIface4Op4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) override;
  int32_t OnSubscriptionRequest(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  int32_t OnSubscriptionWithdrawn(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  int32_t OnSubscriptionAccepted(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  int32_t OnBuddySubscribed(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  int32_t OnSubscriptionRejected(const Hux::CStringW& jid, const Hux::CStringW& message) override;
  int32_t OnUnsubscribed(const Hux::CStringW& jid, const Hux::CStringW& message, int32_t value) override;
  int32_t ReservedRosterEvent(const Hux::CStringW& a, const Hux::CStringW& b) override;
  int32_t OnBuddyPresenceChanged(const Hux::CStringW& jid, const Hux::CStringW& resource, int32_t state, const qvx_xmpp::PresenceResourceRecord& status, int32_t live) override;
  int32_t NotifyUserDataReady() override;
  int32_t OnBuddiesPresenceBatch(const std::vector<qvx_xmpp::BuddyPresenceRecord>& list, std::vector<Hux::CStringW>* jidsToDrop) override;
  int32_t OnXmppTextEvent(const qvx_xmpp::TextValueRecord& record, int32_t value) override;
  int32_t OnRosterReceived(const std::vector<qvx_xmpp::RosterItemParam>& groups, int32_t* defaultGroupChanged, std::vector<Hux::CStringW>* groupNamesToFetch) override;
  int32_t OnGroupBuddiesSynced(const std::vector<qvx_xmpp::RosterItemParam>& items, const Hux::CStringW& version, int32_t complete) override;
  int32_t OnRosterGroupsChanged(int32_t type, const Hux::CStringW& value1, int32_t* flag, const Hux::CStringW& value2, std::vector<Hux::CStringW>* jids, const Hux::CStringW& value3, std::vector<Hux::CStringW>* names) override;
  int32_t OnBuddyAddedToGroups(const Hux::CStringW& jid) override;
  int32_t OnRosterItemAdded(const Hux::CStringW& jid) override;
  int32_t OnRosterItemRemoved(const Hux::CStringW& jid) override;
  int32_t RefreshOwnProfile() override;
  int32_t OnBuddyResourceText(const Hux::CStringW& jid, const Hux::CStringW& text) override;
  int32_t RequestBuddyVCard(const Hux::CStringW& jid) override;
  int32_t NotifyRoomInfoReceived(const Hux::CStringW& roomJid) override;
  int32_t OnMessageUpdated(const Hux::CStringW& stanzaId, const Hux::CStringW& serverTimeText, const Hux::CStringW& serverTimeValue, const Hux::CStringW& errorText) override;
  // The connection dropped before the server acknowledged this send (messenger_send_ack.cpp).
  int32_t OnMessageUpdateText(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) override;
  int32_t SessionMarkSet(const Hux::CStringW& sessionKey, const Hux::CStringW& serverTimeText, int32_t historyMarked) override;
  int32_t SessionMarkSync(const std::vector<qvx_xmpp::ReadStateEntry>& positions) override;
  int32_t SessionMarkNewest(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& serverTimeTexts) override;
  int32_t SessionMarkNewestEx(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& serverTimeTexts, int32_t flag) override;
  int32_t BeginDataTransaction() override;
  int32_t EndDataTransaction() override;
  int32_t OnVCardsReceived(const Hux::CStringW& requestId, const std::vector<qvx_xmpp::VCardParam>& vcards) override;
  int32_t OnHistorySyncResult(const Hux::CStringW& requestId, int32_t value) override;
  int32_t OnHistorySyncProgress(const Hux::CStringW& requestId, int32_t code, const std::vector<Hux::CStringW>& items) override;
  int32_t OnHistorySyncDone(const Hux::CStringW& requestId) override;
  void OnArchivedMessageStored(const Hux::CStringW& archiveId) override;
  void OnRoomArchivedMessageStored(const Hux::CStringW& roomJid, const Hux::CStringW& archiveId) override;
  int32_t OnSessionMarksFetched(int32_t value, int32_t count, const std::vector<Hux::CStringW>& sessionIds) override;
  int32_t OnSessionMarksChanged(const std::vector<Hux::CStringW>& added, const std::vector<Hux::CStringW>& removed) override;
  int32_t OnSessionMarkRecord(const qvx_xmpp::SessionMarkRecord& record) override;
  int32_t OnE2EPolicyText(const Hux::CStringW& jid, const Hux::CStringW& text) override;
  int32_t OnBuddiesPresenceBatch2(const Hux::CStringW& requestId, const std::vector<qvx_xmpp::BuddyPresenceRecord>& batch) override;
  // A server notice goes to the registered handler of each entry's key.
  int32_t ForwardToPendingMap(const qvx_xmpp::NotificationRecord& record) override;
  int32_t OnPublicRoomSearchResult(int32_t a, int32_t b, const std::vector<qvx_xmpp::RoomItemParam>& rooms, const Hux::CStringW& text) override;
  int32_t OnGiphyInfoReceived(const GiphyInfo& info) override;

  // ---- IKeluChatSessionSink
  int RetrySessionMessage(CKeluChatSession* session, const Hux::CStringW& localId, const Hux::CStringW& e2eWireText) override;
  int RetryGiphyMessage(CKeluChatSession* session, const Hux::CStringW& localId) override;
  int RetryE2EPictureMessage(CKeluChatSession* session, const Hux::CStringW& localId, const Hux::CStringW& e2eWireText, const Hux::CStringA& preview) override;
  int DownloadSessionFile(CKeluChatSession* session, const Hux::CStringW& localId, const Hux::CStringW& localPath) override;
  int ClearSessionMessages(CKeluChatSession* session) override;
  void SyncDeletedMessage(CKeluChatSession* session, CKeluMessage* message, int value) override;
  int SaveSession(CKeluChatSession* session, int listChanged, int clearUnread) override;
  int SaveSessionValues(CKeluChatSession* session, int64_t readMarker, int32_t* unreadCount) override;
  int PrepareMessageFiles(const std::vector<CKeluMessage*>& messages) override;
  int PrepareMessageFilesById(CKeluChatSession* session, const std::vector<Hux::CStringW>& localIds) override;
  int SendChatState(CKeluChatSession* session, int state) override;
  void NotifyBuddyJidChanged(const Hux::CStringW& account, const Hux::CStringW& oldJid, const Hux::CStringW& newJid) override;
  Hux::CStringW GetMyXmppDomain() override;
  IFileTransferInfoDelegate* GetFileTransferInfo() override;
  int SendReadMark(const Hux::CStringW& sessionId, const Hux::CStringW& serverTimeText) override;
  int SendReadMarks(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& serverTimeTexts, int unreadCount) override;
  IKeluMsgContext* GetMsgContext() override;
  int CheckSyncedHistoryTime(const Hux::CStringW& sessionId, int64_t* timeMs) override;
  int GetSyncedHistoryTime(const Hux::CStringW& sessionId, int64_t* timeMs) override;
  int SendMessageUpdate(const Hux::CStringW& sessionId, const Hux::CStringW& messageId, int value) override;
  int SendSessionSignal(const Hux::CStringW& sessionId, const Hux::CStringW& text, const Hux::CStringW& a, const Hux::CStringW& b) override;
  IE2EDataProtector* GetE2EContext() override;
  void CheckSessionE2EKeys(const Hux::CStringW& sessionId) override;
  int DecryptSessionMessage(const std::vector<CKeluMessage*>& messages, int value) override;
  IKeluUnreadDataAdaptor* GetUnreadDataAdaptor() override;
  int SendMessageExtensionUpdate(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) override;
  int QueryMarkUnreadMessages(const Hux::CStringW& sessionId, int64_t a, int64_t b, int64_t c, int64_t d, Hux::CStringW& outRequestId) override;
  ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgr() override;


  // ---- IKeluMsgContext
  bool IsAccountPolicyLevelTwo() override {
    return policyLevelTwoPinned_ ? *policyLevelTwoPinned_ : GetAccountPolicyLevel() == 2;
  }

  // ---- IMUCSink (messenger_muc_sink.cpp)
  void RefreshGroupSession(const Hux::CStringW& roomJid) override;
  int32_t GetMyDisplayName(qvx_xmpp::RoomMemberParam* me) override;
  void OnGroupCreated(const qvx_xmpp::RoomInfoParam& room, int32_t code, const Hux::CStringW& actorJid,
                      const Hux::CStringW& roomJid, const Hux::Time& time, int32_t flag,
                      const std::vector<Hux::CStringW>& jids) override;
  void OnGroupDeleteResult(int32_t code, const Hux::CStringW& accountJid, const Hux::CStringW& roomJid,
                           const Hux::Time& time) override;
  void OnGroupRenamed(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                      const Hux::CStringW& newName, const Hux::Time& time) override;
  void OnGroupOptionsChanged(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                             uint32_t optionsLow, uint32_t optionsHigh, const Hux::Time& time) override;
  void OnGroupMembersChanged(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                             const std::vector<qvx_xmpp::RoomMemberParam>& members, const Hux::Time& time,
                             const std::vector<qvx_xmpp::RoomMemberParam>& notAdded) override;
  void OnGroupMemberEvent(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                          const Hux::CStringW& memberJid, const Hux::Time& time) override;
  void OnGroupMembersEvent(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                           const std::vector<qvx_xmpp::RoomMemberParam>& members, const Hux::Time& time) override;
  void OnGroupGone(const Hux::CStringW& roomJid, const Hux::CStringW& roomName, const Hux::Time& time) override;
  void OnGroupLeaveResult(int32_t code, const Hux::CStringW& accountJid, const Hux::CStringW& roomJid,
                          const Hux::CStringW& roomName, const Hux::Time& time) override;
  void OnGroupAdminsAdded(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                          const std::vector<Hux::CStringW>& jids, const Hux::Time& time) override;
  void OnGroupHistoryCarriedOver(const Hux::CStringW& roomJid) override;
  void OnGroupListChanged() override;
  void OnRoomMessageStateChanged(const Hux::CStringW& roomJid, const Hux::CStringW& messageId) override;
  void OnPublicRoomsResult(const Hux::CStringW& roomJid, int32_t code) override;
  int32_t SendSessionRecord(const Hux::CStringW& roomJid, const Hux::CStringW& text,
                            const std::vector<qvx_xmpp::BatchItem>& items) override;
  void SyncClearedHistory(CKeluChatSession* session) override;
  CMUCMgr* GetMUCMgr() { return &muc_; }

  // ==== Families built by the later operations: each keeps its declarations in its own block below.
  // ---- sending (messenger_send.cpp)
  // A send builds one message from a MessageSendRecord, uploads or shares its file, hands it to the XMPP
  // session and stores it; a failure before storing leaves nothing behind. The end-to-end context is never
  // ready yet, so every end-to-end send answers 30; a stored message that did not go out waits in the resend
  // queue, which sends it again once logged in or gives it up as failed (state 4). A send that stores
  // nothing tells the UI its code with an empty local id.
  IMessageExtension* CreateMessageExtension() override;
  void DestroyMessageExtension(IMessageExtension* extension) override;
  int SendTextMessage(const Hux::CStringW& sessionId, const Hux::CStringW& fallback, const Hux::CStringW& body,
                      Hux::CStringW* localId, const TextList& mentions, IMessageExtension* extension) override;
  int SendVoiceMessage(const Hux::CStringW& sessionId, const Hux::CStringW& fallback, const Hux::CStringW& path,
                       int mediaValue, Hux::CStringW* localId) override;
  int SendVideoMessage(const Hux::CStringW& sessionId, const Hux::CStringW& fallback, const Hux::CStringW& path,
                       int mediaValue, Hux::CStringW* localId) override;
  int SendPictureMessage(const Hux::CStringW& sessionId, const Hux::CStringW& fallback, const Hux::CStringW& path,
                         Hux::CStringW* localId) override;
  int SendFileMessage(const Hux::CStringW& sessionId, const Hux::CStringW& fallback, const Hux::CStringW& path,
                      Hux::CStringW* localId) override;
  int InsertLocalMessage(const Hux::CStringW& sessionId, const Hux::CStringW& peer, const Hux::CStringW& body,
                         int64_t time, int type, int read, Hux::CStringW* localId) override;
  int SendMessageRecord(const MessageSendRecord& record, MessageSendResult* result) override;
  // The central send; 0 or a result code (message_send_record.h).
  int SendSessionRecord(MessageSendResult* result, const MessageSendRecord& record);
  CKeluMessage* NewOutgoingMessage(const Hux::CStringW& sessionId, const Hux::CStringW& receiverJid, int read);
  CKeluMessage* NewNoticeMessage(const Hux::CStringW& sessionId, const Hux::CStringW& peerJid, int read);
  int CanSendToSession(const Hux::CStringW& sessionId);
  // A chat with a jid written before this login's roster came: the peer is known from here on, as an unknown
  // sender is. 1 when it was taken.
  int AdmitPeerBeforeRoster(const Hux::CStringW& jid);
  // Stores an outgoing text (queued for its send unless handled). One the store refuses after it went out is held
  // and stored later (still 1); before, the send fails (0).
  int StoreTextMessage(CKeluMessage* message, int handled, Hux::CStringW* localId, bool wentOut = false);
  // Writes the held sent texts once the store takes writes again (messenger_held_sends.cpp).
  void StoreHeldSends(Hux::Time now);
  void StoreHeldSendsBeforeSignOut();
  // One held text: true when it left the list (stored, or stored already from the archive).
  bool StoreHeldSend(std::unique_ptr<CKeluMessage>& message, bool resend);
  // The server's answer for a held text (taken or refused), or its loss with the connection; false when the id
  // names no held text.
  bool ResolveHeldSend(const Hux::CStringW& stanzaId, bool taken, const Hux::CStringW& serverTimeText,
                       const Hux::CStringW& serverTimeValue);
  bool LoseHeldSend(const Hux::CStringW& stanzaId);
  const HeldSentMessages& HeldSends() const { return heldSends_; }
  // Messages the user wrote that were never handed to the chat server: queued to go out again, or waiting for
  // their upload (messenger_send_ack.cpp). Those handed over and not yet answered are not among them.
  // Virtual, as the host program calls both across the module's boundary.
  virtual std::vector<CKeluMessage*> UnsentMessages();
  // Ends each unsent message failed (its row, and the UI hears 5003 once) and drops its resend, so that nothing
  // goes out after the user was told it failed; the count. The sign-out does it for what is left.
  virtual size_t GiveUpUnsentMessages();
  // The chat login's next try made now rather than after the back-off (a quit waits only briefly for the chat):
  // 1 when the chat is in or a login is under way, 0 when the session makes no try by itself.
  virtual int TryChatLoginNow();
  Hux::CStringW GetMessageSessionId(CKeluMessage* message);
  int StartFileServiceRequest(QV_webservice::FileUploadRequest& request, Hux::CStringW* requestId);
  // ---- shares of stored files (messenger_file_shares.cpp). The send road's shares answer through
  // OnShareFileWebResult, the file list's through OnShareToSessionAnswer.
  int ShareWebFileToJids(const Hux::CStringW& webFileId, const std::set<Hux::CStringW>& jids,
                         Hux::CStringW* requestId);
  int ShareStickerFile(const Hux::CStringW& webFileId, const std::set<Hux::CStringW>& jids, Hux::CStringW* requestId);
  int RequestFileShareToSessions(const Hux::CStringW& webFileId, const std::vector<Hux::CStringW>& sessionIds,
                                 Hux::CStringW* requestId);
  int RequestFileShareToSession(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId,
                                Hux::CStringW* requestId);
  int ShareFileToSessions(const Hux::CStringW& webFileId, const std::vector<Hux::CStringW>& sessionIds,
                          Hux::CStringW& requestId) override;
  int UnshareFile(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId, int32_t value) override;
  int MoveDownloadInfoWebId(const Hux::CStringW& oldId, const Hux::CStringW& newId);
  int BuildFileSendRecord(MessageSendRecord* send, const FileSendRequest& request);
  int SendFileOperation(const FileSendRequest& request, Hux::CStringW& messageId);
  // 1 when the file message was sent; the id is its local id.
  int SendFileToSession(const Hux::CStringW& webFileId, const Hux::CStringW& targetSessionId, Hux::CStringW& messageId) override;
  int ForwardFileToSession(const Hux::CStringW& sourceSessionId, const Hux::CStringW& messageId,
                           const Hux::CStringW& targetSessionId, Hux::CStringW& messageIdOut) override;
  size_t ListShareCount() const { return listShares_.size(); }
  void AddFileShareRequest(const Hux::CStringW& requestId, const FileShareRequestRecord& record);
  int FindFileShareRequest(const ShareMessageKey& key, FileShareRequestRecord* out) const;
  void RemoveFileShareRequest(const Hux::CStringW& requestId);
  // The server acknowledged (sent 1) or gave up (sent 0) a message that carries a share.
  void CompleteFileShareMessage(const Hux::CStringW& messageId, CKeluMessage* message, int sent);
  int IsFileShareMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) const;
  size_t FileShareRequestCount() const { return fileShareRequests_.size(); }
  int LastSendErrorCode() const { return lastErrorCode_; }
  // Seams for members this build does not have; null means absent.
  void SetSendE2E(ISendE2E* e2e) { sendE2E_ = e2e; }
  void SetSendResendQueue(ISendResendQueue* queue) { sendResendQueue_ = queue; }

  // ---- buddy, session and group operations (messenger_buddy_ops.cpp, messenger_group_ops.cpp)
  IKeluBuddy* GetMyself() override;
  const Hux::CStringW& GetHostProfileBlockA() override;
  const Hux::CStringW& GetHostProfileBlockB() override;
  const Hux::CStringW& GetHostProfileText() override;
  int GetBuddyCount() override;
  IKeluBuddy* GetBuddyAt(int index) override;
  IKeluBuddy* GetBuddyByEmail(const Hux::CStringW& email) override;
  IKeluBuddy* GetBuddyByPhone(const Hux::CStringW& phone) override;
  // The stored buddy of a JID (the user's own included), else one stored from the last contact search, else null.
  IKeluBuddyExt* GetOrAddBuddy(const Hux::CStringW& jid);
  // The store's vCard helper: its requests, the own vCard's publication and its change notices.
  bool RequestVCard(const Hux::CStringW& jid) override;
  bool PublishVCard(const TenStringRecord& profile) override;
  void NotifyBuddyInfoChanged(const Hux::CStringW& jid) override;
  void StartAvatarDownload(const Hux::CStringW& jid, const Hux::CStringW& avatarUrl) override;
  int GetGroupCount() override;
  IKeluGroup* GetGroupAt(int index) override;
  IKeluGroup* GetGroupById(const Hux::CStringW& groupJid) override;
  int CreateGroup(const TextList& members, const Hux::CStringW& name, Hux::CStringW* requestId,
                  Hux::CStringW* groupJid, int32_t* error) override;
  int CreateGroupWithDescription(const TextList& members, const Hux::CStringW& name, const Hux::CStringW& text,
                                 Hux::CStringW* requestId, Hux::CStringW* groupJid, int32_t* error) override;
  int IsGroupNameTaken(const Hux::CStringW& name) override;
  int CreateGroupEx(const GroupCreateRecord& record, Hux::CStringW* requestId, Hux::CStringW* groupJid,
                    int32_t* error) override;
  int RenameGroup(const Hux::CStringW& groupJid, const Hux::CStringW& name) override;
  int DeleteGroup(const Hux::CStringW& groupJid) override;
  int AddGroupMembers(const Hux::CStringW& groupJid, const TextList& jids) override;
  int RemoveGroupMember(const Hux::CStringW& groupJid, const Hux::CStringW& memberJid) override;
  int RemoveGroupMembers(const Hux::CStringW& groupJid, const TextList& jids) override;
  int LeaveGroup(const Hux::CStringW& groupJid) override;
  int AddGroupAdmins(const Hux::CStringW& groupJid, const TextList& jids) override;
  int ModifyGroup(const Hux::CStringW& groupJid, const Hux::CStringW& name, const TextList& jids, int32_t* error,
                  int32_t optionsLow, int32_t optionsHigh) override;
  int RefreshGroupInfo(const Hux::CStringW& groupJid) override;
  int GetSessionListCount() override;
  IKeluChatSession* GetSessionListAt(int index) override;
  int CollectGroupSessionsInIdSetB(std::vector<IKeluChatSession*>* out) override;
  IKeluChatSession* GetOrCreateSession(const Hux::CStringW& sessionId) override;
  IKeluChatSession* FindSession(const Hux::CStringW& sessionId) override;
  int GetTotalUnreadCount() override;
  int GetMarkedUnreadCount() override;
  int DeleteSession(const Hux::CStringW& sessionId, int withGroup) override;

  // ---- rows answered from the data store (messenger_store_rows.cpp)
  int IsBuddyInCustomGroup(const Hux::CStringW& jid) override;
  int IsInFavorites(const Hux::CStringW& jid) override;
  Hux::CStringW GetGroupIdOfBuddy(const Hux::CStringW& jid) override;
  int IsBuddyInAnyGroup(const Hux::CStringW& jid, int includeHidden, int includeDirectory) override;
  int IsBuddyInType5Group(const Hux::CStringW& jid) override;
  int GetBuddyGroupCount() override;
  IKeluBuddyGroup* GetBuddyGroupAt(int index) override;
  IKeluBuddyGroup* GetBuddyGroupById(const Hux::CStringW& id) override;
  IKeluBuddyGroup* GetAddressBookGroup() override;
  IKeluBuddyGroup* GetFriendsGroup() override;
  IKeluBuddyGroup* GetFavoritesGroup() override;
  IKeluBuddyGroup* GetBuddyGroupOfType(int type) override;
  int CollectDirectoryGroups(std::vector<IKeluBuddyGroup*>* out) override;
  int CollectGroupsWithMember(const Hux::CStringW& jid, std::vector<IKeluBuddyGroup*>* out) override;
  int HasHiddenBuddyGroup() override;
  int IsInJidListA(const Hux::CStringW& jid) override;
  int IsInJidListB(const Hux::CStringW& jid) override;
  int GetJidListA(TextList* out) override;
  int GetJidListB(TextList* out) override;
  int SetJidListAMember(const Hux::CStringW& jid, int add) override;
  int SetJidListBMember(const Hux::CStringW& jid, int add) override;
  void ClearJidListA() override;
  void ClearJidListB() override;
  int IsInGroupJidList(const Hux::CStringW& groupJid) override;
  int SetGroupJidListMember(const Hux::CStringW& groupJid, int add) override;
  int GetIdSetA(TextList* out) override;
  int IsInIdSetA(const Hux::CStringW& id) override;
  int SetIdSetAMember(const Hux::CStringW& id, int add) override;
  int SetFiveValueSetting(int kind, const int32_t* five) override;
  int GetFiveValueSetting(int32_t* five) override;
  int GetIdSetB(TextList* out) override;
  void ClearIdSetB() override;
  int IsInIdSetB(const Hux::CStringW& id) override;
  int SetIdSetBMember(const Hux::CStringW& id, int add) override;
  int GetIdSetC(TextList* out) override;
  void ClearIdSetC() override;
  int IsInIdSetC(const Hux::CStringW& id) override;
  int SetIdSetCMember(const Hux::CStringW& id, int add) override;
  int GetSessionMarks(TextList* out) override;
  int IsSessionMarked(const Hux::CStringW& id) override;
  int AddSessionMarks(const TextList& ids) override;
  int RemoveSessionMarks(const TextList& ids) override;
  int ReplaceSessionMarks(const TextList& ids) override;
  int HasActiveSubscriptionRequest() override;
  int CountSubscriptionRequestsOfKind(int kind) override;
  int GetSubscriptionRequestCount() override;
  IKeluSubscribeRequest* GetSubscriptionRequestAt(int index) override;
  int DeleteSubscriptionRequest(const Hux::CStringW& id) override;
  void MarkSubscriptionRequestsRead() override;
  int64_t GetLatestSubscriptionRequestTime() override;
  int32_t GetAccountValue() override;
  int SetAccountValue(int32_t value) override;
  int GetValuePair(int32_t* first, int32_t* second) override;
  int SetValuePair(int32_t first, int32_t second) override;

  // ---- file downloads and file-service results (messenger_downloads.cpp, messenger_file_results.cpp)
  // As built: the resend queue, the end-to-end context, the file-service request table and the
  // file-content manager's sync are not here; their steps take the path of their absence (an encrypted
  // file cannot get its key: last error 38; results always go to the user interface).
  int DownloadMessageFile(const Hux::CStringW& sessionId, const Hux::CStringW& localId,
                          const Hux::CStringW& path) override;
  int DownloadFile(const Hux::CStringW& webFileId, const Hux::CStringW& path, Hux::CStringW* requestId) override;
  int RequestFileOperation(const Hux::CStringW& webFileId, int operation) override;
  int PauseFileTransfer(const Hux::CStringW& sessionId, const Hux::CStringW& localId) override;
  int RetryMessage(const Hux::CStringW& sessionId, const Hux::CStringW& localId) override;
  int CancelFileTransfer(const Hux::CStringW& sessionId, const Hux::CStringW& localId) override;
  int ShareFileViaWebService(const Hux::CStringW& url, const Hux::CStringW& path, int value, Hux::CStringW* requestId,
                             int registerFlag) override;
  int CancelFileRequest(const Hux::CStringW& requestId) override;
  int GetLastErrorCode() override { return lastErrorCode_; }
  void ClearLastErrorCode() override { lastErrorCode_ = 0; }
  int QueryFileService(QV_webservice::FileDownloadRequest& request, Hux::CStringW& requestId);
  // How CancelRequest ends a transfer: paused (resumable) or stopped.
  static constexpr int kCancelStop = 1;
  static constexpr int kCancelPause = 2;
  int CancelRequest(const Hux::CStringW& requestId, int value);
  // ---- file-list and sticker uploads, cancels, the sticker request registry, type maps
  // (messenger_file_list_ops.cpp)
  static constexpr int64_t kMaxListUploadBytes = 536870912;
  // A sticker larger than this is refused.
  static constexpr int64_t kMaxStickerUploadBytes = 20623360;
  static int FileContentTypeToMessageType(int fileRowType);
  static bool ContentKindToFileRowType(int contentKind, int* fileRowType);
  static int ContentKindOfExtension(const Hux::CStringW& extension);
  static Hux::CStringA ExtensionOfFileContentType(int fileRowType);
  static int ContentKindBit(int contentKind);
  static std::vector<Hux::CStringW> GetPictureExtensions();
  // Sets the file's attribute of that code (1 to 6; others set none) (messenger_send.cpp).
  static void MarkFileAttributeCode(IKeluFile* file, int code);
  // 1 when the upload started; the request id then names a file-list transfer.
  int UploadFileToList(const Hux::CStringW& localPath, Hux::CStringW& requestId) override;
  int UploadSticker(const Hux::CStringW& localPath, Hux::CStringW& requestId) override;
  int CancelFileOperation(const Hux::CStringW& requestId, const Hux::CStringW& webFileId) override;
  int DownloadFileByOperator(const Hux::CStringW& webFileId, int32_t value, Hux::CStringW& requestId) override;
  int CheckPendingFile(const Hux::CStringW& webFileId, const Hux::CStringW& text) override;
  int RequestFileOperationByOperator(const Hux::CStringW& webFileId, Hux::CStringW& requestId) override;
  int CancelStickerRequest(const Hux::CStringW& requestId) override;
  void AddStickerRequestId(const Hux::CStringW& requestId);
  bool IsStickerRequest(const Hux::CStringW& requestId) const { return fileServiceRequests_.Contains(requestId); }
  size_t StickerRequestCount() const { return fileServiceRequests_.Size(); }
  // ---- file-information notices (messenger_file_notices.cpp). Applied only when the sender is the service.
  // 0 when something was applied, else 1.
  int ProcessFileInfoRecord(const Hux::CStringW& jid, const qvx_xmpp::FileNotifyParam& notice) override;
  int ReadFileInfoNotice(const qvx_xmpp::FileNotifyParam& notice, FileInfoNoticeRecord* out);
  int RemoveFileShareActions(const Hux::CStringW& webFileId, const std::set<Hux::CStringW>& sessions);
  int DeleteOwnUnsharedFile(const Hux::CStringW& webFileId);
  // 0 when the notice's file is known and the jid is not the user as its owner; 1 otherwise.
  int IsOwnFileOfJid(const Hux::CStringW& jid, const qvx_xmpp::FileNotifyParam& notice);
  // A sticker removed on another device (action code 5): the sticker manager hears it as a notice.
  void NotifyStickerFileRemoved(const qvx_xmpp::FileNotifyParam& notice);
  // ---- the web service's file lists, searches and content queries (messenger_web_file_lists.cpp)
  int ReadWebFileList(const QV_webservice::FileQueryResult& result, WebFileList* out);
  int ReadWebFileShareList(const QV_webservice::FileQueryResult& result, WebFileShareList* out);
  // The store's result; a file the store refuses is not kept.
  int ImportWebFileItem(const QV_webservice::FileQueryItem& item);
  int SearchFilesOnWeb(const FileWebSearchRecord& record, Hux::CStringW& requestId) override;
  int SearchFilesOnWebMore(const FileWebSearchRecord& record, Hux::CStringW& requestId) override;
  int QueryFileContent(const FileContentQuery& query, Hux::CStringW* requestId) override;
  int SendFileSearch(int32_t kind, const FileWebSearchRecord& record, Hux::CStringW& requestId);
  // The running file-list transfers of a removed file stop at the host and end failed.
  void ReportFileRemovedToTransfers(const Hux::CStringW& webFileId);
  // ---- file-information sync (messenger_file_info_sync.cpp): requests through the file service, answers
  // stored and told to the user interface (kind 4: the sticker manager), spans kept in the database.
  int RequestFileInfoSync(const FileSyncRecord& record, Hux::CStringW& requestId) override;
  void OnFileInfoSyncFailed(const FileSyncRecord& record, int32_t errorCode) override;
  int OnFileInfoSyncReply(const FileSyncRecord& record, const std::vector<FileSyncItem>& items) override;
  int LoadFileSyncRanges(const FileSyncPendingEntry& entry, std::vector<HistoryRange>& out) override;
  int InsertFileSyncRange(const FileSyncPendingEntry& entry, const HistoryRange& range, HistoryRange& stored) override;
  int DeleteFileSyncRanges(const FileSyncPendingEntry& entry, const std::vector<HistoryRange>& ranges) override;
  int UpdateFileSyncRange(const FileSyncPendingEntry& entry, const HistoryRange& range) override;
  // The file service's answer: the document is read and passed to the file-content manager's sync.
  void OnFileInfoSyncResult(const Hux::CStringW& requestId, int32_t code, const std::string& reply) override;
  // The last path component without control characters; empty for ".", ".." or more than 255 units.
  static Hux::CStringW SafeFileBaseName(const Hux::CStringW& name);
  // A synced file's store row (its name a safe base name, its attribute codes in the flag word) and its
  // share actions saved as the file's share info.
  static FileShareRow ShareRowOfSyncItem(const FileSyncItem& item);
  void SaveSyncedShareInfo(IKeluFile* file, const FileSyncItem& item);
  // ---- sticker messages (messenger_stickers.cpp). 1 when the message was sent (for a local picture: stored
  // and its upload started); the id is the message's local id.
  int SendStickerMessage(const StickerSendRecord& sticker, const Hux::CStringW& sessionId, Hux::CStringW* messageId);
  int BuildStickerSendRecord(MessageSendRecord* send, const StickerSendRecord& sticker, const Hux::CStringW& sessionId);
  // The sticker manager's delegate: a sticker with a local path is sent as that picture, one without as a
  // reference to the stored sticker; removal is a file operation and a content request a download, each
  // request id kept in the sticker registry. Adding a sticker by id is a web-service request whose reply
  // goes to the sticker manager.
  Hux::CStringW& GetMyJidForStickers(Hux::CStringW& out) override;
  int SendStickerMessage(const StickerItem& item, const Hux::CStringW& sessionId, Hux::CStringW& messageId) override;
  int DownloadSticker(const Hux::CStringW& webFileId, Hux::CStringW& requestId) override;
  // The addition's reply (it owns the request from here on), and the withdrawal of those still on their way.
  int OnStickerAddReply(QV_webservice::BaseRequest* done);
  void WithdrawStickerAdds();
  int RequestRemoveSticker(const StickerItem& item, Hux::CStringW& requestId) override;
  int RequestStickerFile(const StickerItem& item, const Hux::CStringW& path, int previewFlag,
                         Hux::CStringW& requestId) override;
  // The file service's file operation on the web file; its request id when one started.
  int RequestFileOperationWithId(const Hux::CStringW& webFileId, int value, Hux::CStringW* requestId);
  // IProgressEnumDelegate (messenger_transfer_progress.cpp): the transfer manager's pass, relayed to the UI.
  void OnTransferProgress59(const MessageFileKey& key, int32_t percent, uint32_t done, uint32_t speed) override;
  void OnTransferProgress62(const Hux::CStringW& requestId, int32_t percent, uint32_t done, uint32_t speed) override;
  void OnTransferProgress61(const Hux::CStringW& requestId, const Hux::CStringW& webFileId, int32_t percent,
                            uint32_t done, uint32_t speed) override;
  void OnTransferProgress63(const Hux::CStringW& requestId, int32_t percent, uint32_t done, uint32_t speed) override;
  void OnTransferProgress66(const Hux::CStringW& requestId, const Hux::CStringW& webFileId) override;
  void OnTransferProgress64(const MessageFileKey& key) override;
  void OnTransferProgress65(const MessageFileKey& key) override;
  void OnTransferProgress67(const Hux::CStringW& requestId) override;
  void OnTransferProgress68(const Hux::CStringW& requestId) override;
  void OnFileUploadResult(const Hux::CStringW& requestId, int32_t result, const Hux::CStringW& fileId,
                          const Hux::CStringW& webFileId, int64_t transferred) override;
  int OnFileTransferResult(const Hux::CStringW& requestId, int32_t result, int32_t upload,
                           const Hux::CStringW& text) override;
  void OnFileOperationResult(const Hux::CStringW& requestId, int32_t result, const Hux::CStringW& webFileId) override;
  int RemoveWebFileEverywhere(const Hux::CStringW& webFileId);
  int RemoveWebFileFromSessions(const Hux::CStringW& webFileId, const std::vector<Hux::CStringW>& sessionIds);
  int UpdateWebFileInSessions(const Hux::CStringW& webFileId, const std::vector<Hux::CStringW>& sessionIds,
                              int value);
  // Picture folders: <special folder 5>/<own jid>/avatar_<MD5 of the URL> and .../pic_<name>; empty when
  // the jid or the name is no safe file-name component.
  Hux::CStringW BuildAvatarPath(const Hux::CStringW& url);
  Hux::CStringW BuildPicturePath(const Hux::CStringW& name);
  // Running avatar downloads by request id (small and large ones), completed by OnAvatarDownloadDone.
  void TrackAvatarDownload(const Hux::CStringW& requestId, const Hux::CStringW& jid) { avatarDownloads_[requestId] = jid; }
  void TrackLargeAvatarDownload(const Hux::CStringW& requestId, const Hux::CStringW& jid) {
    largeAvatarDownloads_[requestId] = jid;
  }

  // ---- GIFs (messenger_giphy.cpp)
  int SearchGiphy(const GiphySearchRecord& search, Hux::CStringW* requestId) override;
  int FetchGiphyInfoById(const Hux::CStringW& text, Hux::CStringW* requestId) override;
  int CancelGiphyDownload(const Hux::CStringW& requestId) override;
  int RequestGiphyPicture(const GiphyPictureRequest& picture, Hux::CStringW* requestId) override;
  int GetGiphyInfo(const Hux::CStringW& gifId, GiphyInfo* out) override;
  int SendGiphyMessage(const Hux::CStringW& sessionId, const Hux::CStringW& gifId, Hux::CStringW* localId) override;
  int IsGiphyPictureCached(const Hux::CStringW& gifId, int large) override;
  int GetHotGiphy(std::vector<GiphyInfo>* out) override;
  Hux::CStringW GetGiphyServiceString() override;
  // The GIF send with body and batch items (the interface operation sends an empty body, no items).
  int SendGiphyRecord(const GiphySendRecord& send, GiphySendResult* result);
  int OnGiphySearchReply(MyGetGiphyRequest* reply);
  int OnGiphyInfoReply(MyGetGiphyInfoByGiphyIDRequest* reply);
  // A user's web profile (messenger_user_profile.cpp).
  int OnUserProfileReply(MyFetchUserProfileRequest* request);
  void ApplyStoredProfile(const StoredProfileRecord& record);
  // A finished picture download (from the web-download completion); 0 when it was no GIF download.
  int OnGiphyPictureDownloaded(const Hux::CStringW& requestId, int value, int result);
  static void ConvertGiphyItem(const QV_webservice::GiphyResultItem& item, GiphyInfo* info);
  // The cache file of a GIF picture below the user's "giphy" folder; empty for an id that is no safe name.
  Hux::CStringW GiphyCachePath(const Hux::CStringW& gifId, int large);
  GiphyInfoData& GetGiphyData() { return giphyData_; }
  size_t GiphyDownloadCount() const { return giphyDownloads_->size(); }

  // ---- history road (messenger_history.cpp, messenger_history_sync.cpp, message_stanza_parser.cpp,
  // messenger_stored_decrypt.cpp, messenger_helpers.cpp)
  static constexpr int kHistoryQuerySuccess = 100000200;
  // The web service's history reply (a JSON array of {"session", "messages"}; the reply may be absent):
  // stanzas stored as history, one OnHistoryQueryDone per session.
  void OnQueryMessagesReply(const Hux::CStringW& requestId, int code, const Hux::CStringA* reply);
  // One stanza text as the record the XMPP client makes of a live message; null for a stanza that is no
  // chat message to store; text that does not parse gives a record with nothing set.
  static std::unique_ptr<qvx_xmpp::IMMessageParam> ParseMessageStanza(const Hux::CStringA& stanza);
  // The bare form of a JID whose '/' follows its '@'; any other text unchanged.
  static Hux::CStringW NormalizeJid(const Hux::CStringW& jid);
  int FetchSessionHistory(const Hux::CStringW& sessionId, Hux::CStringW* requestId, int64_t beforeTime,
                          int count) override;
  // IKeluMSGDataSyncSink: requests go to the server's message archive; spans to the messenger database.
  int RequestDataSync(const HistoryPendingEntry& entry, Hux::CStringW* requestId) override;
  void NotifyUI55(const Hux::CStringW& requestId, const HistoryRequestParam& record, int32_t code,
                  int32_t count) override;
  int LoadSyncRanges(const Hux::CStringW& sessionId, std::vector<HistoryRange>* out) override;
  void DeleteSyncRanges(const Hux::CStringW& sessionId, const std::vector<HistoryRange>& ranges) override;
  int InsertSyncRange(const Hux::CStringW& sessionId, const HistoryRange& range, HistoryRange* out) override;
  int UpdateSyncRange(const Hux::CStringW& sessionId, const HistoryRange& range) override;
  // Stored encrypted messages: the key result for a session's messages, the decryption of one stored
  // message (1 when decrypted or marked failed), its picture written to a file, and the sweep of records
  // parked 7 whole seconds or more (type 3 or 13 becomes 11, not written to the row).
  void ApplyKeyResultToSession(int ok, const Hux::CStringW& sessionId, const Hux::CStringA& keyId);
  int DecryptStoredMessage(CKeluMessage* message);
  // 1 when the picture's preview file was written.
  int WriteDecryptedPicture(CKeluMessage* message, const std::string& bytes, const Hux::CStringA& fileName,
                            int notifyQueue);
  static int WriteBytesToFile(IKeluFile* picture, const std::string& bytes, const Hux::CStringW& path);
  int IsKeyAwaited(const Hux::CStringW& keyId) const;
  void SweepParkedMessages(const Hux::Time& now);
  static constexpr int64_t kParkedSweepSeconds = 7;
  // The parked records in parking order (session id, "\n", local id; when parked), for the host and tests.
  // A session's history fetch from the archive: what it brought so far (count, oldest server time in ms).
  struct HistoryFetch {
    Hux::CStringW sessionId;
    int32_t count = 0;
    int64_t oldestMs = 0;
  };
  // Counts a message an archive fetch brought (by its history marker).
  void NoteHistoryFetchMessage(const CKeluMessage* message);
  int32_t OnHistoryFetchEnd(const Hux::CStringW& requestId, int32_t code, const Hux::CStringW& oldestArchiveId);
  // Archive pages one history fetch follows back at most (receipts and other stanzas fill pages too).
  static constexpr int32_t kHistoryFetchPages = 20;
  const std::map<Hux::CStringW, HistoryFetch>& HistoryFetches() const { return historyFetches_; }
  std::map<Hux::CStringW, HistoryFetch> historyFetches_;
  // Per session, the oldest archive position its fetches reached: the next page back starts there, since the
  // archive's times count whole seconds and a time bound cannot part the messages of one second.
  struct ArchiveCursor {
    Hux::CStringW archiveId;
    int64_t oldestMs = 0;
  };
  std::map<Hux::CStringW, ArchiveCursor> archiveCursors_;

  // ---- catching up from the server's archive after a login (messenger_archive.cpp)
  // The catch-up starts this long before the stored catch-up time: clock differences and messages archived
  // while the last one was answered are fetched again and dropped by their ids.
  static constexpr int64_t kArchiveCatchUpMarginMs = 5 * 60 * 1000;
  static constexpr int32_t kArchiveCatchUpPages = 100;
  // Requests one catch-up follows at most (a server that never says "complete" cannot keep it going).
  static constexpr int kArchiveCatchUpRequests = 20;
  // Asks the archive for every chat message after the stored archive id, or since the stored catch-up time when
  // no id is known (or the server no longer knows it); 0 when nothing was asked.
  int StartArchiveCatchUp(bool fromTime = false);
  // Names the chats' newest stored messages to the XMPP client before a login (messenger_archive_order.cpp): what
  // the offline store and the archive bring is timed after them and a copy of one keeps its stored time.
  void FollowStoredChats();
  // Saves the newest live archive id the timer has not saved yet.
  void SaveLiveArchiveId();
  // A received message the store refused: logged, and fetched again from the archive by a later catch-up.
  void OnReceivedNotStored(const CKeluMessage& message);
  // While a refused message waits, the catch-up is asked again every kArchiveRetrySeconds until one stores all.
  void RetryArchiveCatchUp(Hux::Time now);
  static constexpr int64_t kArchiveRetrySeconds = 10;
  const Hux::CStringW& ArchiveCatchUpRequest() const { return catchUp_.requestId; }

  // ---- session callbacks, history deletion, meetings from chat (messenger_session_callbacks.cpp)
  int StartMeetingFromChat(const Hux::CStringW& groupJid, const Hux::CStringW& buddyJid, int64_t a, int64_t b,
                           int64_t c) override;
  int DeleteAllMessages() override;
  // Records reach the history-sync helper, or what a test sets in its place (null: the helper again).
  void SetHistorySyncHelper(IHistorySyncRequester* helper) { historySync_ = helper; }
  IHistorySyncRequester* HistorySync() const { return historySync_ ? historySync_ : historySyncHolder_.Get(); }
  // The results the void sink operations drop: the helper's answer, 0 without session, message or helper.
  int RecordDeletedMessage(CKeluChatSession* session, CKeluMessage* message);
  int RecordClearedHistory(CKeluChatSession* session);
  int PrepareMessageFile(CKeluMessage* message);
  CKeluMessage* FindMessageByKey(const Hux::CStringW& localId, const Hux::CStringW& sessionId);

  // ---- requests, pending tables, invitation tracker, roster callbacks (messenger_requests.cpp)
  // The vCard refreshes go through the contact cache (messenger_contacts.cpp).
  int RefreshBuddyVCards(const TextList& jids, int force) override;
  int RefreshGroupMemberVCards(const Hux::CStringW& groupId, int force) override;
  int ForceRefreshBuddyVCards(const TextList& jids) override { return RefreshBuddyVCards(jids, 1); }
  int MarkInvitationAnswered(int64_t meetingNumber) override;
  int ProcessSubscriptionNotice(int kind, const Hux::CStringW& jid) override;
  int ApplyMessageUpdateRecord(const qvx_xmpp::EightStringParam& reference) override;
  int ApplyMessageExtensionRecord(const qvx_xmpp::MessageUpdateParam& update) override;
  int RegisterNoticeHandler(INoticeHandler* handler) { return handlers_.RegisterHandler(handler); }
  // The roster callbacks with the records they are specified with (messenger_roster.cpp); the session's
  // slots hand over what it has (a jid, the members as one text).
  int ApplyRosterItem(const RosterItemRecord& item, int added);
  int ApplyRosterGroupChange(int32_t kind, const Hux::CStringW& groupText, int32_t* noName,
                             const std::vector<GroupMemberRecord>& members, std::vector<Hux::CStringW>* names,
                             const Hux::CStringW& versionText, std::vector<Hux::CStringW>* versions);
  // "before:after" with both parts 64-bit decimals; false otherwise.
  static bool ParseVersionChange(const Hux::CStringW& text, int64_t* before, int64_t* after);
  CMeetingInvitationTracker& Invitations() { return invitations_; }
  PendingTable<PendingSignalRecord>& SessionSignals() { return sessionSignals_; }
  PendingTable<PendingUpdateRecord>& MessageUpdates() { return messageUpdates_; }
  PendingTable<PendingExtensionRecord>& ExtensionUpdates() { return extensionUpdates_; }
  PendingRequestIds& FileServiceRequests() { return fileServiceRequests_; }
  GiphyDownloadTable& GiphyDownloads() { return *giphyDownloads_; }

  // ---- contact cache, search results and friend requests (messenger_contacts.cpp)
  // IMSGContactCacheHelper. A contact-list query goes to the chat server as one text: the kind's number, ":",
  // then the jids joined by "," (none for kind 3). A deferred weight record waits in the pending batch; what
  // waits is written before the store closes (stop, sign-out, another account), so no count is lost.
  int32_t IsOutsideContactGroups(const Hux::CStringW& jid) override;
  int32_t RequestContactVCards(const ContactListQuery& query, Hux::CStringW& requestId) override;
  int32_t RequestContactVCards2(const std::vector<Hux::CStringW>& jids, Hux::CStringW& requestId) override;
  int32_t GetContactRelation(const Hux::CStringW& jid, ContactWeightRecord& record) override;
  void SaveContactSetChange(const ContactSetChange& change) override;
  void SaveContactRecord(const Hux::CStringW& jid, const ContactWeightRecord& record, int32_t isNew,
                         int32_t deferred) override;
  void SaveCountedContact(const Hux::CStringW& jid, ContactWeight& entry, int32_t isNew) override;
  // Writes the deferred contact records when the batch is due.
  void FlushContactBatch(const Hux::Time& now);
  void AfterDeferredSave();
  // Inside the outermost commit opened through BeginDataTransaction (a drain's).
  bool InDrainCommit() const { return !dataTransactions_.empty() && dataTransactions_.front() == 1; }
  // Writes whatever waits, due or not (before the store closes), in one transaction, and empties the batch.
  void WriteContactBatch();
  static Hux::CStringW ContactQueryText(const ContactListQuery& query);
  // IMessengerSearchUtil. The public-room search is the chat server's directory search: the cursor is the
  // decimal start of the next page; its answer (OnPublicRoomSearchResult) carries the error code, the next
  // start (0: no further page), the rooms and the request id.
  int32_t IsSearchPictureMissing(const Hux::CStringW& avatarUrl, Hux::CStringW& localPath) override;
  int32_t DownloadSearchPicture(const Hux::CStringW& avatarUrl, const Hux::CStringW& jid,
                                Hux::CStringW& requestId) override;
  int32_t GetLoginType() override;
  int32_t SearchPublicRooms(int32_t pageSize, const std::string& filter, const std::string& cursor,
                            Hux::CStringW& requestId) override;
  int32_t JoinPublicRoom(const Hux::CStringW& roomJid) override;
  // The messenger interface's rows over them.
  int SearchBuddyViaHost(const Hux::CStringW& key) override;
  int SearchBuddyViaHost2(const Hux::CStringW& text, const Hux::CStringW& key) override;
  IKeluBuddySearchData* GetSearchData() override { return &searchData_; }
  IKeluNewFriendData* GetNewFriendData() override { return &newFriends_; }
  IKeluPublicRoomSearchData* GetPublicRoomSearchData() override { return &roomSearch_; }
  // The contact-group members whose names, e-mail or phone contain the text (all for an empty text), in jid order.
  int QueryBuddiesOfStore(const Hux::CStringW& text, TextList* out, const Hux::CStringW& groupId) override;
  int QueryBuddiesOfStoreEx(const Hux::CStringW& text, TextList* out, const Hux::CStringW& groupId,
                            int maxCount) override;
  int QueryBuddiesOfStoreEx2(const Hux::CStringW& text, TextList* out, const Hux::CStringW& groupId,
                             int maxCount) override;
  int QueryAllBuddiesOfStore(TextList* out) override;
  int CollectBuddiesOfList(TextList* out) override;
  // The JIDs of the contact group stored under the key; 0 when no group has it.
  int GetBuddiesOfList(const Hux::CStringW& key, TextList* out) override;
  // The store puts the contact groups in order and the members of the group with that key (of every group
  // but the organisation's when the key is empty, of the shown kinds for all); changed says whether any moved.
  int QueryGroupsOfBuddy(const Hux::CStringW& groupId, int* changed) override;
  int QueryAllGroupsOfBuddies(int* changed) override;
  int IsBuddyInContactGroups(const Hux::CStringW& jid) override;
  int SearchSessionsByText(const Hux::CStringW& text, TextList* out) override;
  int SearchSessionsByText2(const Hux::CStringW& text, TextList* out) override;
  // The members themselves, for the host (virtual operations only) and the tests.
  CMSGContactCache* GetContactCache() { return &contactCache_; }
  CKeluMessengerSearchData* GetContactSearchData() { return &searchData_; }
  CKeluPublicRoomSearchData* GetRoomSearchData() { return &roomSearch_; }
  CKeluNewFriendData* GetNewFriendList() { return &newFriends_; }

 private:
  // The time a message the user writes now in the session is listed at.
  Hux::Time OutgoingTime(const Hux::CStringW& sessionKey) const;
  // After a read-position sync: the sessions read here that the server's list does not name get their position stored.
  void PushUnlistedReadPositions(const std::set<Hux::CStringW>& listed);
  // Empties the contact cache and fills it again from the open data store.
  void ReloadContactCache();
  // Signs the end-to-end context in for the user and loads the stored own certificate.
  void InitE2EForUser(const MessengerUserInfo& info);
  // The host's contact search; the search data awaits its answer as a search by key or by text.
  int SearchViaHost(const Hux::CStringW& key, bool byKey);
  // Frees a received message that is not stored, with its attachment when the store does not hold that.
  void FreeReceived(CKeluMessage* message);
  void DropPendingE2EFile(CKeluMessage* message);
  // Encrypted files (messenger_e2e_files.cpp): the private path of an encrypted copy, the copy of an upload
  // removed once its upload ended, and a downloaded file opened into the path the message's file names.
  Hux::CStringW NewE2EFileCopyPath() override;
  void ForgetE2EUploadCopy(const Hux::CStringW& requestId);
  int DecryptDownloadedFile(CKeluMessage* message, const Hux::CStringW& encryptedPath, const Hux::CStringW& plainPath);
  int DecryptDownloadedPreview(CKeluMessage* message, const Hux::CStringW& encryptedPath,
                               const Hux::CStringW& previewPath);
  // The key request of a received body under a peer-to-peer key.
  CMSGE2EContext::ReceivedMessageRef KeyRequestOf(CKeluMessage* message) const;
  static bool IsBodyUnderPeerKey(const qvx_xmpp::E2EActionParam& payload);
  // The key id a message is parked under.
  static Hux::CStringW ParkingKeyOf(CKeluMessage* message);
  int SaveMessage(CKeluMessage* message, int* newSession, int countAsNew);
  // The same, with the own jid its caller already read for this message and the message's session when the caller
  // holds it (else null: looked up); `session` gets the session the message went to, if any.
  int SaveMessage(CKeluMessage* message, int* newSession, int countAsNew, const Hux::CStringW& myJid,
                  CKeluChatSession** session);
  void ResolveSender(CKeluMessage* message, const Hux::CStringW& senderName, const Hux::CStringW& senderEmail);
  void RegisterAttachment(CKeluMessage* message);
  void ApplyPresenceBatch(const std::vector<qvx_xmpp::BuddyPresenceRecord>& records,
                          std::vector<Hux::CStringW>* changed);
  void ApplyIdleRule();
  bool ReadyToTick();
  int ApplyPresence(int state, const Hux::CStringW& statusText);
  int StoredPolicyLevel(uint64_t bit);
  int AddOrUpdateSubscribeRequest(int kind, const Hux::CStringW& jid, const Hux::CStringW& text, int answer,
                                  int* existed);
  int UpdateSubscribeRequest(int kind, const Hux::CStringW& jid, int answer);
  int SendSubscriptionNoticeToSelf(int code, const Hux::CStringW& jid);
  int ApplyPeerAccepted(const Hux::CStringW& jid);
  int ApplyPeerRemoved(const Hux::CStringW& jid);
  void ReportAddedToGroup(const Hux::CStringW& groupKey, const Hux::CStringW& jid);
  Hux::Time vcardGateTime_;
  int roomSystemFlag_ = 0;

  // Members in construction order (destroyed in reverse).
  std::map<Hux::CStringW, std::set<Hux::CStringW>> pendingE2EFiles_;
  std::map<Hux::CStringW, Hux::CStringW> e2eUploadCopies_;  // upload request id to its encrypted copy
  PendingDecryptionIndex parked_;
  std::set<std::pair<Hux::CStringW, Hux::CStringW>> unannounced_;  // (owner session, message id)
  // The host's messenger settings (certificate lifetime, key refresh period), when it gave them.
  std::optional<MessengerSettingsRecord> settings_;
  IKeluMessengerUISink* ui_ = nullptr;
  IKeluMessagerUtil* host_ = nullptr;
  MetricsCacheCollector* metrics_ = nullptr;
  INOSChannelListener* notifier_ = nullptr;
  CMSGEventDistributor messageEvents_;
  CFileEventDistributor fileEvents_;
  CKeluMMXmppWrapper xmpp_;
  CMSGE2EContext e2e_;
  CMSGContactCache contactCache_;
  HistorySyncHolder historySyncHolder_;
  MSGFileContentMgr* fileContent_ = nullptr;
  Hux::Time refreshRequestTime_;
  Hux::Time roomVCardRefreshTime_;
  Hux::TimeTicks transferPassTime_;
  Hux::Time metricsCheckTime_;
  uint32_t metricsInterval_ = 0;
  Hux::CStringA e2ePolicyText_;
  CKeluMessengerData data_;
  SignInMemoryRelease signInRelease_{[this] { return data_.Database(); }};
  CKeluMessengerSearchData searchData_;
  CKeluPublicRoomSearchData roomSearch_;
  CMUCMgr muc_;
  int pendingUserDataReady_ = 0;
  int myPresence_ = 0;
  std::map<Hux::CStringW, Hux::CStringW> perLogin_;
  CKeluNewFriendData newFriends_;
  std::vector<Hux::CStringW> rosterGroupNames_;
  ProfilePolicyRecord policy_;
  std::map<Hux::CStringW, Hux::CStringW> avatarFiles_;
  std::map<Hux::CStringW, Hux::CStringW> avatarDownloads_;
  CMessageResendQueue resendQueue_;
  // Held through a pointer: its progress base clashes with the maintenance service header in app sources.
  std::unique_ptr<CKeluFileTransferManager> transfers_;
  CSessionReadStateCache readState_;
  int lastErrorCode_ = 0;
  std::map<Hux::CStringW, Hux::CStringW> emailResolutions_;
  std::map<Hux::CStringW, std::set<Hux::CStringW>> vcardRequests_;
  NoticeHandlerRegistry handlers_;
  // Presence queries waiting for their answer: request id to the jids asked for.
  std::map<Hux::CStringW, TextList> presenceQueries_;
  std::map<Hux::CStringW, std::set<Hux::CStringW>> heldGroupMessages_;
  IdleDetector idle_;
  StickerOperationCallBack* stickerCallback_ = nullptr;
  std::unique_ptr<CHistoryRequestTracker> historyTracker_;
  std::unique_ptr<UnreadDataAdaptorImpl> unreadAdaptor_;
  // Set while a contact sort reads its buddies: the account's level is read once for the whole list.
  std::optional<bool> policyLevelTwoPinned_;
  // The conversation list's timed ids, kept between orderings so each one allocates nothing of its own.
  std::vector<std::pair<int64_t, const Hux::CStringW*>> timedScratch_;
  std::unique_ptr<ns_im_notification::MessageFilterImpl> messageFilter_;
  std::unique_ptr<PendingBatch> pendingBatch_;
  // Depths of the transactions opened through BeginDataTransaction, innermost last; and whether the contact
  // batch fell due inside the outermost one, to be written just before its commit.
  std::vector<int32_t> dataTransactions_;
  bool contactBatchDue_ = false;
  int accountFlag_ = 0;
  uint64_t accountOptionWord2_ = 0;
  // The session text of the XMPP micro-service, handed over at XMPP login.
  Hux::CStringA xmppTokenText_;
  // The archive query of this login: its start, when it was asked and the store failures seen before it.
  struct ArchiveCatchUp {
    Hux::CStringW requestId;
    Hux::CStringW afterId;  // the stored archive id it asked after; empty when it asked from a time
    int64_t startMs = 0;
    Hux::Time askedAt;
    int storeFailures = 0;
    int requests = 0;
  };
  ArchiveCatchUp catchUp_;
  // Live messages' archive ids advance the stored one only after this login's catch-up stored everything and
  // while no message failed to be stored since; the newest such id waits for the timer to be saved.
  bool liveArchiveIds_ = false;
  Hux::CStringW unsavedArchiveId_;
  Hux::Time refetchAt_;  // a refused message waits for the archive since then (null: none waits)
  int storeFailures_ = 0;  // received messages the store refused
  // Whether the store refuses writes, as the UI was last told; whether the last write was taken; the received
  // messages it refused meanwhile (by owner session and id; true: a room's), which the account's or the room's
  // archive brings again, until a copy of each is stored; how many were stored so.
  bool storeRefusing_ = false;
  bool lastWriteTaken_ = true;
  std::map<std::pair<Hux::CStringW, Hux::CStringW>, bool> refused_;
  int32_t fetchedAgain_ = 0;
  // Tells the UI once the store refuses writes, and once it took them again and nothing it refused still waits.
  void NoteStoreWrite(bool taken);
  void NoteStoredAgain(const CKeluMessage& message);
  void CheckStoreWritesBack(Hux::Time now);
  HeldSentMessages heldSends_;  // sent texts the store refused, until it takes writes again
  RoomArchiveIds roomArchiveIds_;  // each room's last stored archive id, and the rooms to read again
  // Saves the rooms' new archive ids and asks the rooms whose messages were refused to be read again.
  void CatchUpRefusedRooms(Hux::Time now);

  // ---- buddy, session and group operations, store rows: helpers
  void RemoveSessionFolder(const Hux::CStringW& sessionId);
  void LeaveIdSetC(const Hux::CStringW& groupJid);
  std::vector<qvx_xmpp::RoomMemberParam> ImportedMemberRecords(const TextList& jids);
  void SyncIdSetB(Hux::Time now);
  void SyncIdSetC(Hux::Time now);
  void SyncSessionMarks(Hux::Time now);
  // GIFs and session callbacks: the GIF info cache, the running picture downloads, the history-sync helper.
  GiphyInfoData giphyData_;
  std::unique_ptr<GiphyDownloadTable> giphyDownloads_ = std::make_unique<GiphyDownloadTable>();
  IHistorySyncRequester* historySync_ = nullptr;
  void ResetGiphyState();
  CKeluMessage* NewGiphyMessage(const Hux::CStringW& sessionId);
  int StoreGiphyMessage(CKeluMessage* message, Hux::CStringW* localId);
  int CancelGiphyRequest(const Hux::CStringW& requestId);
  void ApplyGroupSyncItem(const qvx_xmpp::RosterItemParam& item, std::vector<GroupBuddyChangeSet>* out);
  // Requests, pending tables and the invitation tracker.
  PendingTable<PendingSignalRecord> sessionSignals_;
  PendingTable<PendingUpdateRecord> messageUpdates_;
  PendingTable<PendingExtensionRecord> extensionUpdates_;
  PendingRequestIds fileServiceRequests_;
  CMeetingInvitationTracker invitations_;
  // What the usage-metrics collector keeps in the store.
  MetricsStoreAdapter metricsStore_{data_};

  // ---- sending (messenger_send.cpp)
  struct OutgoingWork;
  int BuildOutgoingMessage(OutgoingWork& work, const MessageSendRecord& record);
  int CreateAttachmentFile(OutgoingWork& work, const MessageSendRecord& record);
  int StartAttachmentTransfer(OutgoingWork& work, const MessageSendRecord& record);
  int TrySendBuiltMessage(OutgoingWork& work);
  int StoreOutgoingMessage(OutgoingWork& work, MessageSendResult* result, const MessageSendRecord& record);
  void DiscardOutgoing(OutgoingWork& work);
  void SetNotificationTemplate(CKeluMessage* message);
  void ReportStored(CKeluMessage* message, int newSession);
  void QueueForResend(CKeluMessage* message);
  // A send that ended without the server taking it: file shares to their failure road, then state 4,
  // the row and the UI's -1 (messenger_send_ack.cpp).
  void MarkSendFailed(const Hux::CStringW& sessionId, const Hux::CStringW& stanzaId, CKeluMessage* message,
                      int32_t code = -1);
  void EndPendingUpdate(const PendingUpdateRecord& record, int deleteHow, int success);
  void EndPendingExtension(const PendingExtensionRecord& record, int success);
  // The session a received update record is about, "" for the user's own echo.
  Hux::CStringW SessionOfRecord(const Hux::CStringW& senderJid, const Hux::CStringW& senderResource,
                                const Hux::CStringW& firstSession, const Hux::CStringW& secondSession);
  // The sender may change the message: its author, or an admin or the owner of its group.
  bool MaySenderChange(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId, const CKeluMessage& message);

 public:
  // IMMAutoRequestSink (messenger_send_ack.cpp).
  int SendMessageNow(CKeluMessage* message) override;
  void NotifyUI48(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t code) override;
  // The rest of IMMAutoRequestSink (messenger_auto_requests.cpp).
  void BuildDownloadPath(Hux::CStringW* path, const Hux::CStringW& sessionId, int32_t fileType) override;
  void BuildCachePath(Hux::CStringW* path, const Hux::CStringW& name, int32_t fileType) override;
  void NotifyUI49(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t code) override;
  void OnAutoRequestResult(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t code) override;
  void OnAutoDownloadResult(const Hux::CStringW& requestId, const Hux::CStringW& webFileId, int32_t code) override;
  int StartFileServiceRequest(const QV_webservice::FileUploadRequest& request, int value,
                              Hux::CStringW& requestId) override;
  int QueryFileService(const QV_webservice::FileDownloadRequest& request, int value, Hux::CStringW& requestId) override;
  int QueryFileService2(const QV_webservice::FileDownloadRequest& request, int value,
                        Hux::CStringW& requestId) override;
  int DownloadViaFileService(const QV_webservice::FileDownloadRequest& request, int value,
                             Hux::CStringW& requestId) override;
  int WriteDecryptedFile(CKeluMessage* message, const Hux::CStringW& encryptedPath,
                         const Hux::CStringW& plainPath) override;
  int WriteDecryptedPreview(CKeluMessage* message, const Hux::CStringW& encryptedPath,
                            const Hux::CStringW& previewPath) override;

 private:
  int RetryUpload(CKeluChatSession* session, CKeluMessage* message, const Hux::CStringW& localId, bool e2ePicture,
                  const Hux::CStringA& preview);
  std::map<Hux::CStringW, FileShareRequestRecord> fileShareRequests_;
  // Shares started from the file list, by request id, until the service answers.
  struct ListShareRecord {
    Hux::CStringW webFileId;
    std::vector<Hux::CStringW> sessionIds;
  };
  std::map<Hux::CStringW, ListShareRecord> listShares_;
  int SubmitFileShare(QV_webservice::FileShareRequest& request, Hux::CStringW* requestId);
  // The members by default; tests may point them elsewhere.
  ISendE2E* sendE2E_ = &e2e_;
  ISendResendQueue* sendResendQueue_ = &resendQueue_;
  // File downloads: the large-avatar downloads (request id to jid).
  std::map<Hux::CStringW, Hux::CStringW> largeAvatarDownloads_;
  // The file-service helpers of the download family.
  QV_webservice::IKeluFileService* FileService() const;
  CKeluMessage* MessageOfKey(const MessageFileKey& key);
  void DropHeldLocalId(const Hux::CStringW& sessionId, const Hux::CStringW& localId);
  void CompleteListedFileDownload(const Hux::CStringW& requestId, const Hux::CStringW& webFileId, int32_t result,
                                  const Hux::CStringW& localPath);
  void CompleteMessageFileDownload(const Hux::CStringW& requestId, int32_t result, const Hux::CStringW& localPath,
                                   const MessageFileKey& key);
  void CompleteMessageFileUpload(CKeluMessage* message, IKeluFile* file, const Hux::CStringW& fileId,
                                 const Hux::CStringW& webFileId);
  // A sticker upload ended: the uploaded file joins the file list, and the sticker manager hears the result.
  void EndStickerUpload(const Hux::CStringW& requestId, int32_t result, const Hux::CStringW& webFileId);
  void CompleteStickerUpload(IKeluFile* file, const Hux::CStringW& webFileId);
  int StopMessageTransfer(const Hux::CStringW& sessionId, const Hux::CStringW& localId, bool keepRecord);
  int StartListUpload(const Hux::CStringW& path, int64_t maxBytes, bool sticker, Hux::CStringW* requestId);
  // The downloaded copy of a stored sticker, else its preview; empty when the store knows neither.
  Hux::CStringW StoredStickerCopyPath(const Hux::CStringW& webFileId);
  // The file objects of running file-list uploads (the transfer records only observe them).
  std::map<Hux::CStringW, std::unique_ptr<IKeluFile>> listUploads_;
  // Sticker additions on their way at the web service.
  std::set<Hux::CStringW> stickerAddRequests_;
  int RemoveWebFileFromSession(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId);
  int UpdateWebFileInSession(const Hux::CStringW& webFileId, const Hux::CStringW& sessionId, int value);
};

}  // namespace ns_kelu_messager
