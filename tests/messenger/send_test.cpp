// Sending: the central send with its result codes, storing and tracking, local notices, retries and
// share completion, over a real database file and the stand-in XMPP client.

#include <unistd.h>

#include <fstream>

#include "chat_transport/giphy_info.h"
#include "e2e/message_send_record.h"
#include "messenger_fakes.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/message_extension.h"
#include "qv_webservice/file_service.h"

namespace messenger_test {
namespace {

class FakeFileService : public QV_webservice::IKeluFileService {
 public:
  int StartRequest(const QV_webservice::FileUploadRequest& request, int, Hux::CStringW& requestId) override {
    // Recorded before the accept check, so a refused request counts too. An unchanged
    // requests.size() therefore proves that the send stopped before it asked the service, not
    // merely that the service said no.
    requests.push_back(request);
    if (!accept) return 0;
    // The id comes from the list size after the push: the first request gets "up-1", the second
    // "up-2". Tests that report an upload's end by a literal id depend on this numbering.
    requestId = Hux::FromUtf8("up-" + std::to_string(requests.size()));
    return 1;
  }
  int Download(const QV_webservice::FileDownloadRequest&, Hux::CStringW&) override { return 0; }
  int FileOperation(const QV_webservice::FileOperationRequest&, int, Hux::CStringW&) override { return 0; }
  int CancelRequest(const Hux::CStringW&, int) override { return 1; }
  std::vector<QV_webservice::FileUploadRequest> requests;
  bool accept = true;
};

// Host that hands out whatever `files` points at. It starts as null, and a test can set it back to
// null to see how a send behaves with no upload service at all.
class SendHost : public MessengerHost {
 public:
  QV_webservice::IKeluFileService* CallWebServiceOp27() override { return files; }
  QV_webservice::IKeluFileService* files = nullptr;
};

// End-to-end context whose answers are set per step. With everything at its default each step
// succeeds; setting one code to a distinct non-zero number makes that step fail, and the number
// that comes back from the send shows which step stopped it.
class FakeSendE2E : public ISendE2E {
 public:
  int IsReady() override { return ready; }
  void StampActive() override { ++stamps; }
  // Keeps the member list it was given, so a test can check whose keys the send asks about as well
  // as how it treats the answer.
  int CheckSessionKeys(const Hux::CStringW&, const std::vector<Hux::CStringW>& members) override {
    checkedMembers = members;
    return keysCode;
  }
  int EncryptFile(const Hux::CStringW&, const E2ECryptFile&, Hux::CStringW* key,
                  qvx_xmpp::E2EActionParam* header) override {
    *key = u"file-key";
    *header = Header();
    return fileCode;
  }
  // The output spells out the input length instead of hiding it: a preview of 61440 bytes becomes
  // "enc:61440". A test can then tell from the upload request alone whether the preview was
  // encrypted and whether it was passed on whole.
  int EncryptPreview(const Hux::CStringW&, const std::string& plain, std::string* out) override {
    *out = "enc:" + std::to_string(plain.size());
    return 0;
  }
  int EncryptMessageBody(const Hux::CStringW&, const Hux::CStringW&, qvx_xmpp::E2EActionParam* header) override {
    *header = Header();
    return bodyCode;
  }
  int PrepareKeyHeader(const Hux::CStringW&, qvx_xmpp::E2EActionParam* header, const Hux::CStringW&) override {
    *header = Header();
    return 0;
  }
  int BindSessionKey(const Hux::CStringW& sessionId, const Hux::CStringW&) override {
    bound.push_back(sessionId);
    return 0;
  }
  // One fixed, recognisable header shared by every step that has to fill one. It is written even
  // when the step goes on to return a failure code, so callers must go by the code and not by the
  // header.
  static qvx_xmpp::E2EActionParam Header() {
    qvx_xmpp::E2EActionParam header;
    header.kind = qvx_xmpp::E2EActionParam::kAction;
    header.action.subKind = 5;
    return header;
  }
  int ready = 1;
  int stamps = 0;
  int keysCode = 0;
  int fileCode = 0;
  int bodyCode = 0;
  std::vector<Hux::CStringW> checkedMembers;
  std::vector<Hux::CStringW> bound;
};

// Notes the local ids handed over for resending and never resends anything. Whatever a test then
// finds in the client's sent list came from the call under test, not from a later automatic
// attempt.
class RecordingResendQueue : public ISendResendQueue {
 public:
  void AddMessage(CKeluMessage* message, int) override { queued.push_back(message->GetLocalId()); }
  std::vector<Hux::CStringW> queued;
};

class SendTest : public MessengerTest {
 protected:
  // Signs in without connecting. Tests that need the chat server call Connect() themselves, and
  // those that leave it out exercise the offline path, where a text is stored as sending and
  // queued. The UI record is cleared last so that set-up notifications don't show up in a test's
  // expected calls.
  void SignInForSend() {
    host_.files = &files_;
    messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    messenger_->SetSendResendQueue(&queue_);
    // Chats open only with known contacts.
    Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
    ui_.calls.clear();
  }
  // The peer is in the room in both variants; only the user's own membership changes, since that
  // decides whether a group send goes out or ends as kMessageStateNotMember.
  void AddRoom(bool withMe) {
    Data().AddOrUpdateGroup(kRoom, kPeer, u"Team", u"1", 0, 0);
    std::vector<Hux::CStringW> members{kPeer};
    if (withMe) members.push_back(kMe);
    int added = 0;
    Data().SetGroupMembers(kRoom, members, &added);
  }
  // A sparse file of `size` bytes in the data folder.
  Hux::CStringW MakeFile(const std::string& name, int64_t size) {
    // Opening the stream creates the file or cuts an existing one back to zero bytes, so the same
    // name can be reused with another size. truncate() then sets the length without writing data,
    // which keeps files at the size limit cheap to make.
    const std::string path = env_.dir.File(name);
    std::ofstream(path, std::ios::binary).close();
    if (size > 0) {
      // EXPECT and not ASSERT: a fatal gtest assertion returns without a value and does not
      // compile in a function that returns one.
      EXPECT_EQ(::truncate(path.c_str(), size), 0);
    }
    return Hux::FromUtf8(path);
  }
  // Looks the message up by local id, not by the message id used on the wire. Tests that start
  // from a sent record go through FindMessage with the message id instead.
  CKeluMessage* Stored(const Hux::CStringW& session, const Hux::CStringW& localId) {
    return Data().GetCachedMessage(session, localId);
  }
  // The message with the peer as a new messenger on the same data folder loads it.
  CKeluMessage* AfterRestart(const Hux::CStringW& messageId) {
    // The old messenger goes before the environment restarts, so that what the new one finds can
    // only have come from disk. Message pointers taken before this call belong to the old
    // messenger and must not be used afterwards.
    messenger_.reset();
    env_.Restart();
    Make();
    SignIn();
    return Data().GetOrLoadMessage(kPeer, messageId);
  }

