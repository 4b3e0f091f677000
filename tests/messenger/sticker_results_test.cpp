// The sticker manager wired to the messenger as the application wires it: its own requests end with it, not
// with the user interface. A picture added from a file is uploaded, joins the file list and the sticker list
// and stays there; a removal the server confirms leaves the stored list, a refused one asks for the file
// again; a download and a sticker message's acknowledgement are told to the manager.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hux/string_convert.h"
#include "kelu_data/messenger_rows.h"
#include "messenger/sticker_send_record.h"
#include "messenger_fakes.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "platform/testing/fake_web_service.h"

namespace messenger_test {
namespace sticker_results_test {
namespace {

class FilesHost : public MessengerHost {
 public:
  QV_webservice::IKeluFileService* CallWebServiceOp27() override { return web.GetFileService(); }
  hux_test::FakeWebService web;
};

// What the user interface's sticker listener hears, as lines.
class StickerSink : public PrivateStickerMgrSink {
 public:
  void OnUploadResult(const Hux::CStringW& id, int32_t result, const StickerItem& item) override {
    Add("uploaded " + U8(id) + " " + std::to_string(result) + " " + Or(item.id));
  }
  void OnAddStickerResult(int32_t, const Hux::CStringW&, const StickerItem&) override {}
  void OnRemoveStickerResult(int32_t result, const StickerItem& item) override {
    Add("removed " + std::to_string(result) + " " + U8(item.id));
  }
  void OnContentDownloaded(const Hux::CStringW& id, int32_t result, const TwoTextRecord& pair) override {
    Add("content " + U8(id) + " " + std::to_string(result) + " " + Or(pair.first) + " " + Or(pair.second));
  }
  void OnStickerListChanged() override {}
  void OnRequestDone(const Hux::CStringW& id, int32_t result) override {
    Add("request " + U8(id) + " " + std::to_string(result));
  }
  void OnStickerFileReady(const Hux::CStringW&, const Hux::CStringW&) override {}
  std::vector<std::string> heard;

 private:
  static std::string Or(const Hux::CStringW& text) { return text.IsEmpty() ? "-" : U8(text); }
  void Add(std::string line) { heard.push_back(std::move(line)); }
};

class StickerResultsTest : public MessengerTest {
 protected:
  void SetUp() override { Wire(); }
  void TearDown() override {
    messenger_.reset();
    mgr_.reset();
  }
  // The messenger signed in and connected, the sticker manager wired to it after sign-in.
  void Wire() {
    messenger_->Init(&host_files_, 1, nullptr, nullptr, &content_);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    content_.Start();
    Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
    Connect();
    mgr_ = std::make_unique<PrivateStickerMgrImp>();
    mgr_->AttachSync();
    mgr_->SetFileContentMgr(&content_);
    messenger_->SetStickerMgr(mgr_.get());
    mgr_->SetDelegate(messenger_.get());
    static_cast<PrivateStickerMgr*>(mgr_.get())->SetSink(&sink_);
  }
  // The host stops and starts again over the same data folder.
  void Restart() {
    messenger_.reset();
    mgr_.reset();
    env_.Restart();
    Make();
    Wire();
  }
  PrivateStickerMgr* Stickers() { return mgr_.get(); }
  hux_test::FakeFileService& Files() { return host_files_.web.file_service(); }
  std::string List() {
    std::vector<StickerItem> items;
    if (!Stickers()->GetStickers(items)) return "none";
    std::string out;
    for (const StickerItem& i : items) {
      out += (out.empty() ? "" : " ") + std::to_string(i.state) + ":" +
             (i.state == StickerItem::kUploading ? "upload" : U8(i.id));
    }
    return out;
  }
  Hux::CStringW Picture(const std::string& name) {
    const std::string path = U8(env_.dir.wpath()) + "/" + name;
    std::ofstream(path, std::ios::binary) << "a picture of 25 bytes....";
    return Hux::FromUtf8(path.c_str());
  }
  // A picture added from a file and uploaded as `webFileId`: the upload's request id.
  Hux::CStringW Uploaded(const std::string& name, const Hux::CStringW& webFileId) {
    Hux::CStringW requestId;
    EXPECT_EQ(Stickers()->AddStickerFromFile(Picture(name), requestId), kStickerDone);
    messenger_->OnFileUploadResult(requestId, 0, u"fid-" + webFileId, webFileId, 25);
    return requestId;
  }
  bool UiHeard(const std::string& prefix) {
    return std::any_of(ui_.calls.begin(), ui_.calls.end(), [&](const std::string& c) { return c.starts_with(prefix); });
  }

