#pragma once
// The XMPP client: a session with the chat server, four managers and five sinks. Every operation
// answers 0 when it was sent or succeeded; a request writes the id that its answer will carry. All
// sink calls run inside Process, on the caller's thread.

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "qvx_xmpp/archive_query.h"
#include "qvx_xmpp/im_message_param.h"
#include "qvx_xmpp/session_records.h"
#include "qvx_xmpp/xmpp_sinks.h"

namespace qvx_xmpp {

class PSFetchRequest;
class PSStoreRequest;
class BatchPSFetchRequest;
class BatchPSStoreRequest;

// Result codes of the client's own operations besides 0.
constexpr int32_t kXmppFailed = 1;
constexpr int32_t kXmppNotLoggedIn = 4;
constexpr int32_t kXmppBadInput = 5;

// A subscription request: kind, jid, flag.
struct SubscriptionRequestParam {
  int32_t kind = 1;
  Hux::CStringW jid;
  int32_t flag = 1;
};

class HUX_API IQVXXmppBuddyListMgr {
 public:
  virtual int32_t ReadRoster(Hux::CStringW* ownJid, std::set<Hux::CStringW>* jids,
                             std::vector<RosterItemParam>* items) = 0;                                  // 0
  virtual int32_t GetUpdatedBuddies(std::vector<RosterItemParam>* items) = 0;                           // 1
  virtual int32_t AddBuddy(const Hux::CStringW& jid, int32_t value, const Hux::CStringW& text) = 0;     // 2
  virtual int32_t RemoveBuddy(const Hux::CStringW& jid, int32_t value, const Hux::CStringW& text) = 0;  // 3
  virtual int32_t AnswerSubscription(const Hux::CStringW& jid, int32_t accept) = 0;                     // 4
  virtual int32_t RequestSubscription(const SubscriptionRequestParam& request) = 0;                     // 5
  virtual int32_t ChangeGroups(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& groups,
                               int32_t action) = 0;                                        // 6
  virtual int32_t RemoveContact(const Hux::CStringW& jid, const Hux::CStringW& text) = 0;  // 7
  virtual int32_t Op8(const Hux::CStringW& jid, const Hux::CStringW& text) = 0;            // 8
  // The roster item of one jid as ReadRoster would hold it, without copying the roster; kXmppFailed when the
  // roster has no item of that jid.
  virtual int32_t ReadRosterItem(const Hux::CStringW& jid, RosterItemParam* item) = 0;  // 9

 protected:
  virtual ~IQVXXmppBuddyListMgr() = default;
};

class HUX_API IQVXXmppPresenceMgr {
 public:
  virtual int32_t SetPresence(int32_t state, const Hux::CStringW& statusText) = 0;  // 0
  virtual int32_t GoAway() = 0;                                                     // 1
  virtual int32_t RequestVCard(const Hux::CStringW& jid) = 0;                       // 2
  virtual int32_t PublishVCard(const VCardParam& vcard) = 0;                        // 3

 protected:
  virtual ~IQVXXmppPresenceMgr() = default;
};

class HUX_API IQVXXmppIMMgr {
 public:
  // The sends write the message id into the record.
  virtual int32_t SendMessage(IMMessageParam& message) = 0;                                // 0
  virtual int32_t SendMessageAlt(IMMessageParam& message) = 0;                             // 1
  virtual int32_t SendMessageUpdate(IMMessageParam& update, IMMessageParam& message) = 0;  // 2
  virtual int32_t SendChatState(const Hux::CStringW& jid, int32_t state) = 0;              // 3

