/*
 * Drives MSGFileContentMgr with recording collaborators and checks what it returns as well as what
 * it sends out. Rows enter through the provider, a query answers from them, and any request for
 * more lands in the sink, where the tests compare kind, id, count and anchor. Time comes from a
 * fake clock, so the waiting periods between repeated requests can be tested to the millisecond.
 * Operator and web searcher are left unbound by the fixture, because one test compares the answers
 * before and after binding them.
 */
#include "messenger_files/msg_file_content_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "file_content_fixture.h"
#include "file_sync_fakes.h"
#include "hux/time.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_files/mm_file_info_sync_mgr.h"
#include "platform/testing/fake_clock.h"

namespace ns_kelu_messager {
namespace {

// Low half of a query anchor, used with a high half of 0. It is larger than every number given to
// the rows in the query tests.
constexpr uint32_t kFarLow = 1'000'000'000;

// Writes one line per operation with its arguments, so a single comparison of calls shows which
// operator method each manager method reached, in what order, and whether the arguments kept their
// places.
class RecordingOperator : public FileContentOperator {
 public:
  // Differs from the 1 that QueryHostPolicyLevel gives without an operator, so the test can tell
  // whose answer it got.
  int GetHostValue26() override { return 2; }
  int UploadFileToList(const Hux::CStringW& path, Hux::CStringW& id) override {
    calls.push_back("upload " + Utf8(path));
    id = u"up-1";
    return 1;
  }
  int CancelFileOperation(const Hux::CStringW& id, const Hux::CStringW& web) override {
    calls.push_back("cancel " + Utf8(id) + " " + Utf8(web));
    return 1;
  }
  int DownloadFileByOperator(const Hux::CStringW& web, int32_t value, Hux::CStringW&) override {
    calls.push_back("download " + Utf8(web) + " " + std::to_string(value));
    // A value other than the usual 1 shows that DownloadFile hands back the operator's own result.
    return 5;
  }
  int CheckPendingFile(const Hux::CStringW& web, const Hux::CStringW& text) override {
    calls.push_back("check " + Utf8(web) + " " + Utf8(text));
    return 1;
  }
  int RequestFileOperationByOperator(const Hux::CStringW& web, Hux::CStringW&) override {
    calls.push_back("operation " + Utf8(web));
    return 1;
  }
  int ForwardFileToSession(const Hux::CStringW& from, const Hux::CStringW& message, const Hux::CStringW& to,
                           Hux::CStringW&) override {
    calls.push_back("forward " + Utf8(from) + " " + Utf8(message) + " " + Utf8(to));
    return 1;
  }
  int SendFileToSession(const Hux::CStringW& web, const Hux::CStringW& to, Hux::CStringW&) override {
    calls.push_back("send " + Utf8(web) + " " + Utf8(to));
    return 1;
  }
  int ShareFileToSessions(const Hux::CStringW& web, const std::vector<Hux::CStringW>& to, Hux::CStringW&) override {
    calls.push_back("share " + Utf8(web) + " " + std::to_string(to.size()));
    return 1;
  }
  int UnshareFile(const Hux::CStringW& web, const Hux::CStringW& session, int32_t value) override {
    calls.push_back("unshare " + Utf8(web) + " " + Utf8(session) + " " + std::to_string(value));
    return 1;
  }
  std::vector<std::string> calls;
};

// The two methods record different fields of the record: a first search its secondText, a
// continued one its firstText. The test fills both fields differently, so a mix-up would show.
class RecordingSearcher : public FileContentWebSearcher {
 public:
  int SearchFilesOnWeb(const FileWebSearchRecord& record, Hux::CStringW&) override {
    calls.push_back("search " + Utf8(record.secondText));
    return 1;
  }
  int SearchFilesOnWebMore(const FileWebSearchRecord& record, Hux::CStringW&) override {
    calls.push_back("more " + Utf8(record.firstText));
    return 1;
  }
  std::vector<std::string> calls;
};

class ContentMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mgr.BindFileInfoContainer(&container);
    mgr.BindMessageContainer(&messages);
    mgr.BindSyncDataSink(&sink);
    mgr.Start();
  }
  LocalFileContentProvider& Provider() { return *mgr.GetProvider(); }
  // Reduces the recorded requests to their kinds in sending order, which lets a test check number,
  // type and sequence at once.
  std::vector<int32_t> SentKinds() const {
    std::vector<int32_t> kinds;
    for (const auto& r : sink.sent) kinds.push_back(r.kind);
    return kinds;
  }

