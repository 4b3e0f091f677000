/*
 * Plays an XMPP client in memory: calls are logged as text and given scripted results, and events
 * wait until Process delivers them. Record and RecordSend are the shared path of the calls; they
 * look the result up by operation name and hand out ids on success. Whatever must reach a sink
 * goes through Queue as a closure, except the end of a login, which Process counts down to and
 * reports itself before running the queue. One object serves as client and as all four managers,
 * and the factory at the end installs itself as the source of such clients while it lives.
 */
#include "fake_xmpp_client.h"

#include <algorithm>
#include <utility>

#include "hux/number.h"
#include "hux/string_convert.h"
#include "qvx_xmpp/private_store_request.h"
#include "qvx_xmpp/stanza_codec.h"

namespace hux_test {
namespace {

std::string W(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }
std::string N(int64_t value) { return std::to_string(value); }
// Joins with commas and escapes nothing: a and b give "a,b", and an empty list gives an empty
// text.
std::string L(const std::vector<Hux::CStringW>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    out += W(list[i]);
  }
  return out;
}
// Just the members' jids reach the log; a test cannot see their other fields there.
std::string Members(const std::vector<qvx_xmpp::RoomMemberParam>& members) {
  std::vector<Hux::CStringW> jids;
  for (const auto& m : members) jids.push_back(m.jid);
  return L(jids);
}

}  // namespace

FakeXmppClient::~FakeXmppClient() {
  // factory_ is null once the factory has gone first, so client and factory may be destroyed in
  // either order.
  if (factory_) factory_->Forget(this);
}

void FakeXmppClient::ScriptLoginSuccess(int processCalls, Hux::Time serverTime, uint32_t flags,
                                        const std::string& text) {
  // The count is raised to at least 1 because Process ends a login when a positive count reaches
  // 0; a count of 0 would never end. The script stays in place and serves later logins too.
  loginScript_ = LoginScript{true, std::max(processCalls, 1), serverTime, flags, text, 0};
}

void FakeXmppClient::ScriptLoginDisconnect(int processCalls, int32_t type, uint32_t flags) {
  // Login is still accepted with this script; the refusal comes later, as OnDisconnected with this
  // type and these flags.
  loginScript_ = LoginScript{false, std::max(processCalls, 1), Hux::Time(), flags, "", type};
}

void FakeXmppClient::ScriptLoginAnswer(int32_t result, int32_t conflict) {
  // Login returns this value and does not look at SetResult. Anything but 0 means that no
  // countdown starts, so the login script is not played.
  loginAnswer_ = result;
  loginConflict_ = conflict;
}

void FakeXmppClient::QueueDisconnect(int32_t type, uint32_t flags) {
  // The state changes inside the closure, so IsLoggedIn keeps its old answer until Process runs
  // it. If a login ends in that same Process, OnLoggedIn comes first and the disconnect after it.
  Queue([this, type, flags](const Sinks& sinks) {
    loggedIn_ = false;
    loginCountdown_ = -1;
    if (sinks.client) sinks.client->OnDisconnected(type, flags);
  });
}

void FakeXmppClient::Queue(SinkCall call) {
  // Nothing is delivered from here: the closure waits for Process and gets the sinks set by then,
  // not those of now.
  queue_.push_back(std::move(call));
  Active();
}

// Stays in force for later calls of the operation until set again; 0 restores success.
void FakeXmppClient::SetResult(const std::string& op, int32_t result) { results_[op] = result; }

// Affects later Get...Mgr calls only: they then put out null but still return 0. A manager pointer
// handed out earlier goes on working.
void FakeXmppClient::SetManagerAvailable(Manager manager, bool available) {
  if (available) {
    unavailable_.erase(manager);
  } else {
    unavailable_.insert(manager);
  }
}

// Gives copies in call order. Operations that Keeps turns down are not in the log and so are not
// found here or by CountOf.
std::vector<FakeXmppClient::Call> FakeXmppClient::CallsOf(const std::string& op) const {
  std::vector<Call> out;
  for (const Call& c : calls_) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

int FakeXmppClient::CountOf(const std::string& op) const {
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.op == op; }));
}

// Common path of the calls that send no message. An id is made only if the caller passed a place
// for it and the result is 0; a failed call leaves that place untouched and uses up no number. All
// operations draw on one counter: if it stands at 7, the next two successes get req-7 and req-8,
// whatever they ask for.
int32_t FakeXmppClient::Record(const std::string& op, std::vector<std::string> args, Hux::CStringW* requestId) {
  auto it = results_.find(op);
  const int32_t result = it == results_.end() ? 0 : it->second;
  Call call{op, std::move(args), Hux::CStringW(), result};
  if (requestId && result == 0) {
    *requestId = Hux::FromUtf8("req-" + std::to_string(nextRequestId_++));
    call.requestId = *requestId;
  }
  // Asked after the id is made, so a call left out of the log still gets its id.
  if (Keeps(op)) {
    calls_.push_back(std::move(call));
    Active();
  }
  return result;
}

