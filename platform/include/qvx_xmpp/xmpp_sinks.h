#pragma once
// The five sink interfaces the module implements for an XMPP client. Operations are in table order
// (place number in the trailing comment); every one runs inside IQVXXmppClient::Process. Records
// passed by reference belong to the client and are valid during the call only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "hux/time.h"
#include "qvx_xmpp/im_message_param.h"
#include "qvx_xmpp/session_records.h"

namespace qvx_xmpp {

// Disconnect flags of IQVXXmppClientSink::OnDisconnected.
constexpr uint32_t kDisconnectNoRelogin = 1u << 0;  // with types 1 and 16
constexpr uint32_t kDisconnectLongBackoff = 1u << 1;
constexpr uint32_t kDisconnectBlocked = 1u << 2;
constexpr uint32_t kDisconnectRefreshAccountFirst = 1u << 3;
// Login flag of IQVXXmppClientSink::OnLoggedIn: ask for the roster since the stored sync id.
constexpr uint32_t kLoginFlagRosterSync = 0x80;

// A code and a list of (session id, time text) pairs, both UTF-8.
struct MarkUnreadRecord {
  int32_t code = 0;
  std::vector<std::pair<std::string, std::string>> sessions;
};

// A server notice: a text and its entries, each with a code, a key and a value text, sub-items and a further
// text. The client reads them off the wire; the messenger hands each entry to the handler of its key.
struct NotificationEntry {
  int32_t code = 0;
  Hux::CStringA key;
  Hux::CStringA value;
  std::vector<Hux::CStringA> items;
  Hux::CStringA extra;
};

struct NotificationRecord {
  Hux::CStringA text;
  std::vector<NotificationEntry> entries;
};

struct SessionMarkRecord {
  std::vector<Hux::CStringW> sessionIds;
  int32_t removal = 0;
};

// A text followed by a 32-bit value.
struct TextValueRecord {
  Hux::CStringW text;
  int32_t value = 0;
};

// One read position of a session.
struct ReadStateEntry {
  Hux::CStringW sessionId;
  Hux::CStringW serverTimeText;
  Hux::CStringW archiveId;  // the archive id of the message read, where the reading host knew it
};

// A vCard as ten texts: jid, e-mail, phone, first and last name, screen name, avatar URL, three more.
struct VCardParam {
  Hux::CStringW texts[10];
};

// A system proxy for an address.
struct ProxyRecord {
  int type = 0;
  Hux::CStringW host;
  int port = 0;
  Hux::CStringW user;
  Hux::CStringW password;
};

class HUX_API IQVXXmppClientSink {
 public:
  virtual int32_t OnLoggedIn(int32_t reserved, const Hux::Time& serverTime, uint32_t flags,
                             const Hux::CStringA& text) = 0;                                  // 0
  virtual int32_t OnLoginFailed(int32_t code) = 0;                                            // 1
  virtual int32_t OnConnectProgress(int32_t state) = 0;                                       // 2
  virtual int32_t OnDisconnected(int32_t type, uint32_t flags) = 0;                           // 3
  // The client asks the host for the system proxies of an address it must reach (filled into the list), and
  // passes the host's web service five values it does not read; the host's answer comes back.
  virtual int32_t OnHostWebServiceCall2(const Hux::CStringA& url, std::vector<ProxyRecord>& proxies) = 0;       // 4
  virtual int32_t OnHostWebServiceCall4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) = 0;           // 5
  virtual int32_t OnBuddyProfileChanged(const Hux::CStringW& jid) = 0;                                          // 6
  virtual int32_t OnStoredList0(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& list) = 0;    // 7
  virtual int32_t OnStoredValue(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& values) = 0;  // 8
  virtual int32_t OnRequestError(const Hux::CStringW& requestId, int32_t error) = 0;                            // 9
  virtual int32_t OnStoredList1(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& list) = 0;    // 10
  virtual int32_t OnStoredList2(const Hux::CStringW& requestId, const std::vector<Hux::CStringW>& list) = 0;    // 11
  virtual int32_t OnClientFlagEvent(const Hux::CStringW& value, bool flag) = 0;                                 // 12
  virtual int32_t OnMarkUnreadChanged(const Hux::CStringA& text, bool flag) = 0;                                // 13
  virtual int32_t OnMarkUnreadSessions(const MarkUnreadRecord& record) = 0;                                     // 14
  virtual int32_t OnHistorySyncProgress(const Hux::CStringW& requestId, int32_t code,
                                        const std::vector<Hux::CStringW>& items) = 0;  // 15
  virtual int32_t OnHistorySyncDone(const Hux::CStringW& requestId) = 0;               // 16
  virtual int32_t OnSessionMarksFetched(int32_t value, int32_t count,
                                        const std::vector<Hux::CStringW>& sessionIds) = 0;  // 17
  virtual int32_t OnSessionMarksChanged(const std::vector<Hux::CStringW>& added,
                                        const std::vector<Hux::CStringW>& removed) = 0;      // 18
  virtual int32_t OnSessionMarkRecord(const SessionMarkRecord& record) = 0;                  // 19
  virtual int32_t OnPrivateStoreAnswered(const Hux::CStringW& requestId) = 0;                // 20
  virtual int32_t OnE2EPolicyText(const Hux::CStringW& jid, const Hux::CStringW& text) = 0;  // 21
  virtual int32_t OnPrivateStoreFetched(const Hux::CStringW& requestId,
                                        const PrivateStoreFetchResult& fetched) = 0;             // 22
  virtual int32_t OnPrivateStoreResult(const Hux::CStringW& requestId, int32_t resultCode) = 0;  // 23
  virtual int32_t OnNotificationRecord(const NotificationRecord& record) = 0;                    // 24
  virtual int32_t OnRefreshOwnProfile() = 0;                                                     // 25
  virtual int32_t BeginDataTransaction() = 0;                                                    // 26
  virtual int32_t EndDataTransaction() = 0;                                                      // 27

