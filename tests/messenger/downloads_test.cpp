// Downloads of message and listed files through the host's file service, their results, file operations,
// upload results, pause, cancel and retry, and avatar downloads.

#include <fstream>
#include <string>
#include <thread>

#include "hux/file.h"
#include "messenger_fakes.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "platform/testing/fake_web_service.h"

namespace messenger_test {
namespace {

// The host the messenger talks to in these tests. Both service lookups hand out the one fake web
// service, or null while withService is false, so a test can take the service away in mid-run and
// reach the refusals for a missing one. A URL download that goes through the host moves no bytes:
// it is written down in urlDownloads and accepted with a fixed id.
class DownloadHost : public MessengerHost {
 public:
  QV_webservice::IKeluFileService* CallWebServiceOp27() override { return withService ? web.GetFileService() : nullptr; }
  QV_webservice::IQVWebServiceAPI* GetWebServiceForMessenger() override { return withService ? &web : nullptr; }
  int DownloadFile(const Hux::CStringW& url, const Hux::CStringW& path, int, Hux::CStringW& out) override {
    urlDownloads.push_back(U8(url) + " " + U8(path));
    out = u"web-dl-1";
    return 1;
  }
  hux_test::FakeWebService web;
  // Read at each lookup rather than once, so a change takes effect with the messenger's next call.
  bool withService = true;
  std::vector<std::string> urlDownloads;
};

// Puts this progress callback into the same calls list as the other recorded UI calls. The fourth
// argument is dropped, so a test sees the id, the percentage and the bytes done.
class PlainProgressUI : public RecordingUI {
 public:
  void OnTransferProgressC(const Hux::CStringW& id, int32_t percent, uint32_t done, uint32_t) override {
    calls.push_back("plain " + U8(id) + " " + std::to_string(percent) + " " + std::to_string(done));
  }
};

// Every file system has this much room while it lives.
class ScopedFreeSpace {
 public:
  // The setting is static and so shared by the whole process. The destructor has to take it back,
  // or every later download in the run would meet the same disk.
  explicit ScopedFreeSpace(int64_t bytes) { Hux::CFileName::SetFreeSpaceForTesting(bytes); }
  ~ScopedFreeSpace() { Hux::CFileName::SetFreeSpaceForTesting(-1); }
};

// Fixture around a messenger wired to DownloadHost. The helpers put message files or listed files
// into the store and look them up again. The tests then call the messenger, play the service's
// answers back by request id, and compare the stored file with the calls the UI received.
class DownloadsTest : public MessengerTest {
 protected:
  // Host and UI are in place before the user's information is applied, and the recorded calls are
  // cleared last, so each test starts from an empty list. The restart test calls this a second
  // time to wire its new messenger in the same way.
  void SetUp() override {
    messenger_->Init(&dhost_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    ui_.calls.clear();
  }
  hux_test::FakeFileService& Files() { return dhost_.web.file_service(); }
  // The messenger hands out an interface; the cast reaches the concrete manager, whose records the
  // tests count and to which they add uploads by hand.
  CKeluFileTransferManager& Transfers() {
    return *dynamic_cast<CKeluFileTransferManager*>(messenger_->GetFileTransferInfo());
  }

  // A stored file message from the peer (state 3) or from the user; answers its local id.
  Hux::CStringW StoreFileMessage(const Hux::CStringW& id, uint32_t size, const Hux::CStringW& name = u"report.pdf",
                                 bool own = false, const Hux::CStringW& webId = {}) {
    // The session is the peer's in both directions; only the sender changes with own.
    CKeluMessage* m = NewMessage(kPeer, own ? kMe : kPeer, id);
    m->SetContentType(10);
    m->SetState(own ? kMessageStateSending : kMessageStateReceived);
    if (own) {
      // A one-to-one message names its receiver and no group.
      m->SetSessionId({});
      m->SetReceiverJid(kPeer);
    }
    // All ids of the file derive from the message id: "m-1" gives the file id "key-m-1" and the
    // web id "web-m-1". Passing webId replaces the latter, which lets two messages stand for the
    // same web file.
    auto* file = new CKeluRawFile(kPeer);
    file->SetFileId(Hux::CStringW(u"key-") + id);
    file->SetWebFileId(webId.IsEmpty() ? Hux::CStringW(u"web-") + id : webId);
    file->SetMessageFileId(id);
    file->SetFileName(name);
    file->SetFileSize(size);
    m->SetAttachment(file);
    // Own messages go straight into the store, file information first and then the message. A
    // peer's message takes the messenger's receive path instead, so it is stored just as an
    // arriving one is.
    if (own) {
      // Stored as the send path stores it.
      m->SetReadDirect(1);
      EXPECT_EQ(Data().AddFileInfo(file), 1);
      EXPECT_EQ(Data().AddNewMessage(m, nullptr, 1), 1);
    } else {
      EXPECT_EQ(messenger_->OnMessageReceived(m, {}, {}, {}, 0), 1);
    }
    // The messenger's file calls take the local id, not the message id used here, so the stored
    // message is looked up to get it. The answer is empty if nothing was stored.
    CKeluMessage* stored = Data().FindMessage(kPeer, id);
    return stored ? stored->GetLocalId() : Hux::CStringW();
  }
  // Needs the peer's session to exist already; a message that is not in its cache gives null.
  // Tests ask again after each step, so they see the stored file and not a copy kept from before.
  IKeluFile* FileOf(const Hux::CStringW& localId) {
    CKeluMessage* m = Data().FindSession(kPeer)->GetCachedMessage(localId);
    return m ? m->GetAttachment() : nullptr;
  }
  // A listed file of the user's file list, with no download info of its own: the store gives it one.
  IKeluFile* AddListedFile(const Hux::CStringW& webId, uint32_t size) {
    auto* file = new CKeluRawFile(Hux::CStringW());
    file->SetWebFileId(webId);
    file->SetFileName(u"shared.txt");
    file->SetFileSize(size);
    // The file is fetched back by its web id, so the caller holds what the store answers with and
    // not the object built here.
    EXPECT_EQ(Data().AddSharedFile(file), 1);
    return Data().GetFileByWebId(webId);
  }
  std::string DataPath(const std::string& name) { return U8(env_.dir.wpath()) + "/" + name; }

  DownloadHost dhost_;
};

TEST_F(DownloadsTest, MessageFileDownloadsOnceIntoTheSessionFolderAndReportsItsEnd) {
  const Hux::CStringW localId = StoreFileMessage(u"m-1", 1000);
  ASSERT_EQ(messenger_->DownloadMessageFile(kPeer, localId, {}), 1);
  ASSERT_EQ(Files().downloads.size(), 1u);
  // Copied out of the list, so the request stays valid when later downloads are added to it.
  const QV_webservice::FileDownloadRequest request = Files().downloads[0];
  EXPECT_EQ(request.resumeOffset, 0);
  EXPECT_EQ(request.ownerJid, Hux::CStringW(kMe));
  EXPECT_EQ(request.sessionId, Hux::CStringW(kPeer));
  EXPECT_EQ(request.fileId, Hux::CStringW(u"key-m-1"));
  EXPECT_EQ(request.webFileId, Hux::CStringW(u"web-m-1"));
  EXPECT_EQ(request.otherFile, 1);
  // The cast turns the manager's address into that of its progress interface, the pointer type the
  // request carries, so the comparison shows that progress goes to this very manager.
  EXPECT_EQ(request.progress, static_cast<QV_webservice::IFNAdvDownloadingProgress*>(&Transfers()));
  EXPECT_TRUE(Hux::IsPathInside(request.localPath, env_.dir.wpath())) << U8(request.localPath);
  EXPECT_NE(U8(request.localPath).find("report"), std::string::npos);
  // Across these tests a download's state reads 10 while it runs, 11 after it broke off, 12 when
  // paused, 13 when complete and 18 when cancelled.
  EXPECT_EQ(FileOf(localId)->GetTransferState(), 10);

  // A second request while the first runs starts nothing.
  EXPECT_EQ(messenger_->DownloadMessageFile(kPeer, localId, {}), 1);
  EXPECT_EQ(Files().downloads.size(), 1u);

  // The end: the file is downloaded and stored so; the user interface hears it.
  std::ofstream(U8(request.localPath)) << "content";
  // The result is matched to the message by request id alone. Success ends the record, which is
  // why the repeated call at the end of the test answers 0.
  EXPECT_EQ(messenger_->OnFileTransferResult(Files().lastId, 0, 0, request.localPath), 1);
  EXPECT_EQ(ui_.calls.back(), "msgfile peer@kelu.example " + U8(localId) + " 0");
  EXPECT_EQ(FileOf(localId)->GetTransferState(), 13);
  EXPECT_TRUE(FileOf(localId)->IsDownloaded());
  // The same request again is not the manager's any more.
  EXPECT_EQ(messenger_->OnFileTransferResult(Files().lastId, 0, 0, request.localPath), 0);
}

// The three names try a climb out of the folder, a subfolder and the bare parent folder. The list
// of downloads is cleared for each, so the single entry checked belongs to the name at hand.
TEST_F(DownloadsTest, PeerFileNameThatIsNoSafeComponentNeverLeavesTheSessionFolder) {
  for (const char16_t* name : {u"../../escape.txt", u"a/b.txt", u".."}) {
    Files().downloads.clear();
    const Hux::CStringW localId = StoreFileMessage(Hux::CStringW(u"m-") + name, 10, name);
    ASSERT_EQ(messenger_->DownloadMessageFile(kPeer, localId, {}), 1);
    ASSERT_EQ(Files().downloads.size(), 1u);
    const Hux::CStringW path = Files().downloads[0].localPath;
    EXPECT_TRUE(Hux::IsPathInside(path, env_.dir.wpath())) << U8(path);
    // Only the first name contains this word, and for it not even the last part may survive: the
    // peer's name is dropped as a whole, not cut down to "escape.txt". For the other two names the
    // folder check above is the one that counts.
    EXPECT_EQ(U8(path).find("escape"), std::string::npos) << U8(path);
  }
}

// A peer's name may fill the whole component limit; the saved leaf "<GUID>_<name>" still fits it, the name
// shortened at its end with its extension kept and no character cut in two, and the download lands there.
TEST_F(DownloadsTest, AReceivedNameOfTwoHundredFiftyBytesIsSavedAndDownloaded) {
  const auto repeat = [](const std::string& unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  // The sizes are 250, 250, 249 and 255 bytes, with characters of one, two and four bytes. With a
  // limit of 255, the 37 bytes of GUID and underscore leave 218, or 214 before ".pdf": 107
  // two-byte characters fill that exactly, while 53 four-byte ones take 212 and end the leaf at
  // 253.
  const std::string names[] = {repeat("a", 246) + ".pdf", repeat("\xc3\xa9", 123) + ".pdf",
                               repeat("\xf0\x9f\x98\x80", 61) + "b.pdf", repeat("x", 255)};
  int n = 0;
  for (const std::string& name : names) {
    const Hux::CStringW id = Hux::FromUtf8(("m-long-" + std::to_string(++n)).c_str());
    const Hux::CStringW localId = StoreFileMessage(id, 7, Hux::FromUtf8(name.c_str()));
    ASSERT_EQ(messenger_->DownloadMessageFile(kPeer, localId, {}), 1) << name.size();
    const Hux::CStringW path = Files().downloads.back().localPath;
    const std::string native = Hux::CFileName::ToNative(path);
    const std::string leaf = native.substr(native.rfind('/') + 1);
    EXPECT_LE(leaf.size(), Hux::kMaxComponentBytes) << leaf;
    // A UTF-8 character has at most four bytes, so keeping characters whole may waste three bytes
    // at the most.
    EXPECT_GT(leaf.size(), Hux::kMaxComponentBytes - 4) << leaf;  // shortened no more than a character needs
    // A GUID written without braces has 36 characters, so the underscore stands at index 36 and
    // the name begins at 37.
    EXPECT_EQ(leaf.substr(36, 1), "_") << leaf;
    // The 41 is those 37 bytes plus four for ".pdf". A leaf of 255 bytes thus has 214 bytes
    // compared with the start of the name; for the name without an extension the last four bytes
    // simply go unchecked.
    EXPECT_EQ(name.compare(0, leaf.size() - 41, leaf, 37, leaf.size() - 41), 0) << leaf;  // the name's start
    if (name.ends_with(".pdf")) {
      EXPECT_TRUE(leaf.ends_with(".pdf")) << leaf;
    }
    EXPECT_EQ(U8(Hux::CFileName::FromNative(leaf)), leaf);  // whole UTF-8 sequences only

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // size is read. Its 7 bytes match the size the message announced.
    std::ofstream(native) << "content";
    ASSERT_EQ(Hux::CFileName::GetFileSize(path), 7) << native;
    EXPECT_EQ(messenger_->OnFileTransferResult(Files().lastId, 0, 0, path), 1);
    EXPECT_TRUE(FileOf(localId)->IsDownloaded());
    EXPECT_EQ(FileOf(localId)->GetLocalPath(), path);
  }
}

TEST_F(DownloadsTest, CutOffDownloadResumesFromThePartialFileAtTheSamePath) {
  const Hux::CStringW localId = StoreFileMessage(u"m-2", 1000);
  const std::string target = DataPath("saved.bin");
  const Hux::CStringW path = Hux::FromUtf8(target.c_str());
  // An explicit path is used as given, so the test knows where the partial file will lie.
  ASSERT_EQ(messenger_->DownloadMessageFile(kPeer, localId, path), 1);
  EXPECT_EQ(Files().downloads.back().resumeOffset, 0);

  // The transfer breaks off with 300 bytes in the partial file.
  std::ofstream(target + ".kldownload") << std::string(300, 'x');
  // A result other than 0 is a failure: the file goes to state 11 and the code is passed on to the
  // UI unchanged. The request is still the manager's, so the answer is 1.
  EXPECT_EQ(messenger_->OnFileTransferResult(Files().lastId, 7, 0, path), 1);
  EXPECT_EQ(FileOf(localId)->GetTransferState(), 11);
  EXPECT_EQ(ui_.calls.back(), "msgfile peer@kelu.example " + U8(localId) + " 7");

  ASSERT_EQ(messenger_->DownloadMessageFile(kPeer, localId, path), 1);
  // The offset is the length of the partial file, which is the target's name with ".kldownload"
  // added: 300 bytes are there, so the service is asked to go on from 300.
  EXPECT_EQ(Files().downloads.back().resumeOffset, 300);
  EXPECT_EQ(Files().downloads.back().localPath, path);

  // Another path starts from the beginning.
  messenger_->CancelFileTransfer(kPeer, localId);
  // The resumed download was still running and would have swallowed a new request, hence the
  // cancel just before. The 300 bytes lie beside the first target, so they do not count for this
  // one.
  ASSERT_EQ(messenger_->DownloadMessageFile(kPeer, localId, Hux::FromUtf8(DataPath("other.bin").c_str())), 1);
  EXPECT_EQ(Files().downloads.back().resumeOffset, 0);
}

TEST_F(DownloadsTest, MessageDownloadRefusalsSetTheirErrorCodes) {
  const Hux::CStringW localId = StoreFileMessage(u"m-3", 1000);
  const Hux::CStringW emptyId = StoreFileMessage(u"m-4", 0);
  {
    // With no room at all, the 1000-byte file is refused while the empty one still passes.
    ScopedFreeSpace full(0);
    EXPECT_EQ(messenger_->DownloadMessageFile(kPeer, localId, {}), 0);
    EXPECT_EQ(messenger_->GetLastErrorCode(), 22);
    // A file of 0 bytes needs no room.
    messenger_->ClearLastErrorCode();
    EXPECT_EQ(messenger_->DownloadMessageFile(kPeer, emptyId, {}), 1);
    EXPECT_EQ(messenger_->GetLastErrorCode(), 0);
  }
  EXPECT_EQ(messenger_->DownloadMessageFile(kPeer, u"no-such-message", {}), 0);
  EXPECT_EQ(messenger_->GetLastErrorCode(), 5);
  // A folder that is missing, or cannot be written (also by root), is named as such, not as a full disk.
  for (const auto& [path, code] :
       {std::pair{u"/nonexistent-kchat/x/saved.bin", 26}, std::pair{u"/proc/saved.bin", 27}}) {
    SCOPED_TRACE(U8(Hux::CStringW(path)));
    EXPECT_EQ(messenger_->DownloadMessageFile(kPeer, localId, path), 0);
    EXPECT_EQ(messenger_->GetLastErrorCode(), code);
    // A refused file must not read as running, since a running download makes later requests start
    // nothing.
    EXPECT_NE(FileOf(localId)->GetTransferState(), 10);
  }

  // The service is there but turns the request down. The caller gets the same code, 1, as when
  // there is no service at all, which is tried next.
  Files().accept = false;
  EXPECT_EQ(messenger_->DownloadMessageFile(kPeer, localId, {}), 0);
  EXPECT_EQ(messenger_->GetLastErrorCode(), 1);
  EXPECT_NE(FileOf(localId)->GetTransferState(), 10);
  dhost_.withService = false;
  EXPECT_EQ(messenger_->DownloadMessageFile(kPeer, localId, {}), 0);
  EXPECT_EQ(messenger_->GetLastErrorCode(), 1);
  EXPECT_EQ(messenger_->DownloadMessageFile({}, localId, {}), 0);
}

TEST_F(DownloadsTest, EncryptedFileWithoutInformationOrKeyIsRefused) {
  struct Case {
    const char* extra;
    int error;
  };
  // The two cases differ in extraTriple.first alone, so the two error codes come from that field;
  // the other texts are the same in both. The expected code also picks the message id, which keeps
  // the two messages apart.
  for (const Case& c : {Case{"", 39}, Case{"file-info", 38}}) {
    const Hux::CStringW id = Hux::CStringW(u"e-") + Hux::FromUtf8(c.error == 39 ? "a" : "b");
    const Hux::CStringW localId = StoreFileMessage(id, 10);
    qvx_xmpp::E2EActionParam payload;
    payload.kind = qvx_xmpp::E2EActionParam::kContent;
    payload.content.contentKind = qvx_xmpp::E2EContentInfo::kKind23;
    payload.content.text1 = "key-id";
    payload.content.text2 = "wrapped-key";
    payload.content.extraTriple.first = c.extra;
    // Set on the cached message after it was stored, because the download looks at that object and
    // the received message carried no such payload.
    Data().FindSession(kPeer)->GetCachedMessage(localId)->SetE2EInfo(payload);
    const size_t before = Files().downloads.size();
    EXPECT_EQ(messenger_->DownloadMessageFile(kPeer, localId, {}), 0);
    EXPECT_EQ(messenger_->GetLastErrorCode(), c.error);
    // An unchanged count shows that the refusal comes before the service is asked.
    EXPECT_EQ(Files().downloads.size(), before);
  }
}

TEST_F(DownloadsTest, ListedFileDownloadStartsOnceAndItsResultReachesTheList) {
  EXPECT_EQ(messenger_->DownloadFile(u"w-1", u"/tmp/x", nullptr), 0);  // no such file
  IKeluFile* file = AddListedFile(u"w-1", 20);
  ASSERT_NE(file, nullptr);
  const Hux::CStringW path = Hux::FromUtf8(DataPath("listed.txt").c_str());
  {
    ScopedFreeSpace full(0);
    EXPECT_EQ(messenger_->DownloadFile(u"w-1", path, nullptr), 0);
    EXPECT_EQ(messenger_->GetLastErrorCode(), 22);
  }
  // The refusal must leave the file free to start, or the accepted request further down would not
  // reach the service. The switch is turned back on for it.
  Files().accept = false;
  EXPECT_EQ(messenger_->DownloadFile(u"w-1", path, nullptr), 0);
  EXPECT_EQ(messenger_->GetLastErrorCode(), 1);
  Files().accept = true;

  Hux::CStringW requestId;
  // The request id is optional, as the calls with null show. It is taken here because the result
  // is reported under it.
  ASSERT_EQ(messenger_->DownloadFile(u"w-1", path, &requestId), 1);
  ASSERT_FALSE(requestId.IsEmpty());
  EXPECT_EQ(Files().downloads.back().webFileId, Hux::CStringW(u"w-1"));
  EXPECT_EQ(Files().downloads.back().localPath, path);
  EXPECT_EQ(Files().downloads.back().otherFile, 1);
  EXPECT_EQ(file->GetTransferState(), 10);

  std::ofstream(U8(path)) << "shared";
  EXPECT_EQ(messenger_->OnFileTransferResult(requestId, 0, 0, path), 1);
  // A listed file is reported under its request id and web id, where a message file is reported
  // under its session and local id.
  EXPECT_EQ(ui_.calls.back(), "listed " + U8(requestId) + " w-1 0");
  EXPECT_EQ(file->GetTransferState(), 13);
  const size_t count = Files().downloads.size();
  // The file is already there, so the call succeeds without asking the service again and the
  // number of downloads stays the same.
  EXPECT_EQ(messenger_->DownloadFile(u"w-1", path, nullptr), 1);
  EXPECT_EQ(Files().downloads.size(), count);
}

TEST_F(DownloadsTest, MessageUploadResultSendsAtOnceWhenLoggedInAndKeepsStateOtherwise) {
  Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  ASSERT_NE(Data().GetOrCreateSession(kPeer, nullptr), nullptr);
  const Hux::CStringW sentId = StoreFileMessage(u"up-1", 10, u"a.txt", true);
  const Hux::CStringW queuedId = StoreFileMessage(u"up-2", 10, u"b.txt", true);
  const Hux::CStringW failedId = StoreFileMessage(u"up-3", 10, u"c.txt", true);
  // The uploads are registered by hand under chosen request ids, so their results can be played
  // back without a send. Each record leads from the request id to the message through its local id
  // and session.
  Transfers().AddMessageFileTransfer(u"u-1", MessageFileKey{sentId, kPeer}, 10, kDirectionUpload, 0);
  Transfers().AddMessageFileTransfer(u"u-2", MessageFileKey{queuedId, kPeer}, 10, kDirectionUpload, 0);
  Transfers().AddMessageFileTransfer(u"u-3", MessageFileKey{failedId, kPeer}, 10, kDirectionUpload, 0);

  // Logged out: completed and stored, not sent.
  messenger_->OnFileUploadResult(u"u-2", 0, u"fid-2", u"wid-2", 10);
  ASSERT_FALSE(ui_.calls.empty());
  EXPECT_EQ(ui_.calls.back(), "upload peer@kelu.example " + U8(queuedId) + " 0");
  IKeluFile* queued = FileOf(queuedId);
  EXPECT_EQ(queued->GetWebFileId(), Hux::CStringW(u"wid-2"));
  EXPECT_EQ(queued->GetFileId(), Hux::CStringW(u"fid-2"));
  // A finished upload leaves the file in state 4, a failed one in state 2. The message itself
  // keeps its sending state here, since nothing went out while logged out.
  EXPECT_EQ(queued->GetTransferState(), 4);
  EXPECT_EQ(Data().FindSession(kPeer)->GetCachedMessage(queuedId)->GetMessageState(), kMessageStateSending);
  EXPECT_EQ(client_->CountOf("SendMessage"), 0);

  Connect();
  // Counted after connecting, so anything the login itself sends is already included and the
  // checks below see only what the upload results cause.
  const int sends = client_->CountOf("SendMessage");
  messenger_->OnFileUploadResult(u"u-1", 0, u"fid-1", u"wid-1", 10);
  EXPECT_EQ(client_->CountOf("SendMessage"), sends + 1);
  EXPECT_EQ(ui_.calls.back(), "upload peer@kelu.example " + U8(sentId) + " 0");

  messenger_->OnFileUploadResult(u"u-3", 9, {}, {}, 4);
  EXPECT_EQ(ui_.calls.back(), "upload peer@kelu.example " + U8(failedId) + " 9");
  EXPECT_EQ(FileOf(failedId)->GetTransferState(), 2);
  // The last argument of the result is stored even on failure: 4 of the 10 bytes had been
  // transferred.
  EXPECT_EQ(FileOf(failedId)->GetTransferredSize(), 4u);
  EXPECT_EQ(client_->CountOf("SendMessage"), sends + 1);
}

// A picture the user sent stands for its web file once uploaded: after a restart the web file's download info,
// which the file list and other messages of it share, has the local copy before any message of it is read, and
// the message's picture is bound to it.
TEST_F(DownloadsTest, AnUploadedPicturesLocalCopyOutlivesARestart) {
  Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  const std::string file = DataPath("photo.jpg");
  // The text is 25 bytes long, the size the upload result reports below.
  std::ofstream(file, std::ios::binary) << "a picture of 25 bytes....";
  const Hux::CStringW path = Hux::FromUtf8(file.c_str());
  Hux::CStringW localId;
  ASSERT_EQ(messenger_->SendPictureMessage(kPeer, {}, path, &localId), 1);
  ASSERT_EQ(Files().uploads.size(), 1u);
  messenger_->OnFileUploadResult(Files().lastId, 0, u"fid-p", u"wf-p", 25);
  // Kept from before the restart, so the state read back can be compared without fixing its value
  // here.
  const int32_t state = FileOf(localId)->GetTransferState();
  // A later message is the one the chat list reads at the start.
  Hux::CStringW laterId;
  ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"later", &laterId, {}, nullptr), 1);

