#pragma once
// A scriptable XMPP client for tests. It records every call with the request id it handed out,
// scripts login outcomes and disconnects, and runs queued sink calls inside the next Process, the
// same nesting as a real client. Sent message records pass through the stanza codec.

#include <cstdint>
#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "qvx_xmpp/xmpp_client.h"

namespace hux_test {

class FakeXmppClientFactory;

class FakeXmppClient : public qvx_xmpp::IQVXXmppClient,
                       public qvx_xmpp::IQVXXmppBuddyListMgr,
                       public qvx_xmpp::IQVXXmppPresenceMgr,
                       public qvx_xmpp::IQVXXmppIMMgr,
                       public qvx_xmpp::IQVXGroupChatMgr {
 public:
  struct Call {
    std::string op;
    std::vector<std::string> args;  // wide texts as UTF-8, numbers in decimal
    Hux::CStringW requestId;        // the id written out, empty when none
    int32_t result = 0;
  };
  struct Sent {
    std::string op;
    qvx_xmpp::IMMessageParam record;  // as the client left it, message id filled in
    std::string stanza;               // the record as it went on the wire
    std::string messageStanza;        // for an update: the full message sent with it
  };
  struct Sinks {
    qvx_xmpp::IQVXXmppClientSink* client = nullptr;
    qvx_xmpp::IQVXXmppBuddyListMgrSink* roster = nullptr;
    qvx_xmpp::IQVXXmppPresenceMgrSink* presence = nullptr;
    qvx_xmpp::IQVXXmppIMMgrSink* im = nullptr;
    qvx_xmpp::IQVXGroupChatMgrSink* groupChat = nullptr;
  };
  using SinkCall = std::function<void(const Sinks&)>;
  enum class Manager { kRoster, kPresence, kIM, kGroupChat };
  // A roster to answer from. It never changes once made, so every client given it shares one copy.
  class Roster {
   public:
    explicit Roster(std::vector<qvx_xmpp::RosterItemParam> items);
    Roster(const Roster&) = delete;
    Roster& operator=(const Roster&) = delete;
    const std::vector<qvx_xmpp::RosterItemParam>& items() const { return items_; }
    // The first item with `jid`; null when none has it.
    const qvx_xmpp::RosterItemParam* Find(const Hux::CStringW& jid) const;

   private:
    const std::vector<qvx_xmpp::RosterItemParam> items_;
    std::unordered_map<std::u16string_view, size_t> index_;  // views of items_' jids
  };

  FakeXmppClient() = default;
  ~FakeXmppClient() override;
  FakeXmppClient(const FakeXmppClient&) = delete;
  FakeXmppClient& operator=(const FakeXmppClient&) = delete;

  // ---- Scripting ----
  // The next Login answers `result` (0 = started) and writes `conflict`; once started, after
  // `processCalls` calls of Process it reports success with the server time, flags and text.
  void ScriptLoginSuccess(int processCalls, Hux::Time serverTime, uint32_t flags = 0, const std::string& text = "");
  // Once started, after `processCalls` calls of Process the login ends in a disconnect report.
  void ScriptLoginDisconnect(int processCalls, int32_t type, uint32_t flags);
  void ScriptLoginAnswer(int32_t result, int32_t conflict = 0);
  // A disconnect report inside the next Process; the client is logged out from then on.
  void QueueDisconnect(int32_t type, uint32_t flags);
  // A sink call inside the next Process (calls queued while one runs wait for the Process after).
  void Queue(SinkCall call);
  // Makes an operation answer `result`; a non-zero answer writes no request id and sends nothing.
  void SetResult(const std::string& op, int32_t result);
  void SetManagerAvailable(Manager manager, bool available);
  void SetLoggedIn(bool loggedIn) { loggedIn_ = loggedIn; }
  void SetClientText(const Hux::CStringW& text) { clientText_ = text; }
  // What ReadRoster answers (the own jid defaults to the login's user).
  void ScriptRoster(const Hux::CStringW& ownJid, std::vector<qvx_xmpp::RosterItemParam> items);
  void ScriptRoster(const Hux::CStringW& ownJid, std::shared_ptr<const Roster> roster);
  // From now on records only the calls of these operations in calls() (every operation still answers as set,
  // and sent() keeps every send); by default every call is recorded.
  void KeepCallsOf(std::set<std::string, std::less<>> ops) {
    keptOps_ = std::move(ops);
    keepAll_ = false;
  }

  // The account's message archive: a query answers, inside the next Process, the records archived (server
  // time value, ms) at or after its start and with its peer, in order, each marked with the request id and
  // without a receipt request, then its end (complete, first and last message id) and done.
  void SetArchive(std::vector<qvx_xmpp::IMMessageParam> records) { archive_ = std::move(records); }

  // ---- Inspection ----
  const std::vector<Call>& calls() const { return calls_; }
  // Drops the calls and sends recorded so far (a long run keeps them from growing).
  void ForgetCalls() {
    calls_.clear();
    sent_.clear();
  }
  std::vector<Call> CallsOf(const std::string& op) const;
  int CountOf(const std::string& op) const;
  const std::vector<Sent>& sent() const { return sent_; }
  const Sinks& sinks() const { return sinks_; }
  const qvx_xmpp::LoginParam& lastLogin() const { return lastLogin_; }
  bool loggedIn() const { return loggedIn_; }
  int processCount() const { return processCount_; }
  size_t queuedCount() const { return queue_.size(); }
  // Called whenever the client takes something that its next Process or its server acts on: a queued sink call,
  // a started or ended login, a call it keeps, a message it sends. A host whose loop sleeps while nothing is due makes
  // this loop work, as input on a real client's socket is.
  void SetOnActivity(std::function<void()> onActivity) { onActivity_ = std::move(onActivity); }
  // From now on private-storage requests are answered at the next Process from an in-memory storage of
  // this client (a store replaces the element; a batch adds, removes or updates entries by "v").
  void AnswerPrivateStorage() { answerPrivateStorage_ = true; }

  // ---- IQVXXmppClient ----
  int32_t Process() override;
  int32_t SetClientSink(qvx_xmpp::IQVXXmppClientSink* sink) override;
  int32_t SetBuddyListMgrSink(qvx_xmpp::IQVXXmppBuddyListMgrSink* sink) override;
  int32_t SetPresenceMgrSink(qvx_xmpp::IQVXXmppPresenceMgrSink* sink) override;
  int32_t SetIMMgrSink(qvx_xmpp::IQVXXmppIMMgrSink* sink) override;
  int32_t SetGroupChatMgrSink(qvx_xmpp::IQVXGroupChatMgrSink* sink) override;
  int32_t GetBuddyListMgr(qvx_xmpp::IQVXXmppBuddyListMgr** mgr) override;
  int32_t GetPresenceMgr(qvx_xmpp::IQVXXmppPresenceMgr** mgr) override;
  int32_t GetIMMgr(qvx_xmpp::IQVXXmppIMMgr** mgr) override;
  int32_t GetGroupChatMgr(qvx_xmpp::IQVXGroupChatMgr** mgr) override;
  int32_t Login(const qvx_xmpp::LoginParam& param, int32_t* resourceConflict) override;
  int32_t Disconnect(int32_t flag) override;
  int32_t IsLoggedIn(int32_t* loggedIn) override;
  int32_t Resume(int32_t value) override;
  int32_t SetLoginInfo(const qvx_xmpp::LoginParam& param) override;
  int32_t QueryLoginValue(const Hux::CStringW& text) override;
  int32_t GetClientText(Hux::CStringW* text) override;
  int32_t SendReceipt(const Hux::CStringW& peer, const Hux::CStringW& serverTimeText, int32_t flag) override;
  int32_t ParseStanza(const Hux::CStringA& stanza) override;
  int32_t SetStatusText(const Hux::CStringW& text, int32_t value) override;
  int32_t SessionValue(int32_t value, Hux::CStringW* text) override;
  int32_t NotifyReconnectArmed(int32_t value) override;
  int32_t RequestRoster(Hux::CStringW* requestId) override;
  int32_t RequestRosterItems(const std::vector<qvx_xmpp::RosterItemParam>& items, int32_t flag,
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
  int32_t RunPSFetch(qvx_xmpp::PSFetchRequest* request, Hux::CStringW* requestId) override;
  int32_t RunPSStore(qvx_xmpp::PSStoreRequest* request, Hux::CStringW* requestId) override;
  int32_t RunBatchPSFetch(qvx_xmpp::BatchPSFetchRequest* request, Hux::CStringW* requestId) override;
  int32_t RunBatchPSStore(qvx_xmpp::BatchPSStoreRequest* request, Hux::CStringW* requestId) override;
  int32_t QueryArchive(const qvx_xmpp::ArchiveQuery& query, Hux::CStringW* requestId) override;
  void FollowStoredMessage(const Hux::CStringW& peer, const Hux::CStringW& archiveId, int64_t ms) override;
  // Kept; the fake has no archive order, so it asks only when a test does (AskStoredMessage).
  void AskStoredMessagesWith(StoredMessageAsker asker) override { storedAsker_ = std::move(asker); }
  // What the kept asker answers for `peer` (false without one), as the real client asks when it first meets a chat.
  bool AskStoredMessage(const Hux::CStringW& peer, Hux::CStringW* archiveId, int64_t* ms) const {
    return storedAsker_ && storedAsker_(peer, archiveId, ms);
  }
  bool HasStoredAsker() const { return static_cast<bool>(storedAsker_); }

  // ---- IQVXXmppBuddyListMgr ----
  int32_t ReadRoster(Hux::CStringW* ownJid, std::set<Hux::CStringW>* jids,
                     std::vector<qvx_xmpp::RosterItemParam>* items) override;
  int32_t GetUpdatedBuddies(std::vector<qvx_xmpp::RosterItemParam>* items) override;
  int32_t AddBuddy(const Hux::CStringW& jid, int32_t value, const Hux::CStringW& text) override;
  int32_t RemoveBuddy(const Hux::CStringW& jid, int32_t value, const Hux::CStringW& text) override;
  int32_t AnswerSubscription(const Hux::CStringW& jid, int32_t accept) override;
  int32_t RequestSubscription(const qvx_xmpp::SubscriptionRequestParam& request) override;
  int32_t ChangeGroups(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& groups, int32_t action) override;
  int32_t RemoveContact(const Hux::CStringW& jid, const Hux::CStringW& text) override;
  int32_t Op8(const Hux::CStringW& jid, const Hux::CStringW& text) override;
  int32_t ReadRosterItem(const Hux::CStringW& jid, qvx_xmpp::RosterItemParam* item) override;

  // ---- IQVXXmppPresenceMgr ----
  int32_t SetPresence(int32_t state, const Hux::CStringW& statusText) override;
  int32_t GoAway() override;
  int32_t RequestVCard(const Hux::CStringW& jid) override;
  int32_t PublishVCard(const qvx_xmpp::VCardParam& vcard) override;

  // ---- IQVXXmppIMMgr ----
  int32_t SendMessage(qvx_xmpp::IMMessageParam& message) override;
  int32_t SendMessageAlt(qvx_xmpp::IMMessageParam& message) override;
  int32_t SendMessageUpdate(qvx_xmpp::IMMessageParam& update, qvx_xmpp::IMMessageParam& message) override;
  int32_t SendChatState(const Hux::CStringW& jid, int32_t state) override;

  // ---- IQVXGroupChatMgr ----
  int32_t RequestRoomList(const Hux::CStringW& text, Hux::CStringW* requestId) override;
  int32_t RequestRoomInfo(const Hux::CStringW& roomJid, const Hux::CStringW& version, const Hux::CStringW& flagText,
                          Hux::CStringW* requestId) override;
  int32_t CreateRoom(const qvx_xmpp::RoomItemParam& room, const std::vector<qvx_xmpp::RoomMemberParam>& members,
                     Hux::CStringW* requestId) override;
  int32_t AddMembers(const Hux::CStringW& roomJid, const Hux::CStringW& text, int32_t value,
                     const std::vector<qvx_xmpp::RoomMemberParam>& members, Hux::CStringW* requestId) override;
  int32_t RemoveMembers(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& members,
                        Hux::CStringW* requestId) override;
  int32_t AddAdmins(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& admins,
                    Hux::CStringW* requestId) override;
  int32_t RenameRoom(const Hux::CStringW& roomJid, const Hux::CStringW& name, Hux::CStringW* requestId) override;
  int32_t SetRoomOptions(const Hux::CStringW& roomJid, int64_t options, int64_t mask,
                         Hux::CStringW* requestId) override;
  int32_t LeaveRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) override;
  int32_t DeleteRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) override;
  int32_t SendRoomMessage(qvx_xmpp::IMMessageParam& message) override;
  int32_t SendRoomMessageAlt(qvx_xmpp::IMMessageParam& message) override;
  int32_t SendRoomUpdate(qvx_xmpp::IMMessageParam& update, qvx_xmpp::IMMessageParam& message) override;
  int32_t EnterRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId) override;
  int32_t CatchUpRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId) override;

 private:
  friend class FakeXmppClientFactory;

  struct LoginScript {
    bool success = true;
    int processCalls = 1;
    Hux::Time serverTime;
    uint32_t flags = 0;
    std::string text;
    int32_t type = 0;
  };

  int32_t Record(const std::string& op, std::vector<std::string> args, Hux::CStringW* requestId = nullptr);
  bool Keeps(std::string_view op) const { return keepAll_ || keptOps_.count(op) != 0; }
  void Active() {
    if (onActivity_) onActivity_();
  }
  void AnswerPrivateStore(const Hux::CStringW& requestId);
  // A record the codec cannot put on the wire (over the stanza bound) fails with kXmppBadInput, as the
  // real client does; `original` is the edited message an update carries beside it.
  int32_t RecordSend(const std::string& op, qvx_xmpp::IMMessageParam& message,
                     const qvx_xmpp::IMMessageParam* original = nullptr);
  bool Available(Manager manager) const { return unavailable_.count(manager) == 0; }

  FakeXmppClientFactory* factory_ = nullptr;
  Hux::CStringW rosterOwnJid_;
  std::shared_ptr<const Roster> roster_;  // null: none
  Sinks sinks_;
  std::vector<Call> calls_;
  bool keepAll_ = true;
  std::set<std::string, std::less<>> keptOps_;
  std::vector<Sent> sent_;
  std::vector<SinkCall> queue_;
  bool answerPrivateStorage_ = false;
  std::map<std::string, qvx_xmpp::PrivateStoreFetchedGroup> privateStorage_;
  std::map<std::string, int32_t> results_;
  std::set<Manager> unavailable_;
  LoginScript loginScript_;
  int32_t loginAnswer_ = 0;
  int32_t loginConflict_ = 0;
  int loginCountdown_ = -1;  // Process calls left before the scripted outcome; -1 none running
  bool loggedIn_ = false;
  int processCount_ = 0;
  int nextRequestId_ = 1;
  int nextMessageId_ = 1;
  qvx_xmpp::LoginParam lastLogin_;
  Hux::CStringW clientText_;
  std::vector<qvx_xmpp::IMMessageParam> archive_;
  StoredMessageAsker storedAsker_;
  std::function<void()> onActivity_;
};