  SendHost host_;
  FakeFileService files_;
  RecordingResendQueue queue_;
};

// Follows one text through its whole life: stored and handed to the client as sending, settled by
// the echo, untouched by a later disconnect, and read back from disk as sent. The local id
// identifies it within the messenger and the message id links it to the echo and the restart.
TEST_F(SendTest, TextGoesOutAsSendingTheEchoMakesItSentAndARestartListsIt) {
  SignInForSend();
  Connect();
  // Connecting can notify the UI as well. Without this second clear the exact comparison of calls
  // below would depend on what Connect() reports.
  ui_.calls.clear();
  Hux::CStringW localId;
  ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"hello", &localId, {}, nullptr), 1);
  ASSERT_EQ(client_->sent().size(), 1u);
  EXPECT_EQ(client_->sent()[0].op, "SendMessage");
  EXPECT_EQ(client_->sent()[0].record.body, Hux::CStringW(u"hello"));
  const Hux::CStringW messageId = client_->sent()[0].record.messageId;
  CKeluMessage* stored = Stored(kPeer, localId);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetMessageId(), messageId);
  EXPECT_EQ(stored->GetMessageState(), kMessageStateSending);
  EXPECT_EQ(stored->GetSenderJid(), Hux::CStringW(kMe));
  EXPECT_EQ(stored->GetXmppValue(), 4);
  EXPECT_TRUE(queue_.queued.empty());
  EXPECT_EQ(ui_.calls,
            (std::vector<std::string>{"local peer@kelu.example", "sent peer@kelu.example " + U8(localId) + " 0"}));

  // The server's copy of the user's own message comes back: sending turns sent, in memory and on disk.
  qvx_xmpp::IMMessageParam echo = FromPeer(messageId, u"hello");
  // FromPeer builds an incoming message, so sender and recipient are turned round here to make it
  // the user's own copy. The message id is the one taken from the wire, which ties the echo to the
  // pending send.
  echo.from = kMe;
  echo.to = kPeer;
  echo.realTo = kPeer;
  EXPECT_EQ(messenger_->GetXmppWrapper()->pendingSendCount(), 1u);
  messenger_->GetXmppWrapper()->OnIMMessage(echo);
  EXPECT_EQ(stored->GetMessageState(), kMessageStateSent);
  // The echo settled the send: a connection lost now leaves it sent.
  EXPECT_EQ(messenger_->GetXmppWrapper()->pendingSendCount(), 0u);
  // The disconnect is only queued here; it takes effect when OnTimer() runs. A send still counted
  // as pending at that point could be affected by the lost connection, which is why the count is
  // checked to be zero first.
  client_->QueueDisconnect(2, 0);
  messenger_->OnTimer();
  EXPECT_EQ(stored->GetMessageState(), kMessageStateSent);

  CKeluMessage* again = AfterRestart(messageId);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetBodyText(), Hux::CStringW(u"hello"));
  EXPECT_EQ(again->GetMessageState(), kMessageStateSent);
}

// The server's acknowledgement (a stock server echoes nothing) turns the send sent once; an unknown id and
// the second report of the same id (the peer's receipt) change nothing.
TEST_F(SendTest, ServerAcknowledgementMakesTheSendSentOnce) {
  SignInForSend();
  Connect();
  Hux::CStringW localId;
  ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"hello", &localId, {}, nullptr), 1);
  ASSERT_EQ(client_->sent().size(), 1u);
  const Hux::CStringW messageId = client_->sent()[0].record.messageId;
  CKeluMessage* stored = Stored(kPeer, localId);
  ASSERT_NE(stored, nullptr);
  ui_.calls.clear();
  CKeluMMXmppWrapper* session = messenger_->GetXmppWrapper();

  // An id that belongs to no send must neither settle the pending message nor reach the UI. This
  // is checked while the message is still sending, when a wrong match would be visible.
  session->OnMessageUpdated(u"other-id", u"other-id", u"1", {});
  EXPECT_EQ(stored->GetMessageState(), kMessageStateSending);
  EXPECT_TRUE(ui_.calls.empty());

  session->OnMessageUpdated(messageId, messageId, u"1", {});
  EXPECT_EQ(stored->GetMessageState(), kMessageStateSent);
  // A second report for the same id, now with "2" in place of "1". The comparison that follows
  // expects one "sent" call in total, so a handler that notified on every report would fail it.
  session->OnMessageUpdated(messageId, messageId, u"2", {});
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"sent peer@kelu.example " + U8(localId) + " 0"}));

  CKeluMessage* again = AfterRestart(messageId);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetMessageState(), kMessageStateSent);
}

