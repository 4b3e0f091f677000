// The private sticker manager with its sync service over a real messenger database: the two ways of
// adding (upload, addition by id), deletion, the 8 MiB limit and the pending list.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hux/string_convert.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "messenger_store/store_fakes.h"
#include "sync/private_sticker_sync_service.h"

namespace private_sticker_mgr_test {
namespace {

using namespace ns_kelu_messager;

std::string U8(const Hux::CStringW& t) { return Hux::Utf16ToUtf8(t.view()); }
using Journal = std::vector<std::string>;

// Knows just the files listed in sizes and builds a picture file from an entry on demand. Tests
// set a size to make an id known, without a file on disk.
class Files : public StickerFiles {
 public:
  Files(Journal* journal) : journal_(journal) {}
  IKeluFile* CloneFileByWebFileId(const Hux::CStringW& id) override {
    auto it = sizes.find(id);
    // A null result makes the id unknown to the manager. The test with the id "unknown" relies on
    // it to see an addition that changes nothing.
    if (it == sizes.end()) return nullptr;
    // Each call creates a new object that the receiver must give back through ReleaseFileCopy,
    // which deletes it.
    auto* file = new CKeluPictureFile(u"", 1);
    file->SetWebFileId(id);
    file->SetFileSize(it->second);
    return file;
  }
  int ReleaseFileCopy(IKeluFile* copy) override {
    delete copy;
    return 1;
  }
  int FetchPrivateStickers(Hux::CStringW&) override { return journal_->push_back("fetch"), 1; }
  int RenameFileWebId(const Hux::CStringW& from, const Hux::CStringW& to) override {
    journal_->push_back("rename " + U8(from) + ">" + U8(to));
    // The size moves to the new id, so after F2>S2 a clone of S2 succeeds and one of F2 gives
    // null.
    sizes[to] = sizes[from];
    sizes.erase(from);
    return 1;
  }
  int RequestFileInfoKind23(const Hux::CStringW& id, Hux::CStringW&) override {
    return journal_->push_back("info " + U8(id)), 1;
  }
  std::map<Hux::CStringW, uint32_t> sizes;

 private:
  Journal* journal_;
};

// Records what the manager asks for and returns a request id at once. No result ever follows by
// itself: the tests play the server by calling OnUploadDone, OnAddDone or OnRemoveDone with a
// record they have filled.
class Delegate : public PrivateStickerMgrImp::StickerOperationDelegate {
 public:
  Delegate(Journal* journal) : journal_(journal) {}
  Hux::CStringW& GetMyJidForStickers(Hux::CStringW& out) override { return out = u"me@chat"; }
  int SendStickerMessage(const StickerItem& item, const Hux::CStringW& session, Hux::CStringW& id) override {
    journal_->push_back("send " + U8(item.id) + " to " + U8(session));
    id = u"msg-1";
    return 1;
  }
  int UploadSticker(const Hux::CStringW& path, Hux::CStringW& id) override {
    // Only the file name is recorded, because the directory is a temporary one.
    journal_->push_back("upload " + std::filesystem::path(U8(path)).filename().string());
    id = Hux::CStringW(Hux::Utf8ToUtf16("up-" + std::to_string(++n)));
    return 1;
  }
  int DownloadSticker(const Hux::CStringW& fileId, Hux::CStringW& id) override {
    journal_->push_back("add " + U8(fileId));
    id = u"add-1";
    return 1;
  }
  int RequestRemoveSticker(const StickerItem& item, Hux::CStringW& id) override {
    journal_->push_back("remove " + U8(item.id));
    id = u"rm-1";
    return 1;
  }
  int RequestStickerFile(const StickerItem& item, const Hux::CStringW&, int preview, Hux::CStringW&) override {
    return journal_->push_back("file " + U8(item.id) + (preview ? " preview" : "")), 1;
  }
  int CancelStickerRequest(const Hux::CStringW& id) override { return journal_->push_back("cancel " + U8(id)), 1; }
  // Numbers the upload ids up-1, up-2 and so on, and doubles as the count of uploads that got as
  // far as the delegate.
  int n = 0;

