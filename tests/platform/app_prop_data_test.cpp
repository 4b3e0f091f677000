#include "kelu_data/app_prop_data.h"

#include <gtest/gtest.h>

#include "hux/main_db.h"
#include "memory_app_prop_data.h"
#include "scoped_data_dir.h"

namespace {

TEST(SqliteAppPropDataTest, ValuesSurviveClosingAndReopeningTheDatabase) {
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
  int64_t big = 1ll << 40;
  store->WriteInt64(u"big", &big, u"KeluChat", 0);

  Hux::CStringW text(u"before");
  EXPECT_FALSE(store->ReadText(u"k", text, u"OtherSection", 0));
  EXPECT_FALSE(store->ReadExistingText(u"absent", text, u"KeluChat", 0));
  EXPECT_EQ(text, u"before");
  int value = 42;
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
  EXPECT_TRUE(store->ReadSection(none, u"empty"));
  EXPECT_TRUE(none.empty());
}

TEST(AppPropDataInjectionTest, NullUntilTheHostInstallsAStore) {
  EXPECT_EQ(Hux::GetKeluAppPropData(), nullptr);
  hux_test::MemoryAppPropData store;
  Hux::HostInstallKeluAppPropData(&store);
  EXPECT_EQ(Hux::GetKeluAppPropData(), &store);
  Hux::HostInstallKeluAppPropData(nullptr);
  EXPECT_EQ(Hux::GetKeluAppPropData(), nullptr);
}

TEST(MemoryAppPropDataTest, LogsCallsAndFailsTheNextOneOnRequest) {
  hux_test::MemoryAppPropData store;
  int one = 1;
  EXPECT_TRUE(store.WriteFlag(u"f", &one, u"KeluChat", 0));
  store.FailNext();
  EXPECT_FALSE(store.WriteText(u"t", u"v", u"CORVEL_DATA", 1));
  EXPECT_FALSE(store.Has(u"CORVEL_DATA", u"t"));
  Hux::CStringW text;
  EXPECT_FALSE(store.ReadText(u"t", text, u"CORVEL_DATA", 1));

  ASSERT_EQ(store.calls().size(), 3u);
  EXPECT_EQ(store.calls()[0].operation, "WriteFlag");
  EXPECT_EQ(store.calls()[0].value, u"1");
  EXPECT_EQ(store.calls()[1].operation, "WriteText");
  EXPECT_EQ(store.calls()[1].section, u"CORVEL_DATA");
  EXPECT_EQ(store.calls()[1].flag, 1);
  EXPECT_EQ(store.Get(u"KeluChat", u"f"), u"1");
}

}  // namespace
