#include "kelu_data/app_prop_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hux/main_db.h"
#include "hux/number.h"
#include "memory_app_prop_data.h"
#include "scoped_data_dir.h"

namespace {

TEST(SqliteAppPropDataTest, ValuesSurviveClosingAndReopeningTheDatabase) {
  // Not named again, but it stays alive to the end of the test, so both OpenDefault calls run
  // under the same folder.
  hux_test::ScopedDataDir dir;
  {
    auto db = Hux::MainDB::OpenDefault();
    ASSERT_TRUE(db);
    auto store = kelu_data::CreateSqliteAppPropData(*db);
    int32_t word = -7;
    int flag = 1;
    int64_t time = 1700000000123;
    EXPECT_TRUE(store->WriteText(u"com.kelu.client.loginAction", u"start", u"KeluChat", 0));
    EXPECT_TRUE(store->WriteInt32(u"com.kelu.pt.settings.general", &word, u"KeluChat", 0));
    EXPECT_TRUE(store->WriteFlag(u"com.kelu.account.gg.oauth.new", &flag, u"KeluChat", 0));
    EXPECT_TRUE(store->WriteInt64(u"com.kelu.client.lastLoginTime", &time, u"KeluChat", 0));
    EXPECT_TRUE(store->WriteTextAlt(u"token", u"t\u00e9st \U0001F600", u"CORVEL_DATA", 1));
  }
  auto db = Hux::MainDB::OpenDefault();
  ASSERT_TRUE(db);
  auto store = kelu_data::CreateSqliteAppPropData(*db);
  Hux::CStringW text;
  EXPECT_TRUE(store->ReadText(u"com.kelu.client.loginAction", text, u"KeluChat", 0));
  EXPECT_EQ(text, u"start");
  // Kinds can be crossed when reading: a value stored by WriteInt32 comes back through ReadFlag,
  // and is not narrowed to 0 or 1. Further down, a 64-bit time is read as its decimal text.
  int value = 0;
  EXPECT_TRUE(store->ReadFlag(u"com.kelu.pt.settings.general", value, u"KeluChat", 0));
  EXPECT_EQ(value, -7);
  EXPECT_TRUE(store->ReadFlag(u"com.kelu.account.gg.oauth.new", value, u"KeluChat", 0));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(store->ReadExistingText(u"com.kelu.client.lastLoginTime", text, u"KeluChat", 0));
  EXPECT_EQ(text, u"1700000000123");
  EXPECT_TRUE(store->ReadText(u"token", text, u"CORVEL_DATA", 1));
  EXPECT_EQ(text, u"t\u00e9st \U0001F600");
}

TEST(SqliteAppPropDataTest, MissingOrUnreadableValuesLeaveTheOutputAlone) {
  auto db = Hux::MainDB::OpenInMemory();
  auto store = kelu_data::CreateSqliteAppPropData(*db);
  store->WriteText(u"k", u"v", u"KeluChat", 0);
  store->WriteText(u"notnumber", u"12abc", u"KeluChat", 0);
  // 2 to the 40th is 1099511627776, too large for a 32-bit int. Cut down to its low 32 bits it
  // would be 0, so ReadFlag has to fail rather than hand that out.
  int64_t big = 1ll << 40;
  store->WriteInt64(u"big", &big, u"KeluChat", 0);

  Hux::CStringW text(u"before");
  EXPECT_FALSE(store->ReadText(u"k", text, u"OtherSection", 0));
  EXPECT_FALSE(store->ReadExistingText(u"absent", text, u"KeluChat", 0));
  EXPECT_EQ(text, u"before");
  int value = 42;
  // Trailing letters make the whole text unreadable as a number; it must not pass as 12.
  EXPECT_FALSE(store->ReadFlag(u"notnumber", value, u"KeluChat", 0));
  EXPECT_FALSE(store->ReadFlag(u"big", value, u"KeluChat", 0));
  EXPECT_FALSE(store->ReadFlag(u"absent", value, u"KeluChat", 0));
  EXPECT_EQ(value, 42);
  EXPECT_FALSE(store->WriteInt32(u"k", nullptr, u"KeluChat", 0));
  EXPECT_FALSE(store->WriteText(nullptr, u"v", u"KeluChat", 0));
}

TEST(SqliteAppPropDataTest, SectionReadGivesEveryKeyOfThatSectionOnly) {
  auto db = Hux::MainDB::OpenInMemory();
  auto store = kelu_data::CreateSqliteAppPropData(*db);
  store->WriteText(u"b.example.com", u"", u"ksection.pt.user.ssolist", 0);
  store->WriteText(u"a.example.com", u"Team A", u"ksection.pt.user.ssolist", 0);
  store->WriteText(u"a.example.com", u"elsewhere", u"KeluChat", 0);
  // Texts that look like SQL stay plain values.
  store->WriteText(u"x'); DROP TABLE prop; --", u"'", u"ksection.pt.user.ssolist", 0);

  kelu_data::PropSection section;
  ASSERT_TRUE(store->ReadSection(section, u"ksection.pt.user.ssolist"));
  kelu_data::PropSection expected{
      {u"a.example.com", u"Team A"}, {u"b.example.com", u""}, {u"x'); DROP TABLE prop; --", u"'"}};
  EXPECT_EQ(section, expected);
  kelu_data::PropSection none;
  // A section without entries is a successful read with an empty result, not a failure.
  EXPECT_TRUE(store->ReadSection(none, u"empty"));
  EXPECT_TRUE(none.empty());
}

// A write of what is already stored changes no row; a new value or a new kind does.
TEST(SqliteAppPropDataTest, RewritingTheStoredValueChangesNoRow) {
  auto db = Hux::MainDB::OpenInMemory();
  auto store = kelu_data::CreateSqliteAppPropData(*db);
  int32_t seven = 7;
  const struct {
    const char* what;
    bool write;  // WriteInt32 of 7, else WriteText of "7"
    int changes;
  } steps[] = {{"first write", true, 1}, {"same again", true, 0}, {"same text, other kind", false, 1},
               {"same text and kind", false, 0}};
  // The steps build on each other, so their order matters: the third finds the number 7 stored by
  // the first and changes the row only because the kind differs, and the fourth then finds the
  // text it left.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_TRUE(step.write ? store->WriteInt32(u"k", &seven, u"KeluChat", 0)
                           : store->WriteText(u"k", u"7", u"KeluChat", 0));
    // Has to follow the write directly, since it reports on the latest statement.
    EXPECT_EQ(db->Changes(), step.changes);
  }
  EXPECT_TRUE(store->WriteText(u"k", u"8", u"KeluChat", 0));
  EXPECT_EQ(db->Changes(), 1);
  Hux::CStringW text;
  EXPECT_TRUE(store->ReadText(u"k", text, u"KeluChat", 0));
  EXPECT_EQ(text, u"8");
}