  // The old messenger has to be gone before the environment restarts. The new one then has nothing
  // but the stored data to answer from, and SetUp gives it the host, the UI and the user again.
  messenger_.reset();
  env_.Restart();
  Make();
  SetUp();
  // Asked for before any message is fetched. Reading the picture's message first could fill in
  // this information and hide that it was not stored with the web file.
  IKeluFileDownloadInfo* info = Data().GetFileDownloadInfo(u"wf-p");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetLocalPath(), path);
  EXPECT_TRUE(info->IsDownloaded());
  EXPECT_EQ(info->GetTransferState(), state);
  EXPECT_EQ(info->GetPreviewPath(), path);
  EXPECT_TRUE(info->IsPreviewDownloaded());
  CKeluMessage* message = Data().GetCachedMessage(kPeer, localId);
  ASSERT_NE(message, nullptr);
  IKeluFile* picture = message->GetAttachment();
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->AsPictureFile(), nullptr);
  // The same object and not merely equal values: a change to the web file's information is then
  // seen by the message's picture too.
  EXPECT_EQ(picture->GetDownloadInfo(), info);
  EXPECT_EQ(picture->GetLocalPath(), path);
  EXPECT_TRUE(picture->IsDownloaded());
}

TEST_F(DownloadsTest, FileOperationSetsItsMarkAndTheAnswerClearsOrRemovesEverywhere) {
  // The helper below builds the web id "web-m-9" from the message id "m-9", so the listed file and
  // the message's file are the same web file.
  IKeluFile* listed = AddListedFile(u"web-m-9", 5);
  // An own (read) message that is not the session's last one, so its session needs no new save.
  const Hux::CStringW localId = StoreFileMessage(u"m-9", 5, u"a.txt", true);
  StoreFileMessage(u"m-10", 5);
  ASSERT_EQ(messenger_->RequestFileOperation(u"web-m-9", 3), 1);
  ASSERT_EQ(Files().operations.size(), 1u);
  EXPECT_EQ(Files().operations[0].first.ownerJid, Hux::CStringW(kMe));
  EXPECT_EQ(Files().operations[0].second, 3);
  EXPECT_TRUE(listed->HasPendingMark4());

  // A result other than 0 takes the pending mark away and leaves file and message in place, so the
  // operation can be asked for again.
  messenger_->OnFileOperationResult(u"op-1", 4, u"web-m-9");
  EXPECT_FALSE(listed->HasPendingMark4());
  EXPECT_EQ(ui_.calls.back(), "fileop op-1 web-m-9 4");
  EXPECT_NE(Data().FindSession(kPeer)->GetCachedMessage(localId), nullptr);

  // No second request comes before this answer: the file is found by its web id. With result 0
  // both the message and the list entry go, and the message's removal is reported before the
  // operation's own end.
  messenger_->OnFileOperationResult(u"op-2", 0, u"web-m-9");
  EXPECT_EQ(ui_.CountPrefix("fileshare peer@kelu.example " + U8(localId)), 1);
  EXPECT_EQ(ui_.calls.back(), "fileop op-2 web-m-9 0");
  EXPECT_EQ(Data().FindSession(kPeer)->GetCachedMessage(localId), nullptr);
  EXPECT_EQ(Data().GetFileByWebId(u"web-m-9"), nullptr);
}

