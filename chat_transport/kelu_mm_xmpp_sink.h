/*
 * Defines a two-way contract. In one direction the session pulls what it lacks: server address,
 * credentials, paths, client details and fresh message objects. In the other it pushes messages,
 * presence, roster, subscription, read-mark and history events. Answers can travel back through
 * return values and pointer parameters, so several event handlers also steer what the session does
 * next. Slots 0 to 89 have to be implemented, while the last two have empty bodies and may be left
 * alone.
 */
#pragma once
// How the XMPP session asks the messenger core for login data and local paths and hands it
// everything that arrives from the chat server. The messenger core implements it as one of its
// sub-objects. Main thread only; records are valid during the call only.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "qvx_xmpp/im_message_param.h"
#include "qvx_xmpp/session_records.h"
#include "qvx_xmpp/xmpp_sinks.h"

namespace ns_kelu_messager {

// Used by pointer or reference only in this header, so the sink does not depend on the message or
// GIF definitions; an implementer includes those itself.
class CKeluMessage;
struct GiphyInfo;

// The trailing numbers follow declaration order. Inserting or moving a method shifts the ones
// after it, so every module that calls through this interface has to be rebuilt with it.
class IKeluMMXmppSink {
 public:
  // Login data and local paths.
  virtual int32_t GetXmppServerAddress(Hux::CStringW* host, int32_t* port) = 0;                  // 0
  virtual int32_t IsProfileStampOld() = 0;                                                       // 1
  // Both strings are outputs; the int32_t returned is separate from them, as in the other getters
  // that fill a pointer.
  virtual int32_t GetXmppLoginCredentials(Hux::CStringW* userJid, Hux::CStringW* password) = 0;  // 2
  // The value itself is the return, so unlike the getters with out parameters there is no separate
  // place to signal failure.
  virtual int64_t GetMessengerClientCode() = 0;                                                  // 3
  virtual Hux::CStringW GetMyResource() = 0;                                                     // 4
  virtual int64_t GetReservedLoginValue() = 0;                                                   // 5
  virtual int32_t GetInitialPresence() = 0;                                                      // 6
  virtual int32_t GetPresenceStatusText(Hux::CStringW* text) = 0;                                // 7
  virtual int32_t GetRosterGroupNames(Hux::CStringW* text) = 0;                                  // 8
  virtual int32_t GetMyClientPolicy(Hux::CStringW* text) = 0;                                    // 9
  virtual int32_t GetRosterGroupsToSync(std::vector<qvx_xmpp::RosterItemParam>* items) = 0;      // 10
  virtual int32_t GetGroupBuddiesSyncSession(Hux::CStringW* syncId) = 0;                         // 11
  // Gets the login record by mutable pointer, so an implementer should change only the fields it
  // means to supply.
  virtual int32_t FillClientInfo(qvx_xmpp::LoginParam* param) = 0;                               // 12
  virtual int32_t FillLoginExtras(uint8_t* reservedFlag, std::vector<Hux::CStringW>* reservedList1,
                                  std::vector<Hux::CStringW>* reservedList2, std::string* reservedText) = 0;  // 13
  // A new message object for the session, or null; the session fills it and frees it when the fill fails.
  virtual CKeluMessage* FindOrCreateMessage(const Hux::CStringW& sessionId, int32_t create) = 0;      // 14
  // Takes the session id, so the folder can differ per conversation, whereas GetUserDataFolder has
  // no such input.
  virtual int32_t GetUserDataPathForXmpp(Hux::CStringW* folder, const Hux::CStringW& sessionId) = 0;  // 15
  virtual int32_t GetUserDataFolder(Hux::CStringW* folder) = 0;                                       // 16

