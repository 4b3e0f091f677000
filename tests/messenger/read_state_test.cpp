// Read positions kept by the chat server: the cache that answers "already read?", a full sync applied to
// the stored sessions, and a local read state ahead of the server sent back.

#include "hux/string_convert.h"
#include "messenger/read_state_sink.h"
#include "messenger/session_read_state_cache.h"
#include "platform/testing/fake_clock.h"
#include "sends_fixture.h"

namespace messenger_test {
namespace {

class FakeReadStateSink : public IReadStateSink {
 public:
  ReadStateResult GetSessionReadState(const ReadStateRecord& r) override {
    asked.push_back(U8(r.sessionId) + "=" + std::to_string(r.position) + (r.fromSync ? " sync" : ""));
    return {};
  }
  int ResolveSessionJID(const Hux::CStringW& id, Hux::CStringW* jid) override {
    if (id == u"team")
      *jid = u"team@conference.host";
    else if (id == u"peer")
      *jid = u"peer@host";
    else
      return 0;
    return 1;
  }
  std::vector<std::string> asked;
};

ReadStateEntry Entry(const char16_t* id, int64_t position) {
  ReadStateEntry e;
  e.sessionId = id;
  e.position = position;
  return e;
}

TEST(SessionReadStateCacheTest, WhatCountsAsRead) {
  FakeReadStateSink sink;
  CSessionReadStateCache cache;
  cache.SetSink(&sink);
  // Before the first sync nothing counts as read.
  EXPECT_EQ(cache.IsMessageRead(u"peer@host", u"1"), 0);
  std::set<Hux::CStringW> synced;
  cache.Sync({Entry(u"team", 5000), Entry(u"peer", 7000), Entry(u"12", 9000), Entry(u"late@host", 4000)}, 3000,
             &synced);
  EXPECT_EQ(synced, (std::set<Hux::CStringW>{u"team@conference.host", u"peer@host"}));
  EXPECT_EQ(sink.asked, (std::vector<std::string>{"team@conference.host=5000 sync", "peer@host=7000 sync"}));
  struct Case {
    const char16_t* session;
    const char16_t* time;
    int read;
  };
  const Case cases[] = {
      {u"peer@host", u"7000", 1},
      {u"peer@host", u"7001", 0},
      {u"peer@host", u"soon", 0},
      {u"peer@host", u"", 0},
      {u"", u"1", 0},
      {u"new@host", u"3000", 0},  // no position: not read, also before the sync
      {u"new@host", u"1", 0},
      {u"112@host", u"8000", 0},  // "12" is not the user part of "112@host"
      {u"12@host", u"9000", 1},
      {u"12@host", u"9001", 0},
      {u"late@host", u"4000", 1},  // a whole jid the store did not know at the sync
      {u"late@host", u"4001", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.session) + " " + U8(c.time));
    EXPECT_EQ(cache.IsMessageRead(c.session, c.time), c.read);
  }
  // Adopted once, the id stays resolved.
  EXPECT_EQ(cache.UnresolvedCount(), 0u);
  EXPECT_EQ(cache.PositionOf(u"12@host"), 9000);
  EXPECT_EQ(cache.PositionOf(u"late@host"), 4000);
}

TEST(SessionReadStateCacheTest, PositionsOnlyGrowAndClearKeepsTheSyncTime) {
  FakeReadStateSink sink;
  CSessionReadStateCache cache;
  cache.SetSink(&sink);
  cache.SetNewestTime(u"peer@host", {u"4000", u"x", u"6000", u"5000"});
  cache.SetNewestTime(u"peer@host", {u"5500"});
  cache.StoreReadPosition(u"peer@host", 0);
  EXPECT_EQ(cache.PositionOf(u"peer@host"), 6000);
  EXPECT_EQ(sink.asked, std::vector<std::string>{"peer@host=6000"});
  cache.Sync({}, 2000, nullptr);
  cache.StoreReadPosition(u"peer@host", 2500);
  cache.Clear();
  EXPECT_EQ(cache.PositionOf(u"peer@host"), 0);
  EXPECT_EQ(cache.LastSyncTime(), 2000);
}

using ReadStateSyncTest = SendsTest;

TEST_F(ReadStateSyncTest, ASyncAppliesPositionsSendsOurOwnWhenAheadAndMarksTheRestRead) {
  hux_test::ScopedFakeClock clock;
  SignInAndConnect();
  MakeRoom("member");
  client_->SetClientText(u"kelu.example");
  CKeluChatSession* peer = Data().GetOrCreateSession(kPeer, nullptr);
  CKeluChatSession* other = Data().GetOrCreateSession(kOther, nullptr);
  ASSERT_NE(peer, nullptr);
  ASSERT_NE(other, nullptr);
  peer->SetReadMarker(1700000009000);  // read further here than the server knows
  const size_t storesBefore = client_->CallsOf("StorePrivate").size();

  messenger_->GetXmppWrapper()->OnSessionMarkSync(
      {{u"team", u"1700000005000", {}}, {u"peer", u"1700000001000", {}}, {u"ghost", u"1700000002000", {}}});
  CKeluChatSession* room = Data().FindSession(kRoom);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->GetReadMarker(), 1700000005000);
  EXPECT_EQ(peer->GetReadMarker(), 1700000009000);
  const auto stores = client_->CallsOf("StorePrivate");
  ASSERT_EQ(stores.size(), storesBefore + 1);
  EXPECT_EQ(stores.back().args[0], U8(kPeer));
  EXPECT_EQ(stores.back().args[1], "1700000009000");
  // Absent from the server's list: never read on another device, so nothing moves.
  EXPECT_EQ(other->GetReadMarker(), 0);
  EXPECT_EQ(messenger_->ReadStateCache().UnresolvedCount(), 1u);
  // A received message up to a session's position is read.
  EXPECT_EQ(messenger_->SessionMarkSet(kRoom, u"1700000005000", 0), 1);
  EXPECT_EQ(messenger_->SessionMarkSet(kRoom, u"1700000005001", 0), 0);
}

