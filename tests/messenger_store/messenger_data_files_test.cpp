#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "hux/string_convert.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"
#include "store_fakes.h"

namespace store_test {
namespace messenger_data_files_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";

class FileCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessengerAccountInfo account(1);
    account.SetJid(kMe);
    int created = 0;
    ASSERT_TRUE(env.db->OpenAccount(account, &created));
    store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, &events);
  }
  // A picture attachment or file-list entry bound to a fresh download info of the web id.
  IKeluFile* Picture(const char16_t* webId, int sourceKind) {
    auto* file = new CKeluPictureFile(u"peer@chat.test", kFileTypeJpeg);
    file->SetWebFileId(webId);
    file->SetFileName(u"photo.jpg");
    file->SetSourceKind(sourceKind);
    auto* info = new CKeluFileDownloadInfo();
    info->SetWebFileId(webId);
    file->SetDownloadInfo(info);
    return file;
  }
  CKeluFileShareInfo* Shares(const char16_t* webId, std::initializer_list<int64_t> times) {
    auto* info = new CKeluFileShareInfo();
    info->SetWebFileId(webId);
    for (int64_t t : times) {
      auto* action = new CKeluFileShareAction();
      action->SetWebFileId(webId);
      action->SetSharedSessionId(u"room@conference.chat.test");
      action->SetShareTime(t);
      info->AddAction(action);
    }
    return info;
  }

  StoreEnv env;
  RecordingFileEvents events;
  CKeluMessengerData store;
};

TEST_F(FileCacheTest, AttachmentBindsToTheCachedInfoAndIsDetachedWhenTheInfoGoes) {
  IKeluFile* file = Picture(u"w1", kSourceFileRow);
  ASSERT_EQ(store.AddFileInfo(file), 1);
  EXPECT_NE(file->GetRowId(), -1);
  EXPECT_EQ(store.FindAttachment(file->GetRowId()), file);
  IKeluFileDownloadInfo* info = store.GetFileDownloadInfo(u"w1");
  ASSERT_EQ(file->GetDownloadInfo(), info);

  ASSERT_EQ(store.DeleteDownloadInfo(u"w1"), 1);
  EXPECT_EQ(file->GetDownloadInfo(), nullptr);
  EXPECT_EQ(store.DownloadInfoCacheSize(), 0u);
  EXPECT_EQ(events.events.back(), "dl-:w1");

  // Deleting the row detaches the file from the message that shows it.
  store.AddOrUpdateBuddy(u"peer@chat.test", u"peer@chat.test", {}, {}, {}, 0, 0, {}, {}, 0, 0);
  CKeluMessage* message = store.NewMessageForSession(u"peer@chat.test", nullptr, nullptr);
  ASSERT_NE(message, nullptr);
  message->SetSenderJid(u"peer@chat.test");
  message->SetAttachment(file);
  ASSERT_EQ(store.AddNewMessage(message, nullptr, 1), 1);
  store.DeleteFileInfo(file->GetRowId());
  EXPECT_EQ(message->PeekAttachment(), nullptr);
  EXPECT_EQ(store.AttachmentCacheSize(), 0u);
}

TEST_F(FileCacheTest, RefusedFileRowIsNotCoveredByATemporaryId) {
  env.db->Fail("AddFileInfo");
  std::unique_ptr<IKeluFile> file(Picture(u"w1", kSourceFileRow));
  std::unique_ptr<IKeluFileDownloadInfo> info(file->GetDownloadInfo());
  EXPECT_EQ(store.AddFileInfo(file.get()), 0);
  EXPECT_EQ(file->GetRowId(), -1);
  EXPECT_EQ(store.AttachmentCacheSize(), 0u);
}

