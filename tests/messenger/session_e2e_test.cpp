// Opening a chat session asks for its members' certificates when the session is end-to-end: by the host's
// policy, the peer's mode for a one-to-one session, the group's flag for a group. A stored encrypted
// picture gets its preview file when its key arrives.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/openssl_crypto_service.h"
#include "e2e/e2e_records.h"
#include "e2e/message_send_record.h"
#include "hux/file.h"
#include "hux/secret_store.h"
#include "messenger/message_resend_queue.h"
#include "messenger_fakes.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_group.h"
#include "qv_webservice/web_service_api.h"
#include "qv_webservice/xms_requests.h"

namespace messenger_test {
namespace {

// Keeps the certificate queries the context sends, by the jids they ask for.
class QueryRecorder : public QV_webservice::IWebServiceIface9 {
 public:
  int SubmitRequest(QV_webservice::BaseRequest* request) override {
    request->requestId = Hux::FromUtf8("r" + std::to_string(++count));
    auto* query = dynamic_cast<XMS_MyQueryPeerDevicesRequest*>(request);
    if (!query) {
      others.emplace_back(request);
      return 1;
    }
    std::vector<std::string> jids;
    for (const auto& item : query->queryItems) jids.push_back(item.userJid.str());
    asked.push_back(jids);
    held.push_back(query);
    return 1;
  }
  // The server answers every query with an error; the reply hands each request back to its sender.
  void FailAll() {
    for (XMS_MyQueryPeerDevicesRequest* request : held) {
      request->resultCode = 1;
      request->OnRequestDone();
    }
    held.clear();
    asked.clear();
  }
  ~QueryRecorder() {
    for (XMS_MyQueryPeerDevicesRequest* request : held) delete request;
  }
  QV_webservice::BaseRequest* CancelRequest(const Hux::CStringW&, int) override { return nullptr; }
  std::vector<std::vector<std::string>> asked;
  std::vector<XMS_MyQueryPeerDevicesRequest*> held;
  std::vector<std::unique_ptr<QV_webservice::BaseRequest>> others;  // key queries, never answered here
  int count = 0;
};

// The queue's automatic download results, as "auto <session> <local id> <code>".
class AutoRequestUI : public RecordingUI {
 public:
  void OnAutoRequestEvent(const Hux::CStringW& session, const Hux::CStringW& localId, int32_t code) override {
    calls.push_back("auto " + U8(session) + " " + U8(localId) + " " + std::to_string(code));
  }
};

// The queue's file key: still on its way (the context waits for the sender's certificate).
class KeyOnItsWay : public IResendQueueCrypto {
 public:
  int EncryptFile(const Hux::CStringW&, const E2ECryptFile&, qvx_xmpp::E2EActionParam*) override { return kE2EOk; }
  int DecryptFile(const Hux::CStringW&, const Hux::CStringW&, const qvx_xmpp::E2EActionParam&, const E2ECryptFile&,
                  int) override {
    return kE2EKeyPending;
  }
};

class KeysHost : public MessengerHost {
 public:
  QV_webservice::IWebServiceIface9* GetWebRequestService() override { return &requests; }
  QueryRecorder requests;
};

class SessionE2EKeysTest : public MessengerTest {
 protected:
  SessionE2EKeysTest() {
    // Devices and keys are kept sealed: without the user's secret store none is stored.
    Hux::HostInstallSecretStore(secrets_.get());
    messenger_->Init(&keysHost_, 1, nullptr, nullptr, nullptr);
    MessengerUserInfo info;
    info.jid = kMe;
    info.e2eEnabled = 1;  // the context learns whose device it is
    messenger_->ApplyUserInfo(info);
    messenger_->E2EContext().Setup(&crypto_, messenger_.get());
    KnowPeer();
    Data().AddOrUpdateBuddy(u"carol@kelu.example", u"carol@mail.example", Hux::CStringW(), u"Carol", Hux::CStringW(), 0,
                            0, Hux::CStringW(), Hux::CStringW(), 0, 0);
    CKeluGroup* group = Data().AddOrUpdateGroup(kRoom, kMe, u"Team", u"1", 0, 0);
    group->AddMember(kMe);
    group->AddMember(u"carol@kelu.example");
    group->AddMember(u"carol@kelu.example");
  }
  ~SessionE2EKeysTest() override { Hux::HostInstallSecretStore(nullptr); }
  // An encrypted picture from the peer under key `keyId`, stored as it came, with its sealed preview.
  CKeluMessage* StoredPicture(const Hux::CStringW& id, const char* keyId, const std::string& sealedPreview,
                              CKeluPictureFile** picture) {
    qvx_xmpp::E2EActionParam payload;
    payload.kind = qvx_xmpp::E2EActionParam::kContent;
    payload.content.contentKind = qvx_xmpp::E2EContentInfo::kKind23;
    payload.content.text1 = keyId;
    payload.content.text2 = "S1";
    payload.content.extraTriple.first = "sealed-file-key";
    payload.content.extraTriple.second = Hux::CStringA(sealedPreview);
    CKeluMessage* message = NewMessage(kPeer, kPeer, id);
    *picture = new CKeluPictureFile(kPeer, kFileTypeJpeg);
    (*picture)->SetFileName(u"../../holiday.jpg");
    message->SetAttachment(*picture);
    message->SetContentType(kSendKindPicture);
    EXPECT_TRUE(Data().AddFileInfo(*picture));
    message->SetE2EInfo(payload);
    message->SetState(kMessageStateReceived);
    // Stored as the receive road stores it: into its session's loaded messages too.
    int changed = 0;
    if (!Data().AddNewMessage(message, &changed, 1)) return nullptr;
    return message;
  }
  CKeluBuddy* Peer() { return static_cast<CKeluBuddy*>(Data().GetBuddy(kPeer, 1)); }
  // The picture sealed as the peer's device seals a preview under the session key `keyId`; the peer's device
  // is known first.
  std::string SealedByPeer(const std::string& picture, const Hux::CStringA& key, const char* keyId) {
    E2EPeerDeviceRecord device;
    device.UserJid = kPeer;
    device.DeviceId = u"D1";
    device.CertSerial = u"S1";
    device.Certificate = u"peer-certificate";
    EXPECT_GE(Data().E2EDatabase()->AddDevice(device, 0), 0);  // a row id; -1 is a failure
    E2EKeyParams block;
    block.authorJid = Hux::ToUtf8(kPeer);
    block.authorCert = "peer-certificate";
    block.key = key;
    block.keyId = keyId;
    block.sessionId = Hux::ToUtf8(kMe);  // a one-to-one session as its author names it
    E2ECryptoBuffer buffer;
    buffer.s[0] = Hux::CStringA(picture);
    EXPECT_TRUE(crypto_.EncryptMessage(block, buffer));
    Hux::CStringA cipher, iv, tag;
    EXPECT_TRUE(crypto_.Encode(buffer.s[2], cipher) && crypto_.Encode(buffer.s[1], iv) &&
                crypto_.Encode(buffer.s[3], tag));
    return cipher.str() + ":" + iv.str() + ":" + tag.str();
  }
  // The peer's session key `keyId` is stored.
  void KeyArrives(const Hux::CStringA& key, const char16_t* keyId) {
    E2ESessionKeyRecord record;
    record.key_id = keyId;
    record.session_id = kPeer;
    record.owner = kPeer;
    record.key = key;
    record.creation_time = Hux::Time::Now();
    record.identity_jid = kPeer;  // the peer's key, as it vouched for it
    messenger_->E2EContext().LoadSessionKeysIntoEntries({record});
  }

