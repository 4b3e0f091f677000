#pragma once
// IQVXXmppClient over libstrophe and a standard XMPP server. Process pumps the connection with a
// zero-timeout run-once, so it never waits on the network (Login resolves the server's name, which is
// immediate for an address or localhost); every sink call runs inside Process. A socket the server closed
// never ends the host with SIGPIPE: the signed-in stream's TLS writes carry MSG_NOSIGNAL (the read hook sets
// them up), and wherever that is not so (negotiation, releasing a connection) the signal is held back on the
// calling thread.
//
// Reading: each Process drains the connection until no data waits or 50 ms (half the host's tick) are spent, so a
// backlog moves at the network's pace while the host's loop stays responsive. A client made on the thread that runs
// the main loop also has the loop watch its socket (from the socket's creation until the connection is released,
// reconnects included) and runs Process as soon as the server's bytes arrive, not at the next tick; a readable
// socket from which that Process read nothing (an end of file libstrophe no longer reads, a TLS record without data)
// is left to the next tick, so it cannot spin the loop. A Process from the host's tick on a signed-in stream with
// nothing to read, write or send does not run libstrophe at all (Quiet). libstrophe's own parser bounds nothing
// before a stanza completes (it builds the whole tree, expands a DOCTYPE's entities and nests without limit) and has no
// read callback, so every byte it reads passes the read hook of stream_read_hook.h first: a stanza over 1 MiB (8 MiB
// while the whole roster is awaited), a DOCTYPE or entity declaration, nesting deeper than 32 or invalid UTF-8
// closes the stream before any parser sees it, and the session's back-off re-login follows (disconnect type 2). A
// session whose bytes did not pass the hook is refused at login.
//
// What travels how:
// - Login: TLS required and verified (the trust file setting plus the system's CAs; the certificate
//   must name the account's domain), then SASL; a refused certificate ends the attempt before any
//   credential is sent and logs one error line. Host and port come from the settings when set,
//   else from the login record. After the bind: progress state 2, initial presence, OnLoggedIn with
//   the local time (a stock server sends none); the read positions are asked before the initial presence, so
//   their answer, the session-mark sync that makes the session ready, comes before any offline message.
// - Disconnect reports: 1 credentials refused (no re-login), 2 connection failed or lost, 3 server
//   certificate refused (long back-off), 16 replaced by another login of the same resource (no
//   re-login). Disconnect() ends the stream without a report.
// - Keep-alive: after the settings' period without a byte from the server the client pings it (XEP-0199); a ping
//   or message acknowledgement unanswered for the period while the server stays silent as long ends the connection
//   as lost: disconnect type 2 at once (no closing handshake with a server that does not answer), so the session
//   reports the pending sends and its back-off re-login starts.
// - Messages: the record goes out through the stanza codec (sender left to the server) with an
//   XEP-0184 request; a ping that follows it is answered once the server took the message, which
//   is reported as OnMessageUpdated (stanza id, stanza id as server-time text, the local time in
//   milliseconds). A peer's XEP-0184 receipt reports the same update again. An error answer to the message
//   (a bounce) before that is reported instead, with the error condition as the error text. Inbound stanzas pass the
//   codec's bounds; from, to, id, type and the receipt request are taken from the stanza itself, and
//   the stanza id is the server-time text a receipt quotes. Every inbound stanza (message, presence,
//   iq) passes the codec's bounds (size, text, nesting, attributes) before it is read.
// - Presence: the show values 0 available, 1 chat, 2 away, 3 do not disturb, 4 extended away, 5
//   unavailable; GoAway is away. Only the roster's contacts and the own account's other resources
//   count. Those that arrive before the first roster answer are reported right after it as one-record
//   OnPresenceList calls, so they find their contacts known (the server sends contacts' presences as
//   soon as the initial presence is out); later changes are kept as the latest per contact and
//   resource and handed to OnPresence in batches of at most 256, at the latest at the end of Process,
//   so a flood costs bounded memory and sink calls. Subscriptions map to the
//   roster sink; roster pushes are taken only from the own account. Every item of the roster (its
//   answer and later pushes) is reported as OnRosterItemAdded, before OnRosterReceived, since a stock
//   server has no contact-group sync through which the messenger would learn its contacts.
// - vCards (vcard-temp) answer OnVCardsReceived; private storage (jabber:iq:private) serves the
//   private-store requests: each request's element (named by its element, in the namespace of its key) is one
//   private-storage element, whatever namespace the request names for the service.
// - Batched private-storage requests (strophe_private_batch.cpp): a batch store's inner requests add, remove or
//   update entries (matched by their "v") of their element, in order; private storage only replaces an element
//   whole, so each element is read, changed and written back, batches one after the other. The answer is one
//   OnPrivateStoreResult: 0 once every element is written, 1 when a read or write failed (then nothing more is
//   written; an element already written stays). A batch fetch answers OnPrivateStoreFetched with one group per
//   inner request, in order (an element never stored is an empty group), or OnPrivateStoreResult 1.
// - Group chat: rooms live on the MUC service "conference.<domain>"; the creator joins, accepts the
//   instant configuration (non-anonymous, so occupants' real jids are known) and invites the members
//   (the create answer names no member: its members are those the server refused, and an invitation is
//   never refused at once); an invitation from a room makes the invitee join. A room message's sender is the occupant's
//   real jid, never the nickname; the room's copy of a text this client said (known by its id) goes no further, one
//   under the user's real jid with another id is another device's of the account and goes on as the user's. EnterRoom
//   (strophe_room_catch_up.cpp), which the messenger calls for each stored room at every login, asks the room's
//   features, joins it and reads the room's own archive from the time it names (a room without one replays its history
//   since then in the join); the room's live messages wait until that read, and the report of a join by invitation, are
//   over, so each reaches the messenger once, in order, after the room is known. Rooms we were in and the messenger did
//   not enter are joined again. LeaveRoom sends the room our unavailable presence and answers OnRoomChangeResult
//   (version "-1") with 0 once the room's own unavailable presence for us arrives, or with the error's code (11
//   item-not-found, else 1) when the room refuses; the room is forgotten either way. A room whose join has not finished
//   is forgotten at once and answered 0. Leaving ends the occupancy only: a stock room keeps the member affiliation,
//   which only an owner or admin can end.
// - Room members: a room is members-only and its members are its member list (owner, admin and member
//   affiliations, XEP-0045 admin queries), not the occupants present: the creator makes every invitee a
//   member before inviting, and a room-information answer or an invitation names the whole list (none when
//   the server would not give it, so the stored list stays).
// - Message archive (XEP-0313, strophe_archive.cpp): QueryArchive pages through the account's archive with
//   RSM; each archived chat message reaches OnIMMessage marked with the request id as its history marker
//   and the archive's time stamp as its server time, and its archive id as `archiveId` (a live chat message
//   carries the stanza-id the account's archive gave it there, XEP-0359); the end is OnHistorySyncProgress then
//   OnHistorySyncDone. Only the account's own archive answers, and only a query still running.
// - Stored lists 0-3 and the stored value (strophe_stored_lists.cpp) live in private storage, each one element
//   <list xmlns="kelu:stored:listN"> (the value: "kelu:stored:value") of <item> texts, so every host of the
//   account reads what another wrote. Fetches answer OnStoredList0/1/2 and OnStoredValue, list 3
//   OnSessionMarksFetched; a write's outcome is OnRequestError with its id and 0 once stored (a stock server
//   answers a write with nothing else); a change of list 3 reads, changes and writes the list whole, one change
//   after the other, and answers OnSessionMarksChanged with what it added or removed. Failures answer
//   OnRequestError with 1. Two hosts changing list 3 at the same moment may lose one of the changes (private
//   storage has no compare-and-set).
// - Room administration (XEP-0045, strophe_room_admin.cpp): administrators are the "admin" affiliation and a
//   removal the "none" one (a removed occupant leaves with 321); a rename sets muc#roomconfig_roomname and the
//   option word (the two values of SetRoomOptions are its low and high halves) the room description
//   "kelu-options:<decimal>", both through the configuration form; a deletion is the owner's destroy. Answers:
//   OnRoomChangeResult (admins, rename, options), OnRemoveMembersResult, OnDeleteRoomResult, code 0, 11 when the
//   server finds no such room or item, else 1; each carries version "-1". Occupants learn them from the room:
//   a member raised to admin or owner is event 9, a member removed event 3, the own removal or a destroyed room
//   event 5 (the room is then forgotten), and a configuration change (104) makes the client read the room's
//   name and options again: a new name is OnRoomNameChanged (the room as actor), new options event 7. The
//   changes this client made itself reach it as answers only. A join reads the room's name with its members.
// - Roster versions (XEP-0237), when the stream's features offer them (seen by the read hook, since libstrophe
//   keeps the features to itself): the client keeps the version its roster stands at (the answer's, then each
//   push's) in memory, and across a re-login of the same account keeps that roster with it; the roster request
//   asks with that version. Whatever the server answers, the messenger sees a whole roster, as it expects of
//   every answer: a full answer is reported item by item as before; an empty result ("unchanged") reports the
//   kept roster item by item; pushes that follow report changed items (OnBuddiesUpdated, OnRosterItemAdded) and
//   removals, subscription="remove", as OnBuddyRemoved. With the settings' state folder the roster and its version
//   are also kept on disk (roster_cache.h), written whenever the version changes, so a new client (a restart) asks
//   with the stored version too; without it, or with a file out of shape, it asks with an empty version, which
//   gets the whole roster. The messenger's
//   sync id is the service's contact-group version, not this one: RequestRosterSince and RequestRosterItems ask
//   as RequestRoster does.
// - Read positions (strophe_read_positions.cpp): one private-storage element <positions
//   xmlns="kelu:read:positions"> of <item jid= t=/> (milliseconds); a read mark (StorePrivate and FetchPrivate,
//   the single and the list form) reads it, keeps the greater position and writes it back, one mark at a time,
//   and answers OnPrivateStoreAnswered. Two hosts marking at the same moment may lose one mark.
// - The end-to-end policy text (strophe_e2e_policy.cpp): the text of the private-storage element <policy
//   xmlns="kelu:e2e:policy">, which the account's operator writes, is read at login and a non-empty one handed to
//   OnE2EPolicyText (own bare jid, text); a stock server has no policy push.
// - Not supported by a stock server, answered kXmppFailed: contact search and details, data sync, room
//   versions. Message deletions and edits travel as messages carrying their reference or update element,
//   which the peer's client applies.