// Four ways a text can end although SendTextMessage answers 1 each time: the return value says the
// message was taken and stored, not that it went out. The stored state, the client operation and
// the resend queue tell the cases apart.
TEST_F(SendTest, TextOutcomeDependsOnLoginAndGroupMembership) {
  struct Case {
    const char* what;
    bool connect;
    int room;  // 0 one-to-one, 1 group with the user, 2 group without
    int state;
    const char* op;  // what went to the client, empty for nothing
    bool queued;
  };
  const Case cases[] = {
      {"signed out", false, 0, kMessageStateSending, "", true},
      {"one-to-one", true, 0, kMessageStateSending, "SendMessage", false},
      {"group member", true, 1, kMessageStateSending, "SendRoomMessage", false},
      {"not a member", true, 2, kMessageStateNotMember, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new messenger. The last one expects an empty client record after two cases
    // that did send, so nothing may carry over from them.
    Make();
    SignInForSend();
    // The queue belongs to the fixture and outlives the messenger made for each case. Without the
    // clear, the entry from the signed-out case would still be counted in the later ones.
    queue_.queued.clear();
    if (c.connect) Connect();
    if (c.room) AddRoom(c.room == 1);
    const Hux::CStringW session = c.room ? kRoom : kPeer;
    Hux::CStringW localId;
    ASSERT_EQ(messenger_->SendTextMessage(session, {}, u"hi", &localId, {}, nullptr), 1);
    CKeluMessage* stored = Stored(session, localId);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetMessageState(), c.state);
    // back() on an empty list is undefined, so "nothing sent" is first turned into an empty
    // string. That also lets the table express it as "" and keeps one comparison for all cases.
    EXPECT_EQ(client_->sent().empty() ? std::string() : client_->sent().back().op, c.op);
    EXPECT_EQ(queue_.queued.size(), c.queued ? 1u : 0u);
    // The UI hears exactly one result per send whatever the outcome, including a text that is only
    // queued and one held back because the user is not in the group.
    EXPECT_EQ(ui_.CountPrefix("sent "), 1);
    // The fallback id stands in for an empty one.
    Hux::CStringW second;
    ASSERT_EQ(messenger_->SendTextMessage({}, session, u"again", &second, {}, nullptr), 1);
    EXPECT_NE(Stored(session, second), nullptr);
    env_.db->RestoreAll();
  }
}