 protected:
  virtual ~IQVXXmppIMMgr() = default;
};

class HUX_API IQVXGroupChatMgr {
 public:
  virtual int32_t RequestRoomList(const Hux::CStringW& text, Hux::CStringW* requestId) = 0;  // 0
  virtual int32_t RequestRoomInfo(const Hux::CStringW& roomJid, const Hux::CStringW& version,
                                  const Hux::CStringW& flagText,
                                  Hux::CStringW* requestId) = 0;  // 1
  virtual int32_t CreateRoom(const RoomItemParam& room, const std::vector<RoomMemberParam>& members,
                             Hux::CStringW* requestId) = 0;  // 2
  virtual int32_t AddMembers(const Hux::CStringW& roomJid, const Hux::CStringW& text, int32_t value,
                             const std::vector<RoomMemberParam>& members, Hux::CStringW* requestId) = 0;  // 3
  virtual int32_t RemoveMembers(const Hux::CStringW& roomJid, const std::vector<RoomMemberParam>& members,
                                Hux::CStringW* requestId) = 0;  // 4
  virtual int32_t AddAdmins(const Hux::CStringW& roomJid, const std::vector<RoomMemberParam>& admins,
                            Hux::CStringW* requestId) = 0;  // 5
  virtual int32_t RenameRoom(const Hux::CStringW& roomJid, const Hux::CStringW& name,
                             Hux::CStringW* requestId) = 0;  // 6
  virtual int32_t SetRoomOptions(const Hux::CStringW& roomJid, int64_t options, int64_t mask,
                                 Hux::CStringW* requestId) = 0;                            // 7
  virtual int32_t LeaveRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) = 0;   // 8
  virtual int32_t DeleteRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) = 0;  // 9
  virtual int32_t SendRoomMessage(IMMessageParam& message) = 0;                            // 10
  virtual int32_t SendRoomMessageAlt(IMMessageParam& message) = 0;                         // 11
  virtual int32_t SendRoomUpdate(IMMessageParam& update, IMMessageParam& message) = 0;     // 12
  // Takes part in a room the account is a member of (at each login): joins it and hands on the room messages
  // archived after the room archive id afterId, or, when it is empty or the room no longer knows it, at or after
  // sinceMs, as it would live ones, in order (sinceMs 0: all the room keeps, marked as history); live messages
  // follow those.
  // kXmppFailed where rooms are not entered this way.
  virtual int32_t EnterRoom(const Hux::CStringW& /*roomJid*/, int64_t /*sinceMs*/, const Hux::CStringW& /*afterId*/) {
    return kXmppFailed;
  }
  // Reads a room we are in again from its archive as the entry does (after afterId, else from sinceMs): messages
  // the store refused come again. kXmppFailed while the room is not joined, keeps no archive or is being read.
  virtual int32_t CatchUpRoom(const Hux::CStringW& /*roomJid*/, int64_t /*sinceMs*/,
                              const Hux::CStringW& /*afterId*/) {
    return kXmppFailed;
  }

 protected:
  virtual ~IQVXGroupChatMgr() = default;
};

class HUX_API IQVXXmppClient {
 public:
  virtual ~IQVXXmppClient() = default;

  virtual int32_t Process() = 0;
  virtual int32_t SetClientSink(IQVXXmppClientSink* sink) = 0;
  virtual int32_t SetBuddyListMgrSink(IQVXXmppBuddyListMgrSink* sink) = 0;
  virtual int32_t SetPresenceMgrSink(IQVXXmppPresenceMgrSink* sink) = 0;
  virtual int32_t SetIMMgrSink(IQVXXmppIMMgrSink* sink) = 0;
  virtual int32_t SetGroupChatMgrSink(IQVXGroupChatMgrSink* sink) = 0;
  // Each writes its manager, or null when it is unavailable.
  virtual int32_t GetBuddyListMgr(IQVXXmppBuddyListMgr** mgr) = 0;
  virtual int32_t GetPresenceMgr(IQVXXmppPresenceMgr** mgr) = 0;
  virtual int32_t GetIMMgr(IQVXXmppIMMgr** mgr) = 0;
  virtual int32_t GetGroupChatMgr(IQVXGroupChatMgr** mgr) = 0;

  // 0 when the login has started; the out value reports a resource conflict.
  virtual int32_t Login(const LoginParam& param, int32_t* resourceConflict) = 0;
  virtual int32_t Disconnect(int32_t flag) = 0;
  // The flag is valid when the call returns 0.
  virtual int32_t IsLoggedIn(int32_t* loggedIn) = 0;
  virtual int32_t Resume(int32_t value) = 0;
  virtual int32_t SetLoginInfo(const LoginParam& param) = 0;
  virtual int32_t QueryLoginValue(const Hux::CStringW& text) = 0;
  virtual int32_t GetClientText(Hux::CStringW* text) = 0;
  virtual int32_t SendReceipt(const Hux::CStringW& peer, const Hux::CStringW& serverTimeText, int32_t flag) = 0;
  // Parses one stanza (UTF-8); the record reaches the message sink inside the next Process.
  virtual int32_t ParseStanza(const Hux::CStringA& stanza) = 0;
  virtual int32_t SetStatusText(const Hux::CStringW& text, int32_t value) = 0;
  // The out text may be null.
  virtual int32_t SessionValue(int32_t value, Hux::CStringW* text) = 0;
  virtual int32_t NotifyReconnectArmed(int32_t value) = 0;

