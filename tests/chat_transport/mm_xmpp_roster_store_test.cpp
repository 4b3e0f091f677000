// Roster and presence, stored lists, private-store requests, sends and the group-chat link.

#include <algorithm>
#include <set>

#include "hux/number.h"
#include "messenger_files/kelu_file_kinds.h"
#include "mm_xmpp_session_fixture.h"
#include "qvx_xmpp/private_store_request.h"

namespace chat_transport_test {
namespace {

using Sinks = hux_test::FakeXmppClient::Sinks;

// Builds a presence record with just the status text filled in. The other fields keep their
// defaults, so the tests below vary the text alone.
qvx_xmpp::PresenceResourceRecord Status(const char16_t* text) {
  qvx_xmpp::PresenceResourceRecord r;
  r.statusText = text;
  return r;
}

// Held presences are counted per jid, not per resource: pc and then pad for the first contact
// leave one entry, so three calls give a map size of 2. The later call wins, which is why the
// replay reports pad and not pc.
TEST_F(SessionTest, PresenceBeforeTheRosterIsHeldAndReplayedOnce) {
  LogIn();
  session_->OnPresence(u"a@kelu.example", u"pc", 1, Status(u"first"));
  session_->OnPresence(u"a@kelu.example", u"pad", 2, Status(u"second"));
  session_->OnPresence(u"b@kelu.example", u"pc", 1, Status(u""));
  EXPECT_TRUE(sink_.presences.empty());
  EXPECT_EQ(session_->presenceMapSize(), 2u);

  // The replay passes 0 as the live argument, so the sink can tell held presences from fresh ones.
  // It also empties the map, which keeps a later roster read from reporting the same presences
  // again.
  session_->OnRosterReceived();
  EXPECT_EQ(sink_.CountOf("OnRosterRead"), 1);
  EXPECT_EQ(sink_.presences,
            (std::vector<std::pair<std::string, int32_t>>{{"a@kelu.example/pad", 0}, {"b@kelu.example/pc", 0}}));
  EXPECT_EQ(session_->presenceMapSize(), 0u);
  EXPECT_EQ(sink_.CountOf("NotifyUserDataReady"), 1);

  // Once the roster is in, a presence goes straight through to the sink with live set to 1.
  session_->OnPresence(u"c@kelu.example", u"pc", 1, Status(u""));
  EXPECT_EQ(sink_.presences.back(), std::make_pair(std::string("c@kelu.example/pc"), 1)) << "live after the roster";
}

// A large roster reaches the sink in bounded batches: every item once, whole, in jid order, each batch
// with the roster's every jid.
TEST_F(SessionTest, TheRosterReachesTheSinkInBatchesEveryItemOnce) {
  struct Sink : SessionSink {
    std::vector<qvx_xmpp::RosterItemParam> items;
    std::vector<size_t> batches;
    size_t jidsSeen = 0;
    int32_t OnRosterRead(const std::set<Hux::CStringW>& jids,
                         const std::vector<qvx_xmpp::RosterItemParam>& batch) override {
      batches.push_back(batch.size());
      jidsSeen = jids.size();
      items.insert(items.end(), batch.begin(), batch.end());
      return SessionSink::OnRosterRead(jids, batch);
    }
  } sink;
  // Replaces the fixture's sink before login, so that the roster lands in the override above.
  session_->SetSinks(&sink, &muc_);
  LogIn();
  // Two full batches and a remainder of five, so that both a full batch and a short last one are
  // covered.
  const size_t count = 2 * ns_kelu_messager::CKeluMMXmppWrapper::kRosterReadBatch + 5;
  std::vector<qvx_xmpp::RosterItemParam> roster;
  // The test `i-- > 0` compares before it decrements, so i runs from count - 1 down to 0 without
  // wrapping the unsigned value. The roster is therefore built in descending jid order, and the
  // ascending order seen at the sink must come from the session.
  for (size_t i = count; i-- > 0;) {
    qvx_xmpp::RosterItemParam item;
    // Adding 1000 gives the numbers four digits as long as count stays at or below 9000, so text
    // order equals number order. Without it, u10@x would sort before u9@x and the reversed list
    // below would not match.
    item.jid = Hux::CStringW(u"u") + Hux::IntToStringW(static_cast<int>(1000 + i)) + u"@x";
    item.name = Hux::CStringW(u"name ") + Hux::IntToStringW(static_cast<int>(i));
    item.text4 = u"Friends\nFavorites";
    item.value2 = static_cast<int32_t>(i);
    roster.push_back(item);
  }
  client_->ScriptRoster(u"me@x", roster);
  session_->OnRosterReceived();
  const size_t full = ns_kelu_messager::CKeluMMXmppWrapper::kRosterReadBatch;
  EXPECT_EQ(sink.batches, (std::vector<size_t>{full, full, 5}));
  EXPECT_EQ(sink.jidsSeen, count);
  // Reversing the descending input yields the expected ascending order. Comparing whole items also
  // checks that name, text4 and value2 come through unchanged.
  std::reverse(roster.begin(), roster.end());
  EXPECT_EQ(sink.items, roster);
  EXPECT_EQ(sink.CountOf("NotifyUserDataReady"), 1);
}

// The held presence has to survive the first roster change and leave with the second one. It
// travels through OnBuddiesPresenceBatch, the call that fills batchedPresenceJids, and not through
// the single-presence callback.
TEST_F(SessionTest, FirstRosterChangeAsksForVCardsTheSecondFlushesPresences) {
  LogIn();
  session_->OnPresence(u"a@kelu.example", u"pc", 1, Status(u""));
  session_->OnRosterChanged(0, {}, 0, u"v1", 0);
  EXPECT_EQ(client_->CountOf("RequestVCards"), 1);
  EXPECT_TRUE(sink_.batchedPresenceJids.empty());
  session_->OnRosterChanged(0, {}, 0, u"v2", 0);
  // Still 1: the second change must not ask for the vCards again.
  EXPECT_EQ(client_->CountOf("RequestVCards"), 1);
  EXPECT_EQ(sink_.batchedPresenceJids, std::vector<std::string>{"a@kelu.example"});
  EXPECT_EQ(session_->presenceMapSize(), 0u);
}

TEST_F(SessionTest, RosterItemsPairJidsWithNamesOnlyWhenTheListsMatch) {
  struct Sink : SessionSink {
    std::vector<Hux::CStringW> jids, names;
    // Hands the session two parallel lists through the out pointers and sets the flag to 1. The
    // test changes the list lengths between calls to steer the result.
    int32_t OnRosterGroupsChanged(int32_t, const Hux::CStringW&, int32_t* flag, const Hux::CStringW&,
                                  std::vector<Hux::CStringW>* j, const Hux::CStringW&,
                                  std::vector<Hux::CStringW>* n) override {
      *flag = 1;
      *j = jids;
      *n = names;
      return 0;
    }
  } sink;
  session_->SetSinks(&sink, &muc_);
  sink.jids = {u"a@x", u"b@x", u"c@x"};
  sink.names = {u"A", u"B", u"C"};
  // Three jids and three names pair up by position, so one request goes out and is tracked as
  // pending.
  session_->OnRosterItems(1, u"", u"", u"");
  ASSERT_EQ(client_->CountOf("RequestRosterItems"), 1);
  EXPECT_EQ(session_->pendingRequestCount(), 1u);
  // Now three jids face two names. Pairing by position is no longer possible, so nothing is sent
  // and the request count stays at 1.
  sink.names.pop_back();
  session_->OnRosterItems(1, u"", u"", u"");
  EXPECT_EQ(client_->CountOf("RequestRosterItems"), 1);
}

TEST_F(SessionTest, UnansweredRequestsExpireOnePerTickAfter30Seconds) {
  for (int i = 0; i < 10; ++i) {
    ns_kelu_messager::PendingRosterRequest entry;
    entry.kind = ns_kelu_messager::PendingRosterRequest::kRoster;
    // The digit appended to the prefix gives ten distinct ids, r0 to r9, so no entry replaces
    // another.
    session_->AddPendingRequest(Hux::CStringW(u"r") + Hux::CStringW(std::u16string(1, u'0' + i)), entry);
  }
  // Passes a time 29 seconds ahead without moving the fake clock, to show that nothing expires
  // just under the limit.
  session_->ExpireRosterRequests(Hux::Time::Now() + Hux::TimeDelta::FromSeconds(29));
  EXPECT_EQ(session_->pendingRequestCount(), 10u);
  // All ten entries reach the limit together, yet one OnTimer call drops one entry: 9 remain after
  // the first call and 0 after the tenth. Code that relies on expiry must allow for this delay.
  clock_.Advance(Hux::TimeDelta::FromSeconds(30));
  for (int i = 1; i <= 10; ++i) {
    session_->OnTimer();
    EXPECT_EQ(session_->pendingRequestCount(), 10u - i);
  }
  EXPECT_TRUE(session_->IsPendingRequest(u"r0")) << "the id stays known until login or disconnect";
}

// Two operations are open at once and their errors arrive in the reverse order of sending, so the
// session has to match them by request id. The repeated error for the fetch finds nothing left to
// report, and its count stays at 1.
TEST_F(SessionTest, StoredListErrorsGoToTheirOperationOnce) {
  LogIn();
  ASSERT_TRUE(session_->FetchStoredList1());
  ASSERT_TRUE(session_->UpdateStoredList2({u"x"}));
  // The session makes up the request ids itself, so the test reads them back from the calls
  // recorded by the client.
  const Hux::CStringW fetchId = client_->CallsOf("FetchStoredList1").back().requestId;
  const Hux::CStringW updateId = client_->CallsOf("UpdateStoredList2").back().requestId;
  session_->OnRequestError(updateId, 7);
  session_->OnRequestError(fetchId, 7);
  session_->OnRequestError(fetchId, 7);
  EXPECT_EQ(sink_.CountOf("OnIdSetCVersion"), 1);
  EXPECT_EQ(sink_.CountOf("OnIdSetBFetched"), 1);
  session_->Disconnect();
  EXPECT_FALSE(session_->FetchStoredList1()) << "only while logged in";
}

TEST_F(SessionTest, UnansweredPrivateStoreIsSentEightTimesThenForgotten) {
  LogIn();
  session_->OnSessionMarkSync({});  // ready: the watchdog keeps the session
  ASSERT_TRUE(session_->StorePrivateValue(u"key", u"value"));
  for (int i = 0; i < 200; ++i) Tick();
  // Eight is the total seen by the client, first send and repeats together. The empty queue
  // checked next shows that no ninth send can follow, however long the session runs.
  EXPECT_EQ(client_->CountOf("StorePrivate"), 8);
  EXPECT_TRUE(session_->retryQueue()->waiting().empty());
  // An empty key is refused at once.
  EXPECT_FALSE(session_->StorePrivateValue(u"", u"v"));
}

TEST_F(SessionTest, AnsweredPrivateStoreIsNotResent) {
  LogIn();
  ASSERT_TRUE(session_->FetchPrivateValues(u"key", {u"a"}, 1));
  const Hux::CStringW id = client_->CallsOf("FetchPrivate").back().requestId;
  session_->OnPrivateStoreAnswered(id);
  // Thirty seconds is well beyond the ten-second wait traced in the retry queue test below, so an
  // entry still waiting would have been sent again.
  for (int i = 0; i < 30; ++i) Tick();
  EXPECT_EQ(client_->CountOf("FetchPrivate"), 1);
}

TEST_F(SessionTest, RetryQueueWaitsOutAClockSetBackAndRefusesDuplicates) {
  // This queue works directly on the fake client, without the session, so the test calls its
  // OnTimer itself.
  ns_kelu_messager::PrivateStoreRetryQueue queue(client_);
  ns_kelu_messager::PrivateStoreRetryEntry entry;
  entry.kind = ns_kelu_messager::PrivateStoreRetryEntry::kStore;
  entry.requestId = u"r1";
  entry.key = u"k";
  EXPECT_TRUE(queue.Add(entry));
  // The same request id is still waiting, so the second add is turned down and the queue keeps a
  // single entry.
  EXPECT_FALSE(queue.Add(entry));
  // Moves the wall clock to 60 seconds before the entry was added. Its age is now negative, which
  // must lead neither to a send nor to the entry being dropped.
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(-60));
  queue.OnTimer();
  EXPECT_EQ(queue.waiting().size(), 1u);
  // From -60 this reaches 9 seconds after the add, one short of the wait. The next step makes it
  // 10, and the entry is sent.
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(69));
  queue.OnTimer();
  EXPECT_EQ(client_->CountOf("StorePrivate"), 0);
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(1));
  queue.OnTimer();
  EXPECT_EQ(client_->CountOf("StorePrivate"), 1);
}