// A read made here while the server could not be told reaches it at the next sync, also for a chat the server holds
// no position for; and the session list is refreshed only when a sync moved a position.
TEST_F(ReadStateSyncTest, ASyncStoresReadsTheServerDoesNotNameAndRefreshesTheListOnlyWhenAPositionMoved) {
  SignInAndConnect();
  client_->SetClientText(u"kelu.example");
  ASSERT_NE(Stored(kPeer, kPeer, u"m-1", u"1700000000500"), nullptr);
  CKeluChatSession* peer = Data().GetOrCreateSession(kPeer, nullptr);
  CKeluChatSession* other = Data().GetOrCreateSession(kOther, nullptr);
  ASSERT_NE(peer, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(peer->GetUnreadCount(), 1);
  other->SetReadMarker(1700000003000);  // read while signed out
  auto settle = [&] {
    env_.clock.Advance(Hux::TimeDelta::FromSeconds(4));
    messenger_->OnTimer();
    ASSERT_TRUE(messenger_->RefreshRequestTime().is_null());
  };
  settle();
  const size_t storesBefore = client_->CallsOf("StorePrivate").size();
  messenger_->GetXmppWrapper()->OnSessionMarkSync({{u"peer", u"1700000001000", {}}});
  EXPECT_EQ(peer->GetReadMarker(), 1700000001000);
  EXPECT_FALSE(messenger_->RefreshRequestTime().is_null());
  const auto stores = client_->CallsOf("StorePrivate");
  // The listed session got the server's position: nothing to send for it.
  ASSERT_EQ(stores.size(), storesBefore + 1);
  EXPECT_EQ(stores.back().args[0], U8(kOther));
  EXPECT_EQ(stores.back().args[1], "1700000003000");

  settle();
  messenger_->GetXmppWrapper()->OnSessionMarkSync({{u"peer", u"1700000001000", {}}, {u"other", u"1700000003000", {}}});
  EXPECT_TRUE(messenger_->RefreshRequestTime().is_null());
  EXPECT_EQ(client_->CallsOf("StorePrivate").size(), storesBefore + 1);
}

// Texts that came in an earlier run, read while the chat server is away: the chat is read up to the newest of them,
// and the next login's sync tells the server, which names no position for the chat.
TEST_F(ReadStateSyncTest, AChatReadWhileSignedOutAfterARestartIsReadUpToItsNewestTextAndTheServerToldAtTheLogin) {
  SignInAndConnect();
  for (int i = 1; i <= 3; ++i) {
    qvx_xmpp::IMMessageParam r = FromPeer(Hux::FromUtf8("m-" + std::to_string(i)));
    r.serverTimeText = r.messageId;
    r.serverTimeValue = Hux::FromUtf8(std::to_string(1700000000000 + i));
    r.receiptRequested = 0;
    messenger_->GetXmppWrapper()->OnIMMessage(r);
  }
  messenger_.reset();
  env_.Restart();
  Make();
  SignInAll();
  CKeluChatSession* session = Data().FindSession(kPeer);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->GetUnreadCount(), 3);
  EXPECT_EQ(session->MarkAllRead(), 1);
  EXPECT_EQ(session->GetReadMarker(), 1700000000003);

  Connect();
  const size_t storesBefore = client_->CallsOf("StorePrivate").size();
  messenger_->GetXmppWrapper()->OnSessionMarkSync({});
  const auto stores = client_->CallsOf("StorePrivate");
  ASSERT_EQ(stores.size(), storesBefore + 1);
  EXPECT_EQ(stores.back().args[0], U8(kPeer));
  EXPECT_EQ(stores.back().args[1], "1700000000003");
}

