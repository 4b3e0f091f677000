#include <gtest/gtest.h>

#include "hux/main_db.h"
#include "kelu_data/meeting_history_data.h"
#include "scoped_data_dir.h"

namespace {

MeetingHistoryRecord* Fill(MeetingHistoryRecord* r, const char16_t* topic, int64_t number, int64_t start) {
  r->kind = 3;
  r->topic = topic;
  r->meetingNumber = number;
  r->startTime = start;
  r->pathList = u"%2Ftmp%2Frec;%2Ftmp%2Fb";
  return r;
}

TEST(MeetingHistoryStoreTest, RecordsSurviveReopeningNewestFirst) {
  hux_test::ScopedDataDir data;
  int64_t laterId = 0;
  {
    auto db = Hux::MainDB::OpenFile(data.File("main.db"));
    auto store = kelu_data::CreateSqliteMeetingHistoryData(*db);
    MeetingHistoryRecord* early = Fill(store->CreateRecord(), u"Early", 111, 1000);
    MeetingHistoryRecord* later = Fill(store->CreateRecord(), u"Later ✓", 222, 2000);
    EXPECT_GT(store->StoreRecord(early), 0);
    laterId = store->StoreRecord(later);
    ASSERT_GT(laterId, 0);
    EXPECT_EQ(store->FindById(laterId), later);  // the open record is found before any load
    later->duration = 17;
    EXPECT_EQ(store->StoreRecord(later), laterId);  // stored again: the same row
    store->ReleaseRecord(early);
    store->ReleaseRecord(later);
  }
  auto db = Hux::MainDB::OpenFile(data.File("main.db"));
  auto store = kelu_data::CreateSqliteMeetingHistoryData(*db);
  ASSERT_EQ(store->Load(), 2);
  EXPECT_EQ(store->GetAt(0)->topic, u"Later ✓");
  EXPECT_EQ(store->GetAt(0)->duration, 17);
  EXPECT_EQ(store->GetAt(0)->pathList, u"%2Ftmp%2Frec;%2Ftmp%2Fb");
  EXPECT_EQ(store->GetAt(1)->meetingNumber, 111);
  EXPECT_EQ(store->GetAt(2), nullptr);
  EXPECT_EQ(store->FindById(laterId)->meetingNumber, 222);

  // Releasing a loaded record keeps it with the store; records from elsewhere are freed (ASan checks both).
  store->ReleaseRecord(store->GetAt(0));
  EXPECT_EQ(store->GetCount(), 2);
  store->ReleaseRecord(new MeetingHistoryRecord());

  store->ApplyDelete(static_cast<intptr_t>(laterId), 0);
  EXPECT_EQ(store->GetCount(), 1);
  EXPECT_EQ(store->FindById(laterId), nullptr);
  store->ApplyDelete(0, 0);
  store->ApplyDelete(-5, 0);
  EXPECT_EQ(store->GetCount(), 1);
}

// Other accounts' history already lives in the folder's one table: the merge moves nothing, and the
// manager is owed exactly one reload after it completes; an unreadable table is not counted as merged.
TEST(MeetingHistoryStoreTest, MergeOwesOneReloadAndFailsOnAnUnreadableTable) {
  hux_test::ScopedDataDir data;
  auto db = Hux::MainDB::OpenFile(data.File("main.db"));
  auto store = kelu_data::CreateSqliteMeetingHistoryData(*db);
  MeetingHistoryRecord* record = Fill(store->CreateRecord(), u"Old account", 333, 3000);
  ASSERT_GT(store->StoreRecord(record), 0);
  store->ReleaseRecord(record);

  EXPECT_EQ(store->NeedsHistoryReload(), 0);
  EXPECT_EQ(store->MergeUsersHistory(u"uid-1", {u"uid-old"}), 1);
  store->CompleteHistoryMerge(u"uid-1");
  EXPECT_EQ(store->NeedsHistoryReload(), 1);
  EXPECT_EQ(store->NeedsHistoryReload(), 0);
  ASSERT_EQ(store->GetCount(), 1);
  EXPECT_EQ(store->GetAt(0)->topic, u"Old account");

  ASSERT_TRUE(db->Exec("DROP TABLE meeting_history"));
  EXPECT_EQ(store->MergeUsersHistory(u"uid-1", {u"uid-old"}), 0);
}

}  // namespace