TEST_F(DownloadsTest, FileNoticeRemovesOrUpdatesTheWebFileOnlyInTheNamedSessions) {
  Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  // Both messages name the web file "w-n", so one notice has to reach two messages of the same
  // session.
  const Hux::CStringW first = StoreFileMessage(u"n-1", 5, u"a.txt", true, u"w-n");
  const Hux::CStringW second = StoreFileMessage(u"n-2", 5, u"b.txt", true, u"w-n");
  StoreFileMessage(u"n-3", 5);  // the session's last message stays
  const Hux::CStringW other = u"other@kelu.example";

  // An empty web id is refused, while an empty list of sessions is accepted and removes nothing.
  EXPECT_EQ(messenger_->RemoveWebFileFromSessions({}, {kPeer}), 0);
  EXPECT_EQ(messenger_->RemoveWebFileFromSessions(u"w-n", {}), 1);
  EXPECT_EQ(messenger_->UpdateWebFileInSessions(u"w-n", {other}, 1), 0);  // no file of it there
  // One empty session id makes the whole call answer 0, although the peer's session does hold the
  // file; the next line shows that the same call without it succeeds.
  EXPECT_EQ(messenger_->UpdateWebFileInSessions(u"w-n", {kPeer, Hux::CStringW()}, 1), 0);
  EXPECT_EQ(messenger_->UpdateWebFileInSessions(u"w-n", {kPeer}, 1), 1);
  EXPECT_EQ(ui_.CountPrefix("fileshare "), 0);

  // Another session: nothing deleted, the answer is whether the file is known at all.
  EXPECT_EQ(messenger_->RemoveWebFileFromSessions(u"w-n", {other}), 1);
  EXPECT_EQ(messenger_->RemoveWebFileFromSessions(u"w-unknown", {other}), 0);
  EXPECT_NE(Data().FindSession(kPeer)->GetCachedMessage(first), nullptr);

  EXPECT_EQ(messenger_->RemoveWebFileFromSessions(u"w-n", {kPeer}), 1);
  EXPECT_EQ(Data().FindSession(kPeer)->GetCachedMessage(first), nullptr);
  EXPECT_EQ(Data().FindSession(kPeer)->GetCachedMessage(second), nullptr);
  // One report for each removed message, hence two for the single notice.
  EXPECT_EQ(ui_.CountPrefix("fileshare peer@kelu.example "), 2);
}

