// The resend and automatic-transfer queue over a signed-in messenger's store: the expiry table on the
// fake clock, sends given up, uploads given up after their fifth failure, previews downloaded once for
// two pictures of one web file, and the preview results that give up or count as failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hux/string_convert.h"
#include "messenger/message_resend_queue.h"
#include "messenger/mm_auto_request_sink.h"
#include "messenger_fakes.h"
#include "messenger_files/kelu_file_kinds.h"
#include "platform/testing/fake_clock.h"
#include "qv_webservice/file_service.h"

namespace messenger_test {
namespace {

using Queue = CMessageResendQueue;

// Records what the queue asks; transfers start under ids "up1", "dl1", … unless refused.
class QueueSink : public IMMAutoRequestSink {
 public:
  // Answers sendOk, which starts at 0: sends are refused until a test allows them.
  int SendMessageNow(CKeluMessage*) override {
    calls.push_back("send");
    return sendOk;
  }
  void BuildDownloadPath(Hux::CStringW* path, const Hux::CStringW&, int32_t) override { *path = u"/tmp/dl"; }
  void BuildCachePath(Hux::CStringW* path, const Hux::CStringW&, int32_t) override { *path = u"/tmp/cache"; }
  void NotifyUI48(const Hux::CStringW& s, const Hux::CStringW& l, int32_t code) override {
    Add("ui48", s, l, code);
    // Samples the queue's mark during the call. Whether the entry ended before or after the UI was
    // told cannot be seen once the sweep has returned.
    if (watched) queuedAtUI48.push_back(watched->IsQueued(s, l));
  }
  void NotifyUI49(const Hux::CStringW& s, const Hux::CStringW& l, int32_t code) override { Add("ui49", s, l, code); }
  void OnAutoRequestResult(const Hux::CStringW& s, const Hux::CStringW& l, int32_t code) override {
    Add("auto", s, l, code);
  }
  void OnAutoDownloadResult(const Hux::CStringW& r, const Hux::CStringW& w, int32_t code) override {
    Add("autodl", r, w, code);
  }
  Hux::CStringW GetMyJID() override { return kMe; }
  // Keeps the request for later checks. The id prefix tells which service call the queue chose:
  // "up", "audio", "dl" or "file".
  int StartFileServiceRequest(const QV_webservice::FileUploadRequest& request, int, Hux::CStringW& id) override {
    uploads.push_back(request);
    return Start("up", id);
  }
  int QueryFileService(const QV_webservice::FileDownloadRequest& request, int, Hux::CStringW& id) override {
    downloads.push_back(request);
    return Start("audio", id);
  }
  int QueryFileService2(const QV_webservice::FileDownloadRequest& request, int, Hux::CStringW& id) override {
    downloads.push_back(request);
    return Start("dl", id);
  }
  int DownloadViaFileService(const QV_webservice::FileDownloadRequest&, int, Hux::CStringW& id) override {
    return Start("file", id);
  }
  // Each opening writes its own text at the plain path when told to succeed.
  int WriteDecryptedPreview(CKeluMessage*, const Hux::CStringW&, const Hux::CStringW& plain) override {
    calls.push_back("open-preview");
    // The two openings write different texts, so the content of the plain file tells which of them
    // produced it.
    if (previewOpens) std::ofstream(U8(plain), std::ios::binary) << "opened preview";
    return previewOpens;
  }
  int WriteDecryptedFile(CKeluMessage*, const Hux::CStringW&, const Hux::CStringW& plain) override {
    calls.push_back("open-file");
    if (fileOpens) std::ofstream(U8(plain), std::ios::binary) << "opened picture";
    return fileOpens;
  }

  // One counter serves all prefixes, so an upload followed by a preview download gives "up1" and
  // "dl2". A refused start returns 0 and leaves both the id and the counter alone.
  int Start(const char* prefix, Hux::CStringW& id) {
    if (!startOk) return 0;
    id = Hux::FromUtf8(std::string(prefix) + std::to_string(++started));
    return 1;
  }
  // Writes "what first second code" with single spaces, the same form that the fixture's Line
  // builds for the expected value.
  void Add(const char* what, const Hux::CStringW& a, const Hux::CStringW& b, int32_t code) {
    calls.push_back(std::string(what) + " " + U8(a) + " " + U8(b) + " " + std::to_string(code));
  }

