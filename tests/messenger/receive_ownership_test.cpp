// A received message belongs to the messenger from the call on: stored, or freed with what it carries
// (leak and use-after-free checks of the sanitizer run prove the second), and the receipt follows the store.

#include "messenger_fakes.h"
#include "messenger_store/kelu_message.h"

namespace messenger_test {
namespace {

qvx_xmpp::IMMessageParam WithFile(qvx_xmpp::IMMessageParam r) {
  r.attachmentKind = qvx_xmpp::kAttachmentFile;
  r.attachmentFileId = u"web-file-1";
  r.attachmentName = u"plan.pdf";
  r.attachmentSize = u"1024";
  return r;
}

TEST_F(MessengerTest, EndToEndMessageWithoutItsKeyIsStoredBeforeItsReceipt) {
  SignIn();
  Connect();
  qvx_xmpp::IMMessageParam r = FromPeer(u"e2e-1", u"ciphertext");
  r.e2e.kind = qvx_xmpp::E2EActionParam::kAction;
  r.e2e.action.subKind = 5;  // an end-to-end chat message; its key never arrived here
  const int receipts = client_->CountOf("SendReceipt");
  messenger_->GetXmppWrapper()->OnIMMessage(r);
  CKeluMessage* stored = Data().FindMessage(kPeer, u"e2e-1");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(client_->CountOf("SendReceipt"), receipts + 1);
  EXPECT_EQ(ui_.CountPrefix("new "), 1);
  // Nothing waits for a key that no context will bring.
  EXPECT_EQ(messenger_->PendingDecryptionCount(), 0u);
}

TEST_F(MessengerTest, EveryUnstoredMessageIsFreedWithItsFile) {
  SignIn();
  Connect();
  struct Case {
    const char* failing;
    const char16_t* id;
  };
  // The message row fails with the file row stored (the store keeps the file), then both fail.
  for (const Case& c : {Case{"AddMessage", u"f-1"}, Case{"AddFileInfo", u"f-2"}}) {
    SCOPED_TRACE(c.failing);
    env_.db->Fail(c.failing);
    env_.db->Fail("AddMessage");
    const int receipts = client_->CountOf("SendReceipt");
    messenger_->GetXmppWrapper()->OnIMMessage(WithFile(FromPeer(c.id)));
    EXPECT_EQ(Data().FindMessage(kPeer, c.id), nullptr);
    EXPECT_EQ(client_->CountOf("SendReceipt"), receipts);
    env_.db->RestoreAll();
  }
  // A duplicate with a file is freed as well; a history message is stored, and a copy of it freed.
  messenger_->GetXmppWrapper()->OnIMMessage(WithFile(FromPeer(u"f-3")));
  ASSERT_NE(Data().FindMessage(kPeer, u"f-3"), nullptr);
  messenger_->GetXmppWrapper()->OnIMMessage(WithFile(FromPeer(u"f-3")));
  EXPECT_EQ(messenger_->OnHistoryMessageReceived(NewMessage(kPeer, kPeer, u"h-1"), {}, {}, {}, {}), 1);
  EXPECT_EQ(messenger_->OnHistoryMessageReceived(NewMessage(kPeer, kPeer, u"h-1"), {}, {}, {}, {}), 1);
  EXPECT_EQ(ui_.CountPrefix("new "), 1);
}

}  // namespace
}  // namespace messenger_test
