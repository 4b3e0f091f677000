/*
 * Drives a real session object from both ends and records what comes out. SessionTest builds the
 * session, picks up the client made for it and connects the two sinks. Tests then call the session
 * directly, run its timer through LogIn and Tick, or push calls through the client with Deliver.
 * Outgoing traffic is read from the client, and reports to the application from the public lists
 * of SessionSink and FakeMucSink. FakeBuddies is passed in by the tests that send.
 */
#pragma once
// A session over a fake client, a messenger sink that records what it is told, a group-chat sink, a
// fake clock and a fixed random source.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chat_transport/mm_xmpp_wrapper.h"
#include "chat_transport/msg_xmpp_muc_sink.h"
#include "hux/string_convert.h"
#include "messenger_files/kelu_file.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_message.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_xmpp_client.h"
#include "platform/testing/scoped_random.h"
#include "recording_mm_xmpp_sink.h"

namespace chat_transport_test {

// Converts to a UTF-8 std::string, so that expectations can be written as plain literals and
// failures print readable text.
inline std::string U8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

// Most overrides save the arguments a test wants to see and then call RecordingMMXmppSink, so the
// general call record stays complete. An override that drops the base call also drops out of that
// record.
class SessionSink : public RecordingMMXmppSink {
 public:
  // Owns a message the session has handed over, together with its attachment, which is held
  // separately.
  struct Received {
    std::unique_ptr<ns_kelu_messager::CKeluMessage> message;
    std::unique_ptr<ns_kelu_messager::IKeluFile> file;
  };
  std::vector<int32_t> events;                                 // OnXmppLoggedIn codes
  std::vector<std::pair<std::string, std::string>> lostSends;  // (session, message)
  std::vector<std::pair<std::string, int32_t>> presences;      // (jid, live)
  std::vector<std::string> batchedPresenceJids;
  std::vector<Received> received;
  std::vector<Hux::CStringW> peers;        // peer of each payload call
  std::vector<std::string> previews;       // "peer from [room]" of each link-preview call
  std::vector<std::string> archived;       // "<room or account> <archive id>" of each archived message stored
  std::vector<std::string> readQuestions;  // "session mark historyMarked" of each SessionMarkSet
  std::vector<std::string> unknownSeen;    // "email jid name screenName" of each OnUnknownBuddySeen
  // Counts credential queries that ask for the password too, not those for the user name alone.
  int passwordReads = 0;
  // Set to false, it makes FindOrCreateMessage return null, as if no message could be created.
  bool handOutMessages = true;
  // A sender no session knows until OnUnknownBuddySeen announced it.
  bool strangerUntilSeen = false;

  // Presets the answer 1 for three calls, looked up by method name. A misspelt name here would
  // simply leave the real call without its preset.
  SessionSink() {
    answers["GetXmppServerAddress"] = 1;
    answers["GetXmppLoginCredentials"] = 1;
    answers["OnMessageReceived"] = 1;
  }
  ~SessionSink() {
    // Messages never handed back stay the session's to free.
  }