TEST_F(SendTest, FailuresBeforeStoringLeaveNothingAndTheExtensionWithTheCaller) {
  SignInForSend();
  Connect();
  // One extension is passed to both failing sends. A send that freed or kept it on failure would
  // make the next use, the item count or the final destroy touch freed memory, so the rule is that
  // it changes hands only when the send succeeds.
  IMessageExtension* extension = messenger_->CreateMessageExtension();
  extension->AddItem({1, 2, 3, 4, u"a", u"b"});
  struct Case {
    const char* what;
    const char* failingOp;  // database or client operation made to fail
    int32_t clientResult;
    const char* reason;  // the failed result the UI hears
  };
  // (A text the store refuses after it went out is sent, not failed: send_resolution_test.cpp.)
  const Case cases[] = {
      {"client stops the send", "SendMessage", 13, "13"},
      {"store refuses the row of a text written offline", "AddMessage", 0, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A zero clientResult marks the case where the database fails. It needs the connection gone
    // first, because the failure under test is that of a text written offline. Nothing reconnects
    // afterwards, so the case that needs the client to answer has to come first in the table.
    if (!c.clientResult) {
      client_->QueueDisconnect(2, 0);
      messenger_->OnTimer();
      ASSERT_FALSE(messenger_->IsXmppLoggedIn());
    }
    if (c.clientResult) {
      client_->SetResult(c.failingOp, c.clientResult);
    } else {
      env_.db->Fail(c.failingOp);
    }
    ui_.calls.clear();
    Hux::CStringW localId;
    EXPECT_EQ(messenger_->SendTextMessage(kPeer, {}, u"hello", &localId, {}, extension), 0);
    EXPECT_TRUE(localId.IsEmpty());
    // Nothing stored (no local id), but the UI hears why.
    EXPECT_EQ(ui_.calls, (std::vector<std::string>{std::string("sent peer@kelu.example  ") + c.reason}));
    EXPECT_TRUE(queue_.queued.empty());
    // Both kinds of failure are undone after each case, whichever was set, so that one case's
    // failure cannot explain the next one's result.
    client_->SetResult(c.failingOp, 0);
    env_.db->RestoreAll();
  }
  EXPECT_EQ(Data().FindSession(kPeer)->GetLastMessage(), nullptr);
  // Still the caller's: destroying it is neither a double free nor a leak (ASan).
  EXPECT_EQ(extension->GetItemCount(), 1);
  messenger_->DestroyMessageExtension(extension);

  // Any other client result is not a failure of the send: stored and queued for resend.
  client_->SetResult("SendMessage", 3);
  Hux::CStringW localId;
  EXPECT_EQ(messenger_->SendTextMessage(kPeer, {}, u"later", &localId, {}, nullptr), 1);
  EXPECT_EQ(queue_.queued, std::vector<Hux::CStringW>{localId});
}

// A batch send puts one carrier message on the wire and stores its items as separate messages. Two
// sends of three items are made through two entry points, so the room must end up with six rows
// and none of them a carrier.
TEST_F(SendTest, BatchItemsAreStoredAsSentWhileTheCarrierIsNot) {
  SignInForSend();
  Connect();
  AddRoom(true);
  const std::vector<qvx_xmpp::BatchItem> items{
      {u"one", u"Ann", u"ann@kelu.example", 1700000000},
      {u"two", u"Bob", u"bob@kelu.example", 1700000060},
      {u"three", u"Ann", u"ann@kelu.example", 1700000120},
  };
  // The group-chat manager's history carry-over reaches the same send.
  ASSERT_EQ(static_cast<IMUCSink*>(messenger_.get())->SendSessionRecord(kRoom, u"carried", items), 0);
  ASSERT_EQ(client_->sent().size(), 1u);
  EXPECT_EQ(client_->sent()[0].record.batchItems, items);
  EXPECT_EQ(Data().FindMessage(kRoom, client_->sent()[0].record.messageId), nullptr);

  MessageSendRecord record;
  record.sessionId = kRoom;
  record.body = u"carried";
  record.batchItems = items;
  MessageSendResult result;
  ASSERT_EQ(messenger_->SendSessionRecord(&result, record), 0);
  EXPECT_EQ(result.messageId, client_->sent().back().record.messageId);
  // An empty local id together with a filled message id is the normal result for a message that
  // goes out without being stored, so callers cannot read an empty local id as failure here; the
  // returned code decides.
  EXPECT_TRUE(result.localId.IsEmpty());

  std::vector<Hux::CStringW> ids;
  Data().LoadMessagePage(kRoom, ids, 20, 0, 0);
  // 2 sends x 3 items = 6. Had the carriers been stored too, the page would hold 8, which still
  // fits within the 20 asked for and would be noticed.
  ASSERT_EQ(ids.size(), 6u);
  int found = 0;
  for (const Hux::CStringW& id : ids) {
    CKeluMessage* m = Stored(kRoom, id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMessageState(), kMessageStateSent);
    EXPECT_EQ(m->GetContentType(), 0);
    if (m->GetBodyText() == Hux::CStringW(u"two")) {
      ++found;
      EXPECT_EQ(m->GetSenderJid(), Hux::CStringW(u"bob@kelu.example"));
      EXPECT_EQ(m->GetSenderName(), Hux::CStringW(u"Bob"));
      // Stored items keep the sender and the time of the original message, not those of the user
      // who carries them over. For "two" that is Bob at 1700000060.
      EXPECT_EQ(m->GetTime().ToTimeT(), 1700000060);
    }
  }
  EXPECT_EQ(found, 2);
}

// Every refusal must come before the upload service is asked and must leave no message behind. The
// limit itself is allowed: kSendMaxFileBytes uploads, while one byte more gives kSendFileTooLarge
// for pictures and files alike.
TEST_F(SendTest, FileSizesAreHeldToTheLimits) {
  SignInForSend();
  Connect();
  struct Case {
    const char* what;
    int kind;
    int64_t size;  // -1: the path below instead of a file made here
    int code;
    const char16_t* path = nullptr;
  };
  const Case cases[] = {
      {"empty picture", kSendKindPicture, 0, kSendEmptyFile},
      {"empty file", kSendKindFile, 0, kSendEmptyFile},
      {"missing file", kSendKindFile, -1, kSendNoSuchFile, u"/nonexistent/f.bin"},
      {"missing picture", kSendKindPicture, -1, kSendNoSuchFile, u"/nonexistent/f.png"},
      {"a folder", kSendKindFile, -1, kSendFileIsFolder, u"/tmp"},
      // Write-only, for root as well.
      {"unreadable file", kSendKindFile, -1, kSendFileUnreadable, u"/proc/sys/vm/drop_caches"},
      {"one byte over", kSendKindPicture, kSendMaxFileBytes + 1, kSendFileTooLarge},
      {"one byte over, file", kSendKindFile, kSendMaxFileBytes + 1, kSendFileTooLarge},
      {"exactly the limit", kSendKindFile, kSendMaxFileBytes, kSendOk},
      {"png picture", kSendKindPicturePng, 10, kSendOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Hux::CStringW path = c.size < 0 ? Hux::CStringW(c.path) : MakeFile("f.bin", c.size);
    MessageSendRecord record;
    record.kind = c.kind;
    record.sessionId = kPeer;
    record.localPath = path;
    MessageSendResult result;
    // Taken anew for each case because files_ keeps its requests through the loop. A refused case
    // must leave the count as it is and an accepted one must raise it by exactly one.
    const size_t uploads = files_.requests.size();
    EXPECT_EQ(messenger_->SendSessionRecord(&result, record), c.code);
    // The last error is compared only for refusals; what it holds after a successful send is not
    // fixed by this test.
    if (c.code != kSendOk) {
      EXPECT_EQ(messenger_->LastSendErrorCode(), c.code);
    }
    EXPECT_EQ(files_.requests.size(), uploads + (c.code == kSendOk ? 1u : 0u));
    EXPECT_EQ(result.localId.IsEmpty(), c.code != kSendOk);
  }
}

// A file message is stored and tracked as soon as the upload is accepted, but the chat server
// hears nothing until the upload ends. The second half checks the ways back out: a refusing
// service, no service, and a store that fails after the upload was accepted.
TEST_F(SendTest, FileWaitsForItsUploadAndIsTrackedUnderItsLocalId) {
  SignInForSend();
  Connect();
  const Hux::CStringW path = MakeFile("report.pdf", 1000);
  Hux::CStringW localId;
  // The file operation answers the code itself; the picture operation answers 1.
  ASSERT_EQ(messenger_->SendFileMessage(kPeer, {}, path, &localId), 0);
  Hux::CStringW pictureId;
  ASSERT_EQ(messenger_->SendPictureMessage(kPeer, {}, MakeFile("p.jpg", 50), &pictureId), 1);

  ASSERT_EQ(files_.requests.size(), 2u);
  const QV_webservice::FileUploadRequest& upload = files_.requests[0];
  EXPECT_EQ(upload.localPath, path);
  EXPECT_EQ(upload.queueKind, 1);
  EXPECT_EQ(upload.pictureOrAudio, 0);
  EXPECT_EQ(upload.ownerJid, Hux::CStringW(kMe));
  EXPECT_NE(upload.progress, nullptr);
  EXPECT_EQ(files_.requests[1].queueKind, 2);
  EXPECT_EQ(files_.requests[1].pictureOrAudio, 1);
  // Nothing goes to the chat server before the upload's result.
  EXPECT_TRUE(client_->sent().empty());

  CKeluMessage* stored = Stored(kPeer, localId);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetMessageState(), kMessageStateSending);
  EXPECT_EQ(stored->GetXmppValue(), 8);
  IKeluFile* file = stored->PeekAttachment();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetTransferState(), kUploadRunning);
  EXPECT_EQ(file->GetFileName(), Hux::CStringW(u"report.pdf"));
  EXPECT_EQ(file->GetFileSize(), 1000u);
  EXPECT_TRUE(file->HasAttribute1());
  qvx_xmpp::StringListPair notice;
  stored->CopyNoticeFormatTo(notice);
  EXPECT_EQ(notice.text, Hux::CStringW(u"%1$@ sent a file"));
  FileTransferProgress progress;
  // The transfer is looked up by local id plus session. The message id is not part of this key, so
  // progress can be followed before anything has been sent to the chat server.
  EXPECT_EQ(messenger_->GetFileTransferInfo()->GetTransferInfo({localId, kPeer}, &progress), 1);

  // A refused upload stores nothing and tells why.
  files_.accept = false;
  MessageSendRecord record;
  record.kind = kSendKindFile;
  record.sessionId = kPeer;
  record.localPath = path;
  MessageSendResult result;
  EXPECT_EQ(messenger_->SendSessionRecord(&result, record), kSendRefused);
  EXPECT_EQ(messenger_->LastSendErrorCode(), 1);
  EXPECT_TRUE(result.localId.IsEmpty());
  // With no service at all the caller gets the same kSendRefused as from a service that says no.
  host_.files = nullptr;
  EXPECT_EQ(messenger_->SendSessionRecord(&result, record), kSendRefused);

  // A message the store cannot write is a failed send: its file row goes again and no transfer is tracked.
  host_.files = &files_;
  files_.accept = true;
  env_.db->Fail("AddMessage");
  ui_.calls.clear();
  // Counted beforehand because earlier steps may have deleted file rows too. One more deletion
  // afterwards shows that the row written for the attachment was removed when the message row
  // could not be written.
  const int deletes = env_.db->CallCount("DeleteFileInfo");
  Hux::CStringW lost;
  EXPECT_EQ(messenger_->SendFileMessage(kPeer, {}, path, &lost), kSendRefused);
  EXPECT_TRUE(lost.IsEmpty());
  EXPECT_EQ(env_.db->CallCount("DeleteFileInfo"), deletes + 1);
  EXPECT_EQ(messenger_->GetFileTransferInfo()->GetTransferInfo({lost, kPeer}, &progress), 0);
  // The two spaces are the empty local id between the session and the code: the send failed before
  // a message existed, yet the UI is still told.
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"sent peer@kelu.example  1"}));
}

