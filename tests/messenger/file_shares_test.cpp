// Stored files shared with chats: a message's file forwarded into another chat goes through the file
// service's share and is sent once the service answers with the shared copy's id; a refused share ends
// the message failed; shares from the file list and unshares mark the listed file until answered.

#include <gmock/gmock.h>

#include <fstream>
#include <string>

#include "hux/string_convert.h"
#include "messenger_fakes.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "platform/testing/fake_web_service.h"

namespace messenger_test {
namespace {

constexpr char16_t kOther[] = u"other@kelu.example";

class ShareHost : public MessengerHost {
 public:
  QV_webservice::IKeluFileService* CallWebServiceOp27() override { return web.GetFileService(); }
  hux_test::FakeWebService web;
};

class FileSharesTest : public MessengerTest {
 protected:
  void SetUp() override {
    messenger_->Init(&shost_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
    Data().AddOrUpdateBuddy(kOther, {}, {}, u"Oli", {}, 0, 0, {}, {}, 0, 1);
    Connect();
    ASSERT_TRUE(messenger_->IsXmppLoggedIn());
  }
  hux_test::FakeFileService& Files() { return shost_.web.file_service(); }
  void Ack(const Hux::CStringW& id) {
    messenger_->GetXmppWrapper()->OnMessageUpdated(id, u"1700000000500", u"1700000000500", {});
  }
  // A file sent to the peer, uploaded as "wf-1" and acknowledged: its local id.
  Hux::CStringW SentFile() {
    const std::string path = U8(env_.dir.wpath()) + "/report.txt";
    std::ofstream(path) << "twelve bytes";
    Hux::CStringW localId;
    EXPECT_EQ(messenger_->SendFileMessage(kPeer, {}, Hux::FromUtf8(path.c_str()), &localId), 0);
    messenger_->OnFileUploadResult(Files().lastId, 0, u"fid-1", u"wf-1", 12);
    Ack(MessageOf(kPeer, localId)->GetMessageId());
    ui_.calls.clear();
    return localId;
  }
  CKeluMessage* MessageOf(const Hux::CStringW& session, const Hux::CStringW& localId) {
    CKeluChatSession* s = Data().FindSession(session);
    return s ? s->GetCachedMessage(localId) : nullptr;
  }

  ShareHost shost_;
};

TEST_F(FileSharesTest, ForwardedFileIsSentOnceTheServiceSharedItAndEndsSent) {
  const Hux::CStringW source = SentFile();
  const size_t sentBefore = client_->sent().size();
  Hux::CStringW localId;
  ASSERT_EQ(messenger_->ForwardFileToSession(kPeer, source, kOther, localId), 1);
  ASSERT_EQ(Files().shares.size(), 1u);
  const QV_webservice::FileShareRequest share = Files().shares[0];
  EXPECT_EQ(share.webFileId, Hux::CStringW(u"wf-1"));
  EXPECT_EQ(share.userJid, Hux::CStringW(kMe));
  EXPECT_THAT(share.sessionIds, testing::ElementsAre(Hux::CStringW(kOther)));
  EXPECT_EQ(share.origin, 0);
  // Nothing goes to the chat before the service answers.
  CKeluMessage* message = MessageOf(kOther, localId);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->GetMessageState(), kMessageStateSending);
  EXPECT_EQ(client_->sent().size(), sentBefore);

  messenger_->OnShareFileWebResult(Files().lastId, 0, u"wf-2");
  ASSERT_EQ(client_->sent().size(), sentBefore + 1);
  EXPECT_NE(client_->sent().back().stanza.find("wf-2"), std::string::npos) << client_->sent().back().stanza;
  EXPECT_EQ(message->PeekAttachment()->GetWebFileId(), Hux::CStringW(u"wf-2"));
  EXPECT_EQ(message->GetMessageState(), kMessageStateSending);
  // The shared file is bound to the new id's download info, which holds the local copy; the sent file keeps the
  // old id's.
  IKeluFileDownloadInfo* copied = message->PeekAttachment()->GetDownloadInfo();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied, Data().GetFileDownloadInfo(u"wf-2"));
  EXPECT_EQ(copied->GetWebFileId(), Hux::CStringW(u"wf-2"));
  EXPECT_EQ(U8(copied->GetLocalPath()), U8(env_.dir.wpath()) + "/report.txt");
  IKeluFileDownloadInfo* kept = MessageOf(kPeer, source)->PeekAttachment()->GetDownloadInfo();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->GetWebFileId(), Hux::CStringW(u"wf-1"));