// Common path of the message sends: with no scripted failure the message is encoded by
// StanzaCodec, so one that cannot be encoded fails with kXmppBadInput. For an update, original is
// the message it belongs to and must encode as well.
int32_t FakeXmppClient::RecordSend(const std::string& op, qvx_xmpp::IMMessageParam& message,
                                   const qvx_xmpp::IMMessageParam* original) {
  auto it = results_.find(op);
  int32_t result = it == results_.end() ? 0 : it->second;
  if (result == 0) {
    // Works on a copy so that a failed send leaves the caller's message as it was. With an empty
    // id and the counter at 4 the copy becomes msg-4; on success the caller's message gets that id
    // and the counter moves to 5, on failure msg-4 is free for the next send.
    qvx_xmpp::IMMessageParam onWire = message;
    if (onWire.messageId.IsEmpty()) onWire.messageId = Hux::FromUtf8("msg-" + std::to_string(nextMessageId_));
    Sent sent{op, onWire, {}, {}};
    if (qvx_xmpp::StanzaCodec::Encode(onWire, &sent.stanza) != qvx_xmpp::StanzaError::kNone ||
        (original && qvx_xmpp::StanzaCodec::Encode(*original, &sent.messageStanza) != qvx_xmpp::StanzaError::kNone)) {
      result = qvx_xmpp::kXmppBadInput;
    } else {
      // Tested before the id is written back, as the message would no longer be empty of one
      // afterwards. A message that came with its own id does not move the counter.
      if (message.messageId.IsEmpty()) ++nextMessageId_;
      message.messageId = onWire.messageId;
      sent_.push_back(std::move(sent));
    }
  }
  if (Keeps(op)) {
    // The log has just the receiver and the body, and no id for a failed send; the full message
    // and its stanza are in sent_.
    calls_.push_back(
        Call{op, {W(message.to), W(message.body)}, result == 0 ? message.messageId : Hux::CStringW(), result});
  }
  // Depends on success alone, unlike Record, where it depends on the call being kept.
  if (result == 0) Active();
  return result;
}

// ---- IQVXXmppClient ----

int32_t FakeXmppClient::Process() {
  ++processCount_;
  // -1 means that no login is under way and is not counted further. With processCalls 3, the first
  // two calls after Login only count and the third ends the login.
  if (loginCountdown_ > 0 && --loginCountdown_ == 0) {
    loginCountdown_ = -1;
    // The login's end is news for the server: a session now in is fed, one refused is not.
    Active();
    if (loginScript_.success) {
      // Set before the callback, so a sink that asks IsLoggedIn from inside it gets 1.
      loggedIn_ = true;
      if (sinks_.client) {
        sinks_.client->OnLoggedIn(0, loginScript_.serverTime, loginScript_.flags, Hux::CStringA(loginScript_.text));
      }
    } else {
      loggedIn_ = false;
      if (sinks_.client) sinks_.client->OnDisconnected(loginScript_.type, loginScript_.flags);
    }
  }
  // The queue is emptied before its closures run: one of them may call back into this client and
  // queue more, which would disturb a loop over queue_ itself. Such additions wait for the next
  // Process, while those made in the login callback above still go out in this one.
  std::vector<SinkCall> batch;
  batch.swap(queue_);
  for (SinkCall& call : batch) call(sinks_);
  return 0;
}

int32_t FakeXmppClient::SetClientSink(qvx_xmpp::IQVXXmppClientSink* sink) {
  // Here and in the four setters below, the sink is in place before the result is looked up, so a
  // scripted failure does not keep it out.
  sinks_.client = sink;
  return Record("SetClientSink", {sink ? "set" : "null"});
}
int32_t FakeXmppClient::SetBuddyListMgrSink(qvx_xmpp::IQVXXmppBuddyListMgrSink* sink) {
  sinks_.roster = sink;
  return Record("SetBuddyListMgrSink", {sink ? "set" : "null"});
}
int32_t FakeXmppClient::SetPresenceMgrSink(qvx_xmpp::IQVXXmppPresenceMgrSink* sink) {
  sinks_.presence = sink;
  return Record("SetPresenceMgrSink", {sink ? "set" : "null"});
}
int32_t FakeXmppClient::SetIMMgrSink(qvx_xmpp::IQVXXmppIMMgrSink* sink) {
  sinks_.im = sink;
  return Record("SetIMMgrSink", {sink ? "set" : "null"});
}
int32_t FakeXmppClient::SetGroupChatMgrSink(qvx_xmpp::IQVXGroupChatMgrSink* sink) {
  sinks_.groupChat = sink;
  return Record("SetGroupChatMgrSink", {sink ? "set" : "null"});
}