 protected:
  virtual ~IQVXXmppClientSink() = default;
};

class HUX_API IQVXXmppBuddyListMgrSink {
 public:
  virtual int32_t OnRosterReceived() = 0;                                                                     // 0
  virtual int32_t OnBuddiesUpdated(const std::vector<RosterItemParam>& items) = 0;                            // 1
  virtual int32_t OnBuddyRemoved(const Hux::CStringW& jid) = 0;                                               // 2
  virtual int32_t OnBuddyNameChanged(const Hux::CStringW& jid, const Hux::CStringW& name) = 0;                // 3
  virtual int32_t OnBuddyRecord(const RosterItemParam& item) = 0;                                             // 4
  virtual int32_t OnBuddyAddedToGroups(const Hux::CStringW& jid) = 0;                                         // 5
  virtual int32_t OnBuddyAdded(const Hux::CStringW& jid) = 0;                                                 // 6
  virtual int32_t OnBuddyDeleted(const Hux::CStringW& jid) = 0;                                               // 7
  virtual int32_t OnSubscriptionRequest(const Hux::CStringW& jid, const Hux::CStringW& message) = 0;          // 8
  virtual int32_t OnSubscriptionWithdrawn(const Hux::CStringW& jid, const Hux::CStringW& message) = 0;        // 9
  virtual int32_t OnSubscriptionAccepted(const Hux::CStringW& jid, const Hux::CStringW& message) = 0;         // 10
  virtual int32_t OnBuddySubscribed(const Hux::CStringW& jid, const Hux::CStringW& message) = 0;              // 11
  virtual int32_t OnUnsubscribed(const Hux::CStringW& jid, const Hux::CStringW& message, int32_t value) = 0;  // 12
  virtual int32_t OnSubscriptionRejected(const Hux::CStringW& jid, const Hux::CStringW& message) = 0;         // 13
  virtual int32_t OnReservedRosterEvent(const Hux::CStringW& a, const Hux::CStringW& b) = 0;                  // 14
  virtual int32_t Op15() = 0;                                                                                 // 15
  virtual int32_t OnRosterItemAdded(const Hux::CStringW& jid) = 0;                                            // 16
  virtual int32_t OnRosterVersion(int32_t reserved, const std::vector<RosterItemParam>& groups) = 0;          // 17
  virtual int32_t OnRosterChanged(int32_t reserved, const std::vector<RosterItemParam>& items, int32_t reserved2,
                                  const Hux::CStringW& version, int32_t complete) = 0;  // 18
  virtual int32_t OnRosterItems(int32_t type, const Hux::CStringW& value1, const Hux::CStringW& value2,
                                const Hux::CStringW& value3) = 0;                                // 19
  virtual int32_t OnRosterItemRemoved(const Hux::CStringW& jid) = 0;                             // 20
  virtual int32_t OnBuddyResourceText(const Hux::CStringW& jid, const Hux::CStringW& text) = 0;  // 21
  virtual int32_t Op22() = 0;                                                                    // 22
  virtual int32_t OnBuddyVCardRequest(const Hux::CStringW& jid) = 0;                             // 23

 protected:
  virtual ~IQVXXmppBuddyListMgrSink() = default;
};

class HUX_API IQVXXmppPresenceMgrSink {
 public:
  virtual int32_t OnPresence(const Hux::CStringW& jid, const Hux::CStringW& resource, int32_t state,
                             const PresenceResourceRecord& status) = 0;                                         // 0
  virtual int32_t OnBuddyInformation(const Hux::CStringW& jid, const Hux::CStringW& info) = 0;                  // 1
  virtual int32_t OnOwnPresence(int32_t state, const Hux::CStringW& text) = 0;                                  // 2
  virtual int32_t Op3() = 0;                                                                                    // 3
  virtual int32_t Op4() = 0;                                                                                    // 4
  virtual int32_t OnPresenceList(const std::vector<BuddyPresenceRecord>& list, int32_t reserved) = 0;           // 5
  virtual int32_t OnVCardsReceived(const Hux::CStringW& requestId, const std::vector<VCardParam>& vcards) = 0;  // 6
  virtual int32_t OnSecondPresenceBatch(const Hux::CStringW& requestId,
                                        const std::vector<BuddyPresenceRecord>& batch) = 0;  // 7