// Counts completions in an int owned by the test, because the request itself is gone once it has
// completed. It must be created with new, since OnComplete deletes it.
struct CountingFetch : qvx_xmpp::PSFetchRequest {
  explicit CountingFetch(int* completions) : completions_(completions) {}
  // The counter is raised before the delete, and no member may be touched after it.
  int OnComplete() override {
    ++*completions_;
    delete this;  // the completion owns the request
    return 0;
  }
  int* completions_;
};

TEST_F(SessionTest, RunnerRequestsCompleteOnceWithTheFetchedValues) {
  int completions = 0;
  session_->RunFetchRequest(new CountingFetch(&completions));
  ASSERT_EQ(session_->pendingPrivateStoreCount(), 1u);
  const Hux::CStringW id = client_->CallsOf("RunPSFetch").back().requestId;
  qvx_xmpp::PrivateStoreFetchResult fetched;
  fetched.groups.resize(2);
  fetched.groups[0].items = {{{"a", "1"}}};
  fetched.groups[1].items = {{{"b", "2"}}};
  session_->OnPrivateStoreFetched(id, fetched);
  // The same id again must find no pending request: the first completion has deleted the object,
  // so a second one would run on freed memory.
  session_->OnPrivateStoreFetched(id, fetched);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(session_->pendingPrivateStoreCount(), 0u);

  session_->RunFetchRequest(new CountingFetch(&completions));
  // Disconnect drops the open request without calling OnComplete, so the count stays at 1 from the
  // first half of the test.
  session_->Disconnect();
  EXPECT_EQ(session_->pendingPrivateStoreCount(), 0u) << "freed, not completed";
  EXPECT_EQ(completions, 1);
}