  // The queue whose mark each send result is checked against, as the host checks it.
  const CMessageResendQueue* watched = nullptr;
  // One sample per NotifyUI48 call made while watched is set, in call order.
  std::vector<bool> queuedAtUI48;
  // By default sends and openings fail and transfers start; each test switches what it needs.
  int sendOk = 0;
  int previewOpens = 0;
  int fileOpens = 0;
  int startOk = 1;
  int started = 0;
  std::vector<std::string> calls;
  std::vector<QV_webservice::FileUploadRequest> uploads;
  std::vector<QV_webservice::FileDownloadRequest> downloads;
};

// Joins a real queue to the signed-in store and the recording sink. Tests store a message, queue
// it, drive sweeps at chosen times and answer transfers by request id, then compare the sink's
// calls with the queue's entries and the message state.
class ResendQueueTest : public MessengerTest {
 protected:
  // Signing in comes first, so that the queue is given the store of an open account.
  ResendQueueTest() {
    SignIn();
    queue_.Init(&sink_, &host_, &Data(), &e2e_);
  }

  // A stored message of the user's (to the peer) or of the peer's, with an optional attachment.
  CKeluMessage* Stored(const Hux::CStringW& id, int contentType, IKeluFile* file, bool own) {
    CKeluMessage* m = NewMessage(kPeer, own ? kMe : kPeer, id);
    m->SetContentType(contentType);
    if (file) {
      // The store owns a recorded attachment.
      m->SetAttachment(file);
      EXPECT_TRUE(Data().AddFileInfo(file));
    }
    // The user's own messages start as failed; received ones keep the state they were made with.
    if (own) m->SetState(kMessageStateSendFailed);
    int changed = 0;
    EXPECT_TRUE(Data().AddNewMessage(m, &changed, 0));
    // Looks the message up again, so that the tests hold the one the store knows under this id.
    return Data().FindMessage(kPeer, id);
  }
  CKeluMessage* ReceivedPicture(const Hux::CStringW& id, const Hux::CStringW& webFileId) {
    auto* picture = new CKeluPictureFile(kPeer, kFileTypeJpeg);
    // The web file id is what joins downloads: two pictures given the same one share a transfer.
    picture->SetWebFileId(webFileId);
    picture->SetFileId(u"f-" + webFileId);
    return Stored(id, kSendKindPicture, picture, false);
  }
  // Builds the line QueueSink::Add would log for this message, for example "ui48", the peer, the
  // local id and the code.
  std::string Line(const char* what, CKeluMessage* m, int code) {
    return std::string(what) + " " + U8(kPeer) + " " + U8(m->GetLocalId()) + " " + std::to_string(code);
  }
  // Passes the sweep time directly and leaves the fake clock where it is. Entries queued in a test
  // are therefore created at start_, and SweepAt(10) sees them at an age of ten seconds.
  void SweepAt(int seconds) { queue_.Sweep(start_ + Hux::TimeDelta::FromSeconds(seconds)); }
  Hux::CStringW WritePreview(const std::string& bytes) {
    // The running number keeps the files of one test apart. Empty bytes still create a file, which
    // the empty preview case relies on.
    const std::string path = ::testing::TempDir() + "resend-preview-" + std::to_string(++previews_) + ".jpg";
    std::ofstream(path, std::ios::binary) << bytes;
    written_.push_back(path);
    return Hux::FromUtf8(path);
  }

