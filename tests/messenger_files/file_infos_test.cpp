/*
 * Exercises the download record and the share record of a file through their setters, getters and
 * copies. The download tests put small real files into a scoped directory where the answer depends
 * on what is on disk. The share tests fill a list with heap-allocated actions and then check its
 * order, its copies and who deletes what. A share info takes over the raw pointers handed to it,
 * so a test must not delete them itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "file_test_helpers.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_share_info.h"
#include "scoped_data_dir.h"

namespace ns_kelu_messager {
namespace {

// The result has no owner until it goes into AddAction or ReplaceActions. The web file id is
// fixed, so two actions differ by time and session alone.
CKeluFileShareAction* Action(int64_t time, const char16_t* session = u"g1") {
  auto* a = new CKeluFileShareAction();
  a->SetShareTime(time);
  a->SetSharedSessionId(session);
  a->SetWebFileId(u"w1");
  return a;
}

TEST(FileDownloadInfoTest, DownloadedNeedsBytesOnDisk) {
  hux_test::ScopedDataDir dir;
  CKeluFileDownloadInfo info;
  EXPECT_EQ(info.GetRowId(), -1);
  // The flag alone is not enough: with no path set the answer stays false.
  info.SetDownloaded(1);
  EXPECT_FALSE(info.IsDownloaded());
  // A file of zero bytes counts as not downloaded, although it exists and the flag is set.
  info.SetLocalPath(WriteBytes(dir.File("zero"), ""));
  EXPECT_FALSE(info.IsDownloaded());
  info.SetLocalPath(WriteBytes(dir.File("one"), "1"));
  EXPECT_TRUE(info.IsDownloaded());
}

TEST(FileDownloadInfoTest, RunningStatesAreTenAndFourteen) {
  // 13 stands right before 14, so a range test in place of an exact comparison would show up here.
  for (int32_t state : {0, 1, 10, 13, 14, 16}) {
    CKeluFileDownloadInfo info;
    info.SetTransferState(state);
    EXPECT_EQ(info.IsDownloading(), state == 10) << state;
    EXPECT_EQ(info.IsPreviewDownloading(), state == 14) << state;
  }
}

TEST(FileDownloadInfoTest, SameComparesRawFlagsWithTheOthersComputedAnswer) {
  hux_test::ScopedDataDir dir;
  const std::string file = dir.File("f");
  CKeluFileDownloadInfo a;
  a.SetLocalPath(WriteBytes(file, "abc"));
  a.SetDownloaded(1);
  a.SetTransferState(13);
  a.SetTransferredSize(3);
  a.SetWebFileId(u"w");
  CKeluFileDownloadInfo b;
  b.AssignFrom(a);
  b.SetRowId(5);
  EXPECT_TRUE(a.IsSame(b));
  EXPECT_EQ(b.GetRowId(), 5);  // AssignFrom keeps the row id

  // b still stores the flag 1, while a now computes 0 because its file is missing, so the two
  // differ.
  std::remove(file.c_str());  // the other's file is gone: equal fields now differ
  EXPECT_FALSE(b.IsSame(a));
  // Assigning takes over the computed answer, so b now stores 0 and matches what a computes.
  b.AssignFrom(a);
  EXPECT_TRUE(b.IsSame(a));
}

TEST(FileDownloadInfoTest, CloneCopiesEveryField) {
  CKeluFileDownloadInfo a;
  a.SetRowId(4);
  a.SetLocalPath(u"/l");
  a.SetPreviewPath(u"/p");
  a.SetWebFileId(u"w");
  a.SetDownloaded(1);
  a.SetPreviewDownloaded(1);
  a.SetTransferState(16);
  a.SetTransferredSize(77);
  // Clone returns a new object that the caller has to delete, hence the unique_ptr.
  std::unique_ptr<IKeluFileDownloadInfo> c(a.Clone());
  EXPECT_EQ(c->GetRowId(), 4);
  EXPECT_EQ(c->GetPreviewPath(), Hux::CStringW(u"/p"));
  EXPECT_EQ(c->GetTransferredSize(), 77u);
  CKeluFileDownloadInfo back;
  back.AssignFrom(*c);
  EXPECT_EQ(back.GetLocalPath(), Hux::CStringW(u"/l"));
  EXPECT_EQ(back.GetTransferState(), 16);
}

TEST(FileShareInfoTest, IndexingAndEarliestAction) {
  CKeluFileShareInfo info;
  EXPECT_EQ(info.GetActionAt(0), nullptr);
  EXPECT_EQ(info.GetEarliestAction(), nullptr);
  // The times go in as 30, 10, 20, so neither the first nor the last action added is the earliest.
  info.AddAction(Action(30));
  CKeluFileShareAction* ten = Action(10);
  info.AddAction(ten);
  info.AddAction(Action(20));
  info.AddAction(nullptr);
  EXPECT_EQ(info.GetActionCount(), 3u);
  EXPECT_EQ(info.GetActionAt(3), nullptr);
  EXPECT_EQ(info.GetEarliestAction(), ten);
  // The list now reads in time order, 10, 20, 30: index 0 is the earliest action and index 2 the
  // latest.
  EXPECT_EQ(info.GetActionAt(0), ten);
  EXPECT_EQ(info.GetActionAt(2)->GetShareTime(), 30);

  // Null entries, which only a replaced list can hold, sort after every action.
  CKeluFileShareAction* five = Action(5);
  // Replacing deletes the three earlier actions, so the pointer ten must not be used from here on.
  info.ReplaceActions({nullptr, Action(30), nullptr, five});
  EXPECT_EQ(info.GetEarliestAction(), five);
  EXPECT_EQ(info.GetActionAt(1)->GetShareTime(), 30);
  EXPECT_EQ(info.GetActionAt(3), nullptr);
  std::unique_ptr<IKeluFileShareInfo> copy(info.Clone());
  // The copy drops the null entries: four slots holding two actions become a list of two.
  EXPECT_EQ(copy->GetActionCount(), 2u);
}

TEST(FileShareInfoTest, OwnsWhatItIsGiven) {
  // ASan reports a leak or a double delete if ownership goes wrong.
  auto info = std::make_unique<CKeluFileShareInfo>();
  info->AddAction(Action(1));
  IKeluFileShareInfo::ActionList given{Action(2), Action(3)};
  // The argument refers to the very list being replaced. Deleting the old actions first would
  // leave the list full of freed pointers.
  info->ReplaceActions(info->GetActionList());  // its own list: nothing changes
  // The first action is deleted here, and the two in the given list now belong to the info. The
  // vector keeps plain pointers to them and must not delete them.
  info->ReplaceActions(given);
  EXPECT_EQ(info->GetActionCount(), 2u);
  CKeluFileShareAction* twice = Action(4);
  info->AddAction(twice);
  info->AddAction(twice);  // held once, deleted once
  EXPECT_EQ(info->GetActionCount(), 3u);
  EXPECT_EQ(info->RemoveAction(nullptr), 0);
  // Removing also deletes the action, so the local pointer is dead after this line.
  EXPECT_EQ(info->RemoveAction(twice), 1);
  EXPECT_EQ(info->GetActionCount(), 2u);
  // This action lives on the stack, so an attempt to delete it would fail at once. The answer is 1
  // even though the list never held it.
  CKeluFileShareAction stranger;
  EXPECT_EQ(info->RemoveAction(&stranger), 1);  // not held: nothing deleted
  info.reset();
}

TEST(FileShareInfoTest, CloneAndSameness) {
  CKeluFileShareInfo a;
  a.SetWebFileId(u"w1");
  a.AddAction(Action(1, u"g1"));
  a.AddAction(Action(2, u"g2"));
  std::unique_ptr<IKeluFileShareInfo> copy(a.Clone());
  auto& b = static_cast<CKeluFileShareInfo&>(*copy);
  ASSERT_EQ(b.GetActionCount(), 2u);
  // The copy has its own actions. Sharing the pointers would delete each one twice when both infos
  // go away.
  EXPECT_NE(b.GetActionAt(0), a.GetActionAt(0));
  EXPECT_TRUE(a.IsSame(b));

  CKeluFileShareInfo reversed;
  reversed.SetWebFileId(u"w1");
  reversed.AddAction(Action(2, u"g2"));
  reversed.AddAction(Action(1, u"g1"));
  EXPECT_TRUE(a.IsSame(reversed));  // order does not matter

  reversed.AddAction(Action(2, u"g2"));
  EXPECT_FALSE(a.IsSame(reversed));  // the number does
  CKeluFileShareInfo other;
  other.SetWebFileId(u"w1");
  other.AddAction(Action(1, u"g1"));
  // The times and the count equal those of the first info, so the session g3 in place of g2
  // decides the answer.
  other.AddAction(Action(2, u"g3"));
  EXPECT_FALSE(a.IsSame(other));
}

}  // namespace
}  // namespace ns_kelu_messager