 private:
  Journal* journal_;
};

// Its entries start with "ui" and go into the same journal as those of Files and Delegate, so a
// test can check the order between notices to the interface and requests to the outside.
class Sink : public PrivateStickerMgrSink {
 public:
  Sink(Journal* journal) : journal_(journal) {}
  void OnUploadResult(const Hux::CStringW& id, int32_t result, const StickerItem& item) override {
    journal_->push_back("ui uploaded " + U8(id) + " " + std::to_string(result) + " " + U8(item.id));
  }
  void OnAddStickerResult(int32_t result, const Hux::CStringW& requested, const StickerItem& item) override {
    journal_->push_back("ui added " + std::to_string(result) + " " + U8(requested) + ">" + U8(item.id));
  }
  void OnRemoveStickerResult(int32_t result, const StickerItem& item) override {
    journal_->push_back("ui removed " + std::to_string(result) + " " + U8(item.id));
  }
  void OnContentDownloaded(const Hux::CStringW& id, int32_t, const TwoTextRecord&) override {
    journal_->push_back("ui content " + U8(id));
  }
  void OnStickerListChanged() override { journal_->push_back("ui list"); }
  void OnRequestDone(const Hux::CStringW& id, int32_t) override { journal_->push_back("ui request " + U8(id)); }
  void OnStickerFileReady(const Hux::CStringW& id, const Hux::CStringW&) override {
    journal_->push_back("ui ready " + U8(id));
  }

 private:
  Journal* journal_;
};

// Pairs the file id that was asked for with the sticker id given by the server. Records hold it by
// plain pointer, so it must outlive the On...Done call.
class AddReply : public IStickerAddReply {
 public:
  AddReply(const char16_t* requested, const char16_t* sticker) : requested_(requested), sticker_(sticker) {}
  Hux::CStringW GetRequestedFileId() const override { return requested_; }
  Hux::CStringW GetStickerId() const override { return sticker_; }

 private:
  Hux::CStringW requested_, sticker_;
};

// In these tests source 1 marks the answer to an own request, 2 a notice from elsewhere and 0 an
// invalid record. Kinds 2, 3 and 4 go with upload, addition and removal, and a result of 0 means
// success.
FileTransferInfo Record(int source, int kind, int result = 0) {
  FileTransferInfo r;
  r.resultFlag = source;
  r.kind = kind;
  r.firstValue = result;
  return r;
}

class PrivateStickerMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessengerAccountInfo account(1);
    account.SetJid(u"me@chat.test");
    int created = 0;
    // The account is opened before the sync is attached, and a failure ends the setup here, since
    // the sticker ids are stored in this database.
    ASSERT_TRUE(env.db->OpenAccount(account, &created));
    mgr.AttachSync();
    mgr.SetStickerFiles(&files);
    mgr.SetDelegate(&delegate);
    mgr.SetSink(&sink);
  }
  // Gives the list as "state:id" parts, such as "0:W1 2:F2". "none" means that GetStickers failed,
  // which keeps a failure apart from an empty list, shown as "".
  std::string List() {
    std::vector<StickerItem> items;
    if (!mgr.GetStickers(items)) return "none";
    std::string out;
    for (const StickerItem& i : items) out += (out.empty() ? "" : " ") + std::to_string(i.state) + ":" + U8(i.id);
    return out;
  }
  // Reads the ids straight from the database and not through the manager, so a test can see when
  // the list and the store differ.
  std::vector<std::string> Stored() {
    std::vector<Hux::CStringW> ids;
    env.db->LoadPrivateStickers(ids);
    std::vector<std::string> out;
    for (const auto& id : ids) out.push_back(U8(id));
    return out;
  }
  Hux::CStringW FileOfSize(const char* name, uintmax_t size) {
    const std::string path = env.dir.path() + "/" + name;
    // resize_file needs an existing file, so an empty one is created first. Growing it gives the
    // wanted size without writing megabytes of data.
    std::ofstream(path).close();
    std::filesystem::resize_file(path, size);
    return Hux::CStringW(Hux::Utf8ToUtf16(path));
  }

  store_test::StoreEnv env;
  Journal journal;
  Files files{&journal};
  Delegate delegate{&journal};
  Sink sink{&journal};
  // Destroyed first, as the last member, while the database, files, delegate and sink it was given
  // are still there. The journal likewise precedes the three objects that keep a pointer to it.
  PrivateStickerMgrImp mgr;
};

