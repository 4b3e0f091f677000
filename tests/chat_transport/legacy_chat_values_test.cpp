/*
 * Checks value helpers that need no running chat session: taking a social id out of a jid,
 * building picture addresses, ordering buddy lists and deciding when a cached avatar is due again.
 * The id, address and order tests work only on values built in place. The avatar tests share one
 * index through GetAvatarCacheIndex, and their fixture gives it a data folder and a clock the
 * tests move. Releasing the index writes it out and the next Get reads it back, which one test
 * uses to check the stored form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>

#include "chat_transport/avatar_cache_index.h"
#include "chat_transport/buddy_item.h"
#include "chat_transport/social_id.h"
#include "fake_clock.h"
#include "hux/app_context.h"
#include "hux/string_convert.h"
#include "scoped_data_dir.h"
#include "scoped_random.h"

namespace {

// Only non-empty text with neither '-' nor '@' turns isSocial to 0. Empty text fails and still
// reports 1, and "-@x" succeeds with an empty id, so a caller cannot take result 1 to mean that an
// id is present.
TEST(SocialIdTest, ParsesTheIdBetweenDashAndAt) {
  struct Case {
    const char16_t* jid;
    int result;
    const char16_t* id;
    int isSocial;
  } cases[] = {
      {u"-1234@chat.facebook.com", 1, u"1234", 1},
      {u"a-1234@chat.facebook.com", 1, u"1234", 1},
      {u"1234", 1, u"1234", 0},           // a bare account id is the id itself
      {u"ann@chat.example", 0, u"", 1},   // '@' without '-'
      {u"-1234", 0, u"", 1},              // '-' without '@'
      {u"a@b-c", 0, u"", 1},              // '@' before '-'
      {u"-@x", 1, u"", 1},
      {u"", 0, u"", 1},
  };
  for (const Case& c : cases) {
    Hux::CStringW id;
    // Starts at a value that is neither answer, so a parse that leaves the output unset fails the
    // check below.
    int isSocial = -1;
    EXPECT_EQ(ParseSocialId(c.jid, id, isSocial), c.result) << Hux::ToUtf8String(Hux::CStringW(c.jid));
    EXPECT_EQ(id, Hux::CStringW(c.id)) << Hux::ToUtf8String(Hux::CStringW(c.jid));
    EXPECT_EQ(isSocial, c.isSocial) << Hux::ToUtf8String(Hux::CStringW(c.jid));
  }
}

TEST(SocialIdTest, PictureAddressesUseHttpsAndOnlyNumericIds) {
  EXPECT_EQ(SocialPictureUrl(u"42"), u"https://graph.facebook.com/42/picture");
  EXPECT_EQ(KLGetSmallPicUrlFromBigPicUrl(KLGetUserBigPicUrl(u"42")),
            u"https://graph.facebook.com/42/picture?type=small");
  // Slashes, dots, '#' and spaces would change the path of the address, so such ids give an empty
  // string instead of an escaped one.
  for (const char16_t* bad : {u"", u"../x", u"1/2", u"evil.example#", u"12 3"}) EXPECT_TRUE(SocialPictureUrl(bad).IsEmpty());
}

// The comparators take raw pointers, so the returned owner must outlive every comparison made with
// it.
std::unique_ptr<CQVXBuddyItem> Buddy(const char16_t* jid, const char16_t* name, int presence, int subscription = 0) {
  auto b = std::make_unique<CQVXBuddyItem>();
  b->SetJid(jid);
  b->SetDisplayName(name);
  b->SetPresence(presence);
  b->SetSubscription(subscription);
  return b;
}

TEST(BuddyOrderTest, FacebookPutsUnreadThenOnlineThenNames) {
  auto unreadB = Buddy(u"b", u"zed", 6);
  auto online = Buddy(u"o", u"amy", 0);
  auto offline = Buddy(u"f", u"Bea", 6);
  const UnreadCountFn unread = [](const Hux::CStringW& jid) { return jid == u"b" ? 2 : 0; };
  // "zed" sorts after "amy" and has the worse presence, so only the unread count of 2 can put it
  // first. The swapped call below rules out a comparator that answers true both ways.
  EXPECT_TRUE(FacebookBuddyLess(unreadB.get(), online.get(), unread));
  EXPECT_FALSE(FacebookBuddyLess(online.get(), unreadB.get(), unread));
  EXPECT_TRUE(FacebookBuddyLess(online.get(), offline.get(), unread));
  auto offline2 = Buddy(u"g", u"ann", 6);
  // By character code 'B' (0x42) comes before 'a' (0x61), so a case-sensitive comparison would put
  // "Bea" first.
  EXPECT_TRUE(FacebookBuddyLess(offline2.get(), offline.get(), unread));  // case-free names
}

TEST(BuddyOrderTest, GooglePutsSubscribedFirstAndPresenceZeroAhead) {
  // Presence 6 and the name "zed" both speak against this item, which leaves subscription 4 as the
  // reason it leads. Likewise "yan" beats "amy" below by presence 0 alone.
  auto subscribed = Buddy(u"s", u"zed", 6, 4);
  auto available = Buddy(u"a", u"yan", 0);
  auto busy = Buddy(u"b", u"amy", 3);
  const UnreadCountFn none = [](const Hux::CStringW&) { return 0; };
  EXPECT_TRUE(GoogleBuddyLess(subscribed.get(), available.get(), none));
  EXPECT_TRUE(GoogleBuddyLess(available.get(), busy.get(), none));
  EXPECT_FALSE(GoogleBuddyLess(busy.get(), available.get(), none));
}

// Both orders must stay strict weak orderings with missing entries, or std::sort may read out of range.
TEST(BuddyOrderTest, SortingShuffledListsWithMissingEntriesKeepsAStrictWeakOrdering) {
  std::vector<std::unique_ptr<CQVXBuddyItem>> owned;
  const char16_t* names[] = {u"ann", u"Bob", u"cy", u"ann", u"Dee", u"eve", u"Fay", u"bob"};
  for (int i = 0; i < 64; ++i) {
    // Every fifth jid ends in 'x', and no name contains that letter, so the unread lambda gives 1
    // for exactly those. The moduli 8, 7 and 6 mix equal names, such as "Bob" and "bob", with
    // differing presence and subscription values.
    Hux::CStringW jid = Hux::CStringW(u"j") + Hux::CStringW(names[i % 8]) + Hux::CStringW(i % 5 ? u"" : u"x");
    owned.push_back(Buddy(jid.c_str(), names[i % 8], i % 7, i % 6));
  }
  const UnreadCountFn unread = [](const Hux::CStringW& jid) { return jid.Find(u'x') >= 0 ? 1 : 0; };
  for (int which = 0; which < 2; ++which) {
    auto less = [&](const IQVXBuddyItem* a, const IQVXBuddyItem* b) {
      return which == 0 ? FacebookBuddyLess(a, b, unread) : GoogleBuddyLess(a, b, unread);
    };
    std::vector<IQVXBuddyItem*> list;
    for (auto& b : owned) list.push_back(b.get());
    for (int i = 0; i < 20; ++i) list.push_back(nullptr);
    std::mt19937 rng(7 + which);
    for (int round = 0; round < 20; ++round) {
      std::shuffle(list.begin(), list.end(), rng);
      std::sort(list.begin(), list.end(), less);
      ASSERT_TRUE(std::is_sorted(list.begin(), list.end(), less));
      // Missing entries sort behind all 64 real ones, so the last 20 places must all be null.
      EXPECT_EQ(std::count(list.end() - 20, list.end(), nullptr), 20);
    }
    // Compares each of the 84 entries with every other and with itself. Two entries that each
    // claim to come first, or one that precedes itself, break the ordering even if the sorts above
    // happened to succeed.
    for (IQVXBuddyItem* a : list)
      for (IQVXBuddyItem* b : list) ASSERT_FALSE(less(a, b) && less(b, a));
  }
}

class AvatarCacheIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { clock_.SetTimeT(1700000000); }
  // Runs before the fixture's members are destroyed, so the index is written out while the data
  // folder and the fake clock still exist.
  void TearDown() override { ReleaseAvatarCacheIndex(); }
  hux_test::ScopedDataDir data_;
  hux_test::ScopedFakeClock clock_;
};

TEST_F(AvatarCacheIndexTest, ThresholdIsDrawnBetween36And72Hours) {
  AvatarCacheIndex* index = GetAvatarCacheIndex();
  ASSERT_NE(index, nullptr);
  const Hux::CStringW key = u"https://graph.facebook.com/1/picture";
  EXPECT_EQ(index->NeedsRefresh(key, Hux::Time::Now(), 1), 1);  // never fetched
  index->MarkFetched(key);
  const Hux::Time fetched = Hux::Time::Now();
  // The threshold is 36 hours plus the draw in minutes: draw 0 gives 2160 minutes, and draw 2159
  // gives 4319, one short of 72 hours. An age equal to the threshold is already due, so with draw
  // 2159 an age of 4318 is fresh and 4319 is not.
  struct Case {
    int minutesLater;
    int draw;
    int expected;
  } cases[] = {
      {35 * 60, 0, 0},   {36 * 60 - 1, 0, 0}, {36 * 60, 0, 1},     {72 * 60 - 2, 2159, 0},
      {72 * 60 - 1, 2159, 1}, {73 * 60, 2159, 1}, {-600, 0, 0},  // a fetch time in the future counts as fresh
  };
  for (const Case& c : cases) {
    hux_test::ScopedRandom draws({c.draw});
    EXPECT_EQ(index->NeedsRefresh(key, fetched + Hux::TimeDelta::FromMinutes(c.minutesLater), 1), c.expected)
        << c.minutesLater << " minutes, draw " << c.draw;
  }
}

TEST_F(AvatarCacheIndexTest, LocalFilesAreCheckedUnlessSkipped) {
  AvatarCacheIndex* index = GetAvatarCacheIndex();
  const std::string path = data_.File("avatar.jpg");
  const Hux::CStringW key = Hux::FromUtf8(path.c_str());
  index->MarkFetched(key);
  // The last argument decides whether the file is looked at: with 0 a missing or empty file makes
  // a just-fetched key due, with 1 the fetch time alone counts.
  EXPECT_EQ(index->NeedsRefresh(key, Hux::Time::Now(), 0), 1);  // no file
  EXPECT_EQ(index->NeedsRefresh(key, Hux::Time::Now(), 1), 0);
  std::ofstream(path).close();
  EXPECT_EQ(index->NeedsRefresh(key, Hux::Time::Now(), 0), 1);  // empty file
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next check.
  std::ofstream(path) << "jpeg";
  EXPECT_EQ(index->NeedsRefresh(key, Hux::Time::Now(), 0), 0);
  EXPECT_EQ(index->NeedsRefresh(u"", Hux::Time::Now(), 1), 1);
}

TEST_F(AvatarCacheIndexTest, KeysWithIniMetacharactersCannotTouchOtherEntries) {
  AvatarCacheIndex* index = GetAvatarCacheIndex();
  const Hux::CStringW plain = u"https://a.example/plain.jpg";
  const Hux::CStringW hostile = u"https://b.example/x=1\n[Avatar Cache Index]\nhttps://a.example/plain.jpg=0\n]";
  index->MarkFetched(plain);
  // Sets the two fetch times 100 hours apart, so that a mix-up between the entries shows in the
  // checks at the end.
  clock_.Advance(Hux::TimeDelta::FromHours(100));
  index->MarkFetched(hostile);
  ReleaseAvatarCacheIndex();  // written out and read back from the file

  index = GetAvatarCacheIndex();
  hux_test::ScopedRandom draws({0});
  EXPECT_EQ(index->NeedsRefresh(hostile, Hux::Time::Now(), 1), 0);
  // The plain key keeps its own (old) time: the hostile key did not overwrite it with 0 or a new one.
  EXPECT_EQ(index->NeedsRefresh(plain, Hux::Time::Now() - Hux::TimeDelta::FromHours(70), 1), 0);
  // The plain key is now 100 hours old and due. Had it taken the hostile key's time, its age would
  // be 0 and it would count as fresh; had it taken 0, the check at 30 hours of age above would
  // have failed.
  EXPECT_EQ(index->NeedsRefresh(plain, Hux::Time::Now(), 1), 1);
}

}  // namespace
