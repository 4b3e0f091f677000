// The GIF info cache over a real messenger database file: write-through, reload, the hot list.

#include "messenger_files/giphy_info_data.h"

#include <gtest/gtest.h>

#include "messenger_store/store_fakes.h"

namespace {

using ns_kelu_messager::GiphyInfo;
using ns_kelu_messager::GiphyInfoData;

class GiphyInfoDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessengerAccountInfo account(1);
    account.SetJid(u"me@chat.test");
    int created = 0;
    ASSERT_TRUE(env.db->OpenAccount(account, &created));
  }
  static GiphyInfo Info(const char16_t* id, int64_t size = 10) {
    GiphyInfo info;
    info.gifId = id;
    info.secondText = u"cat";
    info.renditions[0] = {u"https://g.example/s.gif", size};
    info.renditions[2] = {u"https://g.example/l.gif", size * 10};
    info.tags = {u"cat", u"funny"};
    return info;
  }
  // A second cache bound to a fresh database object on the same files, as after a restart.
  GiphyInfoData& Reloaded() {
    env.Restart();
    MessengerAccountInfo account(1);
    account.SetJid(u"me@chat.test");
    int created = 0;
    EXPECT_TRUE(env.db->OpenAccount(account, &created));
    reloaded = std::make_unique<GiphyInfoData>();
    EXPECT_EQ(reloaded->EnsureLoaded(), 0);
    return *reloaded;
  }

  store_test::StoreEnv env;
  GiphyInfoData cache;
  std::unique_ptr<GiphyInfoData> reloaded;
};

TEST_F(GiphyInfoDataTest, AddsOnceWritesThroughAndReloads) {
  EXPECT_EQ(cache.EnsureLoaded(), 0);
  EXPECT_NE(cache.EnsureLoaded(), 0);  // bound: loaded once
  GiphyInfo info = Info(u"g1");
  info.tags = {u"a", u"", u"b"};
  EXPECT_EQ(cache.AddInfo(info), 1);
  const int writes = env.db->CallCount("AddGiphyInfo");
  EXPECT_EQ(cache.AddInfo(Info(u"g1", 99)), 0);  // cached already: nothing changes, nothing written
  EXPECT_EQ(env.db->CallCount("AddGiphyInfo"), writes);

  GiphyInfo got;
  ASSERT_EQ(Reloaded().Get(u"g1", &got), 1);
  EXPECT_EQ(got.renditions[0].size, 10);
  EXPECT_EQ(got.tags, (std::vector<Hux::CStringW>{u"a", u"b"}));  // the empty tag is gone
}

TEST_F(GiphyInfoDataTest, UpdateSavesOnlyAChangedCachedInfo) {
  cache.EnsureLoaded();
  EXPECT_EQ(cache.UpdateInfo(Info(u"g1")), 0);  // not cached
  cache.AddInfo(Info(u"g1"));
  EXPECT_EQ(cache.UpdateInfo(Info(u"g1")), 0);  // equal
  GiphyInfo changed = Info(u"g1");
  changed.renditions[2].size = 7;  // only the third number differs
  EXPECT_EQ(cache.UpdateInfo(changed), 1);
  GiphyInfo got;
  ASSERT_EQ(Reloaded().Get(u"g1", &got), 1);
  EXPECT_EQ(got.renditions[2].size, 7);
}

TEST_F(GiphyInfoDataTest, WithoutClientDataStaysInMemoryAndRetries) {
  Hux::HostInstallKeluClientData(nullptr);
  EXPECT_EQ(cache.EnsureLoaded(), 0);
  EXPECT_EQ(cache.AddInfo(Info(u"g1")), 0);  // no database: cached in memory only
  EXPECT_EQ(cache.Get(u"g1", nullptr), 1);
  EXPECT_EQ(cache.EnsureLoaded(), 0);  // tries again
  Hux::HostInstallKeluClientData(&env.client);
  EXPECT_EQ(cache.EnsureLoaded(), 0);
  EXPECT_NE(cache.EnsureLoaded(), 0);
}