  std::unique_ptr<Hux::SecretStore> secrets_ = Hux::SecretStore::OpenDefault();
  KeysHost keysHost_;
  OpenSslCryptoService crypto_;
};

TEST_F(SessionE2EKeysTest, TheMembersOfAnEncryptedSessionAreQueriedOnce) {
  const std::vector<std::string> pair = {"me@kelu.example", "peer@kelu.example"};
  const std::vector<std::string> team = {"carol@kelu.example", "me@kelu.example"};
  struct Case {
    const char* name;
    int policy;          // the host's policy bit
    int peerMode;        // the peer's own end-to-end mode
    uint64_t roomFlags;  // the group's flags
    const char16_t* session;
    std::vector<std::string> asked;  // empty: nothing is queried
  };
  const Case cases[] = {
      {"host policy, one-to-one", 1, 0, 0, kPeer, pair},
      {"host policy, group without its flag", 1, 0, 0, kRoom, team},
      {"peer's own mode", 0, 2, 0, kPeer, pair},
      {"peer in plain mode", 0, 3, 0, kPeer, {}},
      {"group flag bit 0", 0, 0, 1, kRoom, team},
      {"group with other flags only", 0, 2, 16, kRoom, {}},
      {"an unknown contact", 0, 0, 0, u"nobody@kelu.example", {}},
      {"an empty id", 1, 2, 1, u"", {}},
  };
  for (const Case& c : cases) {
    keysHost_.policyBit60 = c.policy;
    Peer()->SetE2EMode(c.peerMode);
    Data().FindGroup(kRoom)->SetFlags(c.roomFlags);
    keysHost_.requests.FailAll();
    messenger_->CheckSessionE2EKeys(c.session);
    if (c.asked.empty()) {
      EXPECT_TRUE(keysHost_.requests.asked.empty()) << c.name;
    } else {
      ASSERT_EQ(keysHost_.requests.asked.size(), 1u) << c.name;
      EXPECT_EQ(keysHost_.requests.asked[0], c.asked) << c.name;
    }
  }
  // Looked at again while its query runs, the session sends nothing new.
  keysHost_.requests.FailAll();
  keysHost_.policyBit60 = 1;
  messenger_->CheckSessionE2EKeys(kPeer);
  messenger_->CheckSessionE2EKeys(kPeer);
  EXPECT_EQ(keysHost_.requests.asked.size(), 1u);
}

// The peer sealed a picture's preview under its session key; the message is stored before the key is here.
// When the key arrives the preview is opened and written, and only then the sealed copy dropped.
TEST_F(SessionE2EKeysTest, AStoredEncryptedPictureGetsItsPreviewWhenItsKeyArrives) {
  Hux::CStringA key;
  ASSERT_TRUE(crypto_.GenerateKey(key));
  static constexpr char kJpeg[] = "\xff\xd8\xff\xe0 a picture\0with a zero";
  const std::string jpeg(kJpeg, sizeof kJpeg - 1);
  CKeluPictureFile* picture = nullptr;
  CKeluMessage* message = StoredPicture(u"pic-1", "kp", SealedByPeer(jpeg, key, "kp"), &picture);
  ASSERT_NE(message, nullptr);

  // No key yet: nothing is written and the message waits.
  EXPECT_EQ(messenger_->DecryptSessionMessage({message}, 0), 0);
  EXPECT_EQ(message->GetMessageState(), kMessageStateReceived);
  EXPECT_TRUE(picture->GetPreviewPath().IsEmpty());

  KeyArrives(key, u"kp");

  // The session's folder cannot take the file: no preview is reported and the sealed copy stays for a retry.
  Hux::CStringW folder;
  ASSERT_TRUE(messenger_->GetUserDataPathForXmpp(&folder, kPeer));
  const std::filesystem::path blocked = Hux::CFileName::ToNative(folder);
  std::filesystem::remove_all(blocked);
  std::ofstream(blocked) << "not a folder";
  messenger_->OnE2EKeyQueryResult(u"kp", 1, kPeer, 1);
  EXPECT_TRUE(picture->GetPreviewPath().IsEmpty());
  EXPECT_FALSE(picture->IsPreviewDownloaded());
  EXPECT_FALSE(message->GetE2EHeader().content.extraTriple.second.IsEmpty());

  std::filesystem::remove(blocked);
  std::filesystem::create_directories(blocked);
  EXPECT_EQ(messenger_->DecryptSessionMessage({message}, 0), 1);
  EXPECT_EQ(message->GetMessageState(), kMessageStateDecrypted);
  EXPECT_TRUE(picture->IsPreviewDownloaded());
  const std::string path = U8(picture->GetPreviewPath());
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.find(".."), std::string::npos) << path;
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), jpeg);
  EXPECT_TRUE(message->GetE2EHeader().content.extraTriple.second.IsEmpty());
  std::remove(path.c_str());
}