  hux_test::ScopedFakeClock clock_;
  // Read from clock_, which must be declared before it, since members are initialised in the order
  // of their declaration.
  Hux::Time start_ = clock_.Now();
  ~ResendQueueTest() override {
    // The result is ignored: a noted path may have no file, as when neither opening of a picture
    // succeeds.
    for (const std::string& path : written_) std::remove(path.c_str());
  }
  int previews_ = 0;
  std::vector<std::string> written_;
  CMSGE2EContext e2e_;
  QueueSink sink_;
  // Declared last, so it is destroyed first, while the sink and the encryption context it was
  // given still exist.
  Queue queue_;
};

TEST(ResendQueueExpiry, FollowsTheTableOfKindsAgesAndRetries) {
  hux_test::ScopedFakeClock clock;
  const Hux::Time now = clock.Now();
  struct Case {
    int kind;
    int state;
    int ageSeconds;  // negative: created in the future
    int retries;
    bool expired;
  };
  // Limits are inclusive: a send lives at 9 seconds and is expired at 10. An upload ends at 120
  // seconds or five retries, both preview kinds at 120 seconds or two retries, an audio download
  // at 240 seconds or two retries. An unknown kind such as 7 has no limit, even at 100000 seconds
  // and 100 retries.
  const Case cases[] = {
      {Queue::kKindSend, Queue::kStateNew, 9, 0, false},
      {Queue::kKindSend, Queue::kStateNew, 10, 0, true},
      {Queue::kKindUploadThenSend, Queue::kStateUploadFailed, 119, 4, false},
      {Queue::kKindUploadThenSend, Queue::kStateUploadFailed, 119, 5, true},
      {Queue::kKindUploadThenSend, Queue::kStateNew, 120, 0, true},
      {Queue::kKindPreviewDownload, Queue::kStateDownloadFailed, 119, 1, false},
      {Queue::kKindPreviewDownload, Queue::kStateDownloadFailed, 10, 2, true},
      {Queue::kKindPreviewDownload, Queue::kStateNew, 120, 0, true},
      {Queue::kKindFilePreview, Queue::kStateNew, 120, 0, true},
      {Queue::kKindFilePreview, Queue::kStateNew, 1, 2, true},
      {Queue::kKindAudioDownload, Queue::kStateNew, 239, 1, false},
      {Queue::kKindAudioDownload, Queue::kStateNew, 240, 0, true},
      {Queue::kKindAudioDownload, Queue::kStateNew, 1, 2, true},
      // Running transfers and key waits never expire.
      {Queue::kKindSend, Queue::kStateUploadRunning, 1000, 9, false},
      {Queue::kKindPreviewDownload, Queue::kStateDownloadRunning, 1000, 9, false},
      {Queue::kKindAudioDownload, Queue::kStateKeyWait, 1000, 9, false},
      // The clock went back: created in the future.
      {Queue::kKindAudioDownload, Queue::kStateNew, -1, 0, true},
      {7, Queue::kStateNew, 100000, 100, false},
  };
  for (const Case& c : cases) {
    Queue::Entry entry;
    entry.kind = c.kind;
    entry.state = c.state;
    entry.retries = c.retries;
    // Subtracting a negative age moves creation forward: -1 gives a time one second after now.
    entry.created = now - Hux::TimeDelta::FromSeconds(c.ageSeconds);
    EXPECT_EQ(Queue::IsExpired(entry, now), c.expired)
        << "kind " << c.kind << " state " << c.state << " age " << c.ageSeconds << " retries " << c.retries;
  }
  // An entry without a creation time counts as expired, so it cannot stay queued for good.
  Queue::Entry undated;
  EXPECT_TRUE(Queue::IsExpired(undated, now));
}

TEST_F(ResendQueueTest, ASendThatCannotGoOutIsGivenUpAtTheFirstSweepAfterTenSeconds) {
  CKeluMessage* m = Stored(u"m1", kSendKindText, nullptr, true);
  queue_.AddMessage(m, Queue::kKindSend);
  queue_.AddMessage(m, Queue::kKindSend);  // queued once
  ASSERT_EQ(queue_.Entries().size(), 1u);
  // All four ages are below the limit of ten seconds. Each sweep tries one send, which the sink
  // refuses, and adds one retry; a send is ended by age, not by the number of tries.
  for (int s : {2, 4, 6, 8}) SweepAt(s);
  EXPECT_EQ(queue_.Entries().front().retries, 4);
  EXPECT_EQ(std::count(sink_.calls.begin(), sink_.calls.end(), "send"), 4);
  sink_.calls.clear();
  SweepAt(10);
  // Expiry is checked before sending: at ten seconds the sink hears the result and gets no fifth
  // "send".
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{Line("ui48", m, Queue::kResultExpired)}));
  EXPECT_EQ(m->GetMessageState(), kMessageStateSendFailed);
  EXPECT_TRUE(queue_.Entries().empty());
  // The mark for the message must go together with its entry, or the host would go on treating it
  // as queued.
  EXPECT_FALSE(queue_.IsQueued(kPeer, m->GetLocalId()));
}