  // Received messages and payloads.
  virtual int32_t OnMessageReceived(CKeluMessage* message, const Hux::CStringW& senderName,
                                    const Hux::CStringW& senderEmail, const Hux::CStringW& senderScreenName,
                                    int32_t value) = 0;  // 17
  // Takes the batch record where OnMessageReceived takes a single number, so the handler can tell
  // which history batch the message came with.
  virtual int32_t OnHistoryMessageReceived(CKeluMessage* message, const Hux::CStringW& senderName,
                                           const Hux::CStringW& senderEmail, const Hux::CStringW& senderScreenName,
                                           const qvx_xmpp::HistoryBatchParam& batch) = 0;                       // 18
  // Carries the batch but no message, so a handler that tracks a batch also hears of entries for
  // which it gets no message object.
  virtual int32_t OnHistoryMessageSkipped(const qvx_xmpp::HistoryBatchParam& batch) = 0;                        // 19
  // From here to OnMessageExtensionRecord the handlers get the peer and the raw record instead of
  // a CKeluMessage, so there is no message object to keep or free.
  virtual int32_t OnE2EMessageReceived(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) = 0;  // 20
  virtual int32_t OnMeetingInvitationMessage(const Hux::CStringW& peer,
                                             const qvx_xmpp::IMMessageParam& record) = 0;  // 21
  virtual int32_t OnSubscriptionNoticeMessage(const Hux::CStringW& peer,
                                              const qvx_xmpp::IMMessageParam& record) = 0;                       // 22
  virtual int32_t OnServerPushMessage(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) = 0;    // 23
  virtual int32_t OnFileInfoMessage(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) = 0;      // 24
  virtual int32_t OnLinkPreviewRecord(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) = 0;    // 25
  virtual int32_t OnLinkPreviewUrl(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) = 0;       // 26
  virtual int32_t OnMessageUpdateRecord(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) = 0;  // 27
  virtual int32_t OnMessageExtensionRecord(const Hux::CStringW& peer,
                                           const qvx_xmpp::IMMessageParam& record) = 0;  // 28
  virtual int32_t OnUnknownBuddySeen(const Hux::CStringW& email, const Hux::CStringW& jid, const Hux::CStringW& name,
                                     const Hux::CStringW& screenName, int32_t value) = 0;  // 29