TEST_F(SessionTest, RoomMessagesGoToTheRoomManagerAndE2ETypeCodes) {
  LogIn();
  FakeBuddies buddies;
  ns_kelu_messager::CKeluMessage m(u"team@conference.kelu.example", nullptr, nullptr);
  m.SetSessionId(u"team@conference.kelu.example");
  // The receiver differs from the session id on purpose: the address checked below shows that a
  // room message goes to the room and not to this jid.
  m.SetReceiverJid(u"peer@kelu.example");
  m.SetContentType(0);
  EXPECT_EQ(session_->SendMessage(&m, &buddies), 0);
  ASSERT_EQ(client_->sent().size(), 1u);
  EXPECT_EQ(client_->sent()[0].op, "SendRoomMessage");
  EXPECT_EQ(U8(client_->sent()[0].record.to), "team@conference.kelu.example");
  EXPECT_EQ(U8(client_->sent()[0].record.senderEmail), "me@mail.example");

  // The type code depends on recipient and sub-kind together. Sub-kind 1 gives 50 for a room or a
  // contact but 19 for the user's own jid, while sub-kind 8 to a room gives 35.
  struct Case {
    const char16_t* to;
    int32_t subKind;
    int32_t typeCode;
  } cases[] = {{u"team@conference.kelu.example", 8, 35},
               {u"team@conference.kelu.example", 1, 50},
               {u"me@kelu.example", 1, 19},
               {u"peer@kelu.example", 1, 50}};
  for (const Case& c : cases) {
    qvx_xmpp::E2EActionParam payload;
    payload.action.subKind = c.subKind;
    Hux::CStringW id;
    EXPECT_EQ(session_->SendE2EAction(c.to, payload, &buddies, &id), 1);
    EXPECT_EQ(client_->sent().back().record.typeCode, c.typeCode) << U8(c.to) << " " << c.subKind;
    EXPECT_FALSE(id.IsEmpty());
  }
  // With no signed-in user both sends are refused, each in its own way: SendMessage returns 3
  // where success is 0, and SendE2EAction returns 0 where success is 1.
  buddies.signedIn = false;
  EXPECT_EQ(session_->SendMessage(&m, &buddies), 3);
  qvx_xmpp::E2EActionParam payload;
  payload.action.subKind = 1;
  EXPECT_EQ(session_->SendE2EAction(u"peer@kelu.example", payload, &buddies, nullptr), 0);
}