// A file message given up while its upload ran (the quit, the sign-out): the upload's end, even a success, sends
// nothing and leaves it failed.
TEST_F(SendTest, AFileMessageGivenUpMidUploadSendsNothingWhenTheUploadEnds) {
  SignInForSend();
  Connect();
  Hux::CStringW localId;
  ASSERT_EQ(messenger_->SendFileMessage(kPeer, {}, MakeFile("report.pdf", 1000), &localId), 0);
  ASSERT_EQ(files_.requests.size(), 1u);
  // The answer is the number of messages given up, here the one file still uploading.
  EXPECT_EQ(messenger_->GiveUpUnsentMessages(), 1u);
  ASSERT_NE(Stored(kPeer, localId), nullptr);
  EXPECT_EQ(Stored(kPeer, localId)->GetMessageState(), kMessageStateSendFailed);
  // "up-1" is the id the fake service gave to the first upload, and the result code 0 is a
  // success. The late result therefore matches a real request, and only the failed state of the
  // message keeps it from being sent.
  messenger_->OnFileUploadResult(u"up-1", 0, u"fid-1", u"wf-1", 1000);
  EXPECT_TRUE(client_->sent().empty());
  EXPECT_EQ(Stored(kPeer, localId)->GetMessageState(), kMessageStateSendFailed);
}

