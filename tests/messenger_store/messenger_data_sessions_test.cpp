/*
 * Checks how CKeluMessengerData keeps its chat sessions, groups and buddies consistent: look-up by
 * id, sort order, the filtered session list, jid changes and merges. The first group of tests
 * shares a fixture whose store is never given an account, so it works in memory on four known
 * sessions. The jid tests sign a store in; those that check the disk close it, call env.Restart()
 * and sign a second store in over the same data, so the second shows what was really written.
 * Tests needing no disk pass a sink but create no StoreEnv, or use a bare store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"
#include "store_fakes.h"

namespace store_test {
namespace messenger_data_sessions_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";

// A store without database holding one-to-one sessions a, b, c and a group session g.
class SessionOrderTest : public ::testing::Test {
 protected:
  // The buddy has to exist before its session is asked for, because GetOrCreateSession answers
  // null for an unknown jid. The reverse-order test calls this a second time after Reset, so it
  // must work on an emptied store as well as on a new one.
  void SetUp() override {
    for (const char16_t* jid : {u"a@x", u"b@x", u"c@x"}) {
      store.AddOrUpdateBuddy(jid, jid, {}, {}, {}, 0, 0, {}, {}, 0, 0);
      store.GetOrCreateSession(jid, nullptr);
    }
    // Adding a group makes its session too, which is why no GetOrCreateSession follows and the
    // store ends with four sessions, in the order a, b, c, g.
    store.AddOrUpdateGroup(u"g@conference.x", kMe, u"G", u"v", 0, 0);
  }
  CKeluChatSession* S(const char16_t* id) { return store.FindSession(id); }
  // Zero seconds stands for no time at all (a null Hux::Time), not for the epoch. The id must
  // belong to an existing session, since the result of S() is used unchecked.
  void Set(const char16_t* id, int unread, int64_t seconds) {
    S(id)->SetUnreadCount(unread);
    S(id)->SetLastTime(seconds ? Hux::Time::FromTimeT(seconds) : Hux::Time());
  }
  // Reads the unfiltered session list by position, so hidden and empty chats appear here, unlike
  // in GetSessionListAt.
  std::vector<Hux::CStringW> Order() {
    std::vector<Hux::CStringW> ids;
    for (int i = 0; i < store.GetSessionCount(); ++i) ids.push_back(store.GetSessionAt(i)->GetSessionId());
    return ids;
  }

  CKeluMessengerData store;
  FakeChannelLists lists;
};

// Look-ups by id follow every change of the session list: adds, a renamed buddy, deletions, a re-sort.
TEST_F(SessionOrderTest, FindSessionFollowsAddsRenamesDeletesAndSorts) {
  CKeluChatSession* a = S(u"a@x");
  ASSERT_NE(a, nullptr);
  store.AddOrUpdateBuddy(u"d@x", u"d@x", {}, {}, {}, 0, 0, {}, {}, 0, 0);
  CKeluChatSession* d = store.GetOrCreateSession(u"d@x", nullptr);
  EXPECT_EQ(S(u"d@x"), d);

  // The rename keeps the session object: the pointer taken under a@x must now be found under z@x,
  // and the old id must find nothing.
  store.ChangeBuddyJid({}, u"a@x", u"z@x");
  EXPECT_EQ(S(u"z@x"), a);
  EXPECT_EQ(S(u"a@x"), nullptr);

  store.DeleteSession(u"b@x");
  EXPECT_EQ(S(u"b@x"), nullptr);
  store.DeleteGroup(u"g@conference.x");
  EXPECT_EQ(S(u"g@conference.x"), nullptr);

  // A time on c@x gives the sort something to order by. Afterwards each id must still lead to its
  // own session, not to whichever one now stands in its former place.
  Set(u"c@x", 0, 1700000000);
  int flag = 0;
  store.SortSessionsWith(&flag, nullptr);
  EXPECT_EQ(S(u"z@x"), a);
  EXPECT_EQ(S(u"d@x"), d);
  EXPECT_EQ(S(u"c@x")->GetSessionId(), u"c@x");
  EXPECT_EQ(S(u""), nullptr);
}

// Quiet means muted or mention-only. Such a session with unread messages ranks below the other
// unread ones but still above those with nothing unread.
TEST_F(SessionOrderTest, QuietSessionsWithUnreadComeAfterOthersWhateverTheirTime) {
  struct Case {
    bool muted;
    bool mentionOnly;
    bool withLists;
    std::vector<Hux::CStringW> expected;
  };
  // In the first two rows a@x (2 unread, time 300) is quiet, so b@x (1 unread, time 100) passes
  // it, while c@x stays behind both despite its time of 500. The third row mutes a@x but hands the
  // sort no lists, so the mute is unknown and a@x leads by time.
  const Case cases[] = {
      {true, false, true, {u"b@x", u"a@x", u"c@x", u"g@conference.x"}},
      {false, true, true, {u"b@x", u"a@x", u"c@x", u"g@conference.x"}},
      {true, false, false, {u"a@x", u"b@x", u"c@x", u"g@conference.x"}},
  };
  for (const Case& c : cases) {
    // The lists belong to the fixture and outlive one pass of the loop, so the previous row's
    // entries must go first.
    lists.muted.clear();
    lists.mentionOnly.clear();
    if (c.muted) lists.muted.push_back(u"a@x");
    if (c.mentionOnly) lists.mentionOnly.push_back(u"a@x");
    Set(u"a@x", 2, 300);
    Set(u"b@x", 1, 100);
    Set(u"c@x", 0, 500);
    Set(u"g@conference.x", 0, 0);
    int flag = 0;
    store.SortSessionsWith(&flag, c.withLists ? &lists : nullptr);
    EXPECT_EQ(Order(), c.expected);
  }
}

// A list already in order is left as it is, yet answers as the sort does: a sort of two or more sessions says it
// compared two the wrong way round at least once.
TEST_F(SessionOrderTest, AListAlreadyInOrderStaysAndStillAnswersAsASort) {
  Set(u"a@x", 0, 400);
  Set(u"b@x", 0, 300);
  Set(u"c@x", 1, 200);
  Set(u"g@conference.x", 0, 100);
  const std::vector<Hux::CStringW> ordered = {u"c@x", u"a@x", u"b@x", u"g@conference.x"};
  // The first pass has work to do: c@x has the only unread message and moves from third place to
  // the front although its time, 200, is older than 400 and 300. The second pass meets the
  // finished order and must still set the flag, which starts at 0 each time.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    int flag = 0;
    store.SortSessionsWith(&flag, nullptr);
    EXPECT_EQ(Order(), ordered);
    EXPECT_EQ(flag, 1);
  }
}

// A list in strict reverse order (as rows stored oldest first load) comes out reversed; two alike keep the place a
// sort gives them, whatever else is reversed.
TEST_F(SessionOrderTest, AListInReverseOrderComesOutAsASortLeavesIt) {
  struct Case {
    int64_t a, b, c, g;
    std::vector<Hux::CStringW> ordered;
  };
  // Row one is a plain reversal. In row two a@x and b@x tie at 100, in row three c@x and g tie at
  // 300; reversing the whole list would swap each pair, whereas a sort that keeps equal items in
  // place leaves a before b and c before g.
  const Case cases[] = {
      {100, 200, 300, 400, {u"g@conference.x", u"c@x", u"b@x", u"a@x"}},
      {100, 100, 300, 400, {u"g@conference.x", u"c@x", u"a@x", u"b@x"}},
      {100, 200, 300, 300, {u"c@x", u"g@conference.x", u"b@x", u"a@x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.g);
    // Rebuilds the list in the order a, b, c, g. Without this the next case would start from the
    // order the last sort left, and the check below would stop it.
    store.Reset();
    SetUp();
    ASSERT_EQ(Order(), (std::vector<Hux::CStringW>{u"a@x", u"b@x", u"c@x", u"g@conference.x"}));
    Set(u"a@x", 0, c.a);
    Set(u"b@x", 0, c.b);
    Set(u"c@x", 0, c.c);
    Set(u"g@conference.x", 0, c.g);
    int flag = 0;
    store.SortSessionsWith(&flag, nullptr);
    EXPECT_EQ(Order(), c.ordered);
    EXPECT_EQ(flag, 1);
  }
}

// Group sessions count as well: 3 from a@x, 4 from c@x and 2 from the group make 9.
TEST_F(SessionOrderTest, TotalUnreadCountsEverySession) {
  EXPECT_EQ(store.GetTotalUnreadCount(), 0);
  Set(u"a@x", 3, 0);
  Set(u"c@x", 4, 0);
  S(u"g@conference.x")->SetUnreadCount(2);
  EXPECT_EQ(store.GetTotalUnreadCount(), 9);
}

// A sort predicate must answer false both ways round for equal items, or sorting with it is
// undefined. A null session also compares false instead of being read.
TEST_F(SessionOrderTest, SessionsWithoutUnreadOrTimeAreEqual) {
  Set(u"a@x", 0, 0);
  Set(u"b@x", 0, 0);
  EXPECT_FALSE(SessionUnreadFirstOrder(S(u"a@x"), S(u"b@x"), nullptr));
  EXPECT_FALSE(SessionUnreadFirstOrder(S(u"b@x"), S(u"a@x"), nullptr));
  EXPECT_FALSE(SessionUnreadFirstOrder(S(u"a@x"), nullptr, nullptr));
  // With a time on one side only, the session that has it comes first.
  Set(u"b@x", 0, 10);
  EXPECT_TRUE(SessionTimeOrder(S(u"b@x"), S(u"a@x")));
  EXPECT_FALSE(SessionTimeOrder(S(u"a@x"), S(u"b@x")));

  // This order runs opposite to the session list: c@x, the only id with unread messages (3),
  // belongs at the back.
  std::vector<Hux::CStringW> ids = {u"b@x", u"a@x", u"c@x"};
  Set(u"c@x", 3, 0);
  store.SortIdsUnreadLast(ids, nullptr, nullptr);
  EXPECT_EQ(ids.back(), u"c@x");
}

// Of the four sessions two remain: b@x has a message, and g is kept although it is empty because
// it is a group. a@x falls out for having no message, c@x for being hidden despite having one.
TEST_F(SessionOrderTest, ListFilterDropsHiddenAndEmptyChatsButKeepsEmptyGroups) {
  CKeluMessage* message = store.NewMessageForSession(u"b@x", nullptr, nullptr);
  message->SetContentType(0);
  message->SetTime(Hux::Time::FromTimeT(1000));
  ASSERT_EQ(store.AddNewMessage(message, nullptr, 1), 1);
  CKeluMessage* hidden = store.NewMessageForSession(u"c@x", nullptr, nullptr);
  hidden->SetContentType(0);
  hidden->SetTime(Hux::Time::FromTimeT(1000));
  ASSERT_EQ(store.AddNewMessage(hidden, nullptr, 1), 1);
  store.DeleteGroup(u"c@x");  // only hides: c is no group

  ASSERT_EQ(store.GetSessionListCount(), 2);
  std::vector<Hux::CStringW> listed = {store.GetSessionListAt(0)->GetSessionId(),
                                       store.GetSessionListAt(1)->GetSessionId()};
  // Sorted here so that the check depends only on which sessions are listed, not on their order.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<Hux::CStringW>{u"b@x", u"g@conference.x"}));
  EXPECT_EQ(store.GetSessionListAt(2), nullptr);
}

// A refused request must leave no trace: the created flag stays 0 and the four fixture sessions
// remain the only ones.
TEST_F(SessionOrderTest, UnknownJidGetsNoSession) {
  int created = 0;
  EXPECT_EQ(store.GetOrCreateSession(u"stranger@x", &created), nullptr);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(store.GetSessionCount(), 4);
}

TEST_F(SessionOrderTest, HistoryMessageFindsItsSessionRegardlessOfCase) {
  // Builds the message directly with the owner id as given, bypassing NewMessageForSession, so
  // that AddNewMessageEx itself has to match the id to a session. Once it answers 1, the store
  // holds the message and the test must not delete it.
  auto history = [&](const char16_t* owner, int64_t seconds) {
    auto* message = new CKeluMessage(owner, nullptr, nullptr);
    message->SetContentType(0);
    message->SetTime(Hux::Time::FromTimeT(seconds));
    int changed = 0;
    EXPECT_EQ(store.AddNewMessageEx(message, &changed, 1), 1);
    return std::make_pair(message, changed);
  };
  auto [known, changed] = history(u"A@X", 2000);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(S(u"a@x")->GetLastMessageId(), known->GetLocalId());
  // A message whose owner has no session is still accepted with 1; only the changed flag, left at
  // 0, tells that no session was touched, and none is created for it.
  auto [unknown, none] = history(u"nobody@x", 3000);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(store.FindSession(u"nobody@x"), nullptr);
}

// Deletion can be repeated: the second call still answers 1 although the group is already gone,
// and the id stays hidden.
TEST_F(SessionOrderTest, DeletingAGroupTwiceHidesItOnce) {
  EXPECT_EQ(store.DeleteGroup(u"g@conference.x"), 1);
  EXPECT_EQ(store.FindGroup(u"g@conference.x"), nullptr);
  EXPECT_EQ(store.FindSession(u"g@conference.x"), nullptr);
  EXPECT_EQ(store.DeleteGroup(u"g@conference.x"), 1);
  EXPECT_EQ(store.HiddenSessions().count(u"g@conference.x"), 1u);
}

// A buddy known only under the jid built from the user id moves to the resolved jid everywhere, also on disk.
TEST(MessengerDataJidChange, ResolvedBuddyMovesWithItsSessionsGroupsAndMessages) {
  StoreEnv env;
  StoreSink sink;
  const Hux::CStringW built = u"u1@chat.test", real = u"real@corp.test", room = u"room@conference.chat.test";
  CKeluBuddy* moved = nullptr;
  {
    CKeluMessengerData store;
    // This store lives only inside the block, so it is destroyed before env.Restart() and cannot
    // lend its memory to the checks that follow.
    store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
    moved = store.AddOrUpdateBuddy(built, u"u1", {}, u"Una", {}, 0, 0, {}, {}, 0, 0);
    ASSERT_NE(moved, nullptr);
    store.AddOrUpdateGroup(room, kMe, u"Room", u"v", 0, 0);
    store.AddGroupMember(room, built);
    // One message goes into the private chat and one into the room, both sent under the built jid,
    // so the change has to reach senders in a session that keeps its id as well as in the one that
    // is renamed.
    for (const Hux::CStringW& key : {built, room}) {
      CKeluMessage* message = store.NewMessageForSession(key, nullptr, nullptr);
      ASSERT_NE(message, nullptr);
      message->SetSenderJid(built);
      message->SetReceiverJid(kMe);
      if (key == room) message->SetSessionId(room);
      message->SetContentType(0);
      message->SetTime(env.clock.Now());
      ASSERT_EQ(store.AddNewMessage(message, nullptr, 1), 1);
    }
    // Puts a session row under the old id on disk, giving the jid change a stored row to move.
    store.SaveSessionRow(store.FindSession(built));

    // The real jid is new to the store; the user id u1 is what links it to the existing buddy. The
    // same object must come back, now carrying the real jid.
    EXPECT_EQ(store.ResolveBuddy(real, u"u1", 0), moved);
    EXPECT_EQ(moved->GetJid(), real);
    EXPECT_EQ(store.GetBuddy(built, 1), nullptr);
    EXPECT_EQ(store.FindSession(built), nullptr);
    ASSERT_NE(store.FindSession(real), nullptr);
    EXPECT_TRUE(store.FindGroup(room)->HasMember(real));
    EXPECT_FALSE(store.FindGroup(room)->HasMember(built));
    ASSERT_NE(store.FindSession(real)->GetLastMessage(), nullptr);
    EXPECT_EQ(store.FindSession(real)->GetLastMessage()->GetSenderJid(), real);
    // Comparing the whole list also proves that the sink was told exactly once.
    EXPECT_EQ(sink.jidChanges, std::vector<Hux::CStringW>{built + u">" + real});
  }
  env.Restart();
  CKeluMessengerData store;
  store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
  ASSERT_NE(store.GetBuddy(real, 1), nullptr);
  EXPECT_EQ(store.GetBuddy(built, 1), nullptr) << "the old row is gone from disk";
  EXPECT_EQ(store.FindSession(built), nullptr);
  ASSERT_NE(store.FindSession(real), nullptr);
  EXPECT_NE(store.FindSession(real)->GetLastMessage(), nullptr);
  EXPECT_TRUE(store.FindGroup(room)->HasMember(real));
  std::vector<Hux::CStringW> ids;
  // Room messages are read back by page. Up to 10 are asked for and the single stored one comes,
  // whose sender must have been rewritten on disk too.
  ASSERT_EQ(store.LoadMessagePage(room, ids, 10, 0, 0), 1);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(store.GetCachedMessage(room, ids[0])->GetSenderJid(), real);
}

TEST(MessengerDataJidChange, MergedBuddyStaysValidUntilReset) {
  StoreSink sink;
  CKeluMessengerData store;
  store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);  // no client data: memory only
  CKeluBuddy* old = store.AddOrUpdateBuddy(u"old@x", u"old@x", {}, u"Old", {}, 0, 0, {}, {}, 0, 0);
  CKeluBuddy* kept = store.AddOrUpdateBuddy(u"new@x", u"new@x", {}, u"New", {}, 0, 0, {}, {}, 0, 0);
  // Both jids are already known, so this merges instead of renaming: the count drops from 2 to 1
  // and the buddy that had new@x remains the one found.
  store.ChangeBuddyJid({}, u"old@x", u"new@x");
  EXPECT_EQ(store.GetBuddyCount(), 1);
  EXPECT_EQ(store.GetBuddy(u"new@x", 1), kept);
  // Still a live object for whoever held it.
  EXPECT_EQ(old->GetFirstName(), u"Old");
  EXPECT_EQ(old->GetJid(), u"new@x");
}

// A session remembers where the store caches its messages; that must not outlive the cache: all messages
// cleared, or the chat merged into another by a jid change.
TEST(MessengerDataMessageCache, ASessionLooksForItsMessagesWhereTheyAreAfterItsCacheGoesOrMoves) {
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "merged into another chat" : "all messages cleared");
    StoreSink sink;
    CKeluMessengerData store;
    store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);  // no client data: memory only
    for (const Hux::CStringW jid : {u"old@x", u"new@x"}) {
      store.AddOrUpdateBuddy(jid, jid, {}, {}, {}, 0, 0, {}, {}, 0, 0);
      CKeluMessage* message = store.NewMessageForSession(jid, nullptr, nullptr);
      ASSERT_NE(message, nullptr);
      message->SetMessageId(jid + u"-m");
      message->SetSenderJid(jid);
      message->SetReceiverJid(kMe);
      message->SetContentType(0);
      ASSERT_EQ(store.AddNewMessage(message, nullptr, 1), 1);
    }
    CKeluChatSession* old = store.FindSession(u"old@x");
    ASSERT_NE(old, nullptr);
    // This look-up matters beyond its own check: it makes the session remember where its messages
    // are cached, which is the state that the clearing or merging below must undo.
    ASSERT_NE(old->FindMessage(u"old@x-m"), nullptr);
    if (merge) {
      store.ChangeBuddyJid({}, u"old@x", u"new@x");
    } else {
      store.ClearAllMessages();
    }
    // The old session pointer is used after the merge, so the store has to keep that object alive
    // even though its chat has gone into another.
    EXPECT_EQ(old->FindMessage(u"old@x-m"), nullptr);
    ASSERT_NE(store.FindSession(u"new@x"), nullptr);
    // One check serves both runs: after a merge the old chat's message must be found through
    // new@x, after a clear it must not.
    EXPECT_EQ(store.FindSession(u"new@x")->FindMessage(u"old@x-m") != nullptr, merge);
  }
}

// On a real file: a moved or merged buddy leaves one row after a restart; when the new row cannot be written
// the old one stays, so the buddy is not lost.
TEST(MessengerDataJidChange, TheOldBuddyRowGoesOnlyOnceTheNewOneIsWritten) {
  struct Case {
    const char* name;
    bool newStored;
    bool refuseWrite;
    std::vector<std::string> jidsAfterRestart;
  };
  const Case cases[] = {
      {"moved", false, false, {"new@x"}},
      {"merged into a stored buddy", true, false, {"new@x"}},
      {"new row refused", false, true, {"old@x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own environment, so neither rows nor the refused write carry over to the
    // next.
    StoreEnv env;
    StoreSink sink;
    {
      CKeluMessengerData store;
      store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
      store.AddOrUpdateBuddy(u"old@x", u"old@x", {}, u"Old", {}, 0, 0, {}, {}, 0, 0);
      if (c.newStored) store.AddOrUpdateBuddy(u"new@x", u"new@x", {}, u"New", {}, 0, 0, {}, {}, 0, 0);
      // Refused only after the buddies are stored, so that the failure hits the write made by
      // ChangeBuddyJid.
      if (c.refuseWrite) env.db->Fail("UpdateBuddy");
      store.ChangeBuddyJid({}, u"old@x", u"new@x");
    }
    env.Restart();
    CKeluMessengerData store;
    store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
    // Collects the jid of every loaded buddy, so a leftover old row would show as an extra entry.
    std::vector<std::string> jids;
    for (int i = 0; i < store.GetBuddyCount(); ++i) jids.push_back(Hux::ToUtf8String(store.GetBuddyAt(i)->GetJid()));
    EXPECT_EQ(jids, c.jidsAfterRestart);
  }
}

TEST(MessengerDataBuddies, AddOrUpdateKeepsTypesAndSecondStateRules) {
  CKeluMessengerData store;
  CKeluBuddy* buddy = store.AddOrUpdateBuddy(u"b@x", u"b@x", {}, u"B", {}, -1, 0, {}, {}, 0, 1);
  ASSERT_NE(buddy, nullptr);
  EXPECT_EQ(buddy->GetContactType(), 0);
  EXPECT_EQ(buddy->IsListed(), 1);
  buddy->SetContactType(4);
  // Repeating the same add must not reset the contact type: 4 was set in between and stays, while
  // the first add gave the new buddy 0.
  store.AddOrUpdateBuddy(u"b@x", u"b@x", {}, u"B", {}, -1, 0, {}, {}, 0, 0);
  EXPECT_EQ(buddy->GetContactType(), 4);
  // With the override at 1, the second state must still read 1 after the update.
  buddy->SetPresenceOverride(1);
  store.UpdateBuddy(buddy, {}, {}, {}, {}, {}, 4, 0, {}, {});
  EXPECT_EQ(buddy->GetSecondState(), 1);
  EXPECT_EQ(store.GetBuddy(u"b@x", 0), buddy);
  EXPECT_EQ(store.IsGroupNameUsed(u"  room "), nullptr);
  store.AddOrUpdateGroup(u"r@conference.x", {}, u"Room", u"v", 0, 0);
  // Names match regardless of case and surrounding spaces, so "  ROOM " finds the group called
  // Room. An empty name matches nothing.
  EXPECT_NE(store.IsGroupNameUsed(u"  ROOM "), nullptr);
  EXPECT_EQ(store.IsGroupNameUsed(u""), nullptr);
}

}  // namespace
}  // namespace messenger_data_sessions_test
}  // namespace store_test