  hux_test::ScopedFakeClock clock;
  SharedOnlyInfoContainer container;
  FakeMessageContainer messages;
  RecordingSyncSink sink;
  // Declared last and therefore destroyed first, while the clock, containers and sink it was bound
  // to still exist.
  MSGFileContentMgr mgr;
};

TEST_F(ContentMgrTest, SessionQueriesSyncGroupsOnlyAndDropUnsharedEntries) {
  Provider().OnFileInfoAdded(MessageFileRow(u"bob@x", u"b1", u"wb1", 1000));
  Provider().OnFileInfoAdded(MessageFileRow(u"g@conference.x", u"gm1", u"wg1", 1000));
  Provider().OnFileInfoAdded(MessageFileRow(u"g@conference.x", u"gm2", u"wu", 2000));
  container.Unshare(u"wu");
  container.Share(u"L1", u"g@conference.x", 1500);
  Provider().OnFileShareAdded(ListFileRow(u"L1", 10, u"carol@x"));
  // The container was changed after the row for wu had been added, and this call is what tells the
  // provider about it.
  Provider().OnShareInfoSaved(u"wu");

  FileContentList result;
  int started = -1;
  Hux::CStringW id;
  // The return value 1 does not mean that a sync began. That is reported in started, which stays 0
  // for a single person's chat, and the sink stays empty.
  EXPECT_EQ(mgr.QueryFilesById(result, started, id, u"bob@x", kFarLow, 0, 1), 1);
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(sink.sent.empty());
  ASSERT_EQ(result.size(), 1u);

  result.clear();
  EXPECT_EQ(mgr.QueryFilesById(result, started, id, u"g@conference.x", kFarLow, 0, 2), 1);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(id, u"req-1");
  // An ASSERT, because the next lines index sent[0].
  ASSERT_EQ(SentKinds(), std::vector<int32_t>{2});
  EXPECT_EQ(sink.sent[0].id, u"g@conference.x");
  EXPECT_EQ(sink.sent[0].count, 2);
  EXPECT_EQ(sink.sent[0].anchor, kFarLow);
  std::vector<std::string> ids;
  for (const auto& e : result) ids.push_back(Utf8(e.webFileId));
  // Sorted so that the check covers which ids remain, not their order in the result.
  std::sort(ids.begin(), ids.end());
  // wu's share info holds no action: it leaves the result; a file without share info stays.
  EXPECT_EQ(ids, (std::vector<std::string>{"L1", "wg1"}));

  // Pictures only: the request carries the picture extensions.
  result.clear();
  mgr.QueryPicturesById(result, started, id, u"g@conference.x", kFarLow, 0, 2);
  EXPECT_EQ(sink.sent.back().extensions, (std::set<Hux::CStringW>{u"gif", u"jpg", u"png"}));
  // Anchor halves: low first.
  mgr.QueryFilesById(result, started, id, u"g@conference.x", 5, 1, 2);
  // Low half 5 and high half 1 give 1 * 4294967296 + 5 = 4294967301.
  EXPECT_EQ(sink.sent.back().anchor, (int64_t{1} << 32) + 5);
}