TEST_F(ResendQueueTest, ASendThatGoesOutEndsItsEntryAndAnAcknowledgedOneIsNeverFailed) {
  CKeluMessage* out = Stored(u"m1", kSendKindText, nullptr, true);
  queue_.AddMessage(out, Queue::kKindSend);
  sink_.sendOk = 1;
  SweepAt(2);
  // A successful send leaves the message in the sending state and ends the entry at once, without
  // waiting for the server's acknowledgement.
  EXPECT_EQ(out->GetMessageState(), kMessageStateSending);
  EXPECT_TRUE(queue_.Entries().empty());

  // Acknowledged by the server while queued: neither sent again nor turned into a failure at expiry.
  CKeluMessage* acked = Stored(u"m2", kSendKindText, nullptr, true);
  queue_.AddMessage(acked, Queue::kKindSend);
  // The state changes while the entry is still queued, as when the server's answer arrives between
  // two sweeps.
  acked->SetState(kMessageStateSent);
  sink_.calls.clear();
  // Thirty seconds is well past the limit of ten, yet the message's state decides first: the entry
  // is dropped without a send or a failure notice.
  SweepAt(30);
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(acked->GetMessageState(), kMessageStateSent);
  EXPECT_TRUE(queue_.Entries().empty());
}

TEST_F(ResendQueueTest, AnEntryCreatedInTheFutureIsGivenUpWhenTheClockWentBack) {
  CKeluMessage* m = Stored(u"m1", kSendKindText, nullptr, true);
  queue_.AddMessage(m, Queue::kKindSend);
  // The first timer call sweeps: the send is refused and the entry has one retry.
  queue_.OnTimer(start_ + Hux::TimeDelta::FromSeconds(3));
  ASSERT_EQ(queue_.Entries().size(), 1u);
  // One second later is too soon; a time before the last sweep sweeps at once.
  queue_.OnTimer(start_ + Hux::TimeDelta::FromSeconds(4));
  // Still one retry, so the call a second later did not sweep.
  EXPECT_EQ(queue_.Entries().front().retries, 1);
  // The entry was created at start_, sixty seconds after this time, so the sweep finds it in the
  // future and gives it up.
  queue_.OnTimer(start_ - Hux::TimeDelta::FromSeconds(60));
  EXPECT_EQ(sink_.calls.back(), Line("ui48", m, Queue::kResultExpired));
  EXPECT_TRUE(queue_.Entries().empty());
}

TEST_F(ResendQueueTest, AnUploadIsGivenUpAfterItsFifthFailureAndASuccessSendsTheMessage) {
  auto* file = new CKeluRawFile(kPeer);
  file->SetLocalPath(u"/tmp/report.pdf");
  CKeluMessage* m = Stored(u"m1", kSendKindFile, file, true);
  queue_.AddMessage(m, Queue::kKindUploadThenSend);
  // Sweeps at 2, 4, 6 and 8 seconds each start a new upload, and a failure puts the entry back to
  // wait for the next one. Up to the fourth failure it stays queued.
  for (int failure = 1; failure <= 4; ++failure) {
    SweepAt(2 * failure);
    ASSERT_EQ(queue_.Entries().front().state, Queue::kStateUploadRunning) << failure;
    // The id is read from the entry each time because every start gives a new one.
    EXPECT_EQ(queue_.OnUploadResult(queue_.Entries().front().requestId, 1, u"", u""), 1);
    EXPECT_EQ(queue_.Entries().size(), 1u);
  }
  EXPECT_EQ(sink_.uploads.size(), 4u);
  EXPECT_EQ(sink_.uploads.back().localPath, u"/tmp/report.pdf");
  EXPECT_EQ(sink_.uploads.back().queueKind, 1);
  SweepAt(10);
  // The fifth failure reaches the limit while the result is handled, so the entry ends here at an
  // age of ten seconds, without another sweep and long before the 120 second limit.
  EXPECT_EQ(queue_.OnUploadResult(queue_.Entries().front().requestId, 1, u"", u""), 1);
  EXPECT_TRUE(queue_.Entries().empty());
  EXPECT_EQ(sink_.calls.back(), Line("ui48", m, Queue::kResultExpired));
  EXPECT_EQ(m->GetMessageState(), kMessageStateSendFailed);
  // The fifth upload ran as "up5". Its entry is gone, so a late second result matches nothing and
  // returns 0.
  EXPECT_EQ(queue_.OnUploadResult(u"up5", 1, u"", u""), 0);  // unknown now

  auto* second = new CKeluRawFile(kPeer);
  second->SetLocalPath(u"/tmp/notes.txt");
  CKeluMessage* ok = Stored(u"m2", kSendKindFile, second, true);
  queue_.AddMessage(ok, Queue::kKindUploadThenSend);
  SweepAt(12);
  // Allowed after the upload has started and before its result, so the send checked below comes
  // from OnUploadResult itself.
  sink_.sendOk = 1;
  EXPECT_EQ(queue_.OnUploadResult(queue_.Entries().front().requestId, 0, u"file-9", u"web-9"), 1);
  // The web id from the result is stored on the attachment and the transfer marked done.
  EXPECT_EQ(second->GetWebFileId(), u"web-9");
  EXPECT_EQ(second->GetTransferState(), kUploadDone);
  EXPECT_EQ(ok->GetMessageState(), kMessageStateSending);
  EXPECT_TRUE(queue_.Entries().empty());
}