// Lets the send get one step further each time by clearing the failure that stopped it: no ready
// context, a bad mix of flags, missing keys (31), body encryption (33), then success. The codes 31
// and 33 come back unchanged from the context, so callers may see values outside the kSend
// constants.
TEST_F(SendTest, EndToEndStepsWithAndWithoutAContext) {
  SignInForSend();
  Connect();
  MessageSendRecord text;
  text.sessionId = kPeer;
  text.body = u"secret";
  text.e2eWireText = u"wire";
  text.endToEnd = 1;
  MessageSendResult result;
  // The messenger's own end-to-end context is not ready.
  EXPECT_EQ(messenger_->SendMessageRecord(text, &result), kSendE2ENotReady);

  FakeSendE2E e2e;
  messenger_->SetSendE2E(&e2e);
  text.keyHeader = 1;
  // A record can't be an end-to-end text and a key header at once. The key header further down,
  // sent without endToEnd, is accepted.
  EXPECT_EQ(messenger_->SendMessageRecord(text, &result), kSendBadRequest);
  text.keyHeader = 0;
  e2e.keysCode = 31;
  EXPECT_EQ(messenger_->SendMessageRecord(text, &result), 31);
  // For a one-to-one chat the list of members whose keys are checked is just the peer; the user is
  // not in it.
  EXPECT_EQ(e2e.checkedMembers, std::vector<Hux::CStringW>{kPeer});
  e2e.keysCode = 0;
  e2e.bodyCode = 33;
  EXPECT_EQ(messenger_->SendMessageRecord(text, &result), 33);
  e2e.bodyCode = 0;
  ASSERT_EQ(messenger_->SendMessageRecord(text, &result), kSendOk);
  // What goes to the client is e2eWireText. The readable body, "secret", must not be what the
  // client is given.
  EXPECT_EQ(client_->sent().back().record.body, Hux::CStringW(u"wire"));
  EXPECT_EQ(Stored(kPeer, result.localId)->GetXmppValue(), 1);
  EXPECT_GT(e2e.stamps, 0);

  // A key header goes out and is never stored; never into a group, never without both texts.
  MessageSendRecord header;
  header.sessionId = kPeer;
  header.body = u"key";
  header.e2eWireText = u"wire";
  header.keyHeader = 1;
  const size_t sent = client_->sent().size();
  MessageSendResult headerResult;
  EXPECT_EQ(messenger_->SendMessageRecord(header, &headerResult), kSendOk);
  EXPECT_EQ(client_->sent().size(), sent + 1);
  EXPECT_TRUE(headerResult.localId.IsEmpty());
  EXPECT_EQ(Data().FindMessage(kPeer, client_->sent().back().record.messageId), nullptr);
  AddRoom(true);
  header.sessionId = kRoom;
  EXPECT_EQ(messenger_->SendMessageRecord(header, &headerResult), kSendBadRequest);
  header.sessionId = kPeer;
  header.e2eWireText.Empty();
  EXPECT_EQ(messenger_->SendMessageRecord(header, &headerResult), kSendBadRequest);
}

// End-to-end files have a lower bound of their own: 16 bytes are refused with kSendEmptyFile and
// 17 are uploaded. An oversized preview is handled differently, as it is dropped while the picture
// itself still goes out.
TEST_F(SendTest, EndToEndFilesNeedSeventeenBytesAndSmallPreviews) {
  SignInForSend();
  Connect();
  FakeSendE2E e2e;
  messenger_->SetSendE2E(&e2e);
  struct Case {
    const char* what;
    int64_t size;
    size_t previewBytes;
    int code;
    const char* preview;  // what the upload carries
  };
  const Case cases[] = {
      {"sixteen bytes: refused, never left sending", 16, 0, kSendEmptyFile, ""},
      {"seventeen bytes: uploaded", 17, 0, kSendOk, ""},
      {"largest preview", 100, kSendMaxPreviewBytes, kSendOk, "enc:61440"},
      {"preview one byte too large", 100, kSendMaxPreviewBytes + 1, kSendOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageSendRecord record;
    record.kind = kSendKindPicture;
    record.endToEnd = 1;
    record.sessionId = kPeer;
    record.localPath = MakeFile("e.jpg", c.size);
    record.preview.assign(c.previewBytes, 'p');
    MessageSendResult result;
    const size_t uploads = files_.requests.size();
    ASSERT_EQ(messenger_->SendSessionRecord(&result, record), c.code);
    if (c.code != kSendOk) {
      EXPECT_EQ(files_.requests.size(), uploads);
      EXPECT_EQ(messenger_->LastSendErrorCode(), c.code);
      EXPECT_TRUE(result.localId.IsEmpty());
      // The remaining checks read the newest upload and the stored message, and a refused file has
      // neither.
      continue;
    }
    ASSERT_EQ(files_.requests.size(), uploads + 1);
    const QV_webservice::FileUploadRequest& upload = files_.requests.back();
    EXPECT_EQ(upload.encrypted, 1);
    EXPECT_EQ(upload.queueKind, 6);
    EXPECT_EQ(upload.encryptedPreview, c.preview);
    // An expected preview of "" means that none was attached, and then the extension must be empty
    // as well. The two travel together: no preview, no extension.
    EXPECT_EQ(upload.previewExtension, Hux::CStringW(*c.preview ? u"jpg" : u""));
    CKeluMessage* stored = Stored(kPeer, result.localId);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetXmppValue(), 32 | 2);
    EXPECT_EQ(stored->PeekAttachment()->GetTransferState(), kUploadRunning);
  }
}

// Runs without a connection: local messages never wait for the server and are stored as sent at
// once. The first insert is stored as coming from the peer and announced as "new", the second as
// the user's own and announced as "local".
TEST_F(SendTest, LocalMessagesAreStoredAsSentAndNoticesComeFromThePeer) {
  SignInForSend();
  // The session is created up front and the UI record cleared after it, so the calls compared
  // below come from the two inserts alone.
  Data().GetOrCreateSession(kPeer, nullptr);
  ui_.calls.clear();
  Hux::CStringW noticeId;
  ASSERT_EQ(messenger_->InsertLocalMessage({}, kPeer, u"joined", 1700000000, 51, 0, &noticeId), 1);
  CKeluMessage* notice = Stored(kPeer, noticeId);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->GetSenderJid(), Hux::CStringW(kPeer));
  EXPECT_EQ(notice->GetReceiverJid(), Hux::CStringW(kMe));
  EXPECT_EQ(notice->GetSenderName(), Hux::CStringW(u"Pia"));
  EXPECT_EQ(notice->GetMessageState(), kMessageStateSent);
  EXPECT_EQ(notice->GetTime().ToTimeT(), 1700000000);

  Hux::CStringW localId;
  ASSERT_EQ(messenger_->InsertLocalMessage({}, kPeer, u"note", 1700000001, 20, 1, &localId), 1);
  EXPECT_EQ(Stored(kPeer, localId)->GetSenderJid(), Hux::CStringW(kMe));
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"new peer@kelu.example peer@kelu.example " + U8(noticeId),
                                                 "local peer@kelu.example"}));
  // With both ids empty there is no chat to store into, and the insert answers 0. A store that
  // fails gives the same 0, as the next check shows.
  EXPECT_EQ(messenger_->InsertLocalMessage({}, {}, u"x", 0, 20, 1, &localId), 0);
  env_.db->Fail("AddMessage");
  EXPECT_EQ(messenger_->InsertLocalMessage({}, kPeer, u"x", 0, 20, 1, &localId), 0);
}