  int32_t OnXmppLoggedIn(int32_t code, const Hux::Time& t, const Hux::CStringA& text) override {
    events.push_back(code);
    return RecordingMMXmppSink::OnXmppLoggedIn(code, t, text);
  }
  int32_t OnMessageUpdateText(const Hux::CStringW& session, const Hux::CStringW& id) override {
    lostSends.emplace_back(U8(session), U8(id));
    return RecordingMMXmppSink::OnMessageUpdateText(session, id);
  }
  int32_t OnBuddyPresenceChanged(const Hux::CStringW& jid, const Hux::CStringW& resource, int32_t state,
                                 const qvx_xmpp::PresenceResourceRecord& status, int32_t live) override {
    presences.emplace_back(U8(jid) + "/" + U8(resource), live);
    return RecordingMMXmppSink::OnBuddyPresenceChanged(jid, resource, state, status, live);
  }
  // Reports all entries of the batch as taken. The out list is optional, so it is checked before
  // use.
  int32_t OnBuddiesPresenceBatch(const std::vector<qvx_xmpp::BuddyPresenceRecord>& list,
                                 std::vector<Hux::CStringW>* taken) override {
    for (const auto& entry : list) {
      batchedPresenceJids.push_back(U8(entry.jid));
      if (taken) taken->push_back(entry.jid);
    }
    return RecordingMMXmppSink::OnBuddiesPresenceBatch(list, taken);
  }
  // A null pw means that the caller wants just the user name, and such a call adds 0.
  int32_t GetXmppLoginCredentials(Hux::CStringW* u, Hux::CStringW* pw) override {
    passwordReads += pw ? 1 : 0;
    return RecordingMMXmppSink::GetXmppLoginCredentials(u, pw);
  }
  int32_t SessionMarkSet(const Hux::CStringW& session, const Hux::CStringW& mark, int32_t marked) override {
    readQuestions.push_back(U8(session) + " " + U8(mark) + " " + std::to_string(marked));
    return RecordingMMXmppSink::SessionMarkSet(session, mark, marked);
  }
  // Besides recording, this entry ends the stranger state: FindOrCreateMessage looks at whether
  // unknownSeen is empty.
  int32_t OnUnknownBuddySeen(const Hux::CStringW& email, const Hux::CStringW& jid, const Hux::CStringW& name,
                             const Hux::CStringW& screenName, int32_t v) override {
    unknownSeen.push_back(U8(email) + " " + U8(jid) + " " + U8(name) + " " + U8(screenName));
    return RecordingMMXmppSink::OnUnknownBuddySeen(email, jid, name, screenName, v);
  }
  // Returns a new message that the caller owns until it hands it back through one of the receive
  // callbacks. The base call serves the record alone and its result is dropped.
  ns_kelu_messager::CKeluMessage* FindOrCreateMessage(const Hux::CStringW& session, int32_t create) override {
    RecordingMMXmppSink::FindOrCreateMessage(session, create);
    // Any announcement lifts the block, whichever sender it named, so a test with two strangers
    // cannot tell them apart here.
    if (strangerUntilSeen && unknownSeen.empty()) return nullptr;
    return handOutMessages ? new ns_kelu_messager::CKeluMessage(session, nullptr, nullptr) : nullptr;
  }
  // Gives each session its own folder by appending the session id: a@x becomes /data/a@x.
  int32_t GetUserDataPathForXmpp(Hux::CStringW* folder, const Hux::CStringW& session) override {
    *folder = Hux::CStringW(u"/data/") + session;
    return RecordingMMXmppSink::GetUserDataPathForXmpp(folder, session);
  }
  // Takes ownership before the base call. The pointer stays valid there because received now holds
  // the message.
  int32_t OnMessageReceived(ns_kelu_messager::CKeluMessage* m, const Hux::CStringW& a, const Hux::CStringW& b,
                            const Hux::CStringW& c, int32_t v) override {
    Keep(m);
    return RecordingMMXmppSink::OnMessageReceived(m, a, b, c, v);
  }
  // History messages go into the same received list as live ones, in order of arrival, so last()
  // may return either kind.
  int32_t OnHistoryMessageReceived(ns_kelu_messager::CKeluMessage* m, const Hux::CStringW& a, const Hux::CStringW& b,
                                   const Hux::CStringW& c, const qvx_xmpp::HistoryBatchParam& h) override {
    Keep(m);
    return RecordingMMXmppSink::OnHistoryMessageReceived(m, a, b, c, h);
  }
  int32_t OnServerPushMessage(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& r) override {
    peers.push_back(peer);
    return RecordingMMXmppSink::OnServerPushMessage(peer, r);
  }
  // Shares the peers list with OnServerPushMessage, so a test that triggers both sees the jids
  // mixed in call order.
  int32_t OnSubscriptionAccepted(const Hux::CStringW& jid, const Hux::CStringW& m) override {
    peers.push_back(jid);
    return RecordingMMXmppSink::OnSubscriptionAccepted(jid, m);
  }
  // A room message gets the suffix " room", so a preview from a room reads "peer from room" and
  // any other one "peer from".
  int32_t OnLinkPreviewUrl(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& r) override {
    previews.push_back(U8(peer) + " " + U8(r.from) + (r.IsRoom() ? " room" : ""));
    return RecordingMMXmppSink::OnLinkPreviewUrl(peer, r);
  }
  // This override and the next write to archived without calling the base class, so tests must
  // look for these two in that list.
  void OnArchivedMessageStored(const Hux::CStringW& id) override { archived.push_back("account " + U8(id)); }
  void OnRoomArchivedMessageStored(const Hux::CStringW& room, const Hux::CStringW& id) override {
    archived.push_back(U8(room) + " " + U8(id));
  }