  Ack(message->GetMessageId());
  EXPECT_EQ(message->GetMessageState(), kMessageStateSent);
  EXPECT_EQ(ui_.CountPrefix("file-share wf-2 " + U8(kOther)), 1) << testing::PrintToString(ui_.calls);
  EXPECT_EQ(messenger_->FileShareRequestCount(), 0u);
}

TEST_F(FileSharesTest, ShareFailuresEndTheMessageFailedOrSendNothing) {
  const Hux::CStringW source = SentFile();
  Hux::CStringW localId;

  // The service refuses the share afterwards: the message is failed, never left "sending".
  ASSERT_EQ(messenger_->ForwardFileToSession(kPeer, source, kOther, localId), 1);
  messenger_->OnShareFileWebResult(Files().lastId, 0, Hux::CStringW());
  EXPECT_EQ(MessageOf(kOther, localId)->GetMessageState(), kMessageStateSendFailed);
  EXPECT_EQ(ui_.calls.back(), "sent " + U8(kOther) + " " + U8(localId) + " -1");
  EXPECT_EQ(messenger_->FileShareRequestCount(), 0u);

  // An answer for a key nobody waits for changes nothing.
  ui_.calls.clear();
  messenger_->OnShareFileWebResult(u"file-req-unknown", 0, u"wf-9");
  EXPECT_TRUE(ui_.calls.empty());

  // The service does not take the share, the source is unknown, or the ids are empty: nothing is sent.
  const size_t shares = Files().shares.size();
  Files().accept = false;
  EXPECT_EQ(messenger_->ForwardFileToSession(kPeer, source, kOther, localId), 0);
  Files().accept = true;
  EXPECT_EQ(messenger_->ForwardFileToSession(kPeer, u"no-such-message", kOther, localId), 0);
  EXPECT_EQ(messenger_->SendFileToSession(u"wf-unknown", kOther, localId), 0);
  EXPECT_EQ(messenger_->SendFileToSession(u"wf-1", Hux::CStringW(), localId), 0);
  EXPECT_EQ(Files().shares.size(), shares + 1);  // only the refused one reached the service
}

TEST_F(FileSharesTest, ShareThatOnlyStoodForAFileDeletesItsMessageQuietly) {
  const Hux::CStringW source = SentFile();
  Hux::CStringW localId;
  ASSERT_EQ(messenger_->SendFileToSession(u"wf-1", kOther, localId), 1);
  EXPECT_EQ(Files().shares.back().shareKind, 1);  // a file the list does not hold
  const size_t sentBefore = client_->sent().size();
  messenger_->OnShareFileWebResult(Files().lastId, 1, u"wf-3");
  EXPECT_EQ(MessageOf(kOther, localId), nullptr);
  EXPECT_EQ(ui_.calls.back(), "fileshare " + U8(kOther) + " " + U8(localId));
  EXPECT_EQ(client_->sent().size(), sentBefore);
}

TEST_F(FileSharesTest, FileListSharesAndUnsharesMarkTheListedFileUntilAnswered) {
  auto* listed = new CKeluRawFile(Hux::CStringW());
  listed->SetWebFileId(u"wf-list");
  listed->SetFileName(u"plan.pdf");
  ASSERT_EQ(Data().AddSharedFile(listed), 1);
  IKeluFile* file = Data().GetFileByWebId(u"wf-list");
  ASSERT_NE(file, nullptr);

  Hux::CStringW requestId;
  ASSERT_EQ(messenger_->ShareFileToSessions(u"wf-list", {kPeer, kOther}, requestId), 1);
  EXPECT_EQ(Files().shares.back().origin, 1);
  EXPECT_THAT(Files().shares.back().sessionIds, testing::ElementsAre(Hux::CStringW(kPeer), Hux::CStringW(kOther)));
  EXPECT_TRUE(file->HasPendingMark8());
  EXPECT_EQ(messenger_->ListShareCount(), 1u);
  messenger_->OnShareToSessionAnswer({}, 0, u"wf-list");
  EXPECT_FALSE(file->HasPendingMark8());
  EXPECT_EQ(messenger_->ListShareCount(), 0u);
  EXPECT_EQ(messenger_->ShareFileToSessions(u"wf-list", {kPeer, Hux::CStringW()}, requestId), 0);

  ASSERT_EQ(messenger_->UnshareFile(u"wf-list", kPeer, 7), 1);
  ASSERT_EQ(Files().unshares.size(), 1u);
  EXPECT_EQ(Files().unshares[0].first.sessionId, Hux::CStringW(kPeer));
  EXPECT_EQ(Files().unshares[0].second, 7);
  EXPECT_TRUE(file->HasPendingMark2());
}

}  // namespace
}  // namespace messenger_test