int32_t FakeXmppClient::GetBuddyListMgr(qvx_xmpp::IQVXXmppBuddyListMgr** mgr) {
  // The client is its own manager, so the pointer lives as long as the client. A missing manager
  // shows as null, not in the return value, here and in the three getters below.
  if (mgr) *mgr = Available(Manager::kRoster) ? this : nullptr;
  return 0;
}
int32_t FakeXmppClient::GetPresenceMgr(qvx_xmpp::IQVXXmppPresenceMgr** mgr) {
  if (mgr) *mgr = Available(Manager::kPresence) ? this : nullptr;
  return 0;
}
int32_t FakeXmppClient::GetIMMgr(qvx_xmpp::IQVXXmppIMMgr** mgr) {
  if (mgr) *mgr = Available(Manager::kIM) ? this : nullptr;
  return 0;
}
int32_t FakeXmppClient::GetGroupChatMgr(qvx_xmpp::IQVXGroupChatMgr** mgr) {
  if (mgr) *mgr = Available(Manager::kGroupChat) ? this : nullptr;
  return 0;
}

int32_t FakeXmppClient::Login(const qvx_xmpp::LoginParam& param, int32_t* resourceConflict) {
  // Kept even if the login is refused; ReadRoster falls back on its user when no own jid was
  // scripted.
  lastLogin_ = param;
  // The password stays out of the call log.
  if (Keeps("Login")) {
    calls_.push_back(Call{"Login", {W(param.host), N(param.port), W(param.user), W(param.resource)}, {}, loginAnswer_});
  }
  if (resourceConflict) *resourceConflict = loginConflict_;
  // Starts the countdown and does no more: the sink hears of the outcome from Process, not from
  // inside this call. A second accepted Login starts the count afresh.
  if (loginAnswer_ == 0) loginCountdown_ = loginScript_.processCalls;
  Active();
  return loginAnswer_;
}

// Ends the session or a login under way without telling the sink; QueueDisconnect is the way to
// have OnDisconnected called. Closures already queued still run, and a scripted failure leaves the
// session as it was.
int32_t FakeXmppClient::Disconnect(int32_t flag) {
  const int32_t result = Record("Disconnect", {N(flag)});
  if (result == 0) {
    loggedIn_ = false;
    loginCountdown_ = -1;
  }
  return result;
}

int32_t FakeXmppClient::IsLoggedIn(int32_t* loggedIn) {
  // Takes a scripted result but leaves no entry in the log. On failure *loggedIn is not written.
  auto it = results_.find("IsLoggedIn");
  const int32_t result = it == results_.end() ? 0 : it->second;
  if (result == 0 && loggedIn) *loggedIn = loggedIn_ ? 1 : 0;
  return result;
}

int32_t FakeXmppClient::Resume(int32_t value) { return Record("Resume", {N(value)}); }
int32_t FakeXmppClient::SetLoginInfo(const qvx_xmpp::LoginParam& param) {
  return Record("SetLoginInfo", {W(param.clientText1), W(param.clientText2), W(param.clientText3), N(param.hostValue)});
}
int32_t FakeXmppClient::QueryLoginValue(const Hux::CStringW& text) { return Record("QueryLoginValue", {W(text)}); }
int32_t FakeXmppClient::GetClientText(Hux::CStringW* text) {
  const int32_t result = Record("GetClientText", {});
  if (result == 0 && text) *text = clientText_;
  return result;
}
int32_t FakeXmppClient::SendReceipt(const Hux::CStringW& peer, const Hux::CStringW& serverTimeText, int32_t flag) {
  return Record("SendReceipt", {W(peer), W(serverTimeText), N(flag)});
}

// Bypasses Record: the result comes from the decoder, SetResult has no effect, and the call is
// logged without asking Keeps. A stanza that does not decode is logged with kXmppBadInput and
// queues nothing.
int32_t FakeXmppClient::ParseStanza(const Hux::CStringA& stanza) {
  // Shared with the closure below, which needs the record after this method has returned.
  auto record = std::make_shared<qvx_xmpp::IMMessageParam>();
  // Fed stanzas are the server's history: the one path that carries a room message's real sender.
  const qvx_xmpp::StanzaError error =
      qvx_xmpp::StanzaCodec::Decode(stanza.view(), record.get(), qvx_xmpp::StanzaPath::kHistory);
  const int32_t failed = error == qvx_xmpp::StanzaError::kNone ? 0 : qvx_xmpp::kXmppBadInput;
  calls_.push_back(Call{"ParseStanza", {std::string(stanza.view())}, {}, failed});
  if (failed) return failed;
  Queue([record](const Sinks& sinks) {
    if (sinks.im) sinks.im->OnIMMessage(*record);
  });
  return 0;
}