 protected:
  virtual ~IQVXXmppPresenceMgrSink() = default;
};

class HUX_API IQVXXmppIMMgrSink {
 public:
  virtual int32_t OnIMMessage(const IMMessageParam& message) = 0;                      // 0
  virtual int32_t OnHistoryBatchMarker(const IMMessageParam& message) = 0;             // 1
  virtual int32_t OnReceiptRequested(const IMMessageParam& message) = 0;               // 2
  virtual int32_t OnMessageState(const Hux::CStringW& jid, int32_t state) = 0;         // 3
  virtual int32_t OnXmppTextEvent(int32_t unused, const TextValueRecord& record) = 0;  // 4
  virtual int32_t Op5() = 0;                                                           // 5
  virtual int32_t Op6() = 0;                                                           // 6
  // The server took a sent stanza: its id, server-time text, server time as decimal text, error text.
  virtual int32_t OnMessageUpdated(const Hux::CStringW& stanzaId, const Hux::CStringW& serverTimeText,
                                   const Hux::CStringW& serverTimeValue, const Hux::CStringW& errorText) = 0;  // 7
  virtual int32_t OnSessionMarkSync(const std::vector<ReadStateEntry>& positions) = 0;                         // 8
  virtual int32_t OnSessionMarkNewest(const Hux::CStringW& sessionId,
                                      const std::vector<Hux::CStringW>& serverTimeTexts) = 0;  // 9
  virtual int32_t OnSessionMarkNewestEx(const Hux::CStringW& sessionId,
                                        const std::vector<Hux::CStringW>& serverTimeTexts,
                                        int32_t flag) = 0;  // 10
  // Around one drain of the stream (the client reading what the socket holds): a sink may store what the
  // stanzas in between bring in one commit and acknowledge it at the end. Always paired, never nested.
  virtual void OnInboundBurstBegin() {}
  virtual void OnInboundBurstEnd() {}
  // As OnIMMessage, for a message its caller drops afterwards: the sink may move its texts out.
  virtual int32_t OnIMMessageTaken(IMMessageParam& message) { return OnIMMessage(message); }

 protected:
  virtual ~IQVXXmppIMMgrSink() = default;
};

class HUX_API IQVXGroupChatMgrSink {
 public:
  virtual int32_t OnRoomMessage(const Hux::CStringW& roomJid, const IMMessageParam& message) = 0;  // 0
  virtual int32_t Op1() = 0;                                                                       // 1
  virtual int32_t Op2() = 0;                                                                       // 2
  virtual int32_t Op3() = 0;                                                                       // 3
  virtual int32_t Op4() = 0;                                                                       // 4
  virtual int32_t Op5() = 0;                                                                       // 5
  virtual int32_t OnRoomEventStub(const Hux::CStringW& a, const Hux::CStringW& b, int32_t value, int32_t reserved1,
                                  int32_t reserved2) = 0;  // 6
  virtual int32_t Op7() = 0;                               // 7
  virtual int32_t Op8() = 0;                               // 8
  virtual int32_t OnRoomNameChanged(const Hux::CStringW& roomJid, const Hux::CStringW& memberJid,
                                    const Hux::CStringW& newName, int32_t reserved) = 0;  // 9
  virtual int32_t OnRoomList(int32_t result, const std::vector<RoomItemParam>& rooms,
                             const Hux::CStringW& text) = 0;  // 10
  virtual int32_t OnPublicRoomSearchResult(int32_t a, int32_t b, const std::vector<RoomItemParam>& rooms,
                                           const Hux::CStringW& text) = 0;                 // 11
  virtual int32_t OnRoomInfo(int32_t result, const RoomInfoParam& room) = 0;               // 12
  virtual int32_t OnCreateRoomResult(int32_t result, const RoomInfoParam& room) = 0;       // 13
  virtual int32_t OnAddMembersResult(int32_t result, const RoomInfoParam& room) = 0;       // 14
  virtual int32_t OnRemoveMembersResult(int32_t result, const RoomInfoParam& answer) = 0;  // 15
  virtual int32_t OnRoomChangeResult(const RoomInfoParam& result) = 0;                     // 16
  virtual int32_t OnRoomEvent(int32_t eventType, const RoomInfoParam& event) = 0;          // 17
  virtual int32_t OnRoomHistoryResult(const Hux::CStringW& requestId, int32_t value) = 0;  // 18
  virtual int32_t OnDeleteRoomResult(const RoomInfoParam& result) = 0;                     // 19
  virtual int32_t OnRoomMessageResult(const Hux::CStringW& roomJid, int32_t result,
                                      const Hux::CStringW& messageId) = 0;  // 20

 protected:
  virtual ~IQVXGroupChatMgrSink() = default;
};

}  // namespace qvx_xmpp