// The queue parks the preview download of an encrypted picture until its key comes; the key's arrival opens the
// sealed preview, and that ends the parked download at once, reported done, with nothing fetched.
TEST_F(SessionE2EKeysTest, APreviewDownloadParkedForItsKeyEndsWhenTheKeyOpensThePicture) {
  AutoRequestUI ui;
  messenger_->SetMsgUI(&ui);
  Hux::CStringA key;
  ASSERT_TRUE(crypto_.GenerateKey(key));
  CKeluPictureFile* picture = nullptr;
  CKeluMessage* message = StoredPicture(u"pic-2", "kq", SealedByPeer("a small picture", key, "kq"), &picture);
  ASSERT_NE(message, nullptr);
  CMessageResendQueue& queue = messenger_->ResendQueue();
  KeyOnItsWay waiting;
  queue.SetCryptoForTesting(&waiting);
  queue.AddMessage(message, CMessageResendQueue::kKindPreviewDownload);
  queue.SetCryptoForTesting(nullptr);
  ASSERT_EQ(queue.Entries().size(), 1u);
  ASSERT_EQ(queue.Entries().front().state, CMessageResendQueue::kStateKeyWait);

  ui.calls.clear();
  KeyArrives(key, u"kq");
  messenger_->OnE2EKeyQueryResult(u"kq", 1, kPeer, 1);
  ASSERT_TRUE(picture->IsPreviewDownloaded());
  EXPECT_TRUE(queue.Entries().empty());
  EXPECT_EQ(ui.CountPrefix("auto " + U8(kPeer) + " " + U8(message->GetLocalId()) + " 0"), 1)
      << testing::PrintToString(ui.calls);
  EXPECT_EQ(queue.RunningCount(), 0u);
  std::remove(U8(picture->GetPreviewPath()).c_str());
  messenger_->SetMsgUI(nullptr);
}