TEST_F(ResendQueueTest, AFileMessageGoesOutOnlyAfterItsUploadAndOnce) {
  auto* file = new CKeluRawFile(kPeer);
  file->SetLocalPath(u"/tmp/report.pdf");
  CKeluMessage* m = Stored(u"m1", kSendKindFile, file, true);
  queue_.AddMessage(m, Queue::kKindUploadThenSend);
  // Counts the sends so far; each check below compares the running total.
  auto sends = [&] { return std::count(sink_.calls.begin(), sink_.calls.end(), "send"); };
  // The login's send of waiting texts passes over a file message whose upload has not run...
  queue_.SendWaiting(start_ + Hux::TimeDelta::FromSeconds(1));
  EXPECT_EQ(sends(), 0);
  EXPECT_TRUE(sink_.uploads.empty());
  // ...is running...
  SweepAt(2);
  ASSERT_EQ(sink_.uploads.size(), 1u);
  // Neither the login's send nor a further sweep may touch an entry whose upload is running: no
  // send goes out and no second upload starts.
  queue_.SendWaiting(start_ + Hux::TimeDelta::FromSeconds(3));
  SweepAt(4);
  EXPECT_EQ(sends(), 0);
  EXPECT_EQ(sink_.uploads.size(), 1u) << "one upload at a time";
  // ...or failed and waits to run again.
  ASSERT_EQ(queue_.OnUploadResult(queue_.Entries().front().requestId, 1, u"", u""), 1);
  queue_.SendWaiting(start_ + Hux::TimeDelta::FromSeconds(5));
  EXPECT_EQ(sends(), 0);
  // The failed upload is run again by the sweep, under a new request.
  SweepAt(6);
  ASSERT_EQ(sink_.uploads.size(), 2u);
  sink_.sendOk = 1;
  // Success sends the message from within the result call, bringing the total to one.
  ASSERT_EQ(queue_.OnUploadResult(queue_.Entries().front().requestId, 0, u"file-1", u"web-1"), 1);
  EXPECT_EQ(sends(), 1);
  // The entry ended with that send, so a later login or sweep has nothing left to send twice.
  queue_.SendWaiting(start_ + Hux::TimeDelta::FromSeconds(7));
  SweepAt(8);
  EXPECT_EQ(sends(), 1);
  EXPECT_TRUE(queue_.Entries().empty());
}

TEST_F(ResendQueueTest, AnUploadThatCannotStartEndsTheMessageFailed) {
  auto* file = new CKeluRawFile(kPeer);
  file->SetLocalPath(u"/tmp/report.pdf");
  CKeluMessage* m = Stored(u"m1", kSendKindFile, file, true);
  // Moved away from the failed state that Stored sets, so that the failure checked below is the
  // queue's doing.
  m->SetState(kMessageStateSending);
  queue_.AddMessage(m, Queue::kKindUploadThenSend);
  sink_.startOk = 0;
  sink_.watched = &queue_;
  SweepAt(2);
  // A refused start is final: kResultFailed comes from the first sweep, with no retry and without
  // waiting for the age limit.
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{Line("ui48", m, Queue::kResultFailed)}));
  // Ended, so the UI hears it of a message no longer queued: the host says it failed.
  EXPECT_EQ(sink_.queuedAtUI48, std::vector<bool>{false});
  EXPECT_EQ(m->GetMessageState(), kMessageStateSendFailed);
  EXPECT_TRUE(queue_.Entries().empty());
}

