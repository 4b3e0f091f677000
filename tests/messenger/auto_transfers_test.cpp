// The resend queue's transfers run on the messenger's own road through the host's file service: a queued
// audio download and a queued upload start there, and their results end the entries "done" or, after the
// retries, given up; nothing stays queued.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hux/string_convert.h"
#include "messenger/message_resend_queue.h"
#include "messenger_fakes.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_web_service.h"

namespace messenger_test {
namespace {

using Queue = CMessageResendQueue;

// Gives the messenger the fake's file service, so a transfer the queue starts is only recorded in
// `web`; the tests then play the service and report the result through Sink().
class FileServiceHost : public MessengerHost {
 public:
  QV_webservice::IKeluFileService* CallWebServiceOp27() override { return web.GetFileService(); }
  hux_test::FakeWebService web;
};

class AutoTransfersTest : public MessengerTest {
 protected:
  // Signs in by hand instead of through SignIn(), because Init must be given fhost_: a transfer
  // can only start through a host that supplies the file service. The UI calls made on the way are
  // dropped, so that a test can compare the whole list with what its transfer reported.
  void SetUp() override {
    messenger_->Init(&fhost_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    KnowPeer();
    Connect();
    ui_.calls.clear();
  }
  hux_test::FakeFileService& Files() { return fhost_.web.file_service(); }
  QV_webservice::IKeluFileServiceSink& Sink() { return *messenger_; }
  Queue& ResendQueue() { return messenger_->ResendQueue(); }

  // A received voice message with its file on the server.
  CKeluMessage* ReceivedVoice(const Hux::CStringW& id) {
    CKeluMessage* m = NewMessage(kPeer, kPeer, id);
    m->SetContentType(2);
    m->SetState(kMessageStateReceived);
    auto* audio = new CKeluAudioFile(kPeer);
    // The ids are derived from the message id, so a test can tell from a recorded request which
    // message it was made for.
    audio->SetFileId(Hux::CStringW(u"fid-") + id);
    audio->SetWebFileId(Hux::CStringW(u"web-") + id);
    audio->SetMessageFileId(id);
    audio->SetFileSize(1000);
    m->SetAttachment(audio);
    EXPECT_EQ(messenger_->OnMessageReceived(m, {}, {}, {}, 0), 1);
    // Looked up by id instead of returning `m`, so the tests work on the message the store holds
    // after it was received.
    return Data().FindMessage(kPeer, id);
  }
  // Sweeps the queue on the fake clock, past its two-second gate.
  void Sweep() {
    clock_.Advance(Hux::TimeDelta::FromSeconds(3));
    // The time is read after the advance, so the queue sees a sweep three seconds later than the
    // last.
    ResendQueue().OnTimer(Hux::Time::Now());
  }

  hux_test::ScopedFakeClock clock_;
  FileServiceHost fhost_;
};

// Walks three voice messages, v-1 to v-3, through their attempts. With {1, 0} the first failure
// keeps the entry queued, the sweep asks the service again, and the UI hears one result, 0. With
// {1, 1} the second failure ends the entry with kResultExpired and no third request is made.
TEST_F(AutoTransfersTest, QueuedAudioDownloadRunsThroughTheFileServiceAndEndsDoneOrGivenUp) {
  struct Case {
    const char* what;
    // Its size is also the number of requests expected: after the last result the list of
    // downloads must stay empty.
    std::vector<int> results;  // the service's result of each attempt
    int reported;              // what the UI hears in the end
  };
  const Case cases[] = {
      {"downloaded at once", {0}, 0},
      {"failed once, downloaded on the next sweep", {1, 0}, 0},
      {"failed twice: given up", {1, 1}, Queue::kResultExpired},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Hux::CStringW id = Hux::CStringW(u"v-") + Hux::FromUtf8(std::to_string(++n).c_str());
    CKeluMessage* message = ReceivedVoice(id);
    ASSERT_NE(message, nullptr);
    const Hux::CStringW localId = message->GetLocalId();
    // Receiving the message may have queued its download already; adding it again is avoided, so
    // the case runs with one entry.
    if (!ResendQueue().IsQueued(kPeer, localId)) ResendQueue().AddMessage(message, Queue::kKindAudioDownload);
    // Cleared after the message came in and was queued, which leaves just the calls made by the
    // transfer.
    ui_.calls.clear();
    for (size_t attempt = 0; attempt < c.results.size(); ++attempt) {
      // The first attempt starts with the queueing, without a sweep; just the retries wait for the
      // timer.
      if (attempt > 0) Sweep();
      ASSERT_FALSE(Files().downloads.empty());
      // Taken as a copy, since the list is cleared below while the request's path is still needed.
      const QV_webservice::FileDownloadRequest request = Files().downloads.back();
      EXPECT_EQ(request.fileId, Hux::CStringW(u"fid-") + id);
      EXPECT_EQ(request.webFileId, Hux::CStringW(u"web-") + id);
      ASSERT_FALSE(request.localPath.IsEmpty());
      Files().downloads.clear();
      // Just a successful attempt leaves a file at the requested path; a failed one reports its
      // result with nothing written there.
      if (c.results[attempt] == 0) std::ofstream(U8(request.localPath), std::ios::binary) << "voice";
      Sink().OnFileTransferResult(Files().lastId, c.results[attempt], 0, request.localPath);
    }
    EXPECT_TRUE(Files().downloads.empty()) << "no further attempt";
    // The whole list is compared, so a failure that is to be retried must stay silent: {1, 0}
    // gives a single line ending in 0.
    EXPECT_EQ(ui_.calls,
              std::vector<std::string>{"msgfile " + U8(kPeer) + " " + U8(localId) + " " + std::to_string(c.reported)});
    EXPECT_FALSE(ResendQueue().IsQueued(kPeer, localId));
    EXPECT_EQ(ResendQueue().RunningCount(), 0u);
    IKeluFile* file = message->GetAttachment();
    EXPECT_EQ(file->IsDownloaded() ? 1 : 0, c.reported == 0 ? 1 : 0);
  }
}

// Giving up what never went out (the quit, the sign-out) ends the queued sends only: a queued download runs on and
// its result still ends it.
TEST_F(AutoTransfersTest, GivingUpUnsentMessagesLeavesAQueuedDownload) {
  CKeluMessage* voice = ReceivedVoice(u"v-kept");
  ASSERT_NE(voice, nullptr);
  const Hux::CStringW voiceId = voice->GetLocalId();
  if (!ResendQueue().IsQueued(kPeer, voiceId)) ResendQueue().AddMessage(voice, Queue::kKindAudioDownload);
  ASSERT_FALSE(Files().downloads.empty());
  // Kept as a copy: the path is needed for the result, which comes after the unsent text was given
  // up.
  const QV_webservice::FileDownloadRequest request = Files().downloads.back();
  client_->ScriptLoginAnswer(1);
  client_->QueueDisconnect(2, 0);
  // Delivers the queued disconnect, so the text below is written without a session and waits in
  // the queue.
  messenger_->OnTimer();
  Hux::CStringW textId;
  ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"written offline", &textId, {}, nullptr), 1);
  ASSERT_TRUE(ResendQueue().IsQueued(kPeer, textId));