#include <strophe.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hux/time.h"
#include "qvx_xmpp/archive_order.h"
#include "qvx_xmpp/stanza_codec.h"
#include "qvx_xmpp/strophe_client_factory.h"
#include "qvx_xmpp/xmpp_client.h"
#include "roster_list.h"
#include "stream_read_hook.h"

namespace qvx_xmpp {

// Disconnect types of this client.
constexpr int32_t kDisconnectCredentials = 1;
constexpr int32_t kDisconnectConnection = 2;
constexpr int32_t kDisconnectCertificate = 3;
constexpr int32_t kDisconnectReplaced = 16;

// A read position in private storage.
struct ReadPositionItem {
  int64_t ms = 0;
  std::string archiveId;  // the archive id of the message read; empty when not known
};
using ReadPositionItems = std::map<std::string, ReadPositionItem>;

class StropheClient : public IQVXXmppClient,
                      public IQVXXmppBuddyListMgr,
                      public IQVXXmppPresenceMgr,
                      public IQVXXmppIMMgr,
                      public IQVXGroupChatMgr {
 public:
  explicit StropheClient(StropheClientSettings settings);
  ~StropheClient() override;
  StropheClient(const StropheClient&) = delete;
  StropheClient& operator=(const StropheClient&) = delete;

  // ---- IQVXXmppClient ----
  int32_t Process() override;
  uint64_t runs() const { return runs_; }
  int32_t SetClientSink(IQVXXmppClientSink* sink) override;
  int32_t SetBuddyListMgrSink(IQVXXmppBuddyListMgrSink* sink) override;
  int32_t SetPresenceMgrSink(IQVXXmppPresenceMgrSink* sink) override;
  int32_t SetIMMgrSink(IQVXXmppIMMgrSink* sink) override;
  int32_t SetGroupChatMgrSink(IQVXGroupChatMgrSink* sink) override;
  int32_t GetBuddyListMgr(IQVXXmppBuddyListMgr** mgr) override;
  int32_t GetPresenceMgr(IQVXXmppPresenceMgr** mgr) override;
  int32_t GetIMMgr(IQVXXmppIMMgr** mgr) override;
  int32_t GetGroupChatMgr(IQVXGroupChatMgr** mgr) override;
  int32_t Login(const LoginParam& param, int32_t* resourceConflict) override;
  int32_t Disconnect(int32_t flag) override;
  int32_t IsLoggedIn(int32_t* loggedIn) override;
  int32_t Resume(int32_t value) override;
  int32_t SetLoginInfo(const LoginParam& param) override;
  int32_t QueryLoginValue(const Hux::CStringW& text) override;
  int32_t GetClientText(Hux::CStringW* text) override;
  int32_t SendReceipt(const Hux::CStringW& peer, const Hux::CStringW& serverTimeText, int32_t flag) override;
  int32_t ParseStanza(const Hux::CStringA& stanza) override;
  int32_t SetStatusText(const Hux::CStringW& text, int32_t value) override;
  int32_t SessionValue(int32_t value, Hux::CStringW* text) override;
  int32_t NotifyReconnectArmed(int32_t value) override;
  int32_t RequestRoster(Hux::CStringW* requestId) override;
  int32_t RequestRosterItems(const std::vector<RosterItemParam>& items, int32_t flag,
                             Hux::CStringW* requestId) override;
  int32_t RequestRosterSince(const Hux::CStringW& version, Hux::CStringW* requestId) override;
  int32_t SendRosterItems(int32_t flag, const std::vector<Hux::CStringW>& groupNames,
                          Hux::CStringW* requestId) override;
  int32_t RequestVCards(Hux::CStringW* requestId) override;
  int32_t RequestContactDetails(const std::vector<Hux::CStringW>& jids, Hux::CStringW* requestId) override;
  int32_t QueryContactList(const Hux::CStringW& query, Hux::CStringW* requestId) override;
  int32_t Search(const Hux::CStringW& text, int32_t start, int32_t count, Hux::CStringW* requestId) override;
  int32_t RequestDataSync(const Hux::CStringW& value, Hux::CStringW* requestId) override;
  int32_t FetchStoredList0(Hux::CStringW* requestId) override;
  int32_t UpdateStoredList0(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) override;
  int32_t FetchStoredValue(Hux::CStringW* requestId) override;
  int32_t SetStoredValue(const std::vector<Hux::CStringW>& values, Hux::CStringW* requestId) override;
  int32_t FetchStoredList1(Hux::CStringW* requestId) override;
  int32_t UpdateStoredList1(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) override;
  int32_t FetchStoredList2(Hux::CStringW* requestId) override;
  int32_t UpdateStoredList2(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) override;
  int32_t FetchStoredList3(Hux::CStringW* requestId) override;
  int32_t AddToStoredList3(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) override;
  int32_t RemoveFromStoredList3(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) override;
  int32_t FetchPrivate(const Hux::CStringW& key, const std::vector<Hux::CStringW>& names, int32_t count,
                       Hux::CStringW* requestId) override;
  int32_t StorePrivate(const Hux::CStringW& key, const std::vector<Hux::CStringW>& values,
                       Hux::CStringW* requestId) override;
  int32_t RunPSFetch(PSFetchRequest* request, Hux::CStringW* requestId) override;
  int32_t RunPSStore(PSStoreRequest* request, Hux::CStringW* requestId) override;
  int32_t RunBatchPSFetch(BatchPSFetchRequest* request, Hux::CStringW* requestId) override;
  int32_t RunBatchPSStore(BatchPSStoreRequest* request, Hux::CStringW* requestId) override;
  int32_t QueryArchive(const ArchiveQuery& query, Hux::CStringW* requestId) override;
  void FollowStoredMessage(const Hux::CStringW& peer, const Hux::CStringW& archiveId, int64_t ms) override;
  void AskStoredMessagesWith(StoredMessageAsker asker) override;

  // ---- IQVXXmppBuddyListMgr ----
  int32_t ReadRoster(Hux::CStringW* ownJid, std::set<Hux::CStringW>* jids,
                     std::vector<RosterItemParam>* items) override;
  int32_t GetUpdatedBuddies(std::vector<RosterItemParam>* items) override;
  int32_t AddBuddy(const Hux::CStringW& jid, int32_t value, const Hux::CStringW& text) override;
  int32_t RemoveBuddy(const Hux::CStringW& jid, int32_t value, const Hux::CStringW& text) override;
  int32_t AnswerSubscription(const Hux::CStringW& jid, int32_t accept) override;
  int32_t RequestSubscription(const SubscriptionRequestParam& request) override;
  int32_t ChangeGroups(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& groups, int32_t action) override;
  int32_t RemoveContact(const Hux::CStringW& jid, const Hux::CStringW& text) override;
  int32_t Op8(const Hux::CStringW& jid, const Hux::CStringW& text) override;
  int32_t ReadRosterItem(const Hux::CStringW& jid, RosterItemParam* item) override;

  // ---- IQVXXmppPresenceMgr ----
  int32_t SetPresence(int32_t state, const Hux::CStringW& statusText) override;
  int32_t GoAway() override;
  int32_t RequestVCard(const Hux::CStringW& jid) override;
  int32_t PublishVCard(const VCardParam& vcard) override;

  // ---- IQVXXmppIMMgr ----
  int32_t SendMessage(IMMessageParam& message) override;
  int32_t SendMessageAlt(IMMessageParam& message) override;
  int32_t SendMessageUpdate(IMMessageParam& update, IMMessageParam& message) override;
  int32_t SendChatState(const Hux::CStringW& jid, int32_t state) override;

  // ---- IQVXGroupChatMgr ----
  int32_t RequestRoomList(const Hux::CStringW& text, Hux::CStringW* requestId) override;
  int32_t RequestRoomInfo(const Hux::CStringW& roomJid, const Hux::CStringW& version, const Hux::CStringW& flagText,
                          Hux::CStringW* requestId) override;
  int32_t CreateRoom(const RoomItemParam& room, const std::vector<RoomMemberParam>& members,
                     Hux::CStringW* requestId) override;
  int32_t AddMembers(const Hux::CStringW& roomJid, const Hux::CStringW& text, int32_t value,
                     const std::vector<RoomMemberParam>& members, Hux::CStringW* requestId) override;
  int32_t RemoveMembers(const Hux::CStringW& roomJid, const std::vector<RoomMemberParam>& members,
                        Hux::CStringW* requestId) override;
  int32_t AddAdmins(const Hux::CStringW& roomJid, const std::vector<RoomMemberParam>& admins,
                    Hux::CStringW* requestId) override;
  int32_t RenameRoom(const Hux::CStringW& roomJid, const Hux::CStringW& name, Hux::CStringW* requestId) override;
  int32_t SetRoomOptions(const Hux::CStringW& roomJid, int64_t options, int64_t mask,
                         Hux::CStringW* requestId) override;
  int32_t LeaveRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) override;
  int32_t DeleteRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) override;
  int32_t SendRoomMessage(IMMessageParam& message) override;
  int32_t SendRoomMessageAlt(IMMessageParam& message) override;
  int32_t SendRoomUpdate(IMMessageParam& update, IMMessageParam& message) override;
  int32_t EnterRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId) override;
  int32_t CatchUpRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId) override;

 private:
  // What an answered iq or a room join completes.
  struct Pending {
    enum Kind {
      kAck,
      kRoster,
      kVCard,
      kPrivateFetch,
      kPrivateStore,
      kRoomConfig,
      kPing,
      kArchive,
      kRoomMembers,
      kStoredList,     // stored lists and the stored value
      kRoomChange,     // a room administration request (roomOp)
      kRoomName,       // a room's name and options (disco#info)
      kPrivateBatch,   // one element's read or write of a batched private-storage request
      kReadPositions,  // the read positions (storedStep: a ReadPositionsStep)
      kE2EPolicy,      // the account's end-to-end policy text, read at login
      kRoomEnter,      // a room's features (disco#info), asked before entering it again
      kRoomArchive,    // a page of a room's archive (requestId: the catch-up's query id)
      kServerTime,     // the server's clock, read at login
    };
    Kind kind = kPing;
    Hux::TimeTicks sent;                   // when the request went out (the keep-alive's deadline)
    Hux::CStringW requestId;               // the id handed to the caller, or the acknowledged message id
    std::string jid;                       // who answers: vCard owner or room (empty: the own account or server)
    std::string room;                      // kAck: the room a text went to (empty: one-to-one)
    int storedList = -1;                   // kStoredList: which list (kStoredValueSlot for the value)
    int storedStep = 0;                    // kStoredList: a StoredListStep
    int roomOp = 0;                        // kRoomChange: a RoomChangeOp; kRoomName: 1 when a join's read waits for it
    std::string roomText;                  // kRoomChange: the new name
    int64_t roomOptions = 0;               // kRoomChange: the new option word
    std::vector<std::string> roomMembers;  // kRoomChange: whose affiliation changes
    size_t batchSlot = 0;                  // kPrivateBatch: which element of the batch
    bool batchWrite = false;               // kPrivateBatch: the write (else the read)
    // kRoster asked with a version: that version and the roster it stands for, taken when the server
    // answers "unchanged" (an empty result).
    bool rosterVersioned = false;
    std::string rosterVersion;
    std::vector<RosterItemParam> rosterItems;
  };
  struct Room {
    std::string requestId;  // an outstanding create or info request (UTF-8), empty when none
    std::string name;
    std::string invitedBy;  // set when an invitation made us join
    bool creating = false;
    bool joined = false;
    std::vector<RoomMemberParam> invitees;
    std::map<std::string, std::string> occupants;  // nickname -> real bare jid
    // The member list (owners, admins, members) being read; reported once every affiliation answered.
    std::vector<RoomMemberParam> memberList;
    int membersAwaited = 0;
    bool memberListFailed = false;
    // Room administration (strophe_room_admin.cpp): the affiliation last seen per real bare jid, the changes
    // this client asked for (their presences are no news to it), a destroy under way, the option word.
    std::map<std::string, std::string> affiliations;
    std::map<std::string, std::string> ownChanges;
    bool destroying = false;
    int64_t options = 0;
    Hux::CStringW leaveRequestId;  // a leave under way: answered by the room's own unavailable presence
    // Entering at a login (strophe_room_catch_up.cpp): the features are asked first, then the room is joined and
    // what was archived since sinceMs is read from its archive (or, where it keeps none, comes as the join's
    // history). Live messages wait in `held` while the join is being reported or the archive read, so each
    // reaches the messenger after the room is known and after what came before it; a message that came live is
    // handed on as live (its archived copy is dropped).
    bool rejoin = false;    // in the room on the last connection: joined again unless entered first
    bool entering = false;  // the features are asked or the join is on its way
    bool hasArchive = false;
    bool featuresRead = false;  // hasArchive is known (a room made or joined on an invitation was not asked)
    int64_t sinceMs = 0;
    std::string afterId;         // the last room archive id stored: the read starts after it (empty: from sinceMs)
    bool reportingJoin = false;  // the member list is read for the join's report
    std::string catchUpId;       // the archive read running
    std::string catchUpLast;     // the last archive id it reached
    int catchUpPages = 0;
    // The time of the read's last result (at first the room's newest message): the next comes after it.
    int64_t catchUpFloor = 0;
    std::set<std::string> caughtIds;  // message ids the archive read handed on
    std::vector<IMMessageParam> held;
    std::set<std::string> heldIds;
    // What this client said in the room, by id, newest last: the room's copy of one is this device's own, already
    // stored; any other text the room shows under the user's real jid is another device's of the account. Each
    // with the time its text is listed at: when it went out (or the server took it), then, once the room's copy
    // came, its place in the room's order, which the texts the room took after it follow.
    struct SentText {
      int64_t ms = 0;
      bool placed = false;
    };
    std::map<std::string, SentText> sent;
    std::deque<std::string> sentOrder;
  };

  // Connection (strophe_client.cpp).
  static void ConnHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError,
                          void* userdata);
  static int CertFailHandler(const xmpp_tlscert_t* cert, const char* errormsg);
  static int SocketHandler(xmpp_conn_t* conn, void* sock);
  void UnwatchStream();
  // The main loop's watch of the socket (strophe_client.cpp): started with the socket and again by each Process
  // while it is stopped, stopped with the socket or when a wake-up read nothing.
  void StartReadWatch();
  void StopReadWatch();
  void OnSocketReadable();
  bool DataWaiting() const;
  bool Quiet() const;
  // One run of libstrophe's loop that waits for nothing; counted for the tests of the quiet skip.
  void RunOnce();
  static void LogHandler(void* userdata, xmpp_log_level_t level, const char* area, const char* msg);
  void OnConnected();
  void OnConnectionEnded(int error, xmpp_stream_error_t* streamError);
  void ReleaseConnection();
  bool Connected() const { return conn_ && loggedIn_; }
  std::string NextId();
  Hux::CStringW NewRequestId(const std::string& id) const;
  void Send(xmpp_stanza_t* stanza);  // releases the stanza
  void SendIq(xmpp_stanza_t* iq, Pending pending);
  // As SendIq, but while the server has yet to answer the requests sent before the presence, the iq waits for
  // those answers (at most kLoginHoldLimit). The server handles a connection's stanzas in the order they came
  // and writes its answers only after all it read at once: a costly request sent with the presence (an archive
  // page) would keep the offline messages the presence brings from leaving the server until it is done.
  void SendIqAfterLoginAnswers(xmpp_stanza_t* iq, Pending pending);
  // Sends the held iqs once the answers came or the limit passed.
  void SendHeldIqs();
  void DropHeldIqs();
  void Defer(std::function<void()> call) { deferred_.push_back(std::move(call)); }
  // Keep-alive (strophe_client.cpp): pings a quiet server and takes the connection as lost when a ping or a
  // message acknowledgement stays unanswered past the period while the server says nothing.
  void KeepAlive();
  void DeclareLinkLost();

  // Inbound (strophe_inbound.cpp).
  static int MessageHandler(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
  static int PresenceHandler(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
  static int IqHandler(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
  // Every inbound stanza passes the codec's bounds before anything reads it; `text` is its XML.
  bool WithinBounds(xmpp_stanza_t* stanza, size_t maxBytes = StanzaCodec::kMaxStanzaBytes);
  // The stream takes a stanza as large as the whole roster only while a roster answer is awaited.
  void FitStreamToAnswers();
  void OnMessage(xmpp_stanza_t* stanza);
  void OnPresence(xmpp_stanza_t* stanza);
  void ReportPresence(const BuddyPresenceRecord& record);
  void FlushPresence();  // hands the batched presence changes to the sink
  void OnIq(xmpp_stanza_t* stanza);
  void OnIqAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok);
  void OnRoomPresence(const std::string& room, const std::string& nick, xmpp_stanza_t* stanza, xmpp_stanza_t* x);
  void OnRosterItems(xmpp_stanza_t* query, bool push);
  // The roster answered "unchanged since the version asked for" becomes the roster, reported as a full answer.
  void TakeKeptRoster(const Pending& pending);
  // The roster item's groups, one per line (strophe_roster.cpp).
  static std::string RosterGroupsOf(xmpp_stanza_t* item);
  // The account's roster and version on disk (strophe_roster.cpp): read into the kept roster by a new client's
  // first login, written whenever the roster stands at a new version.
  std::string RosterCachePath() const;
  void LoadRosterCache();
  void SaveRosterCache();
  void SaveRosterCacheIfDue();
  // Our subscription to the contact is granted, or asked for and not yet answered.
  bool AskedForSubscription(const std::string& bare) const;
  const RosterItemParam* RosterItemOf(const std::string& bare) const;  // null when not in the roster
  // The server took the message; `room` is the room a text went to (empty: one-to-one).
  void ReportAck(const std::string& messageId, const std::string& room = std::string());
  void OnPrivateAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok);

  // Sends (strophe_managers.cpp).
  int32_t SendRecord(IMMessageParam& message, bool room);
  // A message of ours the server answered with an error: reported failed (error text: the condition),
  // and the ping that followed it no longer reports it taken.
  void OnMessageBounced(xmpp_stanza_t* stanza);
  // historySinceMs > 0 asks the room for its history since then; otherwise for none.
  void JoinRoom(const std::string& room, int64_t historySinceMs = 0);
  void SendPresence(int32_t state, const std::string& status);
  void FinishRoomJoin(const std::string& room);
  int32_t NotSupported(const char* op, Hux::CStringW* requestId);

  // The message archive and room member lists (strophe_archive.cpp).
  struct ArchiveRun {
    ArchiveQuery query;
    std::string iqId;  // the page asked for now
    int32_t pages = 0;
    int32_t delivered = 0;  // chat messages handed on so far
    std::string oldest;     // backward: the oldest archive id reached
    std::string newest;     // backward: the newest archive id of the first page
    // the page's messages with their archive ids and stamps, handed on once the page is whole and timed
    struct PageEntry {
      IMMessageParam record;
      std::string peer;
      std::string archiveId;
      int64_t stampMs = 0;
    };
    std::vector<PageEntry> page;
  };
  void HandOnPage(ArchiveRun& run);
  // The archive id the account's server gave a chat message (empty when it named none).
  std::string OwnArchiveId(xmpp_stanza_t* stanza) const;
  // True when the room message is one the room replays from its history (a delay stamped by the room).
  static bool ReplayedByRoom(xmpp_stanza_t* stanza, const std::string& roomJid);
  // The time the account's server says it took the message in (a delay stamp of its own, XEP-0203), in ms.
  bool ServerDelayStamp(xmpp_stanza_t* stanza, int64_t* ms) const;
  // A message timed by the server: shown and ordered at that time, not when this host got it.
  static void SetServerTime(IMMessageParam* record, int64_t ms);
  void SendArchivePage(const std::string& requestId, ArchiveRun& run);
  // True when the message was an archive result (taken or dropped here).
  bool OnArchiveResult(xmpp_stanza_t* stanza);
  void OnArchiveAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok);
  void EndArchiveRun(const std::string& requestId, int32_t code, const std::string& first, const std::string& last);
  void RequestRoomMembers(const std::string& roomJid);
  void ReportRoomJoin(const std::string& roomJid);
  void OnRoomMembersAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok);
  void SetRoomAffiliations(const std::string& roomJid, const std::vector<RoomMemberParam>& members);
  // False when no member could be named (nothing sent).
  bool SetRoomAffiliations(const std::string& roomJid, const std::vector<RoomMemberParam>& members,
                           const char* affiliation, Pending pending);

  // Stored lists 0-3 and the stored value in private storage (strophe_stored_lists.cpp): one namespaced
  // element per list. A change of list 3 reads the list, changes it and writes it whole, one change at a time.
  enum StoredListStep { kStoredFetch, kStoredWrite, kStoredChangeRead, kStoredChangeWrite };
  static constexpr int kStoredValueSlot = 4;
  struct StoredListChange {
    bool add = true;
    std::vector<std::string> items;
    Hux::CStringW requestId;
    bool running = false;
  };
  int32_t FetchStoredList(int list, Hux::CStringW* requestId);
  int32_t WriteStoredList(int list, const std::vector<Hux::CStringW>& items, Hux::CStringW* requestId);
  int32_t ChangeStoredList3(bool add, const std::vector<Hux::CStringW>& items, Hux::CStringW* requestId);
  void SendStoredListIq(int list, int step, const std::vector<std::string>* items, const Hux::CStringW& requestId);
  void RunNextStoredListChange();
  void OnStoredListAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok);
  void DropStoredListChanges() {
    storedListChanges_.clear();
    readPositionChanges_.clear();
  }

  // Read positions in private storage (strophe_read_positions.cpp): one element of every session's position; a
  // read mark reads it, keeps the greater position and writes it whole, one mark at a time.
  enum ReadPositionsStep { kReadPositionsLogin, kReadPositionsChangeRead, kReadPositionsChangeWrite };
  struct ReadPositionChange {
    std::string jid;
    int64_t ms = 0;
    std::string archiveId;  // of the message read, when this connection handed it on
    Hux::CStringW requestId;
    bool running = false;
  };
  void FetchReadPositionsForLogin();
  // The greatest decimal text becomes the session's position when it is ahead of the stored one.
  int32_t StoreReadPosition(const Hux::CStringW& session, const std::vector<Hux::CStringW>& texts,
                            Hux::CStringW* requestId);
  void SendReadPositionsIq(int step, const ReadPositionItems* positions, const Hux::CStringW& requestId);
  void RunNextReadPositionChange();
  void OnReadPositionsAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok);

  // The end-to-end policy text in private storage (strophe_e2e_policy.cpp), read at login.
  void FetchE2EPolicyForLogin();
  void OnE2EPolicyAnswer(xmpp_stanza_t* stanza, bool ok);
  // The server's clock (strophe_server_clock.cpp): asked at login, its answer sets the server-adjusted now.
  void FetchServerTimeForLogin();
  void OnServerTimeAnswer(const Pending& pending, xmpp_stanza_t* stanza, bool ok);

  // Room administration over XEP-0045 (strophe_room_admin.cpp): affiliations, the configuration form, destroy.
  enum RoomChangeOp { kRoomAdmins, kRoomRemove, kRoomRename, kRoomOptions, kRoomDestroy };
  int32_t ChangeRoomAffiliations(const Hux::CStringW& roomJid, const std::vector<RoomMemberParam>& members,
                                 const char* affiliation, int op, Hux::CStringW* requestId);
  // An owner's request (muc#owner query filled by `fill`) answered as a room change.
  int32_t SendRoomOwnerRequest(const Hux::CStringW& roomJid, Pending pending,
                               const std::function<void(xmpp_stanza_t*)>& fill, Hux::CStringW* requestId);
  int32_t ConfigureRoom(const Hux::CStringW& roomJid, const std::string& var, const std::string& value, Pending pending,
                        Hux::CStringW* requestId);
  void RequestRoomName(const std::string& roomJid, bool forJoin);
  void OnRoomNameAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok);
  void OnRoomChangeAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok);
  // Affiliation changes, removals and a destroy seen in a room presence; true when the room is gone for us.
  bool OnRoomAdminPresence(const std::string& roomJid, const std::string& nick, const std::string& type,
                           xmpp_stanza_t* x);
  static constexpr int32_t kEventRoomGone = 5;  // the room is gone for us
  void ReportRoomEvent(int32_t type, const std::string& roomJid, const std::string& member, const std::string& actor);
  // A room entered at the login that answered it is gone for us (IsRoomGoneAnswer): reported as a room gone
  // (event 5) and forgotten; false, and nothing done, for any other answer or room.
  bool LeaveGoneRoom(const std::string& roomJid, xmpp_stanza_t* answer, bool join);
  // The room's answer to our leave (our unavailable presence, or an error); true when it was one.
  bool OnRoomLeavePresence(const std::string& roomJid, bool self, const std::string& type, xmpp_stanza_t* stanza);
  void ReportLeaveResult(const std::string& roomJid, const std::string& name, const Hux::CStringW& requestId,
                         int32_t code);
  // One read of a room's member list and name (strophe_rooms.cpp) answered; the last reports the join.
  void RoomReadAnswered(const std::string& roomJid);

  // Entering rooms again and their catch-up (strophe_room_catch_up.cpp).
  void OnRoomEnterAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok);
  void StartRoomCatchUp(const std::string& roomJid);
  void SendRoomArchivePage(const std::string& roomJid, Room& room);
  // True when the message was a result of a room's archive (taken or dropped here).
  bool OnRoomArchiveResult(xmpp_stanza_t* stanza);
  void OnRoomArchiveAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok);
  // A live room message: handed on, or held while the room's join is reported or its archive read.
  void HandOnRoomMessage(const std::string& roomJid, xmpp_stanza_t* stanza, IMMessageParam& record);
  // A text this client said in the room, null when it is none (or forgotten).
  Room::SentText* SentRoomText(const std::string& roomJid, const std::string& messageId);
  // Hands on a live room message stamped (its server time) with its second: timed in the room's order first. The
  // room's copy of a text this client said goes no further: it places that text in the room's order.
  void HandOnHeldRoomMessage(const std::string& roomJid, IMMessageParam& record);
  // A room message's time: its second (ms) counted up in the room's archive order where the archive named it; a
  // result of the room's catch-up also above the read's floor.
  void TimeRoomMessage(const std::string& roomJid, const std::string& archiveId, int64_t stampMs,
                       IMMessageParam* record, int64_t* catchUpFloor = nullptr);
  // Hands on what the room held once nothing holds it any more (copies of archived messages dropped).
  void ReleaseHeldRoomMessages(const std::string& roomJid);
  // At a new connection: every room we were in is to be joined again; what was held goes on.
  void MarkRoomsForRejoin();
  void RejoinMarkedRooms();

  // Batched private-storage requests (strophe_private_batch.cpp). Private storage holds one element per namespace
  // and replaces it whole, so a batch store reads each element it changes, applies its inner requests in order
  // (entries matched by their "v") and writes it back; a batch fetch reads one element per inner request.
  // Batches run one after the other, so a store never interleaves with another store or fetch of this client.
  struct PrivateBatchOp {
    int32_t code = 0;
    std::string text;
    PrivateStoreValueMap elementValues;
    std::vector<PrivateStoreValueMap> entries;
  };
  struct PrivateBatchSlot {
    std::string element;
    std::string key;
    std::vector<PrivateBatchOp> ops;  // a store's inner requests on this element, in order
    PrivateStoreFetchedGroup group;   // what was read (and, for a store, is written back)
  };
  struct PrivateBatch {
    Hux::CStringW requestId;
    bool store = false;
    std::vector<PrivateBatchSlot> slots;
    size_t awaited = 0;  // answers still missing in the running step
    bool running = false;
  };
  int32_t QueuePrivateBatch(PrivateBatch batch, Hux::CStringW* requestId);
  void RunNextPrivateBatch();
  void SendPrivateBatchIq(const PrivateBatch& batch, size_t slot, bool write);
  void OnPrivateBatchAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok);
  void DropPrivateBatches() { privateBatches_.clear(); }

  StropheClientSettings settings_;
  xmpp_ctx_t* ctx_ = nullptr;
  xmpp_conn_t* conn_ = nullptr;
  bool loggedIn_ = false;
  bool ended_ = false;           // the connection reported its end; released in Process
  bool userDisconnect_ = false;  // Disconnect() was called: no report
  bool certRefused_ = false;
  bool authRefused_ = false;
  // libstrophe's lines (every stanza read among them) reach the handler, which libstrophe reads through this
  // struct at each line: it is set only while they are read.
  xmpp_log_t log_{};
  const bool printStropheLines_ = std::getenv("KCHAT_STROPHE_DEBUG") != nullptr;
  bool inRun_ = false;                     // inside xmpp_run_once: handlers are on the stack
  bool socketReadable_ = false;            // this Process comes from the loop's watch: it runs libstrophe
  bool readLeft_ = false;                  // the last drain ended on its budget with input left
  std::vector<xmpp_conn_t*> retired_;      // connections to free after the run
  std::shared_ptr<WatchedStream> stream_;  // the read hook's view of the current socket
  int streamFd_ = -1;
  uintptr_t readWatch_ = 0;   // the main loop's watch of streamFd_, 0 when none
  uint64_t runs_ = 0;         // RunOnce calls
  uint64_t heardBytes_ = 0;   // the stream's byte count when the server was last heard
  Hux::TimeTicks lastHeard_;  // when that was
  LoginParam login_;
  std::string ownBareJid_;
  std::string domain_;
  Hux::CStringW ownBareJidWide_;  // both as each message's record holds them
  Hux::CStringW domainWide_;
  int32_t presenceState_ = 0;
  std::string statusText_;
  uint64_t idCounter_ = 0;

  IQVXXmppClientSink* clientSink_ = nullptr;
  IQVXXmppBuddyListMgrSink* rosterSink_ = nullptr;
  IQVXXmppPresenceMgrSink* presenceSink_ = nullptr;
  IQVXXmppIMMgrSink* imSink_ = nullptr;
  IQVXGroupChatMgrSink* groupSink_ = nullptr;

  std::map<std::string, Pending> pending_;     // by iq id
  std::set<std::string> loginAnswersAwaited_;  // ids of the requests sent before the presence, until answered
  Hux::TimeTicks loginAnswersSince_;           // when the presence went out
  std::vector<xmpp_stanza_t*> heldIqs_;        // owned; their pending_ entries are made when held
  RosterList roster_;
  // Roster versions (XEP-0237): whether this stream's server offers them, the version roster_ stands at
  // (its answer's or last push's), and the roster and version the last session of this account ended with.
  bool rosterVersions_ = false;
  std::string rosterVersion_;
  std::vector<RosterItemParam> keptRoster_;
  std::string keptVersion_;
  // The roster stands at a version not yet on disk: written once per Process, however many pushes it read.
  bool rosterCacheDue_ = false;
  // Live presence changes of this drain, the latest per (contact, resource); handed over in batches.
  std::map<std::pair<std::string, std::string>, PresenceResourceRecord> livePresence_;
  bool rosterAnswered_ = false;                              // the first roster answer of this login arrived
  std::map<std::string, BuddyPresenceRecord> heldPresence_;  // until then, by bare jid
  std::map<std::string, Room> rooms_;                        // by room bare jid
  std::vector<std::function<void()>> deferred_;
  std::map<std::string, std::string> awaitingReceipt_;  // sent message id -> peer bare jid
  std::vector<std::string> receiptOrder_;               // oldest first, to bound the map
  std::map<std::string, ArchiveRun> archiveRuns_;       // by request id
  ArchiveOrder archiveOrder_;
  std::deque<StoredListChange> storedListChanges_;      // list-3 changes, the first one running
  std::deque<PrivateBatch> privateBatches_;             // batched private-storage requests, the first one running
  std::deque<ReadPositionChange> readPositionChanges_;  // read marks, the first one running
};

}  // namespace qvx_xmpp