TEST_F(PrivateStickerMgrTest, UploadAdditionByIdAndDeletionAsAJournal) {
  // A local picture: uploaded, shown as pending, then its uploaded id goes straight into the list.
  Hux::CStringW requestId;
  ASSERT_EQ(mgr.AddStickerFromFile(FileOfSize("cat.png", 100), requestId), kStickerDone);
  EXPECT_EQ(journal, (Journal{"upload cat.png", "ui list"}));
  // Only the state is compared, because the id the entry carries during the upload is not what
  // this test is about.
  EXPECT_EQ(List().substr(0, 2), "1:");
  FileTransferInfo uploaded = Record(1, 2);
  // The request id finds the pending entry, and secondSub then supplies the final id that replaces
  // it.
  uploaded.requestId = requestId;
  uploaded.secondSub.first = u"W1";
  journal.clear();
  mgr.OnUploadDone(uploaded);
  EXPECT_EQ(journal, (Journal{"ui list", "ui uploaded up-1 0 W1"}));
  EXPECT_EQ(List(), "0:W1");
  EXPECT_EQ(Stored(), std::vector<std::string>{"W1"});

  // An uploaded file by id: pending while the server adds it, then renamed to the server's sticker id.
  files.sizes[u"F2"] = 100;
  journal.clear();
  ASSERT_EQ(mgr.AddStickerById(u"F2"), kStickerDone);
  EXPECT_EQ(journal, (Journal{"add F2", "ui list"}));
  EXPECT_EQ(List(), "0:W1 2:F2");
  EXPECT_EQ(Stored(), std::vector<std::string>{"W1"});  // nothing stored before the server confirms
  AddReply reply(u"F2", u"S2");
  FileTransferInfo added = Record(1, 3);
  added.addReply = &reply;
  journal.clear();
  mgr.OnAddDone(added);
  // The rename comes before the information request, which already uses the new id S2. The
  // interface hears of the addition last, when the file can be found under that id.
  EXPECT_EQ(journal, (Journal{"ui list", "rename F2>S2", "info S2", "ui added 0 F2>S2"}));
  EXPECT_EQ(List(), "0:W1 0:S2");
  EXPECT_EQ(Stored(), (std::vector<std::string>{"W1", "S2"}));

  // Deletion: gone from the list at once, from the store when the server confirms.
  journal.clear();
  StickerItem s2;
  s2.id = u"S2";
  ASSERT_EQ(mgr.DeleteSticker(s2), kStickerDone);
  EXPECT_EQ(journal, (Journal{"remove S2"}));
  EXPECT_EQ(List(), "0:W1");
  FileTransferInfo removed = Record(1, 4);
  // The answer to an own removal names the sticker in firstSub, whereas the notices from elsewhere
  // in the last test name it in thirdSub.
  removed.firstSub.first = u"S2";
  journal.clear();
  mgr.OnRemoveDone(removed);
  EXPECT_EQ(journal, (Journal{"ui removed 0 S2"}));
  EXPECT_EQ(Stored(), std::vector<std::string>{"W1"});
  EXPECT_TRUE(mgr.GetSyncService()->data()->pendingAdds().empty());
  EXPECT_TRUE(mgr.GetSyncService()->data()->pendingDeletes().empty());
}

TEST_F(PrivateStickerMgrTest, EightMebibytesIsTheLimit) {
  struct Case {
    uint32_t size;
    // 8 * 1024 * 1024 = 8388608. The limit itself is already too large, and 8388607 is the largest
    // size accepted.
    int expected;
  } cases[] = {{8388607, kStickerDone}, {8388608, kStickerTooLarge}, {8388609, kStickerTooLarge}};
  for (const Case& c : cases) {
    Hux::CStringW requestId;
    EXPECT_EQ(mgr.AddStickerFromFile(FileOfSize("p.png", c.size), requestId), c.expected) << c.size;
    const Hux::CStringW id(Hux::Utf8ToUtf16("F" + std::to_string(c.size)));
    // For an addition by id the size comes from the known file, not from disk, so the same limit
    // is checked a second time by another way.
    files.sizes[id] = c.size;
    EXPECT_EQ(mgr.AddStickerById(id), c.expected) << c.size;
  }
  // A path that names no file counts as empty and is handed on.
  Hux::CStringW requestId;
  EXPECT_EQ(mgr.AddStickerFromFile(u"/no/such/picture.png", requestId), kStickerDone);
  // One upload for the 8388607-byte file and one for the missing path. The two larger files were
  // turned down before the delegate was asked.
  EXPECT_EQ(delegate.n, 2);
}