TEST_F(ResendQueueTest, TwoPicturesOfOneWebFileDownloadOnceAndBothHearTheResult) {
  CKeluMessage* first = ReceivedPicture(u"p1", u"web-1");
  CKeluMessage* second = ReceivedPicture(u"p2", u"web-1");
  // The download starts within this call; no sweep is needed.
  queue_.CheckMessageFile(first);
  // The second picture has the same web file id, so it joins the first one's entry as a child and
  // starts no transfer.
  queue_.CheckMessageFile(second);
  queue_.CheckMessageFile(second);  // queued already
  ASSERT_EQ(sink_.downloads.size(), 1u);
  EXPECT_EQ(sink_.downloads[0].webFileId, u"web-1");
  ASSERT_EQ(queue_.Entries().size(), 1u);
  // One child, not two: the repeated check of the second picture added nothing.
  EXPECT_EQ(queue_.Entries().front().children.size(), 1u);
  SweepAt(2);
  EXPECT_EQ(sink_.downloads.size(), 1u);

  EXPECT_EQ(queue_.OnDownloadResult(u"dl1", 0, WritePreview("jpeg bytes")), 1);
  // One result is passed on to both messages, the entry's own first and then its child.
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{Line("auto", first, 0), Line("auto", second, 0)}));
  EXPECT_TRUE(queue_.Entries().empty());
  // The child has no entry of its own, but its queued mark must be cleared as well, or the picture
  // could not be queued again.
  EXPECT_FALSE(queue_.IsQueued(kPeer, second->GetLocalId()));
  EXPECT_EQ(queue_.RunningCount(), 0u);
  // The request was used up by the first result, so the same id is now unknown.
  EXPECT_EQ(queue_.OnDownloadResult(u"dl1", 0, u""), 0);
}