// What a retry does depends on the message's state and the user's membership at that moment, not
// on how the first send ended. An answer of 1 means the retry was dealt with, even if it only
// reported the result again, bound a key or queued the message; 0 is for a missing session or an
// unknown message.
TEST_F(SendTest, RetriesBindKeysReportNonMembersAndSendAgain) {
  SignInForSend();
  Connect();
  FakeSendE2E e2e;
  messenger_->SetSendE2E(&e2e);
  AddRoom(false);
  Hux::CStringW roomId;
  ASSERT_EQ(messenger_->SendTextMessage(kRoom, {}, u"in", &roomId, {}, nullptr), 1);
  CKeluChatSession* room = Data().FindSession(kRoom);
  ASSERT_EQ(Stored(kRoom, roomId)->GetMessageState(), kMessageStateNotMember);
  const size_t sent = client_->sent().size();
  ui_.calls.clear();
  // Still not a member: the result is reported again and nothing goes out.
  EXPECT_EQ(messenger_->RetrySessionMessage(room, roomId, {}), 1);
  EXPECT_EQ(client_->sent().size(), sent);
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"sent " + U8(kRoom) + " " + U8(roomId) + " 0"});
  // A member now: sent again through the second send.
  int added = 0;
  Data().SetGroupMembers(kRoom, {kPeer, kMe}, &added);
  EXPECT_EQ(messenger_->RetrySessionMessage(room, roomId, {}), 1);
  // Retries use a client operation of their own, SendRoomMessageAlt, where the first send uses
  // SendRoomMessage. A test that makes a retry fail has to set the result on the Alt name.
  EXPECT_EQ(client_->sent().back().op, "SendRoomMessageAlt");
  EXPECT_EQ(Stored(kRoom, roomId)->GetMessageState(), kMessageStateSending);

  // Waiting for a session key: the key is bound and nothing else happens.
  Stored(kRoom, roomId)->SetState(12);
  const size_t before = client_->sent().size();
  EXPECT_EQ(messenger_->RetrySessionMessage(room, roomId, {}), 1);
  EXPECT_EQ(e2e.bound, std::vector<Hux::CStringW>{kRoom});
  EXPECT_EQ(client_->sent().size(), before);
  EXPECT_EQ(Stored(kRoom, roomId)->GetMessageState(), 12);

  // Not logged in: queued for resend.
  client_->SetResult("SendMessageAlt", 3);
  Hux::CStringW peerId;
  ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"x", &peerId, {}, nullptr), 1);
  EXPECT_EQ(messenger_->RetrySessionMessage(Data().FindSession(kPeer), peerId, {}), 1);
  EXPECT_EQ(queue_.queued, std::vector<Hux::CStringW>{peerId});
  EXPECT_EQ(messenger_->RetrySessionMessage(nullptr, peerId, {}), 0);
  EXPECT_EQ(messenger_->RetrySessionMessage(room, u"999", {}), 0);
}

// A GIF message can be sent again only once its GIF info is known to the messenger. Otherwise it
// waits in the resend queue, and either way its state goes from failed back to sending.
TEST_F(SendTest, GifRetrySendsAKnownGifAndQueuesAnUnknownOne) {
  SignInForSend();
  Connect();
  GiphyInfo known;
  known.gifId = u"gif-1";
  messenger_->OnGiphyInfoReceived(known);
  for (const char16_t* id : {u"gif-1", u"gif-unknown"}) {
    CKeluMessage* message = messenger_->NewOutgoingMessage(kPeer, kPeer, 1);
    ASSERT_NE(message, nullptr);
    message->SetContentType(12);
    message->SetGiphyId(id);
    message->SetState(kMessageStateSendFailed);
    Hux::CStringW localId;
    ASSERT_EQ(messenger_->StoreTextMessage(message, 1, &localId), 1);
    const size_t sent = client_->sent().size();
    EXPECT_EQ(messenger_->RetryGiphyMessage(Data().FindSession(kPeer), localId), 1);
    EXPECT_EQ(message->GetMessageState(), kMessageStateSending);
    const bool isKnown = Hux::CStringW(id) == Hux::CStringW(u"gif-1");
    EXPECT_EQ(client_->sent().size(), sent + (isKnown ? 1u : 0u));
    // The queue is not cleared between rounds, so the order matters: the known GIF runs first and
    // must find it empty, then the unknown one adds the single entry.
    EXPECT_EQ(queue_.queued.size(), isKnown ? 0u : 1u);
  }
}