// A position that names no message (no archive id) is not moved by a stored message that has none either.
TEST(SessionReadStateCacheTest, AMessageWithoutAnArchiveIdLeavesAPositionWithoutOne) {
  FakeReadStateSink sink;
  CSessionReadStateCache cache;
  cache.SetSink(&sink);
  cache.Sync({Entry(u"peer", 5000)}, 3000, nullptr);
  cache.OnMessageStored(u"peer@host", u"", 9000);
  EXPECT_EQ(cache.PositionOf(u"peer@host"), 5000);
  ReadStateEntry named = Entry(u"peer", 5000);
  named.archiveId = u"a-7";
  cache.Sync({named}, 3000, nullptr);
  cache.OnMessageStored(u"peer@host", u"a-6", 9000);
  EXPECT_EQ(cache.PositionOf(u"peer@host"), 5000);
  cache.OnMessageStored(u"peer@host", u"a-7", 5400);
  EXPECT_EQ(cache.PositionOf(u"peer@host"), 5400);
}

// Texts that came while the user was away, by the offline store (timed before the login's sync) and by the archive
// catch-up, in a chat no device read: unread through every sync that names other chats, and after a restart.
TEST_F(ReadStateSyncTest, MessagesNoPositionCoversStayUnreadThroughSyncsAndARestart) {
  SignInAndConnect();
  auto sync = [&](const Hux::CStringW& position) {
    std::vector<qvx_xmpp::ReadStateEntry> entries{{kOther, u"1700000000100", {}}};
    if (!position.IsEmpty()) entries.push_back({kPeer, position, {}});
    messenger_->GetXmppWrapper()->OnSessionMarkSync(entries);
  };
  auto unread = [&] {
    CKeluChatSession* session = Data().FindSession(kPeer);
    return session ? session->GetUnreadCount() : -1;
  };
  sync({});
  for (int i = 1; i <= 3; ++i) {
    const Hux::CStringW n = Hux::FromUtf8(std::to_string(i));
    qvx_xmpp::IMMessageParam r = FromPeer(u"m-" + n);
    r.serverTimeText = r.messageId;
    r.serverTimeValue = Hux::FromUtf8(std::to_string(1700000000000 + i));
    r.receiptRequested = 0;
    if (i == 3) r.historyIq = u"q-1";
    messenger_->GetXmppWrapper()->OnIMMessage(r);
  }
  EXPECT_EQ(unread(), 3);
  sync({});
  EXPECT_EQ(unread(), 3);
  EXPECT_EQ(Data().FindSession(kPeer)->GetReadMarker(), 0);

  messenger_.reset();
  env_.Restart();
  Make();
  SignInAll();
  Connect();
  sync({});
  EXPECT_EQ(unread(), 3);
  // A position of the chat still reads what it covers.
  sync(u"1700000000002");
  EXPECT_EQ(unread(), 1);
}

TEST_F(ReadStateSyncTest, ABareIdNamingBothARoomAndABuddyResolvesToTheRoom) {
  SignInAndConnect();
  MakeRoom("member");
  client_->SetClientText(u"kelu.example");
  Data().AddOrUpdateBuddy(u"team@kelu.example", {}, {}, u"Team", {}, 0, 0, {}, {}, 0, 1);
  ASSERT_NE(Data().GetOrCreateSession(u"team@kelu.example", nullptr), nullptr);
  Hux::CStringW jid;
  EXPECT_EQ(messenger_->ResolveSessionJID(u"team", &jid), 1);
  EXPECT_EQ(jid, Hux::CStringW(kRoom));
  EXPECT_EQ(messenger_->ResolveSessionJID(u"team@kelu.example", &jid), 1);
  EXPECT_EQ(jid, Hux::CStringW(u"team@kelu.example"));
}

}  // namespace
}  // namespace messenger_test