TEST_F(DownloadsTest, PauseKeepsTheTransferCancelRemovesItAndRetryDownloadsAgain) {
  const Hux::CStringW localId = StoreFileMessage(u"m-5", 1000);
  EXPECT_EQ(messenger_->PauseFileTransfer(kPeer, localId), 0);  // nothing running
  ASSERT_EQ(messenger_->DownloadMessageFile(kPeer, localId, {}), 1);
  const Hux::CStringW first = Files().lastId;

  EXPECT_EQ(messenger_->PauseFileTransfer(kPeer, localId), 1);
  EXPECT_EQ(FileOf(localId)->GetTransferState(), 12);
  // A paused transfer keeps its record, whereas the cancel further down brings the count to 0.
  EXPECT_EQ(Transfers().GetRecordCount(), 1u);
  ASSERT_EQ(Files().cancels.size(), 1u);
  // The service gets the second value 2 for a pause and 1 for a cancel, under the id of the
  // request that was running.
  EXPECT_EQ(Files().cancels[0], std::make_pair(first, 2));

  EXPECT_EQ(messenger_->RetryMessage(kPeer, localId), 1);
  EXPECT_EQ(Files().downloads.size(), 2u);
  // The retry goes to the path of the first download. That path was generated, so building a new
  // one would leave the partial file behind unused.
  EXPECT_EQ(Files().downloads.back().localPath, Files().downloads.front().localPath);

  EXPECT_EQ(messenger_->CancelFileTransfer(kPeer, localId), 1);
  EXPECT_EQ(FileOf(localId)->GetTransferState(), 18);
  EXPECT_EQ(Transfers().GetRecordCount(), 0u);
  EXPECT_EQ(Files().cancels.back(), std::make_pair(Files().lastId, 1));
  // The message was received in full whatever becomes of its file, so a cancelled download leaves
  // its state alone.
  EXPECT_EQ(Data().FindSession(kPeer)->GetCachedMessage(localId)->GetMessageState(), kMessageStateReceived);

  // An own message's cancel marks the message too.
  const Hux::CStringW ownId = StoreFileMessage(u"o-1", 10, u"o.txt", true);
  Transfers().AddMessageFileTransfer(u"u-9", MessageFileKey{ownId, kPeer}, 10, kDirectionUpload, 0);
  EXPECT_EQ(messenger_->CancelFileTransfer(kPeer, ownId), 1);
  EXPECT_EQ(Data().FindSession(kPeer)->GetCachedMessage(ownId)->GetMessageState(), 6);
}

