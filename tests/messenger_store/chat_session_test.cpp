#include <gtest/gtest.h>

#include "fake_clock.h"
#include "model_fakes.h"

namespace model_test {
namespace {

class ChatSessionTest : public ::testing::Test {
 protected:
  ChatSessionTest() : session(&buddies, &buddies, &store, &sink) { session.SetBuddySession(u"peer@x"); }

  // Messages 1..n, oldest first, one second apart.
  void StoreMessages(int n, int unreadFrom = 0) {
    for (int i = 1; i <= n; ++i) store.Store(i, &session, unreadFrom > 0 && i >= unreadFrom ? 0 : 1);
  }
  std::vector<Hux::CStringW> Ids(const std::vector<CKeluMessage*>& page) {
    std::vector<Hux::CStringW> ids;
    for (auto* m : page) ids.push_back(m->GetLocalId());
    return ids;
  }

  FakeBuddyStore buddies;
  FakeMessageStore store;
  RecordingSessionSink sink;
  CKeluChatSession session;
};

TEST_F(ChatSessionTest, PagesLoadAtLeastAHundredAndStopWhenTheStoreRunsOut) {
  StoreMessages(140);
  std::vector<CKeluMessage*> page;
  ASSERT_EQ(session.GetMessages(page, 0, 20, 0, nullptr), 1);
  ASSERT_EQ(store.pageRequests.size(), 1u);
  EXPECT_EQ(store.pageRequests[0].count, 100);
  EXPECT_EQ(store.pageRequests[0].anchor, 0);
  EXPECT_EQ(page.front()->GetLocalId(), u"121");
  EXPECT_EQ(page.back()->GetLocalId(), u"140");
  EXPECT_EQ(session.GetLoadedMessageCount(), 100);
  EXPECT_TRUE(session.HasMoreMessages());
  EXPECT_EQ(sink.keyChecks, 1);

  page.clear();
  session.GetMessages(page, 20, 20, 0, nullptr);
  EXPECT_EQ(store.pageRequests.size(), 1u);
  EXPECT_EQ(page.front()->GetLocalId(), u"101");

  // 40 of the 100 asked for are left: the window is complete and has-more clears.
  page.clear();
  session.GetMessages(page, 100, 20, 0, nullptr);
  ASSERT_EQ(store.pageRequests.size(), 2u);
  EXPECT_EQ(store.pageRequests[1].anchor, 1700000041);
  EXPECT_EQ(session.GetLoadedMessageCount(), 140);
  EXPECT_FALSE(session.HasMoreMessages());
  EXPECT_EQ(page.front()->GetLocalId(), u"21");
  EXPECT_EQ(page.back()->GetLocalId(), u"40");
  EXPECT_EQ(sink.keyChecks, 1);

  // Past the oldest: only what is left.
  page.clear();
  session.GetMessages(page, 130, 20, 0, nullptr);
  EXPECT_EQ(Ids(page).size(), 10u);
  EXPECT_EQ(page.front()->GetLocalId(), u"1");
}

TEST_F(ChatSessionTest, OlderIdsAreMergedWithoutRepeats) {
  StoreMessages(250);
  store.boundaryOverlap = 1;  // the store also answers the anchor's own second
  std::vector<CKeluMessage*> page;
  session.GetMessages(page, 0, 100, 0, nullptr);
  session.GetMessages(page, 100, 100, 0, nullptr);
  const auto& ids = session.GetLoadedIds();
  std::set<Hux::CStringW> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  EXPECT_EQ(ids.size(), 199u);
  EXPECT_EQ(ids.front(), u"52");
  EXPECT_EQ(ids.back(), u"250");
  for (size_t i = 1; i < ids.size(); ++i)
    EXPECT_LT(store.cache[ids[i - 1]]->GetTime(), store.cache[ids[i]]->GetTime()) << i;
}

// A store that answers scripted pages: ids repeated within a page and ids loaded before are each kept once, in
// their place in the latest answer (for a repeat, its last place). Row ids and other ids are indexed apart.
TEST(ChatSessionPagingTest, RepeatsWithinAPageAndAcrossPagesAreKeptOnce) {
  class ScriptedStore : public FakeMessageStore {
   public:
    int LoadMessagePage(const Hux::CStringW&, std::vector<Hux::CStringW>& out, int, int64_t, int) override {
      if (answers.empty()) return 0;
      out = answers.front();
      answers.erase(answers.begin());
      return 1;
    }
    std::vector<std::vector<Hux::CStringW>> answers;
  };
  for (const char16_t* prefix : {u"", u"m-"}) {
    auto id = [&](int n) {
      Hux::CStringW text(prefix);
      text += Hux::IntToStringW(n);
      return text;
    };
    ScriptedStore store;
    CKeluChatSession session(nullptr, nullptr, &store, nullptr);
    session.SetBuddySession(u"peer@x");
    for (int i = 1; i <= 5; ++i) store.Store(i, &session);
    store.answers = {{id(3), id(4), id(5)}, {id(2), id(1), id(4), id(2), id(3)}};
    std::vector<CKeluMessage*> page;
    session.GetMessages(page, 0, 3, 0, nullptr);
    session.GetMessages(page, 3, 2, 0, nullptr);
    const auto& ids = session.GetLoadedIds();
    EXPECT_EQ(std::vector<Hux::CStringW>(ids.begin(), ids.end()),
              (std::vector<Hux::CStringW>{id(1), id(4), id(2), id(3), id(5)}));
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(session.IsLoaded(id(n))) << n;
    EXPECT_FALSE(session.IsLoaded(id(6)));
    EXPECT_FALSE(session.IsLoaded(u"03"));
    session.DeleteMessageSilently(id(4));
    EXPECT_FALSE(session.IsLoaded(id(4)));
    EXPECT_TRUE(session.IsLoaded(id(2)));
  }
}

TEST_F(ChatSessionTest, FirstPageTimeIsNowPlusASecondWithoutAskingTheHistory) {
  hux_test::ScopedFakeClock clock;
  clock.SetTimeT(1700000500);
  StoreMessages(5);
  sink.historyAnswer = 1234;
  std::vector<CKeluMessage*> page;
  int64_t t = 0;
  session.GetMessages(page, 0, 5, 0, &t);
  EXPECT_EQ(t, 1700000501000);
  EXPECT_EQ(sink.historyChecks, 0);
  int64_t again = 0;
  page.clear();
  session.GetMessages(page, 0, 5, 0, &again);
  EXPECT_EQ(again, 1234);
  EXPECT_EQ(sink.historyChecks, 1);
}

TEST_F(ChatSessionTest, MarkAllReadWithManyUnread) {
  StoreMessages(300, 151);
  session.SetUnreadCount(150);
  ASSERT_EQ(session.MarkAllRead(), 1);
  ASSERT_EQ(store.pageRequests.size(), 1u);
  EXPECT_EQ(store.pageRequests[0].count, 200);
  EXPECT_EQ(session.GetUnreadCount(), 0);
  for (int i = 151; i <= 300; ++i) EXPECT_FALSE(store.cache[Hux::IntToStringW(i)]->IsUnread()) << i;
  ASSERT_EQ(sink.readMarkLists.size(), 1u);
  EXPECT_EQ(sink.readMarkLists[0], std::vector<Hux::CStringW>{u"1700000300000"});
  EXPECT_EQ(sink.readMarksUnread, 150);
  EXPECT_EQ(session.GetReadMarker(), 1700000300000);
  ASSERT_FALSE(sink.saves.empty());
  EXPECT_EQ(sink.saves.back().listChanged, 1);
  EXPECT_EQ(sink.saves.back().clearUnread, 1);
  EXPECT_EQ(store.saves, 0);  // bulk read marks are not saved one by one
  EXPECT_EQ(session.MarkAllRead(), 0);
}

// From 100 unread on, the newest page of 200 is loaded first so the read mark covers what is not loaded yet.
// Also below a hundred when the unread ones are not all in memory (some came in an earlier run, the rest live): without
// them there is no read position to keep or to tell the server.
TEST_F(ChatSessionTest, MarkAllReadLoadsAPageFromAHundredUnreadOnOrWhenTheUnreadAreNotInMemory) {
  struct Case {
    int unread;
    bool inMemory;  // read in a page
    int live;       // of the unread, the newest that came live this run
    size_t pages;
  } cases[] = {{99, true, 0, 0},   {99, false, 0, 1},  {100, true, 0, 1},
               {100, false, 0, 1}, {10, false, 10, 0}, {10, false, 9, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.unread) + (c.inMemory ? " in memory" : " stored only") + ", " +
                 std::to_string(c.live) + " live");
    FakeMessageStore fresh;
    RecordingSessionSink freshSink;
    CKeluChatSession s(&buddies, &buddies, &fresh, &freshSink);
    s.SetBuddySession(u"peer@x");
    for (int i = 1; i <= 250; ++i) fresh.Store(i, &s, i > 250 - c.unread ? 0 : 1);
    s.SetUnreadCount(c.unread - c.live);
    for (int i = 250 - c.live + 1; i <= 250; ++i) s.AddMessage(fresh.cache[Hux::IntToStringW(i)].get(), 0);
    if (c.inMemory) {
      std::vector<CKeluMessage*> page;
      s.GetMessages(page, 0, c.unread, 0, nullptr);
    }
    const size_t before = fresh.pageRequests.size();
    ASSERT_EQ(s.MarkAllRead(), 1);
    EXPECT_EQ(fresh.pageRequests.size() - before, c.pages);
    EXPECT_EQ(s.GetUnreadCount(), 0);
  }
}

// A read marker from elsewhere only moves forward; it reads the loaded messages up to it and lets the store
// recount. Re-armed with nothing unread it is only remembered.
TEST_F(ChatSessionTest, ReadMarkerMovesForwardAndReadsWhatItCovers) {
  StoreMessages(5, 3);
  session.SetUnreadCount(3);
  std::vector<CKeluMessage*> page;
  session.GetMessages(page, 0, 5, 0, nullptr);
  sink.unreadAfterValues = 1;
  int changed = -1;
  int64_t previous = -1;
  session.UpdateReadMarker(1700000004000, 0, &changed, &previous);
  EXPECT_EQ(previous, 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(session.GetReadMarker(), 1700000004000);
  EXPECT_EQ(session.GetUnreadCount(), 1);
  EXPECT_EQ(sink.savedMarkers, std::vector<int64_t>{1700000004000});
  for (int i = 3; i <= 5; ++i) EXPECT_EQ(store.cache[Hux::IntToStringW(i)]->IsUnread(), i == 5) << i;

  session.UpdateReadMarker(1700000003000, 0, &changed, &previous);  // behind: nothing moves
  EXPECT_EQ(previous, 1700000004000);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(session.GetReadMarker(), 1700000004000);
  EXPECT_EQ(sink.savedMarkers.size(), 1u);

  session.SetUnreadCount(0);
  session.UpdateReadMarker(1700000005000, 1, &changed, nullptr);
  EXPECT_EQ(session.GetReadMarker(), 1700000005000);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(sink.savedMarkers.size(), 1u);
  EXPECT_TRUE(store.cache[u"5"]->IsUnread());
}

TEST_F(ChatSessionTest, AddingAndReadingKeepTheSummary) {
  CKeluMessage* m = store.Store(1, &session, 0);
  session.AddMessage(m, 1);
  EXPECT_EQ(session.GetLastMessageId(), u"1");
  EXPECT_EQ(session.GetUnreadCount(), 1);
  ASSERT_EQ(sink.saves.size(), 1u);
  EXPECT_EQ(sink.saves[0].listChanged, 1);
  m->SetRead(1);
  EXPECT_EQ(session.GetUnreadCount(), 0);
  EXPECT_EQ(session.GetReadMarker(), 1700000001000);
  EXPECT_EQ(sink.readMarks, std::vector<Hux::CStringW>{u"1700000001000"});
  EXPECT_EQ(store.saves, 1);

  // Read again with nothing unread: saved, but no second mark and no count below zero.
  session.OnMessageRead(m);
  EXPECT_EQ(session.GetUnreadCount(), 0);
  EXPECT_EQ(sink.readMarks.size(), 1u);
  EXPECT_EQ(store.saves, 2);
}

// A message the store holds but the session never loaded (as after a restart) is still found by its id.
TEST_F(ChatSessionTest, FindMessageLoadsAStoredMessageOnDemand) {
  store.Store(1, &session);
  EXPECT_EQ(session.GetLoadedMessageCount(), 0);
  CKeluMessage* found = session.FindMessage(u"m1");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetLocalId(), u"1");
  EXPECT_EQ(session.FindMessage(u"m2"), nullptr);
  EXPECT_EQ(session.FindMessage(u""), nullptr);
}

// History lands in time order, each after the messages of its own second (the window's order for equal
// times), and an id whose message left the cache keeps its place before the next cached one.
TEST_F(ChatSessionTest, HistoryMessagesGoInTimeOrderAfterTheirEquals) {
  const int64_t base = 1700000000;
  for (int n = 1; n <= 20; ++n) session.AddMessage(store.Store(n, &session, 1, base + 10 * n), 0);
  store.cache.erase(u"7");  // listed, no longer cached
  struct Case {
    int id;
    int64_t seconds;
    const char16_t* after;  // the id just before it in the window; null: first
  };
  const Case cases[] = {
      {101, base + 5, nullptr},   // older than everything
      {102, base + 50, u"5"},     // the same second as message 5
      {103, base + 50, u"102"},   // and again: after the first arrival
      {104, base + 75, u"7"},     // between 7 (not cached) and 8: before the next cached one
      {105, base + 200, u"20"},   // the newest second, still history: at the end
      {106, base + 999, u"105"},  // newer than all
      {107, base + 4, nullptr},   // older than the oldest history one too
      {108, base + 10, u"1"},
  };
  for (const Case& c : cases) {
    CKeluMessage* m = store.Store(c.id, &session, 1, c.seconds);
    session.InsertHistoryMessage(m);
    const auto& ids = session.GetLoadedIds();
    auto at = std::find(ids.begin(), ids.end(), Hux::IntToStringW(c.id));
    ASSERT_NE(at, ids.end()) << c.id;
    if (c.after) {
      ASSERT_NE(at, ids.begin()) << c.id;
      EXPECT_EQ(*(at - 1), Hux::CStringW(c.after)) << c.id;
    } else {
      EXPECT_EQ(at, ids.begin()) << c.id;
    }
  }
  // The cached ones stay in time order throughout.
  const auto& ids = session.GetLoadedIds();
  EXPECT_EQ(ids.size(), 28u);
  time_t previous = 0;
  for (const auto& id : ids) {
    CKeluMessage* m = store.GetCachedMessageAdapter(u"", id);
    if (!m) continue;
    EXPECT_LE(previous, m->GetTime().ToTimeT());
    previous = m->GetTime().ToTimeT();
  }
}

TEST_F(ChatSessionTest, DeletingTheLastMessage) {
  CKeluMessage* only = store.Store(1, &session, 0);
  session.AddMessage(only, 0);
  EXPECT_EQ(session.DeleteMessage(u"1"), 1);
  EXPECT_EQ(session.GetLastMessageId(), u"");
  EXPECT_TRUE(session.GetLastMessageTime().is_null());
  EXPECT_EQ(session.GetUnreadCount(), 0);
  EXPECT_EQ(sink.syncedDeletes, 1);
  EXPECT_EQ(sink.readMarks.size(), 1u);

  session.AddMessage(store.Store(2, &session), 0);
  session.AddMessage(store.Store(3, &session), 0);
  sink.saveResult = 0;
  EXPECT_EQ(session.DeleteMessageSilently(u"3"), 0);  // the session row could not be saved
  EXPECT_EQ(session.GetLastMessageId(), u"2");
  EXPECT_EQ(session.GetLastMessageTime(), store.cache[u"2"]->GetTime());
  EXPECT_EQ(sink.syncedDeletes, 1);
}

TEST_F(ChatSessionTest, DeletingWithoutAnIdClearsMarksOrEverything) {
  StoreMessages(3);
  EXPECT_EQ(session.DeleteMessageSilently(u""), 0);
  EXPECT_EQ(sink.adaptor.clears, 1);
  EXPECT_EQ(store.deletes, 0);
  EXPECT_EQ(sink.clearAll, 0);
  EXPECT_EQ(session.DeleteMessage(u""), 1);
  EXPECT_EQ(sink.clearAll, 1);
}

TEST_F(ChatSessionTest, DecryptResultsOnlyMoveForward) {
  struct Case {
    int from;
    int code;
    int to;
    bool reported;
  } cases[] = {{7, 1, 7, false}, {7, 0, 7, false}, {9, 2, 9, false}, {9, 0, 7, true},
               {8, 1, 9, true},  {8, 5, 8, false}, {3, 1, 9, true},  {11, 0, 7, true}};
  std::vector<CKeluMessage*> page;
  for (int i = 0; i < 8; ++i) store.Store(i + 1, &session);
  session.GetMessages(page, 0, 8, 0, nullptr);
  for (int i = 0; i < 8; ++i) {
    CKeluMessage* m = store.cache[Hux::IntToStringW(i + 1)].get();
    m->SetState(cases[i].from);
    CKeluMessage* out = nullptr;
    session.ApplyDecryptResult(u"a@x", m->GetMessageId(), cases[i].code, &out);
    EXPECT_EQ(m->GetMessageState(), cases[i].to) << cases[i].from << " code " << cases[i].code;
    EXPECT_EQ(out != nullptr, cases[i].reported) << cases[i].from;
  }
  CKeluMessage* out = nullptr;
  session.ApplyDecryptResult(u"a@x", u"not-loaded", 1, &out);
  EXPECT_EQ(store.storedStates[u"not-loaded"], 9);
}

TEST_F(ChatSessionTest, MentionsFromTheUserDoNotCount) {
  CKeluChatSession room(&buddies, &buddies, &store, &sink);
  room.SetGroupSession(u"room@conference.x");
  CKeluMessage* own = store.Store(1, &room, 0);
  own->SetSenderJid(buddies.myJid);
  own->SetSessionId(u"room@conference.x");
  own->SetMentionList({buddies.myJid, u"room@conference.x.atall"});
  room.AddMessage(own, 0);
  EXPECT_FALSE(room.LastMessageMentionsMe());
  EXPECT_FALSE(room.LastUnreadMentionsAll());
  EXPECT_FALSE(room.HasUnreadMentionOfMe());

  CKeluMessage* other = store.Store(2, &room, 0);
  other->SetSenderJid(u"a@x");
  other->SetMentionList({buddies.myJid, u"room@conference.x.atall"});
  room.AddMessage(other, 0);
  EXPECT_TRUE(room.LastMessageMentionsMe());
  EXPECT_TRUE(room.LastUnreadMentionsAll());
  EXPECT_TRUE(room.HasUnreadMentionOfMe());
  EXPECT_TRUE(room.HasUnreadMentionOfAll());
  EXPECT_FALSE(session.LastMessageMentionsAll());  // one-to-one sessions have no all-members mention
}

TEST_F(ChatSessionTest, MarkingUnreadGoesToTheAdaptor) {
  StoreMessages(2);
  EXPECT_EQ(session.MarkMessageUnread(u"m2"), 1);
  EXPECT_TRUE(session.IsMessageMarkedUnread(u"m2"));
  EXPECT_EQ(session.CountMarkedUnread(), 1);
  EXPECT_EQ(sink.adaptor.marks[0].serverTimeMs, 1700000002000);
  EXPECT_EQ(session.UpdateMessage(u"m2", 1), 1);
  EXPECT_FALSE(session.IsMessageMarkedUnread(u"m2"));
  EXPECT_EQ(session.MarkMessageUnread(u"missing"), 0);
}

TEST(ChatSessionWithoutStore, AnswersNothing) {
  CKeluChatSession bare(nullptr, nullptr, nullptr, nullptr);
  bare.SetBuddySession(u"peer@x");
  std::vector<CKeluMessage*> page;
  EXPECT_EQ(bare.GetMessages(page, 0, 10, 0, nullptr), 0);
  EXPECT_EQ(bare.DeleteMessage(u"1"), 0);
  EXPECT_EQ(bare.MarkMessageUnread(u"m1"), 0);
  EXPECT_EQ(bare.GetSessionBuddy(), nullptr);
  EXPECT_EQ(bare.GetLastMessage(), nullptr);
  bare.SetUnreadCount(3);
  EXPECT_EQ(bare.MarkAllRead(), 1);
  EXPECT_EQ(bare.GetUnreadCount(), 0);
}

}  // namespace
}  // namespace model_test