// Every GIF a peer sends adds a record: memory keeps the ones added last.
TEST_F(GiphyInfoDataTest, TheCacheKeepsTheGifsAddedLast) {
  Hux::HostInstallKeluClientData(nullptr);
  cache.EnsureLoaded();
  const size_t count = GiphyInfoData::kMaxCachedGifs + 5;
  for (size_t i = 0; i < count; ++i) cache.AddInfo(Info(Hux::CStringW(u"g" + std::u16string(1, u'a' + i % 26)) +
                                                        Hux::CStringW(std::u16string(i / 26 + 1, u'x'))));
  std::vector<GiphyInfo> all;
  cache.GetAll(&all);
  EXPECT_EQ(all.size(), GiphyInfoData::kMaxCachedGifs);
  EXPECT_EQ(cache.Get(u"gax", nullptr), 0);  // the first added went first
  EXPECT_EQ(cache.Get(Info(u"x").gifId, nullptr), 0);
  EXPECT_EQ(cache.AddInfo(Info(u"gax")), 0);  // no database: cached again, in memory only
  EXPECT_EQ(cache.Get(u"gax", nullptr), 1);
  cache.GetAll(&all);
  EXPECT_EQ(all.size(), GiphyInfoData::kMaxCachedGifs);
}

// A database that also hands back a row without an id (the file can hold one the writer never made).
class GiphyRowWithoutIdDB : public hux_test::FaultyMessengerDB {
 public:
  using FaultyMessengerDB::FaultyMessengerDB;
  int LoadGiphyInfos(std::vector<GiphyInfoRow>& out) override {
    const int loaded = FaultyMessengerDB::LoadGiphyInfos(out);
    GiphyInfoRow row = GiphyInfoData::ToRow(GiphyInfo());
    row.url1 = u"https://g.example/none.gif";
    out.push_back(row);
    return loaded;
  }
};

TEST_F(GiphyInfoDataTest, RowsWithoutAnIdAreDroppedOnLoad) {
  cache.EnsureLoaded();
  cache.AddInfo(Info(u"g1"));
  GiphyRowWithoutIdDB db(env.dir.path());
  MessengerAccountInfo account(1);
  account.SetJid(u"me@chat.test");
  int created = 0;
  ASSERT_TRUE(db.OpenAccount(account, &created));
  env.client.db = &db;
  GiphyInfoData loaded;
  loaded.EnsureLoaded();
  std::vector<GiphyInfo> all;
  ASSERT_EQ(loaded.GetAll(&all), 1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].gifId, u"g1");
  EXPECT_EQ(loaded.Get(Hux::CStringW(), nullptr), 0);
  env.client.db = env.db.get();
}

TEST_F(GiphyInfoDataTest, HotListParsesOnceAndTellsWhetherAllAreCached) {
  cache.EnsureLoaded();
  cache.AddInfo(Info(u"a"));
  EXPECT_EQ(cache.PrepareHotList(u"a,first,x;;b"), 0);  // b is not cached
  std::vector<GiphyInfoData::HotItem> hot;
  ASSERT_EQ(cache.GetHotList(&hot), 1);
  ASSERT_EQ(hot.size(), 2u);
  EXPECT_EQ(hot[0], (GiphyInfoData::HotItem{u"a", u"first,x"}));
  EXPECT_EQ(hot[1], (GiphyInfoData::HotItem{u"b", u"b"}));
  cache.AddInfo(Info(u"b"));
  EXPECT_EQ(cache.PrepareHotList(u"z"), 1);  // kept: a second text is ignored
  cache.GetHotList(&hot);
  EXPECT_EQ(hot.size(), 2u);

  cache.Reset();
  EXPECT_EQ(cache.Get(u"a", nullptr), 0);
  EXPECT_EQ(cache.GetHotList(&hot), 0);
  cache.EnsureLoaded();
  EXPECT_EQ(cache.Get(u"a", nullptr), 1);
}

}  // namespace
