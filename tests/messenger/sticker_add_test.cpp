// Adding an uploaded file to the user's stickers: the web-service request the messenger sends for the
// sticker manager, and its reply handed to the manager as the addition's result, once and only to the
// account that asked.

#include <string>
#include <vector>

#include "messenger_files/file_transfer_info.h"
#include "messenger_fakes.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/manual_loop.h"
#include "qv_webservice/sticker_requests.h"

namespace messenger_test {
namespace {

class StickerHost : public MessengerHost {
 public:
  QV_webservice::IWebServiceIface9* GetWebRequestService() override { return ws ? ws->Iface9() : nullptr; }
  hux_test::FakeWebService* ws = nullptr;
};

// The sticker manager's side: every addition result as "source kind id code requested>sticker".
class AddResults : public StickerOperationCallBack {
 public:
  void OnListFetched(const FileTransferInfo&) override {}
  void OnUploadDone(const FileTransferInfo&) override {}
  void OnAddDone(const FileTransferInfo& r) override {
    std::string text = std::to_string(r.resultFlag) + " " + std::to_string(r.kind) + " " + U8(r.requestId) + " " +
                       std::to_string(r.firstValue) + " ";
    text += r.addReply ? U8(r.addReply->GetRequestedFileId()) + ">" + U8(r.addReply->GetStickerId()) : "no-reply";
    seen.push_back(text);
  }
  void OnRemoveDone(const FileTransferInfo&) override {}
  void OnDownloadDone(const FileTransferInfo&) override {}
  void OnRequestDone(const FileTransferInfo&) override {}
  void OnStickerFileReady(const Hux::CStringW&, const Hux::CStringW&) override {}
  std::vector<std::string> seen;
};

class StickerAddTest : public MessengerTest {
 protected:
  void TearDown() override { messenger_.reset(); }
  void SetUp() override {
    host_.ws = &ws_;
    messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    Connect();
    ASSERT_TRUE(messenger_->IsXmppLoggedIn());
    messenger_->SetStickerMgr(&results_);
    // What the chat login asked of the web service is out of the way.
    for (const std::string& id : ws_.PendingRequestIds())
      ws_.Complete(id, [](QV_webservice::BaseRequest* r) { r->resultCode = 0; });
    loop_.RunUntilIdle();
  }
  PrivateStickerMgrImp::StickerOperationDelegate* Delegate() { return messenger_.get(); }
  // Completes the addition with the code and the sticker id the service names.
  void Answer(const Hux::CStringW& id, int32_t code, const Hux::CStringW& sticker) {
    ASSERT_TRUE(ws_.Complete(U8(id), [code, sticker](QV_webservice::BaseRequest* r) {
      r->resultCode = code;
      static_cast<QV_webservice::AddPrivateStickerRequest*>(r)->stickerId = sticker;
    }));
    loop_.RunUntilIdle();
  }

  StickerHost host_;
  hux_test::FakeWebService ws_;
  hux_test::ManualLoop loop_{&env_.clock};
  AddResults results_;
};

TEST_F(StickerAddTest, TheAdditionIsSentAndItsReplyReachesTheStickerManager) {
  Hux::CStringW id;
  ASSERT_EQ(Delegate()->DownloadSticker(u"wf-1", id), 1);
  ASSERT_FALSE(id.IsEmpty());
  auto* request = static_cast<QV_webservice::AddPrivateStickerRequest*>(ws_.PendingRequest(U8(id)));
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->typeCode, QV_webservice::kRequestAddPrivateSticker);
  EXPECT_EQ(U8(request->webFileId), "wf-1");
  EXPECT_TRUE(messenger_->IsStickerRequest(id));

  Answer(id, 0, u"st-9");
  EXPECT_EQ(results_.seen, std::vector<std::string>{"1 3 " + U8(id) + " 0 wf-1>st-9"});
  EXPECT_FALSE(messenger_->IsStickerRequest(id));
}

TEST_F(StickerAddTest, FailuresReachTheManagerAsFailures) {
  Hux::CStringW failed, unnamed;
  ASSERT_EQ(Delegate()->DownloadSticker(u"wf-1", failed), 1);
  ASSERT_EQ(Delegate()->DownloadSticker(u"wf-2", unnamed), 1);
  Answer(failed, 17, Hux::CStringW());
  // "Done" without a sticker id added nothing.
  Answer(unnamed, 0, Hux::CStringW());
  EXPECT_EQ(results_.seen,
            (std::vector<std::string>{"1 3 " + U8(failed) + " 17 wf-1>", "1 3 " + U8(unnamed) + " -1 wf-2>"}));
}

TEST_F(StickerAddTest, NothingIsSentWithoutASessionAnIdOrAWebServiceThatTakesIt) {
  struct Case {
    const char* name;
    const char16_t* fileId;
    bool refuse;
    bool noService;
    bool offline;
  };
  const Case cases[] = {
      {"empty id", u"", false, false, false},
      {"refused", u"wf-1", true, false, false},
      {"no web service", u"wf-1", false, true, false},
      {"signed out of chat", u"wf-1", false, false, true},
  };
  // The last case ends the chat session.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws_.ClearRules();
    if (c.refuse) ws_.SetAnswer(9, 0, 0);
    host_.ws = c.noService ? nullptr : &ws_;
    if (c.offline) messenger_->SignOut();
    Hux::CStringW id = u"unchanged";
    EXPECT_EQ(Delegate()->DownloadSticker(Hux::CStringW(c.fileId), id), 0);
    EXPECT_EQ(U8(id), "unchanged");
    EXPECT_EQ(messenger_->StickerRequestCount(), 0u);
    host_.ws = &ws_;
  }
}

TEST_F(StickerAddTest, AnAdditionOnItsWayAtSignOutIsWithdrawnAndNeverReported) {
  Hux::CStringW id;
  ASSERT_EQ(Delegate()->DownloadSticker(u"wf-1", id), 1);
  messenger_->SignOut();
  EXPECT_EQ(ws_.PendingRequest(U8(id)), nullptr);
  EXPECT_FALSE(ws_.Complete(U8(id)));
  loop_.RunUntilIdle();
  EXPECT_TRUE(results_.seen.empty());
}

// The sticker manager learns the user's jid from the delegate, written into the text it passes; a messenger
// without a signed-in user writes an empty one.
TEST_F(StickerAddTest, TheDelegateWritesTheSignedInJidIntoTheGivenText) {
  Hux::CStringW out = u"stale";
  EXPECT_EQ(&Delegate()->GetMyJidForStickers(out), &out);
  EXPECT_EQ(out, Hux::CStringW(kMe));
  CKeluMessenger fresh;
  PrivateStickerMgrImp::StickerOperationDelegate* unsigned_in = &fresh;
  EXPECT_TRUE(unsigned_in->GetMyJidForStickers(out).IsEmpty());
}

}  // namespace
}  // namespace messenger_test