  // Connection and roster events.
  virtual int32_t OnRosterRead(const std::set<Hux::CStringW>& jids,
                               const std::vector<qvx_xmpp::RosterItemParam>& items) = 0;  // 30
  // Has no parameters, so the handler works from state the core already holds; NotifyUserDataReady
  // and RefreshOwnProfile are alike in this.
  virtual int32_t OnXmppSessionReady() = 0;                                               // 31
  virtual int32_t NotifyUIConnectState() = 0;                                             // 32
  // Connection event: 0 logged in (with the server time and text), a disconnect type, 18, 19.
  virtual int32_t OnXmppLoggedIn(int32_t code, const Hux::Time& serverTime, const Hux::CStringA& text) = 0;  // 33
  virtual int32_t IsBusyInMeeting(int32_t value) = 0;                                                        // 34
  virtual int32_t OnBuddyProfileChanged(const Hux::CStringW& jid) = 0;                                       // 35
  // Each fetched setting has a pair of handlers: one with a code and the values, one with only an
  // error number. The pattern repeats for the five-value setting and for sets B and C.
  virtual int32_t OnIdSetAFetched(int32_t code, const std::vector<Hux::CStringW>& list) = 0;                 // 36
  virtual int32_t OnIdSetAVersion(int32_t error) = 0;                                                        // 37
  // The vector type does not enforce a length, so the handler has to check the size before
  // indexing.
  virtual int32_t OnFiveValueSettingFetched(int32_t code, const std::vector<Hux::CStringW>& values) = 0;     // 38
  virtual int32_t OnFiveValueSettingVersion(int32_t error) = 0;                                              // 39
  virtual int32_t OnIdSetBFetched(int32_t code, const std::vector<Hux::CStringW>& list) = 0;                 // 40
  virtual int32_t OnIdSetBVersion(int32_t error) = 0;                                                        // 41
  virtual int32_t OnIdSetCFetched(int32_t code, const std::vector<Hux::CStringW>& list) = 0;                 // 42
  virtual int32_t OnIdSetCVersion(int32_t error) = 0;                                                        // 43
  // The flag arrives as 0 (clear) or -1 (set).
  virtual int32_t ForwardClientFlagEvent(const Hux::CStringW& value, int32_t flag) = 0;             // 44
  // Narrow text here, unlike the wide strings used for jids, so a handler that compares the two
  // has to convert.
  virtual int32_t OnMarkUnreadChanged(const Hux::CStringA& text, int32_t flag) = 0;                 // 45
  virtual int32_t OnMarkUnreadSessions(const qvx_xmpp::MarkUnreadRecord& record) = 0;               // 46
  // The client's questions to the host's web service: the system proxies of an address, and five opaque values.
  virtual int32_t CallHostWebServiceIface4Op2(const Hux::CStringA& url,
                                              std::vector<qvx_xmpp::ProxyRecord>& proxies) = 0;               // 47
  // The pointer carries no type, so both sides have to agree outside this signature on what it
  // refers to.
  virtual int32_t CallHostWebServiceIface4Op4(void* first, int64_t a, int64_t b, int64_t c, int64_t d) = 0;   // 48
  // This and the next five methods share the jid and message pair, so the method called is what
  // tells the outcome; OnUnsubscribed adds one number.
  virtual int32_t OnSubscriptionRequest(const Hux::CStringW& jid, const Hux::CStringW& message) = 0;          // 49
  virtual int32_t OnSubscriptionWithdrawn(const Hux::CStringW& jid, const Hux::CStringW& message) = 0;        // 50
  virtual int32_t OnSubscriptionAccepted(const Hux::CStringW& jid, const Hux::CStringW& message) = 0;         // 51
  virtual int32_t OnBuddySubscribed(const Hux::CStringW& jid, const Hux::CStringW& message) = 0;              // 52
  virtual int32_t OnSubscriptionRejected(const Hux::CStringW& jid, const Hux::CStringW& message) = 0;         // 53
  virtual int32_t OnUnsubscribed(const Hux::CStringW& jid, const Hux::CStringW& message, int32_t value) = 0;  // 54
  virtual int32_t ReservedRosterEvent(const Hux::CStringW& a, const Hux::CStringW& b) = 0;                    // 55
  // live: 1 for a live presence, 0 for one replayed after the roster arrived.
  virtual int32_t OnBuddyPresenceChanged(const Hux::CStringW& jid, const Hux::CStringW& resource, int32_t state,
                                         const qvx_xmpp::PresenceResourceRecord& status, int32_t live) = 0;  // 56
  virtual int32_t NotifyUserDataReady() = 0;                                                                 // 57
  // The second parameter runs the other way: the core fills jidsToDrop for the session, while list
  // stays read-only. An implementer that drops nothing adds nothing to it.
  virtual int32_t OnBuddiesPresenceBatch(const std::vector<qvx_xmpp::BuddyPresenceRecord>& list,
                                         std::vector<Hux::CStringW>* jidsToDrop) = 0;           // 58
  virtual int32_t OnXmppTextEvent(const qvx_xmpp::TextValueRecord& record, int32_t value) = 0;  // 59
  // The groups come in; the flag and the names to fetch go back out, so the roster exchange can
  // continue from the answer.
  virtual int32_t OnRosterReceived(const std::vector<qvx_xmpp::RosterItemParam>& groups, int32_t* defaultGroupChanged,
                                   std::vector<Hux::CStringW>* groupNamesToFetch) = 0;  // 60
  virtual int32_t OnGroupBuddiesSynced(const std::vector<qvx_xmpp::RosterItemParam>& items,
                                       const Hux::CStringW& version,
                                       int32_t complete) = 0;  // 61
  // The three values are read-only inputs, while flag, jids and names are mutable pointers the
  // handler can write through.
  virtual int32_t OnRosterGroupsChanged(int32_t type, const Hux::CStringW& value1, int32_t* flag,
                                        const Hux::CStringW& value2, std::vector<Hux::CStringW>* jids,
                                        const Hux::CStringW& value3, std::vector<Hux::CStringW>* names) = 0;  // 62
  virtual int32_t OnBuddyAddedToGroups(const Hux::CStringW& jid) = 0;                                         // 63
  virtual int32_t OnRosterItemAdded(const Hux::CStringW& jid) = 0;                                            // 64
  virtual int32_t OnRosterItemRemoved(const Hux::CStringW& jid) = 0;                                          // 65
  virtual int32_t RefreshOwnProfile() = 0;                                                                    // 66
  virtual int32_t OnBuddyResourceText(const Hux::CStringW& jid, const Hux::CStringW& text) = 0;               // 67
  virtual int32_t RequestBuddyVCard(const Hux::CStringW& jid) = 0;                                            // 68
  virtual int32_t NotifyRoomInfoReceived(const Hux::CStringW& roomJid) = 0;                                   // 69
  // The server time comes as two strings, and errorText arrives through the same call, so a
  // handler has to look at it before treating the update as a success.
  virtual int32_t OnMessageUpdated(const Hux::CStringW& stanzaId, const Hux::CStringW& serverTimeText,
                                   const Hux::CStringW& serverTimeValue, const Hux::CStringW& errorText) = 0;  // 70
  // A send that was pending when the connection dropped.
  virtual int32_t OnMessageUpdateText(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) = 0;  // 71
  // Non-zero marks the received message read.
  virtual int32_t SessionMarkSet(const Hux::CStringW& sessionKey, const Hux::CStringW& serverTimeText,
                                 int32_t historyMarked) = 0;                                    // 72
  // Takes a list of entries in one call, where SessionMarkSet deals with one session key.
  virtual int32_t SessionMarkSync(const std::vector<qvx_xmpp::ReadStateEntry>& positions) = 0;  // 73
  virtual int32_t SessionMarkNewest(const Hux::CStringW& sessionId,
                                    const std::vector<Hux::CStringW>& serverTimeTexts) = 0;  // 74
  // Differs from SessionMarkNewest only in the extra flag.
  virtual int32_t SessionMarkNewestEx(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& serverTimeTexts,
                                      int32_t flag) = 0;  // 75
  // Opens a bracket that EndDataTransaction closes, so a path that returns early after this call
  // still has to reach the other one.
  virtual int32_t BeginDataTransaction() = 0;             // 76
  virtual int32_t EndDataTransaction() = 0;               // 77
  virtual int32_t OnVCardsReceived(const Hux::CStringW& requestId,
                                   const std::vector<qvx_xmpp::VCardParam>& vcards) = 0;  // 78
  // Non-zero keeps the pending request; zero removes it.
  virtual int32_t OnHistorySyncResult(const Hux::CStringW& requestId, int32_t value) = 0;  // 79
  // The request id is the one parameter common to the result, progress and done calls, so it is
  // what separates several requests in flight.
  virtual int32_t OnHistorySyncProgress(const Hux::CStringW& requestId, int32_t code,
                                        const std::vector<Hux::CStringW>& items) = 0;  // 80
  virtual int32_t OnHistorySyncDone(const Hux::CStringW& requestId) = 0;               // 81
  // The count is passed apart from the list, so a handler must not take it for the length of
  // sessionIds.
  virtual int32_t OnSessionMarksFetched(int32_t value, int32_t count,
                                        const std::vector<Hux::CStringW>& sessionIds) = 0;  // 82
  // One call carries both directions of the change, and either list may be empty.
  virtual int32_t OnSessionMarksChanged(const std::vector<Hux::CStringW>& added,
                                        const std::vector<Hux::CStringW>& removed) = 0;      // 83
  virtual int32_t OnSessionMarkRecord(const qvx_xmpp::SessionMarkRecord& record) = 0;        // 84
  virtual int32_t OnE2EPolicyText(const Hux::CStringW& jid, const Hux::CStringW& text) = 0;  // 85
  // Unlike OnBuddiesPresenceBatch, it names the request it belongs to and gives the core no list
  // to fill.
  virtual int32_t OnBuddiesPresenceBatch2(const Hux::CStringW& requestId,
                                          const std::vector<qvx_xmpp::BuddyPresenceRecord>& batch) = 0;  // 86
  virtual int32_t ForwardToPendingMap(const qvx_xmpp::NotificationRecord& record) = 0;                                  // 87
  virtual int32_t OnPublicRoomSearchResult(int32_t a, int32_t b, const std::vector<qvx_xmpp::RoomItemParam>& rooms,
                                           const Hux::CStringW& text) = 0;  // 88
  // Delivers the messenger's own GIF form, not the record's GiphyParam, so the conversion has to
  // happen before the call.
  virtual int32_t OnGiphyInfoReceived(const GiphyInfo& info) = 0;           // 89
  // A live chat message the server archived under this id was stored (or was a copy of a stored one).
  virtual void OnArchivedMessageStored(const Hux::CStringW& /*archiveId*/) {}  // 90
  // A room message the room's archive gave this id was stored (or was a copy of a stored one).
  virtual void OnRoomArchivedMessageStored(const Hux::CStringW& /*roomJid*/, const Hux::CStringW& /*archiveId*/) {}  // 91

 protected:
  // Protected, so the session cannot delete the core through this pointer; destroying the object
  // is left to code that holds the concrete type.
  virtual ~IKeluMMXmppSink() = default;
};

}  // namespace ns_kelu_messager