int32_t FakeXmppClient::SetStatusText(const Hux::CStringW& text, int32_t value) {
  return Record("SetStatusText", {W(text), N(value)});
}
int32_t FakeXmppClient::SessionValue(int32_t value, Hux::CStringW* text) {
  const int32_t result = Record("SessionValue", {N(value)});
  // The same text as GetClientText gives, whatever value is asked for.
  if (result == 0 && text) *text = clientText_;
  return result;
}
int32_t FakeXmppClient::NotifyReconnectArmed(int32_t value) { return Record("NotifyReconnectArmed", {N(value)}); }

// From here to StorePrivate the requests are logged and given an id, but no answer is queued for
// them; one comes only if it is queued separately under that id.
int32_t FakeXmppClient::RequestRoster(Hux::CStringW* requestId) { return Record("RequestRoster", {}, requestId); }
int32_t FakeXmppClient::RequestRosterItems(const std::vector<qvx_xmpp::RosterItemParam>& items, int32_t flag,
                                           Hux::CStringW* requestId) {
  std::vector<Hux::CStringW> jids;
  for (const auto& item : items) jids.push_back(item.jid);
  return Record("RequestRosterItems", {L(jids), N(flag)}, requestId);
}
int32_t FakeXmppClient::RequestRosterSince(const Hux::CStringW& version, Hux::CStringW* requestId) {
  return Record("RequestRosterSince", {W(version)}, requestId);
}
int32_t FakeXmppClient::SendRosterItems(int32_t flag, const std::vector<Hux::CStringW>& groupNames,
                                        Hux::CStringW* requestId) {
  return Record("SendRosterItems", {N(flag), L(groupNames)}, requestId);
}
int32_t FakeXmppClient::RequestVCards(Hux::CStringW* requestId) { return Record("RequestVCards", {}, requestId); }
int32_t FakeXmppClient::RequestContactDetails(const std::vector<Hux::CStringW>& jids, Hux::CStringW* requestId) {
  return Record("RequestContactDetails", {L(jids)}, requestId);
}
int32_t FakeXmppClient::QueryContactList(const Hux::CStringW& query, Hux::CStringW* requestId) {
  return Record("QueryContactList", {W(query)}, requestId);
}
int32_t FakeXmppClient::Search(const Hux::CStringW& text, int32_t start, int32_t count, Hux::CStringW* requestId) {
  return Record("Search", {W(text), N(start), N(count)}, requestId);
}
int32_t FakeXmppClient::RequestDataSync(const Hux::CStringW& value, Hux::CStringW* requestId) {
  return Record("RequestDataSync", {W(value)}, requestId);
}
int32_t FakeXmppClient::FetchStoredList0(Hux::CStringW* requestId) { return Record("FetchStoredList0", {}, requestId); }
int32_t FakeXmppClient::UpdateStoredList0(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) {
  return Record("UpdateStoredList0", {L(list)}, requestId);
}
int32_t FakeXmppClient::FetchStoredValue(Hux::CStringW* requestId) { return Record("FetchStoredValue", {}, requestId); }
int32_t FakeXmppClient::SetStoredValue(const std::vector<Hux::CStringW>& values, Hux::CStringW* requestId) {
  return Record("SetStoredValue", {L(values)}, requestId);
}
int32_t FakeXmppClient::FetchStoredList1(Hux::CStringW* requestId) { return Record("FetchStoredList1", {}, requestId); }
int32_t FakeXmppClient::UpdateStoredList1(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) {
  return Record("UpdateStoredList1", {L(list)}, requestId);
}
int32_t FakeXmppClient::FetchStoredList2(Hux::CStringW* requestId) { return Record("FetchStoredList2", {}, requestId); }
int32_t FakeXmppClient::UpdateStoredList2(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) {
  return Record("UpdateStoredList2", {L(list)}, requestId);
}
int32_t FakeXmppClient::FetchStoredList3(Hux::CStringW* requestId) { return Record("FetchStoredList3", {}, requestId); }
int32_t FakeXmppClient::AddToStoredList3(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) {
  return Record("AddToStoredList3", {L(list)}, requestId);
}
int32_t FakeXmppClient::RemoveFromStoredList3(const std::vector<Hux::CStringW>& list, Hux::CStringW* requestId) {
  return Record("RemoveFromStoredList3", {L(list)}, requestId);
}
int32_t FakeXmppClient::FetchPrivate(const Hux::CStringW& key, const std::vector<Hux::CStringW>& names, int32_t count,
                                     Hux::CStringW* requestId) {
  return Record("FetchPrivate", {W(key), L(names), N(count)}, requestId);
}
int32_t FakeXmppClient::StorePrivate(const Hux::CStringW& key, const std::vector<Hux::CStringW>& values,
                                     Hux::CStringW* requestId) {
  return Record("StorePrivate", {W(key), L(values)}, requestId);
}
namespace {

// Fetch and store meet in the same slot only if all three parts agree: ns, el and k give
// "ns|el|k".
std::string StorageKey(const std::string& nameSpace, const std::string& element, const std::string& key) {
  return nameSpace + "|" + element + "|" + key;
}

// Merges one request of a batch into a slot, matching entries by their "v" value. If the slot
// holds a and b, storing b and c replaces b in place and appends c; a "remove" of a then leaves b
// and c. Any operation text other than "remove" stores, and the group's values are not touched.
void ApplyBatchStore(const qvx_xmpp::PSStoreRequest& store, qvx_xmpp::PrivateStoreFetchedGroup& group) {
  auto v = [](const qvx_xmpp::PrivateStoreValueMap& m) {
    auto it = m.find("v");
    // An entry without "v" counts as having an empty one, so two such entries match each other.
    return it == m.end() ? std::string() : it->second;
  };
  for (const auto& entry : store.entries) {
    // Searched afresh for each entry, as the erase or append of the one before may have made the
    // iterator invalid.
    auto it = std::find_if(group.items.begin(), group.items.end(), [&](const auto& e) { return v(e) == v(entry); });
    if (store.operationText == "remove") {
      if (it != group.items.end()) group.items.erase(it);
    } else if (it != group.items.end()) {
      *it = entry;
    } else {
      group.items.push_back(entry);
    }
  }
}

}  // namespace

