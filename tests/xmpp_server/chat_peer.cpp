/*
 * Turns the callbacks of one chat client into lines of text that a test can wait for, count or
 * hang a call on. Five sinks, one per area of the client, format their arguments and pass them to
 * the peer's Note, which stores the line and then runs the matching hooks. Message records and
 * server times are kept beside the lines, before the line is noted. The constructor connects the
 * sinks, Login starts the session, and PumpUntil drives one or more clients until a condition
 * holds.
 */
#include "chat_peer.h"

#include <algorithm>
#include <thread>

#include "hux/string_convert.h"

namespace xmpp_server_test {

using qvx_xmpp::IMMessageParam;

namespace {
std::string U(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }
}  // namespace

// Defined here so that the header needs only a forward declaration. The sinks hold a plain pointer
// back to the peer, which the constructor fills before the client learns of them. Callbacks not
// overridden here fall to the default sinks and leave no line.
struct ChatPeer::Sinks {
  struct Client : qvx_xmpp::DefaultQVXXmppClientSink {
    ChatPeer* peer;
    int32_t OnLoggedIn(int32_t, const Hux::Time&, uint32_t, const Hux::CStringA&) override {
      peer->Note("loggedin");
      return 0;
    }
    int32_t OnLoginFailed(int32_t code) override {
      peer->Note("loginfailed " + std::to_string(code));
      return 0;
    }
    int32_t OnConnectProgress(int32_t state) override {
      peer->Note("progress " + std::to_string(state));
      return 0;
    }
    int32_t OnDisconnected(int32_t type, uint32_t flags) override {
      peer->Note("disconnected " + std::to_string(type) + " " + std::to_string(flags));
      return 0;
    }
    // Puts a space before each item, so an empty list adds nothing: items a and b after
    // "stored-list 1" give "stored-list 1 a b".
    static std::string Texts(const std::vector<Hux::CStringW>& list) {
      std::string text;
      for (const auto& item : list) text += " " + U(item);
      return text;
    }
    int32_t OnStoredList0(const Hux::CStringW&, const std::vector<Hux::CStringW>& list) override {
      peer->Note("stored-list 0" + Texts(list));
      return 0;
    }
    int32_t OnStoredList1(const Hux::CStringW&, const std::vector<Hux::CStringW>& list) override {
      peer->Note("stored-list 1" + Texts(list));
      return 0;
    }
    int32_t OnStoredList2(const Hux::CStringW&, const std::vector<Hux::CStringW>& list) override {
      peer->Note("stored-list 2" + Texts(list));
      return 0;
    }
    int32_t OnSessionMarksFetched(int32_t, int32_t count, const std::vector<Hux::CStringW>& list) override {
      // The number in brackets is the count the client reports, not the size of the list, so a
      // test can tell the two apart.
      peer->Note("stored-list 3" + Texts(list) + " (" + std::to_string(count) + ")");
      return 0;
    }
    int32_t OnSessionMarksChanged(const std::vector<Hux::CStringW>& added,
                                  const std::vector<Hux::CStringW>& removed) override {
      // The signs stay even when a side is empty: a added and nothing removed reads "list-3
      // changed + a -".
      peer->Note("list-3 changed +" + Texts(added) + " -" + Texts(removed));
      return 0;
    }
    int32_t OnStoredValue(const Hux::CStringW&, const std::vector<Hux::CStringW>& values) override {
      std::string text = "stored-value";
      // Brackets keep an empty value visible: the values x and empty read "stored-value [x] []".
      for (const auto& value : values) text += " [" + U(value) + "]";
      peer->Note(text);
      return 0;
    }
    int32_t OnRequestError(const Hux::CStringW& id, int32_t error) override {
      peer->Note("request " + U(id) + " " + std::to_string(error));
      return 0;
    }
    int32_t OnPrivateStoreResult(const Hux::CStringW& id, int32_t code) override {
      peer->Note("ps-result " + U(id) + " " + std::to_string(code));
      return 0;
    }
    int32_t OnPrivateStoreFetched(const Hux::CStringW& id, const qvx_xmpp::PrivateStoreFetchResult& r) override {
      std::string text = "ps-fetched " + U(id);
      for (const auto& group : r.groups) {
        // Comparing addresses finds the first group without a counter, and front() is reached only
        // inside the loop, so an empty result is fine. A group with k=v followed by a group with
        // one item a=b reads "k=v | [a=b]" after the id.
        if (&group != &r.groups.front()) text += " |";  // a batch answers one group per request
        for (const auto& [k, v] : group.values) text += " " + k + "=" + v;
        for (const auto& item : group.items) {
          for (const auto& [k, v] : item) text += " [" + k + "=" + v + "]";
        }
      }
      peer->Note(text);
      return 0;
    }
  } client;
  struct Roster : qvx_xmpp::DefaultQVXXmppBuddyListMgrSink {
    ChatPeer* peer;
    int32_t OnSubscriptionRequest(const Hux::CStringW& jid, const Hux::CStringW&) override {
      peer->Note("subscribe-request " + U(jid));
      return 0;
    }
    int32_t OnSubscriptionAccepted(const Hux::CStringW& jid, const Hux::CStringW&) override {
      peer->Note("subscribe-accepted " + U(jid));
      return 0;
    }
    int32_t OnRosterItemAdded(const Hux::CStringW& jid) override {
      peer->Note("roster-item " + U(jid));
      return 0;
    }
    int32_t OnRosterReceived() override {
      peer->Note("roster");
      return 0;
    }
    int32_t OnBuddyRemoved(const Hux::CStringW& jid) override {
      peer->Note("roster-removed " + U(jid));
      return 0;
    }
  } roster;
  struct Presence : qvx_xmpp::DefaultQVXXmppPresenceMgrSink {
    ChatPeer* peer;
    int32_t OnPresenceList(const std::vector<qvx_xmpp::BuddyPresenceRecord>& list, int32_t) override {
      for (const auto& record : list) {
        // Writes one line per resource in the same form as OnPresence, so a test can wait for one
        // text whichever way the presence comes. A record without resources leaves no line.
        for (const auto& r : record.resources) {
          peer->Note("presence " + U(record.jid) + " " + std::to_string(r.state) + " " + U(r.statusText));
        }
      }
      return 0;
    }
    int32_t OnPresence(const Hux::CStringW& jid, const Hux::CStringW&, int32_t state,
                       const qvx_xmpp::PresenceResourceRecord& r) override {
      peer->Note("presence " + U(jid) + " " + std::to_string(state) + " " + U(r.statusText));
      return 0;
    }
    int32_t OnVCardsReceived(const Hux::CStringW&, const std::vector<qvx_xmpp::VCardParam>& cards) override {
      for (const auto& card : cards) peer->Note("vcard " + U(card.texts[0]) + " " + U(card.texts[5]));
      return 0;
    }
  } presence;
  struct IM : qvx_xmpp::DefaultQVXXmppIMMgrSink {
    ChatPeer* peer;
    int32_t OnIMMessage(const IMMessageParam& m) override {
      // Kept before the line is noted, so a hook on that line already finds this record in
      // lastMessage().
      peer->KeepLastMessage(m);
      peer->Note("im " + U(m.from) + " " + U(m.body));
      return 0;
    }
    int32_t OnMessageUpdated(const Hux::CStringW& id, const Hux::CStringW& serverTimeText,
                             const Hux::CStringW& serverTimeValue, const Hux::CStringW& error) override {
      // An empty error text means the server took the message. Only then is the time stored, and
      // before the line is noted, so a hook can read TakenAt. A refused message gets the error
      // appended to its line instead.
      if (error.IsEmpty()) peer->KeepTakenAt(U(id), U(serverTimeValue));
      peer->Note("updated " + U(id) + " " + U(serverTimeText) + (error.IsEmpty() ? "" : " error " + U(error)));
      return 0;
    }
    int32_t OnSessionMarkSync(const std::vector<qvx_xmpp::ReadStateEntry>&) override {
      peer->Note("ready");
      return 0;
    }
  } im;
  struct Group : qvx_xmpp::DefaultQVXGroupChatMgrSink {
    ChatPeer* peer;
    int32_t OnRoomMessage(const Hux::CStringW& room, const IMMessageParam& m) override {
      peer->KeepLastMessage(m);
      peer->Note("room-message " + U(room) + " " + U(m.from) + " " + U(m.body));
      return 0;
    }
    int32_t OnCreateRoomResult(int32_t result, const qvx_xmpp::RoomInfoParam& room) override {
      peer->Note("room-created " + std::to_string(result) + " " + U(room.GetRoomJid()));
      return 0;
    }
    int32_t OnRoomEvent(int32_t type, const qvx_xmpp::RoomInfoParam& event) override {
      // One event leaves two lines, the first with the room and the actor, the second with the
      // quoted name and the members. A test can match either without knowing the other's details.
      // A hook on the first line runs before the second exists.
      peer->Note("room-event " + std::to_string(type) + " " + U(event.GetRoomJid()) + " " + U(event.actorJid));
      std::string detail = "room-event " + std::to_string(type) + " \"" + U(event.GetRoomName()) + "\"";
      for (const auto& m : event.members) detail += " " + U(m.jid);
      peer->Note(detail);
      return 0;
    }
    static std::string Result(const char* what, const qvx_xmpp::RoomInfoParam& r) {
      return std::string(what) + " " + U(r.requestId) + " " + std::to_string(r.resultCode);
    }
    int32_t OnRoomChangeResult(const qvx_xmpp::RoomInfoParam& r) override {
      peer->Note(Result("room-changed", r) + " \"" + U(r.GetRoomName()) + "\"");
      return 0;
    }
    int32_t OnRemoveMembersResult(int32_t, const qvx_xmpp::RoomInfoParam& r) override {
      peer->Note(Result("members-removed", r));
      return 0;
    }
    int32_t OnDeleteRoomResult(const qvx_xmpp::RoomInfoParam& r) override {
      peer->Note(Result("room-deleted", r));
      return 0;
    }
    int32_t OnRoomNameChanged(const Hux::CStringW& room, const Hux::CStringW&, const Hux::CStringW& name,
                              int32_t) override {
      peer->Note("room-renamed " + U(room) + " \"" + U(name) + "\"");
      return 0;
    }
  } group;
};

ChatPeer::ChatPeer(const qvx_xmpp::StropheClientSettings& settings, std::string jid, std::string password,
                   std::string resource)
    : jid_(std::move(jid)),
      password_(std::move(password)),
      resource_(std::move(resource)),
      sinks_(std::make_unique<Sinks>()) {
  qvx_xmpp::StropheClientFactory factory(settings);
  client_.reset(factory.CreateClient());
  // The back pointers have no initial value, so they must be set before the sinks are handed to
  // the client below.
  sinks_->client.peer = sinks_->roster.peer = sinks_->presence.peer = this;
  sinks_->im.peer = sinks_->group.peer = this;
  client_->SetClientSink(&sinks_->client);
  client_->SetBuddyListMgrSink(&sinks_->roster);
  client_->SetPresenceMgrSink(&sinks_->presence);
  client_->SetIMMgrSink(&sinks_->im);
  client_->SetGroupChatMgrSink(&sinks_->group);
}

// The client goes first, while all that its sinks write to is still alive. Left to member order,
// the events, hooks and kept records would be destroyed before it, as they are declared after it.
// The destructor also has to stand where Sinks is a complete type.
ChatPeer::~ChatPeer() { client_.reset(); }

int32_t ChatPeer::Login() {
  qvx_xmpp::LoginParam param(u"", 0, Hux::FromUtf8(jid_), Hux::FromUtf8(password_), 0);
  param.SetResourcePart(Hux::FromUtf8(resource_), 0, 0, u"");
  // The resource keeps two peers of one account apart on the server.
  int32_t conflict = 0;
  return client_->Login(param, &conflict);
}

qvx_xmpp::IQVXXmppIMMgr& ChatPeer::im() {
  qvx_xmpp::IQVXXmppIMMgr* mgr = nullptr;
  client_->GetIMMgr(&mgr);
  return *mgr;
}
qvx_xmpp::IQVXGroupChatMgr& ChatPeer::groupChat() {
  qvx_xmpp::IQVXGroupChatMgr* mgr = nullptr;
  client_->GetGroupChatMgr(&mgr);
  return *mgr;
}
qvx_xmpp::IQVXXmppPresenceMgr& ChatPeer::presence() {
  qvx_xmpp::IQVXXmppPresenceMgr* mgr = nullptr;
  client_->GetPresenceMgr(&mgr);
  return *mgr;
}
qvx_xmpp::IQVXXmppBuddyListMgr& ChatPeer::roster() {
  qvx_xmpp::IQVXXmppBuddyListMgr* mgr = nullptr;
  client_->GetBuddyListMgr(&mgr);
  return *mgr;
}

// The line is stored before the hooks run, so a hook sees it in events(). A hook must not add
// another hook, which could move the list under this loop, nor note a further event, which would
// change the line the remaining hooks are compared with.
void ChatPeer::Note(std::string event) {
  events_.push_back(std::move(event));
  for (const auto& [awaited, call] : hooks_) {
    if (awaited == events_.back()) call();
  }
}

// The text must equal the whole line. A hook stays registered and runs again at each later match,
// in order of registration, but lines noted earlier do not trigger it.
void ChatPeer::WhenNoted(std::string event, std::function<void()> call) {
  hooks_.emplace_back(std::move(event), std::move(call));
}

bool ChatPeer::Saw(const std::string& event) const { return CountOf(event) > 0; }

// An unknown id and a message not yet taken both give an empty string.
std::string ChatPeer::TakenAt(const std::string& messageId) const {
  auto at = takenAt_.find(messageId);
  return at == takenAt_.end() ? std::string() : at->second;
}

int ChatPeer::CountOf(const std::string& event) const {
  // Counts whole lines over the peer's entire life, since events are not cleared. To wait for a
  // repeat, a test has to compare with the count it had before.
  return static_cast<int>(std::count(events_.begin(), events_.end(), event));
}

// Processes the peers in turn on the calling thread, so a client that must make progress has to be
// in the list. The condition is tested after each full round, and a slow round can overrun the
// limit.
bool PumpUntil(const std::vector<ChatPeer*>& peers, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  // The steady clock keeps the limit unaffected by changes of the system time.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    for (ChatPeer* peer : peers) peer->client().Process();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A last look catches a condition that came true during the final sleep, and with a limit of
  // zero it is the only test made.
  return done();
}

}  // namespace xmpp_server_test