// Threads reading and writing settings at once each see their own values.
TEST(SqliteAppPropDataTest, ThreadsReadAndWriteAtOnce) {
  auto db = Hux::MainDB::OpenInMemory();
  auto store = kelu_data::CreateSqliteAppPropData(*db);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      const Hux::CStringW key = Hux::CStringW(u"key") + Hux::Int64ToStringW(t);
      for (int i = 0; i < 300; ++i) {
        // With 300 values per thread the ranges stay apart: thread 0 writes 0 to 299 and thread 1
        // writes 1000 to 1299. A value that leaked from another thread would therefore never
        // match.
        const Hux::CStringW value = Hux::Int64ToStringW(t * 1000 + i);
        Hux::CStringW read;
        if (!store->WriteText(key.c_str(), value.c_str(), u"KeluChat", 0) ||
            !store->ReadText(key.c_str(), read, u"KeluChat", 0) || read != value)
          ++wrong;
      }
    });
  }
  // Joining comes first so that the count is final, and so that no thread still uses the store
  // when it is destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(AppPropDataInjectionTest, NullUntilTheHostInstallsAStore) {
  EXPECT_EQ(Hux::GetKeluAppPropData(), nullptr);
  hux_test::MemoryAppPropData store;
  Hux::HostInstallKeluAppPropData(&store);
  EXPECT_EQ(Hux::GetKeluAppPropData(), &store);
  // Clears the global pointer before the local store goes away, and puts back the state the first
  // check relies on.
  Hux::HostInstallKeluAppPropData(nullptr);
  EXPECT_EQ(Hux::GetKeluAppPropData(), nullptr);
}

TEST(MemoryAppPropDataTest, LogsCallsAndFailsTheNextOneOnRequest) {
  hux_test::MemoryAppPropData store;
  int one = 1;
  EXPECT_TRUE(store.WriteFlag(u"f", &one, u"KeluChat", 0));
  // Affects one call only. The write after it fails and stores nothing, so the read that follows
  // fails because the key is absent.
  store.FailNext();
  EXPECT_FALSE(store.WriteText(u"t", u"v", u"CORVEL_DATA", 1));
  EXPECT_FALSE(store.Has(u"CORVEL_DATA", u"t"));
  Hux::CStringW text;
  EXPECT_FALSE(store.ReadText(u"t", text, u"CORVEL_DATA", 1));

  // Logged are the flag write, the failed write and the read, so a call is recorded even when it
  // is made to fail. Has adds no entry.
  ASSERT_EQ(store.calls().size(), 3u);
  EXPECT_EQ(store.calls()[0].operation, "WriteFlag");
  EXPECT_EQ(store.calls()[0].value, u"1");
  EXPECT_EQ(store.calls()[1].operation, "WriteText");
  EXPECT_EQ(store.calls()[1].section, u"CORVEL_DATA");
  EXPECT_EQ(store.calls()[1].flag, 1);
  EXPECT_EQ(store.Get(u"KeluChat", u"f"), u"1");
}

}  // namespace