  FilesHost host_files_;
  MSGFileContentMgr content_;
  StickerSink sink_;
  std::unique_ptr<PrivateStickerMgrImp> mgr_;
};

TEST_F(StickerResultsTest, APictureAddedFromAFileIsUploadedThenListedAndStaysListed) {
  const Hux::CStringW path = Picture("smile.png");
  Hux::CStringW requestId;
  ASSERT_EQ(Stickers()->AddStickerFromFile(path, requestId), kStickerDone);
  ASSERT_EQ(Files().uploads.size(), 1u);
  EXPECT_EQ(Files().uploads[0].queueKind, 5);  // the sticker attribute
  EXPECT_EQ(List(), "1:upload");

  messenger_->OnFileUploadResult(requestId, 0, u"fid-s", u"wf-s", 25);
  EXPECT_EQ(List(), "0:wf-s");
  EXPECT_EQ(sink_.heard, std::vector<std::string>{"uploaded " + U8(requestId) + " 0 wf-s"});
  EXPECT_FALSE(UiHeard("uploadEx")) << testing::PrintToString(ui_.calls);
  EXPECT_FALSE(messenger_->IsStickerRequest(requestId));
  // An entry of the user's file list: the local picture stands for it.
  IKeluFile* listed = Data().GetFileByWebId(u"wf-s");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->GetOwnerJid(), Hux::CStringW(kMe));
  EXPECT_EQ(listed->GetLocalPath(), path);
  EXPECT_EQ(listed->GetTransferState(), kUploadDone);
  EXPECT_GT(listed->GetFileTime(), 0);