int32_t FakeXmppClient::RunPSFetch(qvx_xmpp::PSFetchRequest* request, Hux::CStringW* requestId) {
  const int32_t result = Record("RunPSFetch", {request ? "request" : "null"}, requestId);
  // An answer needs an id to be told by, so nothing is queued if the caller passed no place for
  // one.
  if (answerPrivateStorage_ && request && result == 0 && requestId) {
    qvx_xmpp::PrivateStoreFetchResult fetched;
    // A key that was not stored yet gets an empty slot here, so the answer has one empty group
    // instead of none. The group is copied now: a store made before the next Process does not
    // change this answer.
    fetched.groups.push_back(privateStorage_[StorageKey(request->nameSpace, request->element, request->key)]);
    Queue([id = *requestId, fetched](const Sinks& sinks) {
      if (sinks.client) sinks.client->OnPrivateStoreFetched(id, fetched);
    });
  }
  return result;
}
int32_t FakeXmppClient::RunPSStore(qvx_xmpp::PSStoreRequest* request, Hux::CStringW* requestId) {
  const int32_t result = Record("RunPSStore", {request ? "request" : "null"}, requestId);
  if (answerPrivateStorage_ && request && result == 0 && requestId) {
    // Replaces the slot as a whole, unlike a batch store, which merges entry by entry, and does
    // not look at the operation text. The data changes at once, so a fetch right after sees it;
    // only the answer waits for Process.
    auto& group = privateStorage_[StorageKey(request->nameSpace, request->element, request->key)];
    group.values = request->elementValues;
    group.items = request->entries;
    AnswerPrivateStore(*requestId);
  }
  return result;
}
void FakeXmppClient::AnswerPrivateStore(const Hux::CStringW& requestId) {
  // Captures its own copy of the id, because the caller's string may be gone when Process runs
  // this.
  Queue([id = requestId](const Sinks& sinks) {
    if (sinks.client) sinks.client->OnPrivateStoreResult(id, 0);
  });
}
int32_t FakeXmppClient::RunBatchPSFetch(qvx_xmpp::BatchPSFetchRequest* request, Hux::CStringW* requestId) {
  return Record("RunBatchPSFetch", {request ? "request" : "null"}, requestId);
}
int32_t FakeXmppClient::RunBatchPSStore(qvx_xmpp::BatchPSStoreRequest* request, Hux::CStringW* requestId) {
  const int32_t result = Record("RunBatchPSStore", {request ? "request" : "null"}, requestId);
  if (answerPrivateStorage_ && request && result == 0 && requestId) {
    // The namespace comes from the batch, the element and key from each inner request. Null
    // entries are skipped, and the whole batch gets a single answer.
    for (const qvx_xmpp::PSStoreRequest* inner : request->requests)
      if (inner) ApplyBatchStore(*inner, privateStorage_[StorageKey(request->nameSpace, inner->element, inner->key)]);
    AnswerPrivateStore(*requestId);
  }
  return result;
}

// Indexes the items by jid for Find. The index is built from views of the jids held in items_, so
// that list must not change afterwards. With a duplicate jid the first item wins: a, b, a gives a
// at 0 and b at 1.
FakeXmppClient::Roster::Roster(std::vector<qvx_xmpp::RosterItemParam> items) : items_(std::move(items)) {
  index_.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) index_.try_emplace(items_[i].jid.view(), i);
}

// The pointer leads into items_ and is good only while this Roster lives; an unknown jid gives
// null.
const qvx_xmpp::RosterItemParam* FakeXmppClient::Roster::Find(const Hux::CStringW& jid) const {
  const auto found = index_.find(jid.view());
  return found == index_.end() ? nullptr : &items_[found->second];
}