TEST_F(FileCacheTest, DeletingAFileRaisesEntryRemovalBeforeTheInfosGo) {
  IKeluFile* file = Picture(u"w2", kSourceShareRow);
  file->SetShareInfo(Shares(u"w2", {100, 200}));
  ASSERT_EQ(store.AddSharedFile(file), 1);
  EXPECT_EQ(store.FindCachedFile(u"w2"), file);
  EXPECT_EQ(file->GetShareInfo(), store.GetFileShareInfo(u"w2", kShareActionsPerInfo));

  // A second add for a cached web id writes nothing.
  int adds = env.db->CallCount("AddFileShareRow");
  std::unique_ptr<IKeluFile> again(Picture(u"w2", kSourceShareRow));
  std::unique_ptr<IKeluFileDownloadInfo> againInfo(again->GetDownloadInfo());
  EXPECT_EQ(store.AddSharedFile(again.get()), 0);
  EXPECT_EQ(env.db->CallCount("AddFileShareRow"), adds);

  events.events.clear();
  ASSERT_EQ(store.DeleteFileByWebId(u"w2"), 1);
  EXPECT_EQ(events.events, (std::vector<std::string>{"entry-:w2", "sh-:w2", "dl-:w2"}));
  EXPECT_EQ(store.FileCacheSize() + store.ShareInfoCacheSize() + store.DownloadInfoCacheSize(), 0u);

  events.events.clear();
  ASSERT_EQ(store.DeleteFileByWebId(u"w2"), 1);
  EXPECT_EQ(events.events, (std::vector<std::string>{"entry-:w2"}));
}

TEST_F(FileCacheTest, EqualShareInfoWritesNothing) {
  IKeluFile* file = Picture(u"w3", kSourceShareRow);
  file->SetShareInfo(Shares(u"w3", {100, 200}));
  ASSERT_EQ(store.AddSharedFile(file), 1);
  int writes = env.db->CallCount("AddFileShareAction");
  std::unique_ptr<CKeluFileShareInfo> equal(Shares(u"w3", {200, 100}));
  EXPECT_EQ(store.SaveShareInfo(equal.get()), 0);
  EXPECT_EQ(store.SaveShareInfo(file->GetShareInfo()), 1);
  EXPECT_EQ(env.db->CallCount("AddFileShareAction"), writes);

  // A different list replaces the stored one and detaches the old info from the file.
  auto* changed = Shares(u"w3", {100, 200, 300});
  EXPECT_EQ(store.SaveShareInfo(changed), 1);
  EXPECT_EQ(file->GetShareInfo(), nullptr);
  EXPECT_EQ(store.GetFileShareInfo(u"w3", kShareActionsPerInfo), changed);
  EXPECT_EQ(changed->GetActionCount(), 3u);
}

TEST_F(FileCacheTest, CopyNeedsAPictureSource) {
  IKeluFile* doc = new CKeluRawFile(u"peer@chat.test");
  doc->SetWebFileId(u"doc");
  doc->SetSourceKind(kSourceShareRow);
  ASSERT_EQ(store.AddSharedFile(doc), 1);
  EXPECT_EQ(store.CopyFileToWebId(u"doc", u"copy"), 0);

  IKeluFile* picture = Picture(u"pic", kSourceShareRow);
  ASSERT_EQ(store.AddSharedFile(picture), 1);
  ASSERT_EQ(store.CopyFileToWebId(u"pic", u"copy"), 1);
  IKeluFile* copy = store.FindCachedFile(u"copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetFileName(), u"photo.jpg");
  EXPECT_EQ(copy->GetOwnerJid(), kMe);
  ASSERT_NE(copy->GetDownloadInfo(), nullptr);
  EXPECT_EQ(copy->GetDownloadInfo()->GetWebFileId(), u"copy");

  // The target's download row can be neither read nor written: the copy is listed bound to no info, and the
  // info made for it is not left behind.
  env.db->Fail("LoadFileDownloadInfo");
  env.db->Fail("AddFileDownloadRow");
  ASSERT_EQ(store.CopyFileToWebId(u"pic", u"unstored"), 1);
  IKeluFile* unstored = store.FindCachedFile(u"unstored");
  ASSERT_NE(unstored, nullptr);
  EXPECT_EQ(unstored->GetDownloadInfo(), nullptr);
}

// A web id the database holds no download row of gets one new info that carries only the id, kept for the next
// ask; a database that cannot read gives none and keeps nothing.
TEST_F(FileCacheTest, AnUnstoredWebIdGetsOneNewInfoAndAFailedReadNone) {
  IKeluFileDownloadInfo* info = store.GetFileDownloadInfo(u"w-new");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetRowId(), -1);
  EXPECT_EQ(info->GetWebFileId(), u"w-new");
  EXPECT_TRUE(info->GetLocalPath().IsEmpty());
  const int reads = env.db->CallCount("LoadFileDownloadInfo");
  EXPECT_EQ(store.GetFileDownloadInfo(u"w-new"), info);
  EXPECT_EQ(env.db->CallCount("LoadFileDownloadInfo"), reads);

  env.db->Fail("LoadFileDownloadInfo");
  EXPECT_EQ(store.GetFileDownloadInfo(u"w-other"), nullptr);
  EXPECT_EQ(store.DownloadInfoCacheSize(), 1u);
}