  // Two entries are queued here, the voice download and the text, and the count covers the text
  // alone.
  EXPECT_EQ(messenger_->GiveUpUnsentMessages(), 1u);
  EXPECT_FALSE(ResendQueue().IsQueued(kPeer, textId));
  EXPECT_TRUE(ResendQueue().IsQueued(kPeer, voiceId));
  // Drops whatever giving up the text told the UI, so the comparison below sees the download's
  // result alone.
  ui_.calls.clear();
  std::ofstream(U8(request.localPath), std::ios::binary) << "voice";
  // No other transfer was started since, so lastId still names the voice download.
  Sink().OnFileTransferResult(Files().lastId, 0, 0, request.localPath);
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"msgfile " + U8(kPeer) + " " + U8(voiceId) + " 0"});
  EXPECT_TRUE(ResendQueue().Entries().empty());
}

// A service that refuses to start a transfer will never report a result for it, so the queue has
// to end the entry itself. The refusal is set before the message arrives, because the arrival may
// already start the download.
TEST_F(AutoTransfersTest, QueuedDownloadThatCannotStartEndsInsteadOfWaiting) {
  Files().accept = false;
  CKeluMessage* message = ReceivedVoice(u"v-refused");
  ASSERT_NE(message, nullptr);
  const Hux::CStringW localId = message->GetLocalId();
  if (!ResendQueue().IsQueued(kPeer, localId)) ResendQueue().AddMessage(message, Queue::kKindAudioDownload);
  Sweep();
  EXPECT_FALSE(ResendQueue().IsQueued(kPeer, localId));
  EXPECT_TRUE(ResendQueue().Entries().empty());
}

// Follows an own file message through both halves of its entry: the sweep leads to one upload, and
// the upload's result, not a further sweep, sends the message and ends the entry.
TEST_F(AutoTransfersTest, QueuedUploadGoesUpThroughTheFileServiceThenTheMessageIsSent) {
  const std::string file = env_.dir.File("notes.txt");
  // The text is exactly 20 bytes long, the size given to the attachment and in the upload's
  // result.
  std::ofstream(file, std::ios::binary) << "twenty bytes of text";
  const Hux::CStringW path = Hux::FromUtf8(file);
  CKeluMessage* m = NewMessage(kPeer, kMe, u"up-1");
  m->SetSessionId({});
  // With the session id emptied, the receiver is what ties this message of the user's own to the
  // peer's chat, where it is looked up below.
  m->SetReceiverJid(kPeer);
  m->SetContentType(10);
  m->SetState(kMessageStateSending);
  auto* raw = new CKeluRawFile(kPeer);
  raw->SetLocalPath(path);
  raw->SetFileName(u"notes.txt");
  raw->SetFileSize(20);
  raw->SetMessageFileId(u"up-1");
  m->SetAttachment(raw);
  m->SetReadDirect(1);
  ASSERT_EQ(Data().AddFileInfo(raw), 1);
  ASSERT_EQ(Data().AddNewMessage(m, nullptr, 1), 1);
  CKeluMessage* stored = Data().FindMessage(kPeer, u"up-1");
  ASSERT_NE(stored, nullptr);
  const Hux::CStringW localId = stored->GetLocalId();

  ResendQueue().AddMessage(stored, Queue::kKindUploadThenSend);
  Sweep();
  ASSERT_EQ(Files().uploads.size(), 1u);
  EXPECT_EQ(Files().uploads[0].localPath, path);
  // Counted after the upload has started and before its result, so the one further send can only
  // come from the result.
  const size_t sent = client_->sent().size();
  Sink().OnFileUploadResult(Files().lastId, 0, u"fid-up", u"web-up", 20);
  EXPECT_EQ(client_->sent().size(), sent + 1);
  // The attachment takes the server's id from the result; it had none when the message was stored.
  EXPECT_EQ(stored->GetAttachment()->GetWebFileId(), Hux::CStringW(u"web-up"));
  EXPECT_FALSE(ResendQueue().IsQueued(kPeer, localId));
  EXPECT_TRUE(ResendQueue().Entries().empty());
}

}  // namespace
}  // namespace messenger_test