TEST_F(DownloadsTest, AvatarDownloadsUpdateTheBuddyOnlyWhenTheyWereOurs) {
  Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  EXPECT_EQ(messenger_->OnAvatarDownloadDone({}, u"/x", 0), 0);
  EXPECT_EQ(messenger_->OnAvatarDownloadDone(u"unknown", u"/x", 0), 0);

  const std::string avatar = DataPath("avatar.png");
  std::ofstream(avatar) << "png";
  messenger_->TrackAvatarDownload(u"a-1", kPeer);
  // Tracking ties the request id to the buddy. A good result stores the path as the buddy's local
  // avatar and reports changed information; the id is then used up, so a second result under it
  // answers 0.
  EXPECT_EQ(messenger_->OnAvatarDownloadDone(u"a-1", Hux::FromUtf8(avatar.c_str()), 0), 1);
  EXPECT_EQ(ui_.calls.back(), "info peer@kelu.example");
  auto* buddy = dynamic_cast<CKeluBuddy*>(Data().GetBuddy(kPeer, 1));
  ASSERT_NE(buddy, nullptr);
  EXPECT_EQ(U8(buddy->GetLocalAvatarPath()), avatar);
  EXPECT_EQ(messenger_->OnAvatarDownloadDone(u"a-1", u"/x", 0), 0);  // taken once

  messenger_->TrackAvatarDownload(u"a-2", kPeer);
  const size_t calls = ui_.calls.size();
  // The answer 1 says only that the request was ours. The failure is not passed to the UI, unlike
  // that of a large avatar below, which is reported with its code.
  EXPECT_EQ(messenger_->OnAvatarDownloadDone(u"a-2", u"/x", 5), 1);
  EXPECT_EQ(ui_.calls.size(), calls);

  messenger_->TrackLargeAvatarDownload(u"l-1", kPeer);
  EXPECT_EQ(messenger_->OnAvatarDownloadDone(u"l-1", u"/x", 5), 1);
  EXPECT_EQ(ui_.calls.back(), "buddyinfoEx peer@kelu.example 5");

  EXPECT_EQ(messenger_->OnWebDownloadDone(u"g-1", 0, 3), 1);
  EXPECT_EQ(ui_.calls.back(), "appfile g-1 3");
}

