// The file-information sync through the messenger: a request goes out through the file service, the
// service's answer is read, stored as the user's file-list entries and told to the user interface by the
// request's kind; failures are told too, and a single file the service no longer has leaves the store.

#include <gmock/gmock.h>

#include <string>

#include "hux/string_convert.h"
#include "messenger_fakes.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/file_sync_reply_json.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "platform/testing/fake_web_service.h"

namespace messenger_test {
namespace {

// Runs the file-information sync end to end against a fake file service. The content manager
// issues a request, the fake records its parameters and id, and the test feeds a reply back
// through the messenger's OnFileInfoSyncResult. The messenger then updates the store, read through
// Data(), and calls the user interface, whose calls are recorded as short strings to compare. The
// answer helper always uses the id of the fake's latest request, so an answer has to come before
// the next request is made.
class SyncHost : public MessengerHost {
 public:
  QV_webservice::IKeluFileService* CallWebServiceOp27() override { return web.GetFileService(); }
  hux_test::FakeWebService web;
};

// Puts a space before each id, so the result can be appended straight to a code: wf-1 and wf-2
// after code 0 read "0 wf-1 wf-2", and an empty list adds nothing.
std::string Ids(const std::vector<Hux::CStringW>& ids) {
  std::string text;
  for (const auto& id : ids) text += " " + U8(id);
  return text;
}

// The leading letter or word of each string names the callback that ran, so one comparison of the
// list checks the callback, its arguments and the order. Only event A records its anchor; B, C and
// D drop theirs, so no test here checks those.
class SyncUI : public RecordingUI {
 public:
  void OnFileInfoEventA(const Hux::CStringW& id, int32_t code, const std::vector<Hux::CStringW>& ids,
                        int64_t anchor) override {
    calls.push_back("A " + U8(id) + " " + std::to_string(code) + Ids(ids) + " @" + std::to_string(anchor));
  }
  void OnFileInfoEventB(const Hux::CStringW& id, const Hux::CStringW& group, int32_t code,
                        const std::vector<Hux::CStringW>& ids, int64_t) override {
    calls.push_back("B " + U8(id) + " " + U8(group) + " " + std::to_string(code) + Ids(ids));
  }
  void OnFileInfoEventC(const Hux::CStringW& id, int32_t code, const std::vector<Hux::CStringW>& ids,
                        int64_t) override {
    calls.push_back("C " + U8(id) + " " + std::to_string(code) + Ids(ids));
  }
  void OnFileInfoEventD(const Hux::CStringW& id, int32_t code, const std::vector<Hux::CStringW>& ids,
                        int64_t) override {
    calls.push_back("D " + U8(id) + " " + std::to_string(code) + Ids(ids));
  }
  void OnFileInfoEventE(const Hux::CStringW& id) override { calls.push_back("E " + U8(id)); }
  void OnFileInfoEventF(const Hux::CStringW& id) override { calls.push_back("F " + U8(id)); }
  void OnFileInfoRecord(const Hux::CStringW& id) override { calls.push_back("record " + U8(id)); }
};

// Size and time are fixed, so the items of a test differ only in id, owner, name and flags.
FileSyncItem Item(const char16_t* id, const char16_t* owner, const char16_t* name, uint64_t flags = 1) {
  FileSyncItem item;
  item.fileId = id;
  item.ownerJid = owner;
  item.text2 = name;
  item.fileSize = 12;
  item.itemTime = 1700000000000;
  item.flags = flags;
  return item;
}

class FileInfoSyncMessengerTest : public MessengerTest {
 protected:
  // The recorded calls are cleared last, so that nothing told to the interface during setup counts
  // in a test's expectations.
  void SetUp() override {
    messenger_->Init(&shost_, 1, nullptr, nullptr, &content_);
    messenger_->SetMsgUI(&sui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    content_.Start();
    sui_.calls.clear();
  }
  hux_test::FakeFileService& Files() { return shost_.web.file_service(); }
  // The service's answer to the last sync request.
  void Answer(int32_t code, const std::vector<FileSyncItem>& items) {
    // The items are written out as a reply document, so the messenger's own reading of it is
    // tested too. Calling this twice without a new request answers the same id twice.
    messenger_->OnFileInfoSyncResult(Files().lastId, code, FileSyncReplyDocument::Write(items));
  }
  // Kinds 20 and 21 have request methods of their own; any other value, 22 in these tests, goes to
  // RequestFileInfo. The returned id is that of the request, not the web id of the file.
  Hux::CStringW RequestOne(int32_t kind, const char16_t* webId) {
    Hux::CStringW id;
    const int sent = kind == 20   ? content_.RequestFileInfoKind20(webId, id)
                     : kind == 21 ? content_.RequestFileInfoKind21(webId, id)
                                  : content_.RequestFileInfo(webId, id, 0);
    EXPECT_EQ(sent, 1);
    return id;
  }

  SyncHost shost_;
  SyncUI sui_;
  MSGFileContentMgr content_;
};

TEST_F(FileInfoSyncMessengerTest, ListAnswerIsStoredAndToldByKindAndAFailureIsToldWithItsCode) {
  FileContentList local;
  int started = 0;
  Hux::CStringW requestId;
  content_.QueryAllFiles(local, started, requestId, 0x2000, 0x18b, 20);
  ASSERT_EQ(Files().syncs.size(), 1u);
  const QV_webservice::FileInfoSyncParam& param = Files().syncs[0].first;
  EXPECT_EQ(param.kind, 3);
  EXPECT_EQ(param.userJid, Hux::CStringW(kMe));
  EXPECT_EQ(param.count, 20);
  // The two 32-bit arguments are joined into one anchor, the second as the high half: 0x18b and
  // 0x2000 give 0x18b00002000. The cast to int64_t has to come before the shift, since a 32-bit
  // int cannot be shifted by 32.
  EXPECT_EQ(param.anchor, (int64_t{0x18b} << 32) | 0x2000);
  EXPECT_EQ(requestId, Files().lastId);

  FileSyncItem shared = Item(u"wf-1", kPeer, u"../../etc/passwd");
  shared.shares = {{kMe, 1700000000100}, {u"room@conference.kelu.example", 1700000000200}};
  shared.attributes = {{u"", 2}};
  Answer(0, {shared, Item(u"wf-2", kMe, u"notes.txt")});

  IKeluFile* file = Data().GetFileByWebId(u"wf-1");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(U8(file->GetFileName()), "passwd");  // the service's name as a plain base name
  EXPECT_EQ(file->GetOwnerJid(), Hux::CStringW(kPeer));
  ASSERT_NE(file->GetShareInfo(), nullptr);
  // The two shares make the two actions; the attribute entry adds none.
  EXPECT_EQ(file->GetShareInfo()->GetActionCount(), 2u);
  ASSERT_NE(Data().GetFileByWebId(u"wf-2"), nullptr);
  EXPECT_THAT(sui_.calls, testing::ElementsAre("A " + U8(requestId) + " 0 wf-1 wf-2 @" +
                                               std::to_string((int64_t{0x18b} << 32) | 0x2000)));

  // The answer of an unknown or already answered request changes nothing.
  sui_.calls.clear();
  // The fake's last id still names the request answered above, so this is a second answer to it.
  Answer(0, {Item(u"wf-3", kMe, u"late.txt")});
  EXPECT_EQ(Data().GetFileByWebId(u"wf-3"), nullptr);
  EXPECT_TRUE(sui_.calls.empty());

  // Failures by kind: files shared with the user (D), a group's files (B); an unreadable answer fails too.
  content_.QuerySharedWithMe(local, started, requestId, kMe, 0, 0, 10);
  // A service error keeps its own code, here 5, and needs no body.
  messenger_->OnFileInfoSyncResult(requestId, 5, "");
  content_.QueryFilesById(local, started, requestId, u"room@conference.kelu.example", 0, 0, 10);
  // The code says success, but "files" is a number instead of a list, so the reply cannot be read
  // and is told as -1.
  messenger_->OnFileInfoSyncResult(requestId, 0, "{\"files\": 7}");
  EXPECT_THAT(sui_.calls, testing::ElementsAre(testing::StartsWith("D "), testing::StartsWith("B ")));
  EXPECT_THAT(sui_.calls[0], testing::EndsWith(" 5"));
  EXPECT_THAT(sui_.calls[1], testing::EndsWith("room@conference.kelu.example -1"));
}

TEST_F(FileInfoSyncMessengerTest, OneFileAnswerIsToldOnlyForASingleFileThatIsNoSticker) {
  struct Case {
    int32_t kind;
    std::vector<FileSyncItem> items;
    std::vector<std::string> calls;
  };
  // Kind 20 is told as E, 21 as F and 22 as a record. The last two rows expect silence: one for
  // the sticker flags, one because two files came back for a single request.
  const std::vector<Case> cases = {
      {20, {Item(u"wf-a", kMe, u"a.txt")}, {"E wf-a"}},
      {21, {Item(u"wf-b", kMe, u"b.png", 2)}, {"F wf-b"}},
      {22, {Item(u"wf-c", kMe, u"c.txt")}, {"record wf-c"}},
      {20, {Item(u"wf-d", kMe, u"d.png", 2 | 16)}, {}},                        // a sticker
      {21, {Item(u"wf-e", kMe, u"e.txt"), Item(u"wf-f", kMe, u"f.txt")}, {}},  // two files
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.items.front().fileId));
    sui_.calls.clear();
    RequestOne(c.kind, c.items.front().fileId.c_str());
    EXPECT_EQ(Files().syncs.back().first.id, c.items.front().fileId);
    Answer(0, c.items);
    EXPECT_EQ(sui_.calls, c.calls);
    // The entry is stored in every row, also where the interface is told nothing.
    EXPECT_NE(Data().GetFileByWebId(c.items.front().fileId), nullptr);
  }
}

TEST_F(FileInfoSyncMessengerTest, AFileTheServiceNoLongerHasLeavesTheStoreOnlyOnItsCodes) {
  RequestOne(20, u"wf-g");
  Answer(0, {Item(u"wf-g", kMe, u"g.txt")});
  ASSERT_NE(Data().GetFileByWebId(u"wf-g"), nullptr);
  RequestOne(21, u"wf-g");
  // An error with an empty list is not enough to drop the file: 4305 keeps it, while 4304 below
  // removes it.
  Answer(4305, {});
  EXPECT_NE(Data().GetFileByWebId(u"wf-g"), nullptr);
  RequestOne(21, u"wf-g");
  Answer(4304, {});
  EXPECT_EQ(Data().GetFileByWebId(u"wf-g"), nullptr);
}

TEST_F(FileInfoSyncMessengerTest, RemovalNoticeAsksTheServiceAgainAndRemovesTheFile) {
  RequestOne(20, u"wf-r");
  Answer(0, {Item(u"wf-r", kPeer, u"r.txt")});
  // Counted after the first request, so the one extra sync below can only come from the notice.
  const size_t syncsBefore = Files().syncs.size();

  qvx_xmpp::FileNotifyParam notice;
  notice.kind = 3;
  notice.fileId = u"wf-r";
  notice.items = {u"5"};
  messenger_->ProcessFileInfoRecord(u"files.kelu.example", notice);
  ASSERT_EQ(Files().syncs.size(), syncsBefore + 1);
  EXPECT_EQ(Files().syncs.back().first.kind, 22);
  EXPECT_EQ(Files().syncs.back().first.id, Hux::CStringW(u"wf-r"));
  // The new sync has not been answered, so it is the notice itself that removes the file, not the
  // reply.
  EXPECT_EQ(Data().GetFileByWebId(u"wf-r"), nullptr);
}

TEST_F(FileInfoSyncMessengerTest, FileOwnedByTheUserIsOwnOnlyForTheUsersJid) {
  RequestOne(20, u"wf-o");
  Answer(0, {Item(u"wf-o", kMe, u"o.txt")});
  RequestOne(20, u"wf-p");
  Answer(0, {Item(u"wf-p", kPeer, u"p.txt")});
  qvx_xmpp::FileNotifyParam notice;
  notice.kind = 2;
  struct Case {
    const char16_t* webId;
    const char16_t* jid;
    int own;
  };
  // A known file is the user's own only when both its owner and the jid asked about are the user:
  // the peer's wf-p gives 0 even for the peer's jid. An unknown file or an empty jid gives 1.
  const Case cases[] = {
      {u"wf-o", kMe, 1}, {u"wf-o", kPeer, 0}, {u"wf-p", kPeer, 0}, {u"wf-unknown", kPeer, 1}, {u"wf-o", u"", 1},
  };
  for (const Case& c : cases) {
    notice.fileId = c.webId;
    EXPECT_EQ(messenger_->IsOwnFileOfJid(c.jid, notice), c.own) << U8(c.webId) << " " << U8(c.jid);
  }
}

}  // namespace
}  // namespace messenger_test