// A key that could not be had marks each of its files "key missing" in one transaction and tells the UI
// once with all of them; the key's later arrival turns only those back, each reported.
TEST_F(SessionE2EKeysTest, AKeyResultMarksTheSessionsFilesOfThatKey) {
  messenger_->SetMsgUI(&ui_);
  std::vector<CKeluMessage*> files;
  CKeluPictureFile* picture = nullptr;
  for (const char16_t* id : {u"f-1", u"f-2", u"f-3"}) files.push_back(StoredPicture(id, "k3", "", &picture));
  CKeluMessage* other = StoredPicture(u"f-4", "k4", "", &picture);
  ASSERT_TRUE(files[0] && files[1] && files[2] && other);
  const std::string peer = U8(kPeer);
  ui_.calls.clear();
  messenger_->ApplyKeyResultToSession(0, kPeer, "k3");
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"e2efiles " + peer + " " + U8(files[0]->GetLocalId()) + " " +
                                                 U8(files[1]->GetLocalId()) + " " + U8(files[2]->GetLocalId())}));
  for (CKeluMessage* m : files) EXPECT_EQ(m->GetMessageState(), 12);
  EXPECT_EQ(other->GetMessageState(), kMessageStateReceived);

  ui_.calls.clear();
  files[1]->SetState(kMessageStateReceived);
  messenger_->ApplyKeyResultToSession(1, kPeer, "k3");
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"e2emsg " + peer + " " + U8(files[0]->GetLocalId()) + " 2",
                                                 "e2emsg " + peer + " " + U8(files[2]->GetLocalId()) + " 2"}));
  EXPECT_EQ(files[1]->GetMessageState(), kMessageStateReceived);
  ui_.calls.clear();
  messenger_->ApplyKeyResultToSession(0, u"nobody@kelu.example", "k3");
  messenger_->ApplyKeyResultToSession(0, kPeer, "k9");
  EXPECT_TRUE(ui_.calls.empty());
}

}  // namespace
}  // namespace messenger_test