// Installs itself as the XMPP client factory for its lifetime; CreateXmppClient then hands out fakes.
class FakeXmppClientFactory : public qvx_xmpp::IXmppClientFactory {
 public:
  FakeXmppClientFactory();
  ~FakeXmppClientFactory() override;
  FakeXmppClientFactory(const FakeXmppClientFactory&) = delete;
  FakeXmppClientFactory& operator=(const FakeXmppClientFactory&) = delete;

  qvx_xmpp::IQVXXmppClient* CreateClient() override;

  // Clients made and not yet destroyed, oldest first; null when none.
  FakeXmppClient* last() const { return live_.empty() ? nullptr : live_.back(); }
  const std::vector<FakeXmppClient*>& live() const { return live_; }
  int createdCount() const { return created_; }
  // Runs on each new client before it is handed out (to script it in advance).
  void SetOnCreate(std::function<void(FakeXmppClient&)> onCreate) { onCreate_ = std::move(onCreate); }
  void SetFailCreation(bool fail) { failCreation_ = fail; }

 private:
  friend class FakeXmppClient;
  void Forget(FakeXmppClient* client);

  qvx_xmpp::IXmppClientFactory* previous_ = nullptr;
  std::vector<FakeXmppClient*> live_;
  std::function<void(FakeXmppClient&)> onCreate_;
  int created_ = 0;
  bool failCreation_ = false;
};

}  // namespace hux_test