  virtual int32_t RequestRoster(Hux::CStringW* requestId) = 0;
  virtual int32_t RequestRosterItems(const std::vector<RosterItemParam>& items, int32_t flag,
                                     Hux::CStringW* requestId) = 0;
  virtual int32_t RequestRosterSince(const Hux::CStringW& version, Hux::CStringW* requestId) = 0;
  virtual int32_t SendRosterItems(int32_t flag, const std::vector<Hux::CStringW>& groupNames,
                                  Hux::CStringW* requestId) = 0;
  virtual int32_t RequestVCards(Hux::CStringW* requestId) = 0;
  virtual int32_t RequestContactDetails(const std::vector<Hux::CStringW>& jids, Hux::CStringW* requestId) = 0;
  virtual int32_t QueryContactList(const Hux::CStringW& query, Hux::CStringW* requestId) = 0;
  virtual int32_t Search(const Hux::CStringW& text, int32_t start, int32_t count, Hux::CStringW* requestId) = 0;
  virtual int32_t RequestDataSync(const Hux::CStringW& value, Hux::CStringW* requestId) = 0;

  virtual int32_t FetchStoredList0(Hux::CStringW* requestId) = 0;
  virtual int32_t UpdateStoredList0(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) = 0;
  virtual int32_t FetchStoredValue(Hux::CStringW* requestId) = 0;
  virtual int32_t SetStoredValue(const std::vector<Hux::CStringW>& values, Hux::CStringW* requestId) = 0;
  virtual int32_t FetchStoredList1(Hux::CStringW* requestId) = 0;
  virtual int32_t UpdateStoredList1(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) = 0;
  virtual int32_t FetchStoredList2(Hux::CStringW* requestId) = 0;
  virtual int32_t UpdateStoredList2(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) = 0;
  virtual int32_t FetchStoredList3(Hux::CStringW* requestId) = 0;
  virtual int32_t AddToStoredList3(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) = 0;
  virtual int32_t RemoveFromStoredList3(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) = 0;

  virtual int32_t FetchPrivate(const Hux::CStringW& key, const std::vector<Hux::CStringW>& names, int32_t count,
                               Hux::CStringW* requestId) = 0;
  virtual int32_t StorePrivate(const Hux::CStringW& key, const std::vector<Hux::CStringW>& values,
                               Hux::CStringW* requestId) = 0;
  virtual int32_t RunPSFetch(PSFetchRequest* request, Hux::CStringW* requestId) = 0;
  virtual int32_t RunPSStore(PSStoreRequest* request, Hux::CStringW* requestId) = 0;
  virtual int32_t RunBatchPSFetch(BatchPSFetchRequest* request, Hux::CStringW* requestId) = 0;
  virtual int32_t RunBatchPSStore(BatchPSStoreRequest* request, Hux::CStringW* requestId) = 0;

  // The newest message of a chat (peer's bare jid) this device stored before, at its time in ms, with its archive id
  // where known: messages the archive took after it within its second are timed after it, and a read position at
  // its time names it.
  virtual void FollowStoredMessage(const Hux::CStringW& /*peer*/, const Hux::CStringW& /*archiveId*/,
                                   int64_t /*ms*/) {}
  // Answers a chat's (peer's bare jid) newest message this device stored before the login: its archive id (empty
  // when unknown) and time in ms; false when none. Called on the client's thread.
  using StoredMessageAsker = std::function<bool(const Hux::CStringW& peer, Hux::CStringW* archiveId, int64_t* ms)>;
  // Chats not named through FollowStoredMessage are asked for, each once, when the client first needs them (a
  // message of the chat, a history page, a read position); each login's asker asks again.
  virtual void AskStoredMessagesWith(StoredMessageAsker /*asker*/) {}
  // Queries the account's message archive (archive_query.h); kXmppFailed where the server keeps none.
  virtual int32_t QueryArchive(const ArchiveQuery& /*query*/, Hux::CStringW* requestId) {
    if (requestId) *requestId = Hux::CStringW();
    return kXmppFailed;
  }
};

// Makes the clients that CreateXmppClient hands out; the host installs one (tests install a fake).
class HUX_API IXmppClientFactory {
 public:
  virtual ~IXmppClientFactory() = default;
  virtual IQVXXmppClient* CreateClient() = 0;
};

// Not owned; null uninstalls. Without a factory CreateXmppClient returns null.
HUX_API void HostInstallXmppClientFactory(IXmppClientFactory* factory);
HUX_API IXmppClientFactory* GetXmppClientFactory();

// A new client from the installed factory, or null.
HUX_API IQVXXmppClient* CreateXmppClient();
// Frees a client made by CreateXmppClient; null is ignored.
HUX_API void DestroyXmppClient(IQVXXmppClient* client);

}  // namespace qvx_xmpp