  // Borrowed pointer to the newest message, or null if none has come. It survives growth of the
  // list, since moving a Received moves the pointer and not the message.
  ns_kelu_messager::CKeluMessage* last() { return received.empty() ? nullptr : received.back().message.get(); }

 private:
  // Requires a non-null message that has not been kept before; keeping it twice would delete it
  // twice. The attachment is read through the message and gets an owner of its own, and a message
  // without one leaves file empty.
  void Keep(ns_kelu_messager::CKeluMessage* m) {
    Received r;
    r.file.reset(m->PeekAttachment());
    r.message.reset(m);
    received.push_back(std::move(r));
  }
};

// Notifications are logged by name through Note, while questions are answered from the public
// fields that a test sets beforehand. The questions themselves leave no entry in calls.
class FakeMucSink : public ns_kelu_messager::IMSGXmppMUCSink {
 public:
  std::vector<std::string> calls;
  // Starts out null, meaning that no room list has been fetched. Tests set it to simulate an
  // earlier fetch or read it to see whether a new one was stamped.
  Hux::Time fetchTime;
  Hux::CStringW owner;
  std::vector<Hux::CStringW> members;
  Hux::CStringW room;

  int32_t OnRoomList(const Hux::CStringW&, const std::vector<qvx_xmpp::RoomItemParam>&) override {
    return Note("OnRoomList");
  }
  int32_t OnRoomInfo(int32_t, const qvx_xmpp::RoomInfoParam&) override { return Note("OnRoomInfo"); }
  int32_t OnCreateResult(int32_t, const qvx_xmpp::RoomInfoParam&) override { return Note("OnCreateResult"); }
  int32_t RoomEventStub(const Hux::CStringW&, const Hux::CStringW&, int32_t) override { return Note("RoomEventStub"); }
  int32_t OnRoomRenamed(int32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                        const Hux::Time&) override {
    return Note("OnRoomRenamed");
  }
  int32_t OnAddMembersResult(int32_t, const qvx_xmpp::RoomInfoParam&) override { return Note("OnAddMembersResult"); }
  int32_t OnRemoveMembersResult(int32_t, const qvx_xmpp::RoomInfoParam&) override {
    return Note("OnRemoveMembersResult");
  }
  int32_t OnRoomEvent(int32_t, const qvx_xmpp::RoomInfoParam&) override { return Note("OnRoomEvent"); }
  int32_t OnDeleteResult(const qvx_xmpp::RoomInfoParam&) override { return Note("OnDeleteResult"); }
  Hux::Time GetRoomVersionFetchTime() override { return fetchTime; }
  // Stamps the current time of the fake clock, so the age of the list follows the clock a test
  // advances.
  void SetRoomVersionFetchTime() override {
    Note("SetRoomVersionFetchTime");
    fetchTime = Hux::Time::Now();
  }
  int32_t OnRoomMessageResult(const Hux::CStringW&, int32_t, const Hux::CStringW&) override {
    return Note("OnRoomMessageResult");
  }
  int32_t OnRoomChangeResult(const qvx_xmpp::RoomInfoParam&) override { return Note("OnRoomChangeResult"); }
  // An empty owner means that nobody may carry history. Without that check, an empty jid would
  // equal the empty default and be let through.
  bool MayCarryHistory(const Hux::CStringW&, const Hux::CStringW& jid) override {
    return !owner.IsEmpty() && jid == owner;
  }
  // Ignores the room argument: one member list stands for all rooms.
  bool IsRoomMember(const Hux::CStringW&, const Hux::CStringW& jid) override {
    return std::find(members.begin(), members.end(), jid) != members.end();
  }
  bool IsStoredRoom(const Hux::CStringW& jid) override { return jid == room; }

