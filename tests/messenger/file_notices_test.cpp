// File-information notices: taken from the service only, a new name reduced to a safe base name, and
// unshares that drop the named sessions' share actions and the user's own file once none is left.

#include <gmock/gmock.h>

#include "hux/string_convert.h"
#include "messenger/file_info_notice_record.h"
#include "messenger_fakes.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "platform/testing/fake_web_service.h"
#include "qv_webservice/crypto_service.h"

namespace messenger_test {
namespace {

constexpr char16_t kService[] = u"files.kelu.example";

// The host's text encoding is its own; here hexadecimal, and anything else is refused.
class PlainCrypto : public IE2ECryptoService {
 public:
  int Encode(const Hux::CStringA& raw, Hux::CStringA& text) override {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw.str()) out += {kHex[c >> 4], kHex[c & 15]};
    text = Hux::CStringA(out.c_str());
    return 1;
  }
  int Decode(const Hux::CStringA& text, Hux::CStringA& raw) override {
    const std::string in = text.str();
    if (in.size() % 2 || in.find_first_not_of("0123456789abcdef") != std::string::npos) return 0;
    std::string out;
    for (size_t i = 0; i < in.size(); i += 2) out += static_cast<char>(std::stoi(in.substr(i, 2), nullptr, 16));
    raw = Hux::CStringA(out.c_str());
    return 1;
  }
};

class CryptoHost : public MessengerHost {
 public:
  IE2ECryptoService* GetCryptoService() override { return &crypto; }
  QV_webservice::IKeluFileService* CallWebServiceOp27() override { return web.GetFileService(); }
  PlainCrypto crypto;
  hux_test::FakeWebService web;
};

class NoticeUI : public RecordingUI {
 public:
  void OnFileInfoRecord(const Hux::CStringW& id) override { calls.push_back("info " + U8(id)); }
  void OnFileInfoRecordEx(const FileInfoNoticeRecord& r) override {
    std::string line = "info-ex " + std::to_string(r.kind) + " " + U8(r.webFileId);
    for (const auto& s : r.list) line += " " + U8(s);
    calls.push_back(line);
  }
};

class FileNoticesTest : public MessengerTest {
 protected:
  void SetUp() override {
    messenger_->Init(&chost_, 1, nullptr, nullptr, &content_);
    messenger_->SetMsgUI(&nui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
  }
  // A listed file of the owner, shared with the sessions.
  IKeluFile* AddFile(const Hux::CStringW& webId, const Hux::CStringW& owner, std::vector<Hux::CStringW> sessions) {
    auto* file = new CKeluRawFile(Hux::CStringW());
    file->SetWebFileId(webId);
    file->SetFileName(u"plan.txt");
    file->SetOwnerJid(owner);
    EXPECT_EQ(Data().AddSharedFile(file), 1);
    IKeluFile* stored = Data().GetFileByWebId(webId);
    IKeluFileShareInfo* info = Data().GetFileShareInfo(webId, 1024);
    stored->SetShareInfo(info);
    for (const auto& s : sessions) {
      auto* action = new CKeluFileShareAction();
      action->SetWebFileId(webId);
      action->SetSharedSessionId(s);
      info->AddAction(action);
    }
    return stored;
  }
  qvx_xmpp::FileNotifyParam Notice(int kind, const Hux::CStringW& webId) {
    qvx_xmpp::FileNotifyParam n;
    n.kind = kind;
    n.fileId = webId;
    n.text1 = kPeer;
    return n;
  }
  Hux::CStringW Encoded(const char* name) {
    Hux::CStringA text;
    EXPECT_TRUE(chost_.crypto.Encode(Hux::CStringA(name), text));
    return Hux::FromUtf8(text.c_str());
  }

  CKeluFileTransferManager& Transfers() {
    return *dynamic_cast<CKeluFileTransferManager*>(messenger_->GetFileTransferInfo());
  }

  CryptoHost chost_;
  NoticeUI nui_;
  MSGFileContentMgr content_;
};

TEST_F(FileNoticesTest, NewNameIsTakenFromTheServiceOnlyAndAsASafeBaseName) {
  AddFile(u"w-1", kPeer, {});
  struct Case {
    const char16_t* sender;
    const char* encodedName;
    int result;
    const char* storedName;
  };
  const Case cases[] = {
      {kPeer, "peer-says.txt", 1, "plan.txt"},                       // a chat peer may not rename
      {u"kelu.example/res", "../../home/me/.bashrc", 0, ".bashrc"},  // the server's own jid, path cut off
      {kService, "..", 1, ".bashrc"},                                // no usable name
      {kService, ".bashrc", 1, ".bashrc"},                           // unchanged: nothing to tell
      {kService, "Q4 plan.txt", 0, "Q4 plan.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encodedName);
    nui_.calls.clear();
    qvx_xmpp::FileNotifyParam n = Notice(0, u"w-1");
    n.text3 = Encoded(c.encodedName);
    EXPECT_EQ(messenger_->ProcessFileInfoRecord(c.sender, n), c.result);
    EXPECT_EQ(U8(Data().GetFileByWebId(u"w-1")->GetFileName()), c.storedName);
    EXPECT_EQ(nui_.calls.size(), c.result == 0 ? 1u : 0u);
  }
  // Text the crypto service cannot decode leaves the name.
  qvx_xmpp::FileNotifyParam bad = Notice(0, u"w-1");
  bad.text3 = u"%%% not encoded";
  EXPECT_EQ(messenger_->ProcessFileInfoRecord(kService, bad), 1);
}

TEST_F(FileNoticesTest, UnshareDropsTheNamedSessionsAndTheOwnFileOnceNoShareIsLeft) {
  IKeluFile* mine = AddFile(u"w-2", kMe, {u"s-a", u"s-b"});
  AddFile(u"w-3", kPeer, {u"s-a"});

  // A peer's word removes nothing.
  qvx_xmpp::FileNotifyParam n = Notice(2, u"w-2");
  n.jids = {u"s-a"};
  EXPECT_EQ(messenger_->ProcessFileInfoRecord(kPeer, n), 1);
  EXPECT_EQ(mine->GetShareInfo()->GetActionCount(), 2u);

  messenger_->ProcessFileInfoRecord(kService, n);
  ASSERT_NE(Data().GetFileByWebId(u"w-2"), nullptr);  // still shared with s-b
  EXPECT_EQ(mine->GetShareInfo()->GetActionCount(), 1u);
  EXPECT_THAT(nui_.calls, testing::Contains("info-ex 2 w-2 s-a"));

  n.jids = {u"s-b"};
  messenger_->ProcessFileInfoRecord(kService, n);
  EXPECT_EQ(Data().GetFileByWebId(u"w-2"), nullptr);

  // Another owner's file stays even without shares; the user's own jid in the list stands for the sender.
  qvx_xmpp::FileNotifyParam other = Notice(2, u"w-3");
  other.jids = {u"s-a", kMe};
  FileInfoNoticeRecord record;
  EXPECT_EQ(messenger_->ReadFileInfoNotice(other, &record), 1);
  EXPECT_THAT(record.list, testing::ElementsAre(Hux::CStringW(kPeer), Hux::CStringW(u"s-a")));
  messenger_->ProcessFileInfoRecord(kService, other);
  EXPECT_NE(Data().GetFileByWebId(u"w-3"), nullptr);
}

// Action code 5 on a removal (kind 3) or first on a change (kind 1) stops the file's running file-list
// transfers at the host and ends them failed; another code leaves them running.
TEST_F(FileNoticesTest, RemovalCodeStopsAndFailsTheFilesRunningTransfers) {
  struct Case {
    int kind;
    const char16_t* code;
    bool stops;
  };
  for (const Case& c : {Case{3, u"5", true}, Case{1, u"5", true}, Case{3, u"1", false}, Case{1, u"1", false}}) {
    AddFile(u"w-t", kPeer, {u"s-a"});
    FileTransferEntry entry;
    entry.web_file_id = u"w-t";
    Transfers().AddFileTransfer(u"t-1", entry, 100);
    Transfers().AddFileTransfer(u"t-2", entry, 100);
    nui_.calls.clear();
    chost_.web.file_service().cancels.clear();

    qvx_xmpp::FileNotifyParam n = Notice(c.kind, u"w-t");
    n.items = {c.code};
    messenger_->ProcessFileInfoRecord(kService, n);
    const std::string what = "kind " + std::to_string(c.kind) + " code " + U8(c.code);
    const std::vector<Hux::CStringW> running = Transfers().ListTransfersOfWebFile(u"w-t");
    if (c.stops) {
      EXPECT_TRUE(running.empty()) << what;
      EXPECT_EQ(chost_.web.file_service().cancels.size(), 2u) << what;
      EXPECT_THAT(nui_.calls, testing::IsSupersetOf({"listed t-1 w-t 1", "listed t-2 w-t 1"})) << what;
    } else {
      EXPECT_EQ(running.size(), 2u) << what;
      EXPECT_TRUE(chost_.web.file_service().cancels.empty()) << what;
    }
    Transfers().RemoveTransferByRequestId(u"t-1", nullptr);
    Transfers().RemoveTransferByRequestId(u"t-2", nullptr);
    Data().DeleteFileByWebId(u"w-t");
  }
}

class StickerNotices : public StickerOperationCallBack {
 public:
  void OnListFetched(const FileTransferInfo&) override {}
  void OnUploadDone(const FileTransferInfo& r) override { Note("upload", r); }
  void OnAddDone(const FileTransferInfo& r) override { Note("add", r); }
  void OnRemoveDone(const FileTransferInfo& r) override { Note("remove", r); }
  void OnDownloadDone(const FileTransferInfo&) override {}
  void OnRequestDone(const FileTransferInfo&) override {}
  void OnStickerFileReady(const Hux::CStringW&, const Hux::CStringW&) override {}
  void Note(const char* op, const FileTransferInfo& r) {
    calls.push_back(std::string(op) + " source " + std::to_string(r.resultFlag) + " kind " + std::to_string(r.kind) +
                    " " + U8(r.thirdSub.first));
  }
  std::vector<std::string> calls;
};

// Action code 5 names a sticker: one removed (kind 3) reaches the sticker manager as a removal notice; a change
// (kind 1) tells the sticker manager nothing, whatever its codes, and still reaches the UI.
TEST_F(FileNoticesTest, StickerCodeTellsTheStickerManagerOfAdditionsAndRemovals) {
  StickerNotices stickers;
  messenger_->SetStickerMgr(&stickers);
  struct Case {
    int kind;
    std::vector<Hux::CStringW> codes;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {1, {u"5"}, {}},
      {1, {u"1", u"5"}, {}},
      {3, {u"5"}, {"remove source 2 kind 4 w-s"}},
      {3, {u"2"}, {}},
  };
  for (const Case& c : cases) {
    stickers.calls.clear();
    nui_.calls.clear();
    qvx_xmpp::FileNotifyParam n = Notice(c.kind, u"w-s");
    n.items = c.codes;
    messenger_->ProcessFileInfoRecord(kService, n);
    EXPECT_EQ(stickers.calls, c.told) << "kind " << c.kind << " codes " << c.codes.size();
    if (c.kind == 1) {
      EXPECT_THAT(nui_.calls, testing::Contains(testing::HasSubstr("info-ex 1 w-s")));
    }
  }
  messenger_->SetStickerMgr(nullptr);
}

// An unshare is told only for a file the messenger knows and that is not the sender's own: the sender of
// applied notices is the service, so every known file is told, an unknown one is not.
TEST_F(FileNoticesTest, UnshareIsToldOnlyForAKnownFile) {
  AddFile(u"w-k", kMe, {u"s-a", u"s-b"});
  qvx_xmpp::FileNotifyParam known = Notice(2, u"w-k");
  known.jids = {u"s-a"};
  messenger_->ProcessFileInfoRecord(kService, known);
  qvx_xmpp::FileNotifyParam unknown = Notice(2, u"w-unknown");
  unknown.jids = {u"s-a"};
  messenger_->ProcessFileInfoRecord(kService, unknown);
  EXPECT_THAT(nui_.calls, testing::Contains("info-ex 2 w-k s-a"));
  EXPECT_THAT(nui_.calls, testing::Not(testing::Contains(testing::HasSubstr("w-unknown"))));
}

TEST(SafeFileBaseNameTest, KeepsOneHarmlessComponent) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"a.txt", u"a.txt"},
      {u"dir/a.txt", u"a.txt"},
      {u"..\\..\\a.txt", u"a.txt"},
      {u"a\nb", u"ab"},
      {u"..", u""},
      {u"x/.", u""},
      {u"", u""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CKeluMessenger::SafeFileBaseName(in), Hux::CStringW(out)) << U8(in);
  EXPECT_TRUE(CKeluMessenger::SafeFileBaseName(Hux::CStringW(std::u16string(256, u'a'))).IsEmpty());
}

}  // namespace
}  // namespace messenger_test
