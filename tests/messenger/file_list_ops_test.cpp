// Uploads to the file list and the sticker list (size limits, attribute codes, transfers, the sticker
// request registry), their cancels, transfer progress relayed to the UI on the tick, and the type maps.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hux/string_convert.h"
#include "messenger_fakes.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_web_service.h"

namespace messenger_test {
namespace file_list_ops_test {
namespace {

// Tests uploads to the file list and sticker list, their cancels and their progress, through a
// signed-in messenger whose host supplies a fake file service. An upload shows in three places
// that the tests compare: the fake's recorded requests, the transfer manager's records and, for
// stickers, the messenger's registry of request ids. Progress goes into the transfer manager and
// comes out as interface calls when the timer runs. Uploads are refused without a chat session, so
// setup connects first. The last test checks the static type maps and needs none of this.
class FileServiceHost : public MessengerHost {
 public:
  QV_webservice::IKeluFileService* CallWebServiceOp27() override { return web.GetFileService(); }
  hux_test::FakeWebService web;
};

// Message transfers are told with session and message id, list uploads with the request id alone.
// Both strings end in percent and bytes done; the last argument is left out.
class ProgressUI : public RecordingUI {
 public:
  void OnTransferProgress(const Hux::CStringW& s, const Hux::CStringW& id, int32_t percent, uint32_t done,
                          uint32_t) override {
    calls.push_back("progress " + U8(s) + " " + U8(id) + " " + std::to_string(percent) + " " + std::to_string(done));
  }
  void OnTransferProgressD(const Hux::CStringW& id, int32_t percent, uint32_t done, uint32_t) override {
    calls.push_back("list-upload " + U8(id) + " " + std::to_string(percent) + " " + std::to_string(done));
  }
};

class FileListOpsTest : public MessengerTest {
 protected:
  void SetUp() override {
    messenger_->Init(&fhost_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&pui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    Connect();
    // A failure here skips the test body, which would otherwise report refused uploads instead of
    // the missing session.
    ASSERT_TRUE(messenger_->IsXmppLoggedIn());
  }
  hux_test::FakeFileService& Files() { return fhost_.web.file_service(); }
  CKeluFileTransferManager& Transfers() {
    return *dynamic_cast<CKeluFileTransferManager*>(messenger_->GetFileTransferInfo());
  }
  // A sparse file of the size (no disk space used).
  Hux::CStringW FileOfSize(const std::string& name, int64_t size) {
    const std::string path = U8(env_.dir.wpath()) + "/" + name;
    { std::ofstream(path, std::ios::binary); }
    // resize_file needs an existing file, so the stream above creates it and is closed at the end
    // of its own block before the size is set.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
    return Hux::FromUtf8(path.c_str());
  }

  FileServiceHost fhost_;
  ProgressUI pui_;
};

// A queued sticker request checks the pending file: a stored picture's preview is queued and its request is
// known as a sticker's; a web id without a stored picture queues nothing and registers nothing.
TEST_F(FileListOpsTest, AQueuedStickerRequestQueuesTheStoredPicturesPreview) {
  auto* picture = new CKeluPictureFile(kPeer, kFileTypeJpeg);
  // The web id is what links the two: the request below names only web-s, and the picture is found
  // in the store by it.
  picture->SetWebFileId(u"web-s");
  picture->SetFileId(u"f-s");
  picture->SetFileName(u"s.png");
  ASSERT_EQ(Data().AddSharedFile(picture), 1);
  const size_t before = messenger_->StickerRequestCount();
  // The stale value shows that the output id is written in both cases: a new id when a preview is
  // queued, empty when none is.
  Hux::CStringW id = u"stale";
  EXPECT_EQ(messenger_->RequestStickerFile({StickerItem::kSynced, u"web-s", {}}, u"", 1, id), 1);
  EXPECT_FALSE(id.IsEmpty());
  EXPECT_NE(id, u"stale");
  EXPECT_TRUE(messenger_->IsStickerRequest(id));

  id = u"stale";
  // The result is 1 here too, so only the empty id tells the caller that nothing was queued.
  EXPECT_EQ(messenger_->RequestStickerFile({StickerItem::kSynced, u"web-none", {}}, u"", 1, id), 1);
  EXPECT_TRUE(id.IsEmpty());
  EXPECT_EQ(messenger_->StickerRequestCount(), before + 1);
  // An empty web id is refused outright with 0.
  EXPECT_EQ(messenger_->RequestStickerFile({StickerItem::kSynced, u"", {}}, u"", 1, id), 0);
}

TEST_F(FileListOpsTest, UploadsStartUpToTheirLimitsAndRefuseOneByteMore) {
  struct Case {
    const char* name;
    int64_t size;
    bool sticker;
    int started;
    int queueKind;
  };
  // Each limit is tested at its last allowed byte and one above: 536870912 bytes (512 MiB) for the
  // list, 20623360 (20140 KiB) for stickers. The queue kind is 1 for a plain file, 2 for a
  // picture, recognised even with a capital extension, and 5 for a sticker.
  const Case cases[] = {
      {"list-max.bin", 536870912, false, 1, 1},
      {"list-over.bin", 536870913, false, 0, 0},
      {"photo.JPG", 10, false, 1, 2},
      {"sticker-max.png", 20623360, true, 1, 5},
      {"sticker-over.png", 20623361, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all rows, so each row checks the growth since its own start and not
    // a total.
    const size_t before = Files().uploads.size();
    const size_t records = Transfers().GetRecordCount();
    Hux::CStringW id;
    const Hux::CStringW path = FileOfSize(c.name, c.size);
    const int result = c.sticker ? messenger_->UploadSticker(path, id) : messenger_->UploadFileToList(path, id);
    EXPECT_EQ(result, c.started);
    // This has to stop the test on failure, because the newest upload is read below.
    ASSERT_EQ(Files().uploads.size(), before + (c.started ? 1 : 0));
    // A refused upload leaves no transfer and no sticker request.
    EXPECT_EQ(Transfers().GetRecordCount(), records + (c.started ? 1 : 0));
    EXPECT_EQ(messenger_->IsStickerRequest(id), c.sticker && c.started);
    if (!c.started) continue;
    EXPECT_EQ(id, Files().lastId);
    const QV_webservice::FileUploadRequest& request = Files().uploads.back();
    EXPECT_EQ(request.localPath, path);
    EXPECT_EQ(request.ownerJid, Hux::CStringW(kMe));
    EXPECT_EQ(request.queueKind, c.queueKind);
  }
  // A path that names no file has size 0 and starts.
  Hux::CStringW id;
  EXPECT_EQ(messenger_->UploadFileToList(u"/nonexistent/none.txt", id), 1);
  // Only sticker-max.png is registered; the list uploads, this last one included, never enter the
  // sticker registry.
  EXPECT_EQ(messenger_->StickerRequestCount(), 1u);
  // The same id added again stays once.
  messenger_->AddStickerRequestId(Files().lastId);
  messenger_->AddStickerRequestId(Files().lastId);
  // An empty id is not registered, so the count is the sticker from the table plus the one id
  // added twice.
  messenger_->AddStickerRequestId(Hux::CStringW());
  EXPECT_EQ(messenger_->StickerRequestCount(), 2u);
}

TEST_F(FileListOpsTest, UploadsNeedTheChatSessionAndAPath) {
  Hux::CStringW id;
  // Still signed in, so the empty path alone causes the refusal. After the sign-out the paths are
  // valid, and the missing session causes it.
  EXPECT_EQ(messenger_->UploadFileToList(Hux::CStringW(), id), 0);
  messenger_->SignOut();
  EXPECT_EQ(messenger_->UploadFileToList(FileOfSize("a.txt", 3), id), 0);
  EXPECT_EQ(messenger_->UploadSticker(FileOfSize("b.png", 3), id), 0);
  EXPECT_TRUE(Files().uploads.empty());
}

TEST_F(FileListOpsTest, CancelsReachTheHostEvenForUnknownRequests) {
  Hux::CStringW id;
  ASSERT_EQ(messenger_->UploadFileToList(FileOfSize("c.txt", 5), id), 1);
  // The transfer is found by the request id; a web id that matches nothing does not stop the
  // cancel, and its record goes.
  EXPECT_EQ(messenger_->CancelFileOperation(id, u"web-none"), 1);
  EXPECT_EQ(Transfers().GetRecordCount(), 0u);
  EXPECT_EQ(messenger_->CancelStickerRequest(u"not-running"), 1);
  EXPECT_EQ(messenger_->CancelFileOperation(u"not-running", {}), 1);
  EXPECT_EQ(messenger_->CancelStickerRequest(Hux::CStringW()), 0);
  EXPECT_EQ(messenger_->CancelFileOperation(Hux::CStringW(), {}), 0);
  // Five cancels were asked for, but the two with an empty id return 0 and never reach the host.
  ASSERT_EQ(Files().cancels.size(), 3u);
  EXPECT_EQ(Files().cancels[0], std::make_pair(id, 1));
  EXPECT_EQ(Files().cancels[1], std::make_pair(Hux::CStringW(u"not-running"), 1));
}

TEST_F(FileListOpsTest, ProgressOfRunningTransfersReachesTheUIOnTheTick) {
  // The fake clock is in place before either transfer is added, so two seconds can pass between
  // start and progress without waiting.
  hux_test::ScopedFakeClock clock;
  Transfers().AddMessageFileTransfer(u"u-1", MessageFileKey{u"local-1", kPeer}, 1000, kDirectionUpload, 0);
  Hux::CStringW listId;
  ASSERT_EQ(messenger_->UploadFileToList(FileOfSize("d.txt", 2000), listId), 1);
  clock.Advance(Hux::TimeDelta::FromSeconds(2));
  Transfers().OnDownloadingProgress(u"u-1", 1000, 250);
  Transfers().OnDownloadingProgress(listId, 2000, 1000);
  // Cleared after the progress is reported, so the calls checked below come from the tick alone.
  // 250 of 1000 bytes read as 25 percent, 1000 of 2000 as 50.
  pui_.calls.clear();
  messenger_->OnTimer();
  EXPECT_THAT(pui_.calls, testing::Contains("progress " + U8(kPeer) + " local-1 25 250"));
  EXPECT_THAT(pui_.calls, testing::Contains("list-upload " + U8(listId) + " 50 1000"));
}

TEST_F(FileListOpsTest, LocalPictureStickerUploadsAndSendsOnlyWhenTheStoreDoesNotListItsId) {
  Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  // The messenger is called through the delegate interface, the way a sticker manager holding only
  // the delegate would call it.
  PrivateStickerMgrImp::StickerOperationDelegate* delegate = messenger_.get();
  StickerItem item;
  item.state = StickerItem::kUploading;
  item.id = u"st-new";
  item.localPath = FileOfSize("smile.PNG", 300);
  Hux::CStringW localId;
  ASSERT_EQ(delegate->SendStickerMessage(item, kPeer, localId), 1);
  ASSERT_EQ(Files().uploads.size(), 1u);
  EXPECT_EQ(Files().uploads[0].localPath, item.localPath);
  CKeluMessage* message = Data().FindSession(kPeer)->GetCachedMessage(localId);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->GetContentType(), 5);  // png

  // A local picture whose id the store lists is not sent again; a reference to an unknown sticker is none.
  auto* listed = new CKeluRawFile(Hux::CStringW());
  listed->SetWebFileId(u"st-listed");
  listed->SetFileName(u"listed.png");
  ASSERT_EQ(Data().AddSharedFile(listed), 1);
  // The local path stays as it was and only the id changes, so it is the store's entry that makes
  // the send fail.
  item.id = u"st-listed";
  EXPECT_EQ(delegate->SendStickerMessage(item, kPeer, localId), 0);
  // Without a local path the item is only a reference by id, and this id is not in the store.
  item.localPath = Hux::CStringW();
  item.id = u"st-unknown";
  EXPECT_EQ(delegate->SendStickerMessage(item, kPeer, localId), 0);
  // Neither refused send started an upload; the one counted is that of smile.PNG.
  EXPECT_EQ(Files().uploads.size(), 1u);
}

TEST(FileTypeMapsTest, MapsAnswerTheirTables) {
  // The two numberings differ: file row type 4 is message type 5, and the table after this one
  // maps 5 back to 4. Row types without an entry, such as 2 and 0, answer 100, while row type 100
  // itself answers 10.
  const int rowTypes[][2] = {{1, 1}, {4, 5}, {5, 6}, {100, 10}, {2, 100}, {0, 100}};
  for (const auto& [row, kind] : rowTypes) EXPECT_EQ(CKeluMessenger::FileContentTypeToMessageType(row), kind) << row;
  const int kinds[][2] = {{1, 1}, {5, 4}, {6, 5}, {10, 100}};
  for (const auto& [kind, row] : kinds) {
    // Reset for each row, so a value left by the row before cannot pass.
    int out = -1;
    EXPECT_TRUE(CKeluMessenger::ContentKindToFileRowType(kind, &out));
    EXPECT_EQ(out, row) << kind;
  }
  int untouched = -1;
  // A kind without a row type returns false and leaves the output alone, so callers have to check
  // the result before using the value.
  EXPECT_FALSE(CKeluMessenger::ContentKindToFileRowType(0, &untouched));
  EXPECT_EQ(untouched, -1);
  // Case does not matter, and an extension that is no picture, or none at all, answers the general
  // kind 10.
  const std::pair<const char16_t*, int> extensions[] = {{u"jpg", 1}, {u"JPG", 1},  {u"Jpeg", 1}, {u"png", 5},
                                                        {u"GIF", 6}, {u"pdf", 10}, {u"", 10}};
  for (const auto& [ext, kind] : extensions) EXPECT_EQ(CKeluMessenger::ContentKindOfExtension(ext), kind);
  // This takes the file row type, not the message type: png is 4 here but 5 in the extension table
  // above.
  EXPECT_EQ(CKeluMessenger::ExtensionOfFileContentType(4), Hux::CStringA("png"));
  EXPECT_EQ(CKeluMessenger::ExtensionOfFileContentType(100), Hux::CStringA());
  // Each listed kind has a bit of its own that does not follow the kind's number, and a kind
  // without one, such as 3, answers 0.
  const int bits[][2] = {{0, 4}, {1, 32}, {2, 128}, {5, 16}, {6, 64}, {10, 8}, {3, 0}};
  for (const auto& [kind, bit] : bits) EXPECT_EQ(CKeluMessenger::ContentKindBit(kind), bit) << kind;
  EXPECT_EQ(CKeluMessenger::GetPictureExtensions().size(), 4u);
}

}  // namespace
}  // namespace file_list_ops_test
}  // namespace messenger_test