// The retry steps back 1 MiB from the recorded progress instead of trusting it fully: 3 MiB
// transferred out of 5 gives a resume offset of 3 - 1 = 2 MiB. The message keeps its local id and
// its file object, and a second upload request is made.
TEST_F(SendTest, RetryOfAFileNotUploadedResumesOneMiBBack) {
  SignInForSend();
  Connect();
  Hux::CStringW localId;
  ASSERT_EQ(messenger_->SendFileMessage(kPeer, {}, MakeFile("big.bin", 5 * 1048576), &localId), 0);
  IKeluFile* file = Stored(kPeer, localId)->PeekAttachment();
  file->SetTransferState(kUploadFailed);
  file->SetTransferredSize(3 * 1048576);
  EXPECT_EQ(messenger_->RetrySessionMessage(Data().FindSession(kPeer), localId, {}), 1);
  ASSERT_EQ(files_.requests.size(), 2u);
  EXPECT_EQ(files_.requests[1].resumeOffset, 2u * 1048576);
  EXPECT_EQ(file->GetTransferState(), kUploadRunning);
  EXPECT_EQ(Stored(kPeer, localId)->GetMessageState(), kMessageStateSending);
}

// A share request waits under its request id until the message it names is completed. Completion
// reports to the UI, removes the request, and marks the message as sent only on success. The
// message stays in the sending state until then because this test never connects.
TEST_F(SendTest, ShareCompletionReportsOnceAndMarksTheMessageSent) {
  SignInForSend();
  Hux::CStringW localId;
  ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"shared", &localId, {}, nullptr), 1);
  CKeluMessage* message = Stored(kPeer, localId);
  const Hux::CStringW messageId = message->GetMessageId();
  FileShareRequestRecord record;
  record.kind = kUploadShare;
  record.requestId = u"share-1";
  record.webFileId = u"w-1";
  // The key uses the wire message id, unlike transfer tracking, which uses the local id. The
  // completion below passes the same message id to find the request.
  record.key = {messageId, kPeer};
  messenger_->AddFileShareRequest(u"share-1", record);
  messenger_->AddFileShareRequest({}, record);
  FileShareRequestRecord invalid = record;
  invalid.kind = 0;
  messenger_->AddFileShareRequest(u"share-2", invalid);
  // Three requests were offered and one was kept: an empty request id and a kind of 0 are both
  // dropped without a trace.
  EXPECT_EQ(messenger_->FileShareRequestCount(), 1u);
  EXPECT_EQ(messenger_->IsFileShareMessage(kPeer, messageId), 1);

  ui_.calls.clear();
  messenger_->CompleteFileShareMessage(messageId, message, 1);
  EXPECT_EQ(message->GetMessageState(), kMessageStateSent);
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"picture-share w-1 peer@kelu.example " + U8(messageId) + " 0"});
  EXPECT_EQ(messenger_->FileShareRequestCount(), 0u);
  // The first completion took the request away, so repeating it finds nothing to report and the
  // number of UI calls stays at one.
  messenger_->CompleteFileShareMessage(messageId, message, 1);
  EXPECT_EQ(ui_.calls.size(), 1u);

  // A failed send of a share with texts reports -1 and leaves the state alone.
  record.kind = kUploadShareWithTexts;
  record.shareTextA = u"A";
  record.shareTextB = u"B";
  messenger_->AddFileShareRequest(u"share-3", record);
  // Put back to sending because the first completion had marked it sent. Otherwise a failed
  // completion that wrongly touched the state could go unnoticed.
  message->SetState(kMessageStateSending);
  messenger_->CompleteFileShareMessage(messageId, message, 0);
  EXPECT_EQ(message->GetMessageState(), kMessageStateSending);
  EXPECT_EQ(ui_.calls.back(), "file-share w-1 peer@kelu.example " + U8(messageId) + " A B -1");

  messenger_->AddFileShareRequest(u"share-4", record);
  // Open share requests don't survive the sign-out; "share-4" was never completed and is simply
  // dropped.
  messenger_->SignOut();
  EXPECT_EQ(messenger_->FileShareRequestCount(), 0u);
}

// The room's refusal of a sent message is stored by the group-chat manager and reaches the UI once as a
// failure; the acknowledgement that may still follow does not turn it into a sent one.
TEST_F(SendTest, ARoomsRefusalReachesTheUIOnceAsAFailure) {
  SignInForSend();
  Connect();
  AddRoom(true);
  Hux::CStringW localId;
  ASSERT_EQ(messenger_->SendTextMessage(kRoom, {}, u"in", &localId, {}, nullptr), 1);
  ASSERT_FALSE(client_->sent().empty());
  const Hux::CStringW messageId = client_->sent().back().record.messageId;
  ASSERT_EQ(Stored(kRoom, localId)->GetMessageState(), kMessageStateSending);
  // Drops the calls made by the send itself, so that the one "sent" call expected next is the
  // refusal with -1.
  ui_.calls.clear();

  ASSERT_NE(client_->sinks().groupChat, nullptr);
  // Delivered through the sink that the messenger registered with the client, the way a real room
  // result would arrive. It carries the wire message id, while the UI is told the local id.
  client_->sinks().groupChat->OnRoomMessageResult(kRoom, 12, messageId);
  EXPECT_EQ(Stored(kRoom, localId)->GetMessageState(), kMessageStateNotMember);
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"sent " + U8(kRoom) + " " + U8(localId) + " -1"});

  // Same report that would normally turn a sending message into a sent one. Since the refusal has
  // already settled the message, it must change neither the state nor the number of UI calls.
  messenger_->GetXmppWrapper()->OnMessageUpdated(messageId, messageId, u"1", {});
  EXPECT_EQ(Stored(kRoom, localId)->GetMessageState(), kMessageStateNotMember);
  EXPECT_EQ(ui_.calls.size(), 1u);
}

}  // namespace
}  // namespace messenger_test