void FakeXmppClient::ScriptRoster(const Hux::CStringW& ownJid, std::vector<qvx_xmpp::RosterItemParam> items) {
  ScriptRoster(ownJid, std::make_shared<const Roster>(std::move(items)));
}

// Takes a finished roster, so that several clients can share one list and its index without
// building them again. It replaces the earlier roster, and a null one means that there is none.
void FakeXmppClient::ScriptRoster(const Hux::CStringW& ownJid, std::shared_ptr<const Roster> roster) {
  rosterOwnJid_ = ownJid;
  roster_ = std::move(roster);
}

// ---- IQVXXmppBuddyListMgr ----

int32_t FakeXmppClient::ReadRoster(Hux::CStringW* ownJid, std::set<Hux::CStringW>* jids,
                                   std::vector<qvx_xmpp::RosterItemParam>* items) {
  // A scripted failure leaves all three outputs as they were. Each of them may be null.
  const int32_t result = Record("ReadRoster", {});
  if (result == 0) {
    // With no own jid scripted, the user of the last Login stands in.
    if (ownJid) *ownJid = rosterOwnJid_.IsEmpty() ? lastLogin_.user : rosterOwnJid_;
    if (jids) {
      // Emptied first, so without a roster the caller gets an empty set and not its old contents.
      // Duplicate jids fall together here but stay separate in items.
      jids->clear();
      if (roster_)
        for (const auto& item : roster_->items()) jids->insert(item.jid);
    }
    if (items) {
      if (roster_) {
        *items = roster_->items();
      } else {
        items->clear();
      }
    }
  }
  return result;
}
int32_t FakeXmppClient::GetUpdatedBuddies(std::vector<qvx_xmpp::RosterItemParam>* items) {
  const int32_t result = Record("GetUpdatedBuddies", {});
  // Success means no changes: the list comes back empty whatever the scripted roster holds.
  if (result == 0 && items) items->clear();
  return result;
}
// This and the other contact edits below are logged but do not touch roster_; ReadRoster shows a
// change only after a new ScriptRoster.
int32_t FakeXmppClient::AddBuddy(const Hux::CStringW& jid, int32_t value, const Hux::CStringW& text) {
  return Record("AddBuddy", {W(jid), N(value), W(text)});
}
int32_t FakeXmppClient::RemoveBuddy(const Hux::CStringW& jid, int32_t value, const Hux::CStringW& text) {
  return Record("RemoveBuddy", {W(jid), N(value), W(text)});
}
int32_t FakeXmppClient::AnswerSubscription(const Hux::CStringW& jid, int32_t accept) {
  return Record("AnswerSubscription", {W(jid), N(accept)});
}
int32_t FakeXmppClient::RequestSubscription(const qvx_xmpp::SubscriptionRequestParam& request) {
  return Record("RequestSubscription", {N(request.kind), W(request.jid), N(request.flag)});
}
int32_t FakeXmppClient::ChangeGroups(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& groups,
                                     int32_t action) {
  return Record("ChangeGroups", {W(jid), L(groups), N(action)});
}
int32_t FakeXmppClient::RemoveContact(const Hux::CStringW& jid, const Hux::CStringW& text) {
  return Record("RemoveContact", {W(jid), W(text)});
}
// Not recorded: a sign-in asks once per contact, and a read changes nothing a test could look for.
int32_t FakeXmppClient::ReadRosterItem(const Hux::CStringW& jid, qvx_xmpp::RosterItemParam* item) {
  const qvx_xmpp::RosterItemParam* found = roster_ ? roster_->Find(jid) : nullptr;
  // Covers an unknown jid as well as no roster at all. SetResult has no influence on this method.
  if (!found) return qvx_xmpp::kXmppFailed;
  if (item) *item = *found;
  return 0;
}
int32_t FakeXmppClient::Op8(const Hux::CStringW& jid, const Hux::CStringW& text) {
  return Record("Op8", {W(jid), W(text)});
}

// ---- IQVXXmppPresenceMgr ----

int32_t FakeXmppClient::SetPresence(int32_t state, const Hux::CStringW& statusText) {
  return Record("SetPresence", {N(state), W(statusText)});
}
int32_t FakeXmppClient::GoAway() { return Record("GoAway", {}); }
int32_t FakeXmppClient::RequestVCard(const Hux::CStringW& jid) { return Record("RequestVCard", {W(jid)}); }
int32_t FakeXmppClient::PublishVCard(const qvx_xmpp::VCardParam& vcard) {
  // Just the texts at 0 and 6 are logged; a change in another one does not show.
  return Record("PublishVCard", {W(vcard.texts[0]), W(vcard.texts[6])});
}

// ---- IQVXXmppIMMgr ----