// What a file does to the new info of its web id is stored: a restarted store reads the local copy, the
// downloaded flag and the transfer state back, for the file-list entry and by the web id.
TEST_F(FileCacheTest, ANewInfoSavedWithItsFileOutlivesARestart) {
  const Hux::CStringW path = Hux::FromUtf8(env.dir.File("photo.jpg").c_str());
  std::ofstream(env.dir.File("photo.jpg"), std::ios::binary) << "jpeg";
  auto* file = new CKeluPictureFile(Hux::CStringW(), kFileTypeJpeg);
  file->SetWebFileId(u"w5");
  file->SetFileName(u"photo.jpg");
  file->SetSourceKind(kSourceShareRow);
  ASSERT_EQ(store.AddSharedFile(file), 1);
  ASSERT_EQ(file->GetDownloadInfo(), store.GetFileDownloadInfo(u"w5"));
  file->SetLocalPath(path);
  file->SetDownloadResult(1);
  file->SetTransferState(kUploadDone);
  ASSERT_EQ(store.SaveFileDownloadInfo(file), 1);

  env.Restart();
  CKeluMessengerData again;
  again.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  IKeluFile* listed = again.GetFileByWebId(u"w5");
  ASSERT_NE(listed, nullptr);
  IKeluFileDownloadInfo* info = again.GetFileDownloadInfo(u"w5");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(listed->GetDownloadInfo(), info);
  EXPECT_NE(info->GetRowId(), -1);
  EXPECT_EQ(info->GetLocalPath(), path);
  EXPECT_TRUE(info->IsDownloaded());
  EXPECT_EQ(info->GetTransferState(), kUploadDone);
}

// Older builds stored no download row and kept where a message's file lies only in its file row: the new info
// of its web id takes that over when the file is read, instead of hiding the local copy.
TEST_F(FileCacheTest, AFileRowWithoutADownloadRowKeepsItsLocalCopy) {
  const std::string file = env.dir.File("photo.jpg");
  std::ofstream(file, std::ios::binary) << "jpeg";
  const Hux::CStringW path = Hux::FromUtf8(file.c_str());
  FileInfoRow row;
  row.file_type = kFileTypeJpeg;
  row.file_name = u"photo.jpg";
  row.file_size = 4;
  row.session_id = u"peer@chat.test";
  row.local_path = path;
  row.preview_path = path;
  row.preview_downloaded = 1;
  row.downloaded = 1;
  row.transfer_state = kUploadDone;
  row.web_file_id = u"w6";
  int32_t rowId = -1;
  ASSERT_EQ(env.db->AddFileInfo(row, &rowId), 1);

  IKeluFile* loaded = store.LoadAttachment(rowId);
  ASSERT_NE(loaded, nullptr);
  std::unique_ptr<IKeluFile> owned(loaded);
  ASSERT_EQ(loaded->GetDownloadInfo(), store.GetFileDownloadInfo(u"w6"));
  EXPECT_EQ(loaded->GetLocalPath(), path);
  EXPECT_TRUE(loaded->IsDownloaded());
  EXPECT_EQ(loaded->AsPictureFile()->GetPreviewPath(), path);
  EXPECT_TRUE(loaded->AsPictureFile()->IsPreviewDownloaded());
}

}  // namespace
}  // namespace messenger_data_files_test
}  // namespace store_test
