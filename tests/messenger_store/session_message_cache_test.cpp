// The index of a session's cached messages: found by message id and by server time after every change a
// cached message can go through, and never after it left the cache.

#include "messenger_store/session_message_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hux/number.h"

namespace ns_kelu_messager {
namespace {

std::unique_ptr<CKeluMessage> Message(const char16_t* localId, const char16_t* messageId, int64_t serverMs) {
  auto m = std::make_unique<CKeluMessage>(Hux::CStringW(u"peer@x"), nullptr, nullptr);
  m->SetLocalId(localId);
  m->SetMessageId(messageId);
  m->SetServerTimeValue(serverMs);
  return m;
}

CKeluMessage* Add(SessionMessageCache& cache, const char16_t* localId, const char16_t* messageId, int64_t ms) {
  auto m = Message(localId, messageId, ms);
  return cache.Emplace(m).first;
}

TEST(SessionMessageCache, FindsByEveryKeyThroughChangesAndForgetsWhatLeft) {
  SessionMessageCache cache;
  CKeluMessage* a = Add(cache, u"1", u"a", 1000);
  CKeluMessage* b = Add(cache, u"2", u"b", 2000);
  EXPECT_EQ(cache.FindByMessageId(u"a"), a);
  EXPECT_EQ(cache.FindByMessageId(u"b"), b);
  EXPECT_EQ(cache.FindByMessageId(u"c"), nullptr);
  EXPECT_EQ(cache.FindByServerTime(2000), b);
  EXPECT_EQ(cache.FindByServerTime(1500), nullptr);

  // A sent message's answer brings its server time, as text that wins over the value.
  b->SetServerTimeText(u"2500");
  EXPECT_EQ(cache.FindByServerTime(2000), nullptr);
  EXPECT_EQ(cache.FindByServerTime(2500), b);
  b->SetServerTimeText(u"not-a-number");  // an id as time text: the value counts again
  EXPECT_EQ(cache.FindByServerTime(2000), b);
  b->SetServerTimeValue(3000);
  EXPECT_EQ(cache.FindByServerTime(3000), b);
  EXPECT_EQ(cache.FindByServerTime(2000), nullptr);
  a->SetMessageId(u"a2");
  EXPECT_EQ(cache.FindByMessageId(u"a"), nullptr);
  EXPECT_EQ(cache.FindByMessageId(u"a2"), a);

  // Refused under a taken local id: the newcomer stays with the caller.
  auto clash = Message(u"1", u"z", 9000);
  EXPECT_EQ(cache.Emplace(clash), std::make_pair(a, false));
  ASSERT_NE(clash, nullptr);
  EXPECT_EQ(cache.FindByMessageId(u"z"), nullptr);

  // A message handed back changes freely without touching the cache.
  std::unique_ptr<CKeluMessage> released = cache.Release(u"1");
  ASSERT_EQ(released.get(), a);
  EXPECT_EQ(cache.FindByMessageId(u"a2"), nullptr);
  EXPECT_EQ(cache.FindByServerTime(1000), nullptr);
  released->SetMessageId(u"b");
  EXPECT_EQ(cache.FindByMessageId(u"b"), b);
  cache.Erase(u"2");
  EXPECT_EQ(cache.FindByMessageId(u"b"), nullptr);
  EXPECT_EQ(cache.Size(), 0u);
}

// The index answers a new id without walking it; an id it holds is found however many came and went before it,
// in a cache small enough for the answer's bits to be made again and in one too large for that.
TEST(SessionMessageCache, HeldIdsAreFoundAfterManyOthersLeft) {
  for (const int kept : {3, 40}) {
    SCOPED_TRACE(kept);
    SessionMessageCache cache;
    std::vector<Hux::CStringW> ids;
    for (int i = 0; i < 300; ++i) {
      ids.push_back(Hux::CStringW(u"id-") + Hux::IntToStringW(i));
      auto m = Message(Hux::IntToStringW(i + 1).c_str(), ids.back().c_str(), 1000 + i);
      cache.Emplace(m);
    }
    for (int i = 0; i < 300 - kept; ++i) cache.Erase(Hux::IntToStringW(i + 1));
    for (int i = 0; i < 300; ++i) {
      CKeluMessage* found = cache.FindByMessageId(ids[static_cast<size_t>(i)]);
      if (i < 300 - kept) {
        EXPECT_EQ(found, nullptr) << i;
      } else {
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->GetLocalId(), Hux::IntToStringW(i + 1));
      }
    }
    // An id changed in place is found under its new text only.
    CKeluMessage* last = cache.FindByMessageId(ids.back());
    last->SetMessageId(u"renamed");
    EXPECT_EQ(cache.FindByMessageId(ids.back()), nullptr);
    EXPECT_EQ(cache.FindByMessageId(u"renamed"), last);
  }
}

// Where several cached messages share a key, the first in local id order answers, as a walk of the map did.
TEST(SessionMessageCache, SharedKeysAnswerTheFirstByLocalId) {
  SessionMessageCache cache;
  Add(cache, u"9", u"same", 5000);
  CKeluMessage* first = Add(cache, u"10", u"same", 5000);  // "10" orders before "9"
  Add(cache, u"11", u"same", 5000);
  EXPECT_EQ(cache.FindByMessageId(u"same"), first);
  EXPECT_EQ(cache.FindByServerTime(5000), first);
  cache.Erase(u"10");
  EXPECT_EQ(cache.FindByMessageId(u"same")->GetLocalId(), u"11");
  EXPECT_EQ(cache.FindByServerTime(5000)->GetLocalId(), u"11");
}

// Two jids of one contact merged: the moved messages are found in their new cache and changes reach it.
TEST(SessionMessageCache, MergedMessagesAreIndexedWhereTheyMoved) {
  SessionMessageCache to;
  SessionMessageCache from;
  Add(to, u"1", u"kept", 1000);
  Add(from, u"1", u"stays-behind", 1000);
  CKeluMessage* moved = Add(from, u"2", u"moved", 2000);
  to.Merge(from);
  EXPECT_EQ(to.FindByMessageId(u"moved"), moved);
  EXPECT_EQ(from.FindByMessageId(u"moved"), nullptr);
  EXPECT_NE(from.FindByMessageId(u"stays-behind"), nullptr);
  moved->SetServerTimeValue(2500);
  EXPECT_EQ(to.FindByServerTime(2500), moved);
  EXPECT_EQ(from.FindByServerTime(2500), nullptr);
  to.Clear();
  EXPECT_EQ(to.FindByMessageId(u"kept"), nullptr);
}

// The shared budget counts each cached message that may be released once: pinning twice, releasing or clearing a
// pinned one and a merge that carries a pin over leave it matching what the caches hold, and a pin survives the
// merge (else the trim frees a message the user interface holds).
TEST(SessionMessageCache, TheReleasableCountFollowsPinsThroughReleaseMergeAndClear) {
  MessageCacheBudget budget;
  SessionMessageCache to(&budget);
  SessionMessageCache from(&budget);
  Add(to, u"1", u"a", 1000);
  Add(to, u"2", u"b", 2000);
  Add(from, u"3", u"c", 3000);
  Add(from, u"4", u"d", 4000);
  EXPECT_EQ(budget.unpinned, 4u);
  to.Pin(u"1");
  to.Pin(u"1");
  EXPECT_EQ(budget.unpinned, 3u);
  from.Pin(u"3");
  EXPECT_EQ(budget.unpinned, 2u);
  to.Merge(from);
  EXPECT_TRUE(to.IsPinned(u"3"));
  EXPECT_FALSE(to.IsPinned(u"4"));
  EXPECT_EQ(budget.unpinned, 2u);
  EXPECT_NE(to.Release(u"1"), nullptr);  // pinned: it was never counted
  EXPECT_EQ(budget.unpinned, 2u);
  to.Erase(u"2");
  EXPECT_EQ(budget.unpinned, 1u);
  to.Clear();
  EXPECT_EQ(budget.unpinned, 0u);
}

}  // namespace
}  // namespace ns_kelu_messager