int32_t FakeXmppClient::SendMessage(qvx_xmpp::IMMessageParam& message) { return RecordSend("SendMessage", message); }
int32_t FakeXmppClient::SendMessageAlt(qvx_xmpp::IMMessageParam& message) {
  return RecordSend("SendMessageAlt", message);
}
int32_t FakeXmppClient::SendMessageUpdate(qvx_xmpp::IMMessageParam& update, qvx_xmpp::IMMessageParam& message) {
  // The update is what gets sent and given an id; message is encoded beside it and not changed. If
  // either fails to encode, nothing is sent.
  return RecordSend("SendMessageUpdate", update, &message);
}
int32_t FakeXmppClient::SendChatState(const Hux::CStringW& jid, int32_t state) {
  // Goes through Record and not RecordSend, so it is in the call log but not in sent_.
  return Record("SendChatState", {W(jid), N(state)});
}

// ---- IQVXGroupChatMgr ----

int32_t FakeXmppClient::RequestRoomList(const Hux::CStringW& text, Hux::CStringW* requestId) {
  return Record("RequestRoomList", {W(text)}, requestId);
}
int32_t FakeXmppClient::EnterRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId) {
  // No place for a request id is passed, so the entry in the log has an empty one.
  return Record("EnterRoom", {W(roomJid), N(sinceMs), W(afterId)});
}
int32_t FakeXmppClient::CatchUpRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId) {
  return Record("CatchUpRoom", {W(roomJid), N(sinceMs), W(afterId)});
}
int32_t FakeXmppClient::RequestRoomInfo(const Hux::CStringW& roomJid, const Hux::CStringW& version,
                                        const Hux::CStringW& flagText, Hux::CStringW* requestId) {
  return Record("RequestRoomInfo", {W(roomJid), W(version), W(flagText)}, requestId);
}
int32_t FakeXmppClient::CreateRoom(const qvx_xmpp::RoomItemParam& room,
                                   const std::vector<qvx_xmpp::RoomMemberParam>& members, Hux::CStringW* requestId) {
  return Record("CreateRoom", {W(room.name), Members(members)}, requestId);
}
int32_t FakeXmppClient::AddMembers(const Hux::CStringW& roomJid, const Hux::CStringW& text, int32_t value,
                                   const std::vector<qvx_xmpp::RoomMemberParam>& members, Hux::CStringW* requestId) {
  return Record("AddMembers", {W(roomJid), W(text), N(value), Members(members)}, requestId);
}
int32_t FakeXmppClient::RemoveMembers(const Hux::CStringW& roomJid,
                                      const std::vector<qvx_xmpp::RoomMemberParam>& members, Hux::CStringW* requestId) {
  return Record("RemoveMembers", {W(roomJid), Members(members)}, requestId);
}
int32_t FakeXmppClient::AddAdmins(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& admins,
                                  Hux::CStringW* requestId) {
  return Record("AddAdmins", {W(roomJid), Members(admins)}, requestId);
}
int32_t FakeXmppClient::RenameRoom(const Hux::CStringW& roomJid, const Hux::CStringW& name, Hux::CStringW* requestId) {
  return Record("RenameRoom", {W(roomJid), W(name)}, requestId);
}
int32_t FakeXmppClient::SetRoomOptions(const Hux::CStringW& roomJid, int64_t options, int64_t mask,
                                       Hux::CStringW* requestId) {
  return Record("SetRoomOptions", {W(roomJid), N(options), N(mask)}, requestId);
}
int32_t FakeXmppClient::LeaveRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) {
  return Record("LeaveRoom", {W(roomJid)}, requestId);
}
int32_t FakeXmppClient::DeleteRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) {
  return Record("DeleteRoom", {W(roomJid)}, requestId);
}
int32_t FakeXmppClient::SendRoomMessage(qvx_xmpp::IMMessageParam& message) {
  // Room messages share sent_ and the id counter with the direct ones; the operation name tells
  // them apart.
  return RecordSend("SendRoomMessage", message);
}
int32_t FakeXmppClient::SendRoomMessageAlt(qvx_xmpp::IMMessageParam& message) {
  return RecordSend("SendRoomMessageAlt", message);
}
int32_t FakeXmppClient::SendRoomUpdate(qvx_xmpp::IMMessageParam& update, qvx_xmpp::IMMessageParam& message) {
  return RecordSend("SendRoomUpdate", update, &message);
}

// ---- Factory ----

FakeXmppClientFactory::FakeXmppClientFactory() : previous_(qvx_xmpp::GetXmppClientFactory()) {
  // The factory found before is saved in the initializer, ahead of this call; in the other order
  // previous_ would be this object. Nested factories must go in reverse order, since each puts
  // back what it found.
  qvx_xmpp::HostInstallXmppClientFactory(this);
}