// A URL download asked to be registered reports its progress to the transfer manager, whose next pass hands
// it to the UI; one not registered gives the service no sink and stays unlisted.
TEST_F(DownloadsTest, ARegisteredUrlDownloadsProgressReachesTheUI) {
  // Takes the place of the fixture's UI for this test, so the checks look at its own list of
  // calls.
  PlainProgressUI ui;
  messenger_->SetMsgUI(&ui);
  Hux::CStringW requestId;
  EXPECT_EQ(messenger_->ShareFileViaWebService({}, u"/p", 0, &requestId, 1), 0);
  EXPECT_EQ(messenger_->ShareFileViaWebService(u"https://x.example/a", {}, 0, &requestId, 1), 0);
  dhost_.withService = false;
  EXPECT_EQ(messenger_->ShareFileViaWebService(u"https://x.example/a", u"/p", 0, &requestId, 1), 0);
  dhost_.withService = true;

  EXPECT_EQ(messenger_->ShareFileViaWebService(u"https://x.example/b", u"/q", 4, &requestId, 0), 1);
  // Unregistered, the download is still accepted by the service, but no progress sink goes with it
  // and the manager does not count it as active.
  EXPECT_EQ(dhost_.web.download_progress(requestId), nullptr);
  EXPECT_EQ(Transfers().GetActiveCount(), 0u);

  ASSERT_EQ(messenger_->ShareFileViaWebService(u"https://x.example/a", u"/p", 4, &requestId, 1), 1);
  ASSERT_EQ(dhost_.web.CallsTo(0, 37).back().args, "\"https://x.example/a\", \"/p\", 4");
  EXPECT_EQ(Transfers().GetActiveCount(), 1u);
  QV_webservice::IFNAdvDownloadingProgress* progress = dhost_.web.download_progress(requestId);
  ASSERT_EQ(progress, static_cast<QV_webservice::IFNAdvDownloadingProgress*>(&Transfers()));
  // The module reports from its own thread.
  std::thread([&] { progress->OnDownloadingProgress(requestId, 8192, 2048); }).join();
  // The progress reported on the other thread is held by the manager until this pass. The join
  // before it makes sure the report is in: 2048 of 8192 bytes give the 25 percent expected below.
  Transfers().UpdateTransfers(messenger_.get());
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0], "plain " + U8(requestId) + " 25 2048");

  EXPECT_EQ(messenger_->CancelFileRequest(requestId), 1);
  EXPECT_EQ(Transfers().GetActiveCount(), 0u);
}