TEST_F(ContentMgrTest, MarkedFilesAskForTheirInfoOncePerThrottle) {
  FileShareRow marked = ListFileRow(u"own-marked", 100, u"me@example.com");
  // Two rows carry different mark bits, 1 and 4 here and 8 below, and both must lead to an info
  // request. The plain row must not.
  marked.mark_set = 1 | 4;
  FileShareRow plain = ListFileRow(u"own-plain", 200, u"me@example.com");
  FileShareRow marked8 = ListFileRow(u"own-marked8", 300, u"me@example.com");
  marked8.mark_set = 8;
  Provider().OnFileShareAdded(marked);
  Provider().OnFileShareAdded(plain);
  Provider().OnFileShareAdded(marked8);

  FileContentList result;
  int started = 0;
  Hux::CStringW id;
  EXPECT_EQ(mgr.QueryOwnerFiles(result, started, id, u"me@example.com", kFarLow, 0, 3), 1);
  EXPECT_EQ(result.size(), 3u);
  // Three rows come back, two of them marked: one request of kind 22 for each marked row, then the
  // list request of kind 0 last.
  EXPECT_EQ(SentKinds(), (std::vector<int32_t>{22, 22, 0}));
  EXPECT_EQ(sink.sent[0].secondId, u"own-marked");  // in result order
  EXPECT_EQ(sink.sent[1].secondId, u"own-marked8");
  EXPECT_EQ(sink.sent[2].id, u"me@example.com");

  clock.AdvanceWall(Hux::TimeDelta::FromMilliseconds(100));
  result.clear();
  mgr.QueryOwnerFiles(result, started, id, u"me@example.com", kFarLow, 0, 3);
  // Only 100 ms have passed, so both info requests are held back. The list request is not
  // throttled and goes out again.
  EXPECT_EQ(SentKinds(), (std::vector<int32_t>{22, 22, 0, 0}));
  // 100 + 400 = 500 ms since the first info requests, which is enough for both to be sent again.
  clock.AdvanceWall(Hux::TimeDelta::FromMilliseconds(400));
  result.clear();
  mgr.QueryOwnerFiles(result, started, id, u"me@example.com", kFarLow, 0, 3);
  EXPECT_EQ(SentKinds(), (std::vector<int32_t>{22, 22, 0, 0, 22, 22, 0}));

  // Shared with me and all files: kinds 1 and 3; all files carry the own jid.
  sink.sent.clear();
  result.clear();
  mgr.QuerySharedWithMe(result, started, id, u"me@example.com", kFarLow, 0, 3);
  mgr.QueryAllPictures(result, started, id, kFarLow, 0, 3);
  ASSERT_EQ(SentKinds(), (std::vector<int32_t>{1, 3}));
  EXPECT_TRUE(sink.sent[0].id.IsEmpty());
  EXPECT_EQ(sink.sent[1].id, u"me@example.com");
  EXPECT_EQ(sink.sent[1].extensions.size(), 3u);
}

TEST_F(ContentMgrTest, SingleFileRequests) {
  Hux::CStringW id;
  EXPECT_EQ(mgr.RequestFileInfo(u"", id, 0), 0);
  EXPECT_EQ(mgr.RequestFileInfoKind20(u"", id), 0);
  EXPECT_TRUE(sink.sent.empty());
  EXPECT_EQ(mgr.RequestFileInfo(u"w", id, 0), 1);
  clock.AdvanceWall(Hux::TimeDelta::FromMilliseconds(499));
  // Refused at 499 ms, accepted at 500 ms. The refused call must not restart the wait, or the call
  // one millisecond later would fail too.
  EXPECT_EQ(mgr.RequestFileInfo(u"w", id, 0), 0);
  clock.AdvanceWall(Hux::TimeDelta::FromMilliseconds(1));
  EXPECT_EQ(mgr.RequestFileInfo(u"w", id, 0), 1);
  // Kinds 20, 21 and 23 go out right after a kind 22 request for the same id, and 23 even twice in
  // a row, so the throttle does not cover them.
  EXPECT_EQ(mgr.RequestFileInfoKind20(u"w", id), 1);
  EXPECT_EQ(mgr.RequestFileInfoKind21(u"w", id), 1);
  EXPECT_EQ(mgr.RequestFileInfoKind23(u"w", id), 1);
  EXPECT_EQ(mgr.RequestFileInfoKind23(u"w", id), 1);
  EXPECT_EQ(SentKinds(), (std::vector<int32_t>{22, 22, 20, 21, 23, 23}));
  EXPECT_EQ(sink.sent[0].count, 1);

  ASSERT_EQ(mgr.FetchPrivateStickers(id), 1);
  // Refers to an element inside sink.sent, so it is read before the next request adds to that
  // container.
  const FileSyncRecord& stickers = sink.sent.back();
  EXPECT_EQ(stickers.kind, 4);
  EXPECT_EQ(stickers.count, 1024);
  // Whole seconds times 1000: the fraction is dropped, even though the clock was moved by 500 ms
  // above.
  EXPECT_EQ(stickers.anchor, static_cast<int64_t>(Hux::Time::Now().ToTimeT()) * 1000);
  EXPECT_EQ(stickers.extensions.size(), 3u);

  // Sign-out empties the throttle.
  EXPECT_EQ(mgr.RequestFileInfo(u"x", id, 1), 1);
  clock.AdvanceWall(Hux::TimeDelta::FromMinutes(10));
  // With 1 as the last argument the wait does not run out: ten minutes later the id is still
  // refused, where 0 allowed it after 500 ms. Only Stop clears it.
  EXPECT_EQ(mgr.RequestFileInfo(u"x", id, 1), 0);
  mgr.Stop();
  EXPECT_EQ(mgr.RequestFileInfo(u"x", id, 1), 1);
}