FakeXmppClientFactory::~FakeXmppClientFactory() {
  // Clients are not deleted here. Those that live on lose their pointer, so that their destructors
  // do not call Forget on a factory that is gone.
  for (FakeXmppClient* client : live_) client->factory_ = nullptr;
  qvx_xmpp::HostInstallXmppClientFactory(previous_);
}

qvx_xmpp::IQVXXmppClient* FakeXmppClientFactory::CreateClient() {
  // A failed creation is not counted and does not run the hook.
  if (failCreation_) return nullptr;
  auto* client = new FakeXmppClient();
  client->factory_ = this;
  live_.push_back(client);
  ++created_;
  // Runs before the caller has the pointer, so scripts set in the hook are in place for the first
  // call. By now the client is already listed and counted.
  if (onCreate_) onCreate_(*client);
  // Belongs to the caller: live_ only notes the pointer and the client's destructor takes it out
  // again.
  return client;
}

void FakeXmppClientFactory::Forget(FakeXmppClient* client) {
  // Drops the pointer only; created_ goes on counting clients that are gone.
  live_.erase(std::remove(live_.begin(), live_.end(), client), live_.end());
}

void FakeXmppClient::FollowStoredMessage(const Hux::CStringW& peer, const Hux::CStringW& archiveId, int64_t ms) {
  // A sign-in names every stored chat: the record's texts are made only when it is kept.
  if (!Keeps("FollowStoredMessage")) return;
  Record("FollowStoredMessage", {W(peer), W(archiveId), std::to_string(ms)});
}

int32_t FakeXmppClient::QueryArchive(const qvx_xmpp::ArchiveQuery& query, Hux::CStringW* requestId) {
  // Cleared first, so that a failed query leaves an empty id and not an old one.
  if (requestId) *requestId = Hux::CStringW();
  // Own variable, because the answers below need an id even if the caller passed no place for one;
  // Record makes one only when it gets a pointer.
  Hux::CStringW id;
  const int32_t result = Record("QueryArchive",
                                {W(query.with), std::to_string(query.startMs), W(query.afterId),
                                 std::to_string(query.pageSize), std::to_string(query.maxPages)},
                                &id);
  // A scripted failure ends here and queues neither messages nor an end of sync.
  if (result != 0) return result;
  if (requestId) *requestId = id;
  std::vector<qvx_xmpp::IMMessageParam> found;
  // The archive's ids are the records' message ids; "after" an id the archive does not hold fails, as a server's
  // item-not-found does.
  bool past = query.afterId.IsEmpty();
  // Walks the archive in its stored order. With m1 at 100, m2 at 200 and m3 at 300, afterId m1 and
  // startMs 250 give m3 alone. The page size and page limit are logged but do not shorten the
  // result.
  for (const auto& record : archive_) {
    if (!past) {
      // The record with that id is itself left out. If it is the last one, the search still counts
      // as complete, with nothing found.
      past = record.messageId == query.afterId;
      continue;
    }
    int64_t at = 0;
    // A record whose time cannot be read as a number is left out; one exactly at startMs is kept.
    if (!Hux::StringToInt64(record.serverTimeValue, &at) || at < query.startMs) continue;
    // An empty "with" takes every chat; otherwise it must equal the sender or the receiver.
    if (!query.with.IsEmpty() && record.from != query.with && record.to != query.with) continue;
    found.push_back(record);
  }
  if (!past) {
    // The call itself still returns 0; the failure reaches the caller through the client sink,
    // followed by the same closing event as after a success.
    Queue([id](const Sinks& sinks) {
      if (sinks.client) sinks.client->OnHistorySyncProgress(id, qvx_xmpp::kArchiveFailed, {});
      if (sinks.client) sinks.client->OnHistorySyncDone(id);
    });
    return 0;
  }
  // Holds copies of the matches, so changes to the archive before Process do not alter this
  // answer. The sinks get the messages first, then the progress, then the end.
  Queue([id, found](const Sinks& sinks) {
    // Taken by value, since the captured list is constant inside the closure and the fields below
    // are rewritten.
    for (auto record : found) {
      // Ties the message to its query: it carries the id that QueryArchive gave out.
      record.historyIq = id;
      record.archiveId = record.messageId;
      // Cleared so that a message read back from the archive does not ask for a receipt again.
      record.receiptRequested = 0;
      if (sinks.im) sinks.im->OnIMMessage(record);
    }
    // The ends of the delivered range: m2, m3 and m5 give m2 and m5, a single match gives its id
    // twice, and no match gives two empty ids.
    const Hux::CStringW first = found.empty() ? Hux::CStringW() : found.front().messageId;
    const Hux::CStringW last = found.empty() ? Hux::CStringW() : found.back().messageId;
    if (sinks.client) sinks.client->OnHistorySyncProgress(id, qvx_xmpp::kArchiveComplete, {first, last});
    if (sinks.client) sinks.client->OnHistorySyncDone(id);
  });
  return 0;
}

}  // namespace hux_test