TEST_F(DownloadsTest, PicturePathsStayInTheUserFolder) {

  const Hux::CStringW folder = Hux::CFileName::GetSpecialDirectory(Hux::CFileName::kUserFolder, 0);
  // The file name comes from a hash of the URL, so the same address leads to the same file and no
  // part of the URL reaches the path.
  const Hux::CStringW avatar = messenger_->BuildAvatarPath(u"https://x.example/a.png");
  // MD5 of the URL text.
  EXPECT_EQ(U8(avatar), U8(folder) + "/me@kelu.example/avatar_" + "75493a76b5762cd7e1656bfdc7fd0092") << U8(avatar);
  // The test creates no folder itself; the user's folder exists by the time a path into it is
  // handed out.
  EXPECT_TRUE(Hux::CFileName::IsDirectory(folder + u"/me@kelu.example"));
  EXPECT_EQ(messenger_->BuildPicturePath(u"x.png"), folder + u"/me@kelu.example/pic_x.png");
  // A name with a path step is answered with an empty path and not with a repaired one, so callers
  // have to check for empty. The empty name is treated alike.
  EXPECT_TRUE(messenger_->BuildPicturePath(u"../x.png").IsEmpty());
  EXPECT_TRUE(messenger_->BuildPicturePath(u"").IsEmpty());
}

}  // namespace
}  // namespace messenger_test