TEST_F(SessionTest, GroupChatLinkFiltersOwnRenamesFailedListsAndOwnRequests) {
  // Two renames arrive but one is counted, since the rename made by the user's own jid is held
  // back from the room sink.
  session_->OnRoomNameChanged(u"team@conference.kelu.example", u"me@kelu.example", u"n", 0);
  session_->OnRoomNameChanged(u"team@conference.kelu.example", u"peer@kelu.example", u"n", 0);
  EXPECT_EQ(std::count(muc_.calls.begin(), muc_.calls.end(), "OnRoomRenamed"), 1);

  // A non-zero code means the list failed. The fetch time must stay null then, or the failed list
  // would pass for a recent one at the next login.
  session_->OnRoomList(1, {}, u"");
  EXPECT_TRUE(muc_.fetchTime.is_null());
  session_->OnRoomList(0, {}, u"");
  EXPECT_FALSE(muc_.fetchTime.is_null());

  ns_kelu_messager::PendingRosterRequest entry;
  // Registers the id as one of the session's own requests. The event carrying it is still answered
  // with a receipt but is not passed to the room sink, while the id "theirs" is.
  session_->AddPendingRequest(u"own", entry);
  qvx_xmpp::RoomInfoParam event;
  event.requestId = u"own";
  event.receiptText = u"t";
  event.room.roomJid = u"team@conference.kelu.example";
  session_->OnRoomEvent(1, event);
  EXPECT_EQ(client_->CountOf("SendReceipt"), 1);
  EXPECT_EQ(std::count(muc_.calls.begin(), muc_.calls.end(), "OnRoomEvent"), 0);
  event.requestId = u"theirs";
  session_->OnRoomEvent(1, event);
  EXPECT_EQ(std::count(muc_.calls.begin(), muc_.calls.end(), "OnRoomEvent"), 1);

  EXPECT_FALSE(session_->CreateRoom({}, {}, nullptr));
  // An empty room request reports true although nothing is sent, so the return value alone does
  // not prove that a request went out.
  EXPECT_TRUE(session_->RequestRoomInfo(u"", u"", u"", nullptr));
  EXPECT_EQ(client_->CountOf("RequestRoomInfo"), 0);
  // Without the client's group-chat manager, leaving a room fails with false.
  client_->SetManagerAvailable(hux_test::FakeXmppClient::Manager::kGroupChat, false);
  EXPECT_FALSE(session_->LeaveRoom(u"team@conference.kelu.example", nullptr));
}

TEST_F(SessionTest, RecentRoomListIsNotFetchedAgainAtLogin) {
  // Must be set before LogIn, because the age of the list is judged during login. At 14 minutes it
  // still counts as recent.
  muc_.fetchTime = Hux::Time::Now() - Hux::TimeDelta::FromMinutes(14);
  LogIn();
  EXPECT_EQ(client_->CountOf("RequestRoomList"), 0);
}

}  // namespace
}  // namespace chat_transport_test