  Restart();
  EXPECT_EQ(List(), "0:wf-s");
  listed = Data().GetFileByWebId(u"wf-s");
  ASSERT_NE(listed, nullptr);
  EXPECT_TRUE(listed->HasAttribute5());
  EXPECT_EQ(listed->GetOwnerJid(), Hux::CStringW(kMe));
  // Still the local picture: a sticker sent as a copy takes it from here.
  EXPECT_EQ(listed->GetLocalPath(), path);
  EXPECT_TRUE(listed->IsDownloaded());
  EXPECT_EQ(listed->GetTransferState(), kUploadDone);
  MessageSendRecord copy;
  EXPECT_EQ(messenger_->BuildStickerSendRecord(&copy, {StickerSendRecord::kStoredCopy, u"wf-s", {}}, kPeer), 1);
  EXPECT_EQ(copy.localPath, path);
}

// A failed upload, or one the service called done without naming its file, lists nothing and leaves nothing
// to cancel: the manager forgot the upload.
TEST_F(StickerResultsTest, AFailedUploadLeavesNeitherAStickerNorAFile) {
  struct Case {
    int32_t code;
    const char16_t* webFileId;
    const char* heard;
  };
  for (const Case& c : {Case{9, u"", "9"}, Case{0, u"", "-1"}}) {
    SCOPED_TRACE(c.code);
    sink_.heard.clear();
    Hux::CStringW requestId;
    ASSERT_EQ(Stickers()->AddStickerFromFile(Picture("smile.png"), requestId), kStickerDone);
    messenger_->OnFileUploadResult(requestId, c.code, {}, c.webFileId, 3);
    EXPECT_EQ(List(), "");
    EXPECT_EQ(sink_.heard, std::vector<std::string>{"uploaded " + U8(requestId) + " " + c.heard + " -"});
    EXPECT_FALSE(UiHeard("uploadEx"));
    auto* transfers = dynamic_cast<CKeluFileTransferManager*>(messenger_->GetFileTransferInfo());
    EXPECT_EQ(transfers->GetRecordCount(), 0u);
  }
}

// The server's answer to a removal ends the removal: confirmed, the sticker leaves the stored list for good;
// refused, the file's information is asked for again and the file no longer waits.
TEST_F(StickerResultsTest, TheRemovalsAnswerReachesTheManagerAndConfirmedOutlivesARestart) {
  Uploaded("kept.png", u"wf-kept");
  Uploaded("gone.png", u"wf-gone");
  sink_.heard.clear();
  ASSERT_EQ(Stickers()->DeleteSticker({StickerItem::kSynced, u"wf-gone", {}}), kStickerDone);
  ASSERT_EQ(Files().operations.size(), 1u);
  EXPECT_EQ(Files().operations[0].first.webFileId, Hux::CStringW(u"wf-gone"));
  messenger_->OnFileOperationResult(Hux::CStringW(Files().lastId), 0, u"wf-gone");
  EXPECT_EQ(sink_.heard, std::vector<std::string>{"removed 0 wf-gone"});
  EXPECT_EQ(Data().GetFileByWebId(u"wf-gone"), nullptr);

  sink_.heard.clear();
  ASSERT_EQ(Stickers()->DeleteSticker({StickerItem::kSynced, u"wf-kept", {}}), kStickerDone);
  ASSERT_EQ(Files().operations.size(), 2u);
  ASSERT_TRUE(Data().GetFileByWebId(u"wf-kept")->HasPendingMark4());
  const size_t syncs = Files().syncs.size();
  // A copy: the request the failure sends names a new last id.
  messenger_->OnFileOperationResult(Hux::CStringW(Files().lastId), 4, u"wf-kept");
  EXPECT_EQ(sink_.heard, std::vector<std::string>{"removed 4 wf-kept"});
  EXPECT_FALSE(Data().GetFileByWebId(u"wf-kept")->HasPendingMark4());
  ASSERT_EQ(Files().syncs.size(), syncs + 1);
  EXPECT_EQ(Files().syncs.back().first.id, Hux::CStringW(u"wf-kept"));
  EXPECT_FALSE(UiHeard("fileop")) << testing::PrintToString(ui_.calls);

  Restart();
  EXPECT_THAT(List(), testing::Not(testing::HasSubstr("wf-gone")));
}

TEST_F(StickerResultsTest, AStickersDownloadEndsWithTheManagerAndAFailureAsksForTheFileAgain) {
  // A sticker of the user's list whose content is not here yet.
  FileDownloadRow notHere;
  notHere.web_file_id = u"wf-remote";
  ASSERT_EQ(env_.db->AddFileDownloadRow(notHere, &notHere.row_id), 1);
  auto* remote = new CKeluRawFile(Hux::CStringW());
  remote->SetWebFileId(u"wf-remote");
  remote->SetFileName(u"remote.png");
  remote->SetFileSize(25);
  ASSERT_EQ(Data().AddSharedFile(remote), 1);
  env_.db->AddPrivateSticker(u"wf-remote");
  ASSERT_EQ(List(), "0:wf-remote");
  struct Case {
    int32_t code;
    size_t syncs;  // file information asked for again
  };
  for (const Case& c : {Case{7, 1}, Case{0, 0}}) {
    SCOPED_TRACE(c.code);
    sink_.heard.clear();
    const std::string target = U8(env_.dir.wpath()) + "/content-" + std::to_string(c.code) + ".png";
    Hux::CStringW requestId;
    ASSERT_EQ(Stickers()->RequestStickerContent({StickerItem::kSynced, u"wf-remote", {}}, Hux::FromUtf8(target.c_str()),
                                                requestId),
              kStickerDone);
    ASSERT_FALSE(requestId.IsEmpty());
    std::ofstream(target) << "a picture of 25 bytes....";
    const size_t syncs = Files().syncs.size();
    EXPECT_EQ(messenger_->OnFileTransferResult(requestId, c.code, 0, Hux::FromUtf8(target.c_str())), 1);
    EXPECT_EQ(sink_.heard, std::vector<std::string>{"request " + U8(requestId) + " " + std::to_string(c.code)});
    EXPECT_FALSE(UiHeard("listed"));
    EXPECT_EQ(Files().syncs.size(), syncs + c.syncs);
  }
}

// A sticker of the list sent into a chat goes out as a share of its file; the server's acknowledgement (with
// the chat and message) or its refusal of the message is the manager's to hear, and it hands a result of
// that kind on to its listener as a "content" result.
TEST_F(StickerResultsTest, ASentStickersAcknowledgementOrFailureReachesTheManager) {
  Uploaded("smile.png", u"wf-s");
  struct Case {
    const char* name;
    const char16_t* error;  // the server's answer to the message; empty: taken
    std::string heard;      // after the share request id
  };
  const Case cases[] = {
      {"acknowledged", u"", " 0 " + U8(kPeer) + " "},
      {"refused", u"503", " -1 - -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.heard.clear();
    Hux::CStringW localId;
    ASSERT_EQ(Stickers()->SendSticker({StickerItem::kSynced, u"wf-s", {}}, kPeer, localId), kStickerDone);
    ASSERT_FALSE(Files().shares.empty());
    const Hux::CStringW shareId = Files().lastId;
    messenger_->OnShareFileWebResult(shareId, 0, u"wf-shared");
    CKeluMessage* message = Data().FindSession(kPeer)->GetCachedMessage(localId);
    ASSERT_NE(message, nullptr);
    const Hux::CStringW messageId = message->GetMessageId();
    messenger_->GetXmppWrapper()->OnMessageUpdated(messageId, u"1700000000500", u"1700000000500", c.error);
    std::string expected = "content " + U8(shareId) + c.heard;
    if (*c.error == 0) expected += U8(messageId);
    EXPECT_EQ(sink_.heard, std::vector<std::string>{expected});
    EXPECT_EQ(messenger_->FileShareRequestCount(), 0u);
  }
}

}  // namespace
}  // namespace sticker_results_test
}  // namespace messenger_test