 private:
  // Adds the name to one shared list, so tests can check the order across callbacks as well as
  // counts. The 0 becomes the callback's result.
  int32_t Note(const std::string& op) {
    calls.push_back(op);
    return 0;
  }
};

// The signed-in user and one contact, as the data store hands them to a send.
class FakeBuddies : public ns_kelu_messager::IKeluBuddyContainer {
 public:
  FakeBuddies() : me_(nullptr), peer_(nullptr) {
    me_.SetJidAndEmail(u"me@kelu.example", u"me@mail.example");
    me_.SetScreenName(u"Me");
    peer_.SetJidAndEmail(u"peer@kelu.example", u"peer@mail.example");
  }
  Hux::CStringW GetMyJid() override { return me_.GetJid(); }
  // A non-zero excludeMe hides the user's own entry, and an unknown jid gives null. The pointers
  // belong to this object, so it must outlive the send that uses them.
  ns_kelu_messager::IKeluBuddyExt* GetBuddy(const Hux::CStringW& jid, int excludeMe) override {
    if (jid == me_.GetJid()) return excludeMe ? nullptr : &me_;
    return jid == peer_.GetJid() ? &peer_ : nullptr;
  }
  ns_kelu_messager::IKeluBuddyExt* FindBuddyByEmail(const Hux::CStringW&) override { return nullptr; }
  ns_kelu_messager::IKeluBuddyExt* FindBuddyByPhone(const Hux::CStringW&) override { return nullptr; }
  // Clearing signedIn affects this lookup alone; GetMyJid and GetBuddy go on answering for the
  // user. The null is what makes the sends refuse.
  ns_kelu_messager::IKeluBuddyExt* GetMyself() override { return signedIn ? &me_ : nullptr; }
  int SetBuddyDeviceListVersion(ns_kelu_messager::IKeluBuddyExt*, const Hux::CStringW&, int) override { return 0; }

  bool signedIn = true;

 private:
  ns_kelu_messager::CKeluBuddy me_;
  ns_kelu_messager::CKeluBuddy peer_;
};

// Member order matters: clock, random source, factory and sinks are declared before the session,
// so they exist when it is built and are destroyed after it.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : random_({0}) {
    session_ = std::make_unique<ns_kelu_messager::CKeluMMXmppWrapper>();
    // Read after the session is constructed, because that is when the factory makes the client.
    // Both sinks are connected before any test body runs.
    client_ = factory_.last();
    session_->SetSinks(&sink_, &muc_);
  }

  // Logs in and lets the client report success.
  void LogIn() {
    // Login alone is not enough: the timer call lets the outcome come through. A failed
    // ASSERT_TRUE leaves just this helper, and the test body carries on after it.
    session_->Login();
    session_->OnTimer();
    ASSERT_TRUE(client_->loggedIn());
  }
  // Moves the clock first and then runs the timer once, whatever the number of seconds. Tick(30)
  // is one timer call, so work done once per call needs a loop of single ticks.
  void Tick(int seconds = 1) {
    clock_.Advance(Hux::TimeDelta::FromSeconds(seconds));
    session_->OnTimer();
  }
  // Runs one sink call inside the client's processing, as a real client does.
  void Deliver(hux_test::FakeXmppClient::SinkCall call) {
    // Queue merely stores the call; Process runs it, so the effects are visible when Deliver
    // returns.
    client_->Queue(std::move(call));
    client_->Process();
  }

  hux_test::ScopedFakeClock clock_;
  hux_test::ScopedRandom random_;
  hux_test::FakeXmppClientFactory factory_;
  SessionSink sink_;
  FakeMucSink muc_;
  std::unique_ptr<ns_kelu_messager::CKeluMMXmppWrapper> session_;
  // Borrowed pointer, set in the constructor, for inspecting and scripting the client behind the
  // session.
  hux_test::FakeXmppClient* client_ = nullptr;
};

}  // namespace chat_transport_test