TEST_F(ResendQueueTest, PreviewFailuresGiveUpByTheirCodeAndAnEmptyPreviewIsAFailure) {
  struct Case {
    const char* name;
    int code;
    std::string bytes;  // written to the answered path
    bool givenUp;
  };
  // Codes 5061 and 5062 end the entry at once. Any other failure, here 500, counts one retry. Code
  // 0 with an empty file is treated the same way, because the answered file holds no picture.
  const Case cases[] = {
      {"code 5061", 5061, "", true},
      {"code 5062", 5062, "", true},
      {"another code", 500, "", false},
      {"an empty file", 0, "", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    sink_.calls.clear();
    const Hux::CStringW id = Hux::FromUtf8("c" + std::to_string(++n));
    CKeluMessage* m = ReceivedPicture(id, u"web-" + id);
    queue_.AddMessage(m, Queue::kKindPreviewDownload);
    // Queuing a preview download starts it, so the entry already has its request id before any
    // sweep.
    const Hux::CStringW requestId = queue_.Entries().back().requestId;
    // The 1 says that the request was known, not that the preview was good: all four cases return
    // it.
    EXPECT_EQ(queue_.OnPreviewDownloadResult(requestId, c.code, WritePreview(c.bytes)), 1) << c.name;
    auto* picture = m->PeekAttachment()->AsPictureFile();
    EXPECT_FALSE(picture->IsPreviewDownloaded()) << c.name;
    if (c.givenUp) {
      EXPECT_EQ(sink_.calls, (std::vector<std::string>{Line("auto", m, Queue::kResultExpired)})) << c.name;
      EXPECT_TRUE(queue_.Entries().empty()) << c.name;
    } else {
      // A failure that may be tried again is not reported to the sink; the entry waits with one
      // retry.
      EXPECT_TRUE(sink_.calls.empty()) << c.name;
      ASSERT_EQ(queue_.Entries().size(), 1u) << c.name;
      EXPECT_EQ(queue_.Entries().back().state, Queue::kStateDownloadFailed) << c.name;
      EXPECT_EQ(queue_.Entries().back().retries, 1) << c.name;
      // Removes the waiting entry so that the next case starts with an empty queue.
      queue_.Clear();
    }
  }
}

// The file key's opening always succeeds: the test is about which opening the preview download takes.
class OpensEveryKey : public IResendQueueCrypto {
 public:
  // Zero means success here, the opposite of the sink's calls, where zero is a refusal.
  int EncryptFile(const Hux::CStringW&, const E2ECryptFile&, qvx_xmpp::E2EActionParam*) override { return 0; }
  int DecryptFile(const Hux::CStringW&, const Hux::CStringW&, const qvx_xmpp::E2EActionParam&, const E2ECryptFile&,
                  int) override {
    return 0;
  }
};

// An encrypted picture's preview download brings the sealed preview when the sender sent one, else the
// picture itself: the preview is opened first, the picture only when that fails, and neither is a failure.
TEST_F(ResendQueueTest, AnEncryptedPicturesPreviewOpensAsPreviewOrElseAsThePicture) {
  OpensEveryKey crypto;
  // Set before a message is queued, so that opening the made-up key below does not depend on real
  // key material.
  queue_.SetCryptoForTesting(&crypto);
  struct Case {
    const char* name;
    int previewOpens;
    int fileOpens;
    // The openings expected, in the order they are tried.
    std::vector<std::string> opened;
    const char* content;  // of the preview file; null: no preview
  };
  // In the first case the picture could be opened too, but a preview that opens ends the attempt,
  // so "open-file" is not called. The second falls back to the picture, and the third tries both
  // and leaves no preview.
  const Case cases[] = {
      {"sealed preview", 1, 1, {"open-preview"}, "opened preview"},
      {"the picture itself", 0, 1, {"open-preview", "open-file"}, "opened picture"},
      {"neither opens", 0, 0, {"open-preview", "open-file"}, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    const Hux::CStringW id = Hux::FromUtf8("e" + std::to_string(++n));
    CKeluMessage* m = ReceivedPicture(id, u"web-" + id);
    qvx_xmpp::E2EActionParam payload;
    payload.kind = qvx_xmpp::E2EActionParam::kContent;
    payload.content.contentKind = qvx_xmpp::E2EContentInfo::kKind23;
    payload.content.text1 = "kc_1";
    payload.content.text2 = "serial-1";
    payload.content.extraTriple.first = "sealed-file-key";
    m->SetE2EInfo(payload);
    // Without this the queue would handle the picture as a plain one, and the checks on the sealed
    // path and key would not apply.
    ASSERT_TRUE(m->IsE2EWithKey()) << c.name;
    sink_.previewOpens = c.previewOpens;
    sink_.fileOpens = c.fileOpens;
    queue_.AddMessage(m, Queue::kKindPreviewDownload);
    ASSERT_FALSE(sink_.downloads.empty()) << c.name;
    const Hux::CStringW downloadPath = sink_.downloads.back().localPath;
    // The sink proposes "/tmp/dl"; the queue adds ".e2e" because the bytes that arrive are still
    // sealed.
    EXPECT_EQ(U8(downloadPath), "/tmp/dl.e2e") << c.name;
    // The sealed file key from the message's payload travels with the download request.
    EXPECT_EQ(sink_.downloads.back().fileKey, Hux::CStringA("sealed-file-key")) << c.name;
    // The plain path is the answered one without ".e2e": the queue must derive it by removing that
    // ending. No sealed file is written, as the sink's openings do not read one.
    const std::string plain = ::testing::TempDir() + "resend-e2e-preview-" + std::to_string(n) + ".jpg";
    written_.push_back(plain);
    sink_.calls.clear();
    const Hux::CStringW requestId = queue_.Entries().back().requestId;
    // Returns 1 in the third case too: a preview that does not open is no failed download.
    EXPECT_EQ(queue_.OnPreviewDownloadResult(requestId, 0, Hux::FromUtf8(plain + ".e2e")), 1) << c.name;
    std::vector<std::string> opened;
    // Picks out the opening calls, so that result notices in the same log do not disturb the
    // comparison.
    for (const std::string& call : sink_.calls)
      if (call.rfind("open-", 0) == 0) opened.push_back(call);
    EXPECT_EQ(opened, c.opened) << c.name;
    auto* picture = m->PeekAttachment()->AsPictureFile();
    if (c.content) {
      EXPECT_TRUE(picture->IsPreviewDownloaded()) << c.name;
      // The message must point to the opened copy, not to the sealed download.
      EXPECT_EQ(U8(picture->GetPreviewPath()), plain) << c.name;
      std::ifstream in(plain, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content) << c.name;
    } else {
      // With nothing opened the picture must not claim a preview, or a path without a readable
      // file would be shown.
      EXPECT_FALSE(picture->IsPreviewDownloaded()) << c.name;
    }
    // Empties the queue, so that back() in the next case is that case's own entry.
    queue_.Clear();
  }
}

}  // namespace
}  // namespace messenger_test