TEST_F(PrivateStickerMgrTest, ListedPendingAndUnknownStickers) {
  files.sizes[u"F1"] = 10;
  ASSERT_EQ(mgr.AddStickerById(u"F1"), kStickerDone);
  EXPECT_EQ(mgr.AddStickerById(u"F1"), kStickerAlreadyListed);  // pending
  journal.clear();
  EXPECT_EQ(mgr.AddStickerById(u"unknown"), kStickerDone);  // no known file: no change
  EXPECT_TRUE(journal.empty());
  StickerItem f1;
  f1.id = u"F1";
  EXPECT_EQ(mgr.DeleteSticker(f1), kStickerNotListed);  // only pending
  Hux::CStringW id;
  EXPECT_EQ(mgr.RequestStickerContent(f1, u"/tmp/x", id), kStickerNotListed);
  // Sending works for a sticker that is only pending, although deleting it and requesting its
  // content were refused just above.
  EXPECT_EQ(mgr.SendSticker(f1, u"bob@chat.test", id), kStickerDone);

  // A sticker whose upload is on its way: its removal cancels the upload and asks no server.
  Hux::CStringW upload;
  mgr.AddStickerFromFile(FileOfSize("u.png", 10), upload);
  std::vector<StickerItem> items;
  mgr.GetStickers(items);
  // The upload was added last, so it is at the end of the list, behind the pending F1.
  ASSERT_EQ(items.back().state, StickerItem::kUploading);
  journal.clear();
  EXPECT_EQ(mgr.RemoveStickerOnServer(items.back(), id), 1);
  EXPECT_EQ(journal, (Journal{"cancel up-1", "ui list"}));

  // Notices of downloads and other requests from elsewhere change nothing.
  journal.clear();
  for (int kind : {5, 6, 7}) mgr.OnRequestDone(Record(2, kind));
  mgr.OnRequestDone(Record(0, 6));  // invalid
  EXPECT_TRUE(journal.empty());
  // An upload result for an unknown request still reaches the handler.
  FileTransferInfo other = Record(1, 2);
  other.requestId = u"up-9";
  other.secondSub.first = u"W9";
  mgr.OnUploadDone(other);
  // There is no "ui list" entry, because no pending sticker matched and the list stayed as it was.
  EXPECT_EQ(journal, (Journal{"ui uploaded up-9 0 W9"}));
}

TEST_F(PrivateStickerMgrTest, ServerNoticesAndAFailedAddition) {
  // The vector is a temporary that lives until the end of this statement. Its content is of no
  // interest, only the loading is.
  mgr.GetStickers(*std::make_unique<std::vector<StickerItem>>());  // loads the (empty) list
  FileTransferInfo notice = Record(2, 3);
  // No own request precedes this notice, yet N1 must go into both the list and the store.
  notice.thirdSub.first = u"N1";
  mgr.OnAddDone(notice);
  EXPECT_EQ(List(), "0:N1");
  EXPECT_EQ(Stored(), std::vector<std::string>{"N1"});

  // A failed addition names no sticker: nothing is listed or stored, the addition stays pending.
  files.sizes[u"F3"] = 10;
  mgr.AddStickerById(u"F3");
  AddReply reply(u"F3", u"S3");
  FileTransferInfo failed = Record(1, 3, 17);
  failed.addReply = &reply;
  journal.clear();
  mgr.OnAddDone(failed);
  // The file keeps its id: no rename, no information asked of the sticker.
  EXPECT_EQ(journal, (Journal{"ui list", "ui added 17 F3>S3"}));
  EXPECT_EQ(List(), "0:N1");
  EXPECT_EQ(Stored(), std::vector<std::string>{"N1"});
  // F3 has left the visible list but is still kept among the pending additions, so the two must
  // not be taken for the same thing.
  EXPECT_EQ(mgr.GetSyncService()->data()->pendingAdds(), std::vector<Hux::CStringW>{u"F3"});

  FileTransferInfo gone = Record(2, 4);
  gone.thirdSub.first = u"N1";
  mgr.OnRemoveDone(gone);
  EXPECT_EQ(List(), "");
  EXPECT_TRUE(Stored().empty());
}

}  // namespace
}  // namespace private_sticker_mgr_test