TEST_F(ContentMgrTest, CopiesAreTheCallersAndOperationsPassThrough) {
  container.Share(u"L1", u"s", 5);
  Provider().OnFileShareAdded(ListFileRow(u"L1", 10, u"carol@x"));
  IKeluFile* copy = mgr.CloneFileByWebFileId(u"L1");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, Provider().FindFileByWebId(u"L1"));
  // The share info is copied along with the file, so releasing the copy cannot take the provider's
  // share info with it.
  EXPECT_NE(copy->GetShareInfo(), Provider().FindFileByWebId(u"L1")->GetShareInfo());
  // The result is 0 here as well as for null, so it says nothing about whether something was
  // released. The pointer must not be used afterwards.
  EXPECT_EQ(mgr.ReleaseFileCopy(copy), 0);
  Provider().OnFileInfoAdded(MessageFileRow(u"bob@x", u"b1", u"wb1", 1000));
  copy = mgr.CloneFileOfMessage(u"bob@x", u"b1");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetDownloadInfo(), nullptr);
  EXPECT_EQ(mgr.ReleaseFileCopy(copy), 0);
  EXPECT_EQ(mgr.ReleaseFileCopy(new CKeluRawFile(u"s")), 0);  // no infos: the copy alone
  EXPECT_EQ(mgr.ReleaseFileCopy(nullptr), 0);
  EXPECT_EQ(mgr.CloneFileOfMessage(u"bob@x", u"none"), nullptr);

  Hux::CStringW out;
  // Nothing is bound yet, so the manager answers by itself: 1 for the policy level, 0 for sharing
  // and searching.
  EXPECT_EQ(mgr.QueryHostPolicyLevel(), 1);
  EXPECT_EQ(mgr.ShareFileToSession(u"/tmp/a", out), 0);
  FileWebSearchRecord search;
  search.firstText = u"first";
  search.secondText = u"report";
  EXPECT_EQ(mgr.SearchFilesOnWeb(search, out), 0);

  RecordingOperator op;
  RecordingSearcher searcher;
  mgr.BindOperator(&op);
  mgr.BindWebSearcher(&searcher);
  EXPECT_EQ(mgr.QueryHostPolicyLevel(), 2);
  EXPECT_EQ(mgr.ShareFileToSession(u"/tmp/a", out), 1);
  EXPECT_EQ(out, u"up-1");
  // Some methods reach an operator method of another name: this one ends in CancelFileOperation,
  // hence "cancel r w", and RenameSharedFile further down ends in SendFileToSession, hence "send w
  // b".
  mgr.DeleteSharedFileOfSession(u"r", u"w");
  EXPECT_EQ(mgr.DownloadFile(u"w", 3, out), 5);
  mgr.CheckPendingFile(u"w", u"t");
  mgr.RequestFileOperation(u"w", out);
  mgr.ForwardFileToSession(u"a", u"m", u"b", out);
  mgr.RenameSharedFile(u"w", u"b", out);
  mgr.ShareFileToSessions(u"w", {u"a", u"b"}, out);
  mgr.UnshareFile(u"w", u"a", 7);
  EXPECT_EQ(op.calls,
            (std::vector<std::string>{"upload /tmp/a", "cancel r w", "download w 3", "check w t", "operation w",
                                      "forward a m b", "send w b", "share w 2", "unshare w a 7"}));
  EXPECT_EQ(mgr.SearchFilesOnWeb(search, out), 1);
  EXPECT_EQ(mgr.SearchFilesOnWebMore(search, out), 1);
  EXPECT_EQ(searcher.calls, (std::vector<std::string>{"search report", "more first"}));
}

TEST_F(ContentMgrTest, ForwardedAnswersReachTheSync) {
  Hux::CStringW id;
  ASSERT_EQ(mgr.RequestFileInfoKind20(u"w", id), 1);
  // The id filled in by the request links the answer to it. The first answer uses it up, so the
  // same id is refused on the second try.
  EXPECT_EQ(mgr.ForwardSyncResult(id, 0, {}), 1);
  EXPECT_EQ(sink.replies.size(), 1u);
  EXPECT_EQ(mgr.ForwardSyncResult(id, 0, {}), 0);  // answered already
  EXPECT_EQ(mgr.RenameFileWebId(u"a", u"b"), 0);
}

}  // namespace
}  // namespace ns_kelu_messager
