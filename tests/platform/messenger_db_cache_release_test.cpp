// The account connection's page cache given back after the sign-in's bulk reads: the pages go, and what the
// store answers afterwards does not change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/format.h"
#include "hux/string_convert.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "scoped_data_dir.h"

namespace cache_release_test {

// The writing and the reading connection both open with this same login and jid, so the second one
// finds the rows stored by the first.
MessengerAccountInfo Account() {
  MessengerAccountInfo a(0);
  a.SetLoginAndJid(u"user@example.com", u"me@chat.example.com");
  return a;
}

// Joins jid and first name of each row in load order, so comparing two results catches a changed
// name or order as well as a lost row.
std::vector<std::string> Jids(SqliteMessengerDB& db) {
  std::vector<BuddyRow> rows;
  EXPECT_EQ(db.LoadBuddies(rows), 1);
  std::vector<std::string> jids;
  for (const BuddyRow& row : rows)
    jids.push_back(Hux::ToUtf8String(row.jid) + "|" + Hux::ToUtf8String(row.first_name));
  return jids;
}

TEST(MessengerDbCacheReleaseTest, ReleaseDropsTheReadPagesAndLaterReadsAnswerTheSame) {
  hux_test::ScopedDataDir dir;
  {
    SqliteMessengerDB db(dir.path());
    ASSERT_EQ(db.OpenAccount(Account(), nullptr), 1);
    ASSERT_NE(db.BeginTransaction(), 0);
    for (int i = 0; i < 2000; ++i) {
      BuddyRow row;
      row.jid = Hux::FormatW(u"contact-%d@chat.example.com", i);
      row.first_name = Hux::FormatW(u"First %d with a name long enough to fill pages", i);
      ASSERT_NE(db.AddBuddy(row), 0);
    }
    ASSERT_NE(db.EndTransaction(), 0);
  }
  // The writing connection went out of scope above, so what this one has cached comes from its own
  // open and reads.
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(), nullptr), 1);
  const std::vector<std::string> before = Jids(db);
  ASSERT_EQ(before.size(), 2000u);
  const int64_t cached = db.CachedPageBytes();
  ASSERT_GT(cached, 100 * 1024) << "the bulk read fills the cache";

  const int64_t released = db.ReleaseCachedPages();
  // Integer bounds leave some slack: with 204800 bytes cached, at least 184320 must be released
  // and fewer than 20480 may remain.
  EXPECT_GE(released, cached * 9 / 10);
  EXPECT_LT(db.CachedPageBytes(), cached / 10);

  // The rows read again from the file, and the store still writes.
  EXPECT_EQ(Jids(db), before);
  BuddyRow extra;
  extra.jid = u"late@chat.example.com";
  EXPECT_NE(db.AddBuddy(extra), 0);
  EXPECT_EQ(Jids(db).size(), 2001u);

  db.Close();
  // After Close both calls still may be made and answer 0.
  EXPECT_EQ(db.ReleaseCachedPages(), 0);
  EXPECT_EQ(db.CachedPageBytes(), 0);
}

}  // namespace cache_release_test
