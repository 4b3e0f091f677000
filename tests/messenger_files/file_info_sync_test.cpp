/*
 * Exercises the manager that asks for file infos and works through the answers. A request goes
 * through the manager's delegate, which may hold back a repeat, and on to the sink; once accepted
 * it stays pending under its request id. An answer is matched by that id, turned into a covered
 * time range where the kind has one, and passed to the sink. InitDelegate() must come first, since
 * requests need both a sink and an own JID. The throttle is tested by moving a fake wall clock.
 */
#include <gtest/gtest.h>

#include "file_sync_fakes.h"
#include "hux/time.h"
#include "messenger_files/file_info_sync_util.h"
#include "messenger_files/mm_file_info_sync_mgr.h"
#include "platform/testing/fake_clock.h"

namespace ns_kelu_messager {
namespace {

using Hux::TimeDelta;

// The web file id goes into secondId, the field from which the single-file kinds take their key;
// id stays empty.
FileSyncRequest OneFile(int32_t kind, const char16_t* webFileId, int32_t throttleClass = 0) {
  FileSyncRequest request;
  request.kind = kind;
  request.count = 1;
  request.secondId = webFileId;
  request.throttleClass = throttleClass;
  return request;
}

class FileInfoSyncTest : public ::testing::Test {
 protected:
  void SetUp() override { mgr.InitDelegate(&sink, u"me@example.com"); }
  // Returns 1 when the request went out and 0 when it was held back or refused; the started flag
  // and the id are dropped.
  int Send(const FileSyncRequest& request) {
    int started = -1;
    Hux::CStringW id;
    return mgr.Request(request, started, id);
  }
  // The cast is unchecked and relies on InitDelegate() having installed a FileInfoSyncUtil.
  FileInfoSyncUtil& Util() { return *static_cast<FileInfoSyncUtil*>(mgr.GetDelegate()); }

  // Order matters: mgr is declared last, so it is destroyed before the sink it was given and the
  // clock.
  hux_test::ScopedFakeClock clock;
  RecordingSyncSink sink;
  MMFileInfoSyncMgr mgr;
};

TEST_F(FileInfoSyncTest, Kind22ThrottleBoundaries) {
  // A repeat is held back only while the gap is above zero and below the class's interval. Class 0
  // waits 500 ms: 499 is refused, 500 passes. Class 1 waits 30 minutes: 1,799,999 ms is refused,
  // 1,800,000 passes. A gap of 0 or -5000 passes, as does class 7.
  struct Case {
    const char* name;
    int32_t throttleClass;
    int64_t gapMs;
    int second;
  } cases[] = {
      {"class 0 within 500 ms", 0, 499, 0},
      {"class 0 at 500 ms", 0, 500, 1},
      {"class 2 within 500 ms", 2, 1, 0},
      {"class 1 after 10 minutes", 1, 10 * 60'000, 0},
      {"class 1 just before 30 minutes", 1, 30 * 60'000 - 1, 0},
      {"class 1 at 30 minutes", 1, 30 * 60'000, 1},
      {"class 1 after 31 minutes", 1, 31 * 60'000, 1},
      {"class 3 after 29 minutes", 3, 29 * 60'000, 0},
      {"same instant never holds back", 1, 0, 1},
      {"clock set back never holds back", 1, -5'000, 1},
      {"a class without interval", 7, 1, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file id for each case, because the throttle remembers the last send per file and an
    // earlier case would otherwise interfere.
    const Hux::CStringW id = Wide("file-" + std::to_string(n++));
    ASSERT_EQ(Send(OneFile(22, id, c.throttleClass)), 1);
    clock.AdvanceWall(TimeDelta::FromMilliseconds(c.gapMs));
    const size_t before = sink.sent.size();
    EXPECT_EQ(Send(OneFile(22, id, c.throttleClass)), c.second);
    // Checks the sink too: a request that is held back must not reach it.
    EXPECT_EQ(sink.sent.size(), before + (c.second ? 1 : 0));
  }
}

TEST_F(FileInfoSyncTest, OnlyKind22IsThrottledAndPerFile) {
  for (int32_t kind : {20, 21, 23}) {
    EXPECT_EQ(Send(OneFile(kind, u"w")), 1);
    EXPECT_EQ(Send(OneFile(kind, u"w")), 1) << kind;
  }
  EXPECT_EQ(Send(OneFile(22, u"a", 1)), 1);
  // Needed because a repeat in the same instant is let through; without this step the second "a"
  // would be sent.
  clock.AdvanceWall(TimeDelta::FromMilliseconds(1));
  // Another file is free to go, while "a", sent 1 ms ago, still has almost 30 minutes to wait.
  EXPECT_EQ(Send(OneFile(22, u"b", 1)), 1);
  EXPECT_EQ(Send(OneFile(22, u"a", 1)), 0);
  // Forgets the send times, so "a" goes out again although its interval has not passed.
  mgr.ClearThrottle();  // sign-out
  EXPECT_EQ(Send(OneFile(22, u"a", 1)), 1);
}

TEST_F(FileInfoSyncTest, RefusalsLeaveOutputsAlone) {
  int started = -1;
  Hux::CStringW id = u"untouched";
  // The kind is left at its default, which alone is enough for a refusal since the count is valid.
  FileSyncRequest unset;
  unset.count = 1;
  EXPECT_EQ(mgr.Request(unset, started, id), 0);
  FileSyncRequest negative = OneFile(20, u"w");
  negative.count = -1;
  EXPECT_EQ(mgr.Request(negative, started, id), 0);
  EXPECT_EQ(started, -1);
  EXPECT_EQ(id, u"untouched");
  // Sent but the sink refuses: still reported as started, nothing pending.
  sink.acceptRequests = false;
  EXPECT_EQ(mgr.Request(OneFile(20, u"w"), started, id), 0);
  // The return value and the started flag can disagree, so callers have to look at both.
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(Util().GetPending().empty());
}

TEST(FileSyncKey, PerKindWithExtensions) {
  // Every record below has the same ids, so the key shows which field a kind reads: 0 the own JID,
  // 2 the id, 20 and 23 the second id. Kinds 1, 3 and 4 use a fixed text, and 5 and 1024 have no
  // key. Extensions follow in sorted order: png, jpg, gif becomes ";gif;jpg;png", so their order
  // in a request does not matter.
  struct Case {
    int32_t kind;
    std::set<Hux::CStringW> extensions;
    const char16_t* key;
  } cases[] = {
      {0, {}, u"me@example.com"},
      {1, {}, u"files_shared_with_me"},
      {2, {u"gif"}, u"g1@conference.example.com;gif"},
      {3, {u"png", u"jpg", u"gif"}, u"list_all_files;gif;jpg;png"},
      {4, {u"jpg"}, u"fetch_private_stickers;jpg"},
      {20, {}, u"web-1"},
      {23, {}, u"web-1"},
      {5, {}, u""},
      {1024, {}, u""},
  };
  for (const Case& c : cases) {
    FileSyncRecord record;
    record.kind = c.kind;
    record.ownJid = u"me@example.com";
    record.id = u"g1@conference.example.com";
    record.secondId = u"web-1";
    record.extensions = c.extensions;
    EXPECT_EQ(GetSyncKey(record), c.key) << c.kind;
  }
  // Types 1, 4 and 5 bring the three picture extensions; 2 and 100 add nothing.
  EXPECT_EQ(ExtensionsOfTypes({1, 4, 5, 2, 100}), (std::set<Hux::CStringW>{u"gif", u"jpg", u"png"}));
}

TEST_F(FileInfoSyncTest, SendRecordsTheRequestUnderItsId) {
  FileSyncRequest request;
  request.kind = 3;
  request.id = u"me@example.com";
  request.types = {1, 4, 5};
  request.count = 20;
  request.anchor = 123456;
  int started = 0;
  Hux::CStringW id;
  ASSERT_EQ(mgr.Request(request, started, id), 1);
  // The sink is new for each test and numbers its requests from 1.
  EXPECT_EQ(id, u"req-1");
  ASSERT_EQ(Util().GetPending().count(u"req-1"), 1u);
  const FileSyncRecord& kept = Util().GetPending().at(u"req-1");
  EXPECT_EQ(kept.requestId, u"req-1");
  // Comes from InitDelegate(), not from the request's id, which merely has the same text here.
  EXPECT_EQ(kept.ownJid, u"me@example.com");
  EXPECT_EQ(kept.anchor, 123456);
  EXPECT_EQ(kept.extensions, (std::set<Hux::CStringW>{u"gif", u"jpg", u"png"}));
  // Without an own jid nothing goes out.
  MMFileInfoSyncMgr noJid;
  // Uses the same sink as mgr, so a request that slipped out would change the count.
  noJid.InitDelegate(&sink, u"");
  const size_t before = sink.sent.size();
  EXPECT_EQ(noJid.Request(request, started, id), 0);
  EXPECT_EQ(sink.sent.size(), before);
}

// The reply side.

class ReplyInfo : public IFileSyncReplyInfo {
 public:
  // Only the owner, item time and shares vary, the values from which a range is worked out; the
  // other getters return fixed data.
  ReplyInfo(const char16_t* owner, int64_t itemTime, std::vector<FileSyncShare> shares)
      : owner_(owner), itemTime_(itemTime), shares_(std::move(shares)) {}
  Hux::CStringW GetOwnerJid() const override { return owner_; }
  Hux::CStringW GetText2() const override { return u"t2"; }
  Hux::CStringW GetText3() const override { return u"t3"; }
  int32_t GetValue() const override { return 7; }
  int64_t GetItemTime() const override { return itemTime_; }
  // One above the item time, so a range built from the wrong getter would show, as 3001 instead of
  // 3000.
  int64_t GetSecondTime() const override { return itemTime_ + 1; }
  std::vector<FileSyncShare> GetShares() const override { return shares_; }
  std::vector<std::pair<Hux::CStringW, int32_t>> GetAttributes() const override { return {{u"a", 1}}; }

 private:
  Hux::CStringW owner_;
  int64_t itemTime_;
  std::vector<FileSyncShare> shares_;
};

struct ReplyCase {
  const char* name;
  int32_t kind;
  // Borrowed pointers to locals of the test, which must outlive the cases.
  std::vector<const ReplyInfo*> infos;
  int result;
  std::string range;  // the stored range of the key, "" for none
};

TEST_F(FileInfoSyncTest, AnswersRecordTheSpanTheyCover) {
  const int64_t anchor = 1'700'000'000'000;
  // One hour past the current time in milliseconds, so that a share lies after now and must be
  // left out of the group's range.
  const int64_t future = static_cast<int64_t>(Hux::Time::Now().ToTimeT()) * 1000 + 3'600'000;
  const ReplyInfo own{u"me@example.com", 5000, {}};
  const ReplyInfo ownOlder{u"me@example.com", 3000, {{u"g1@conference.x", 100}}};
  // The share into "s2" counts for kinds that look at all shares, giving 2000; for the group only
  // the 4000 counts. The item time 9000 must not be used.
  const ReplyInfo otherShared{u"bob@x", 9000, {{u"g1@conference.x", 4000}, {u"s2", 2000}}};
  const ReplyInfo otherUnshared{u"bob@x", 1000, {}};
  // Has the lowest item time, 1, so falling back to it when the share is skipped would show in the
  // range.
  const ReplyInfo sharedLater{u"bob@x", 1, {{u"g1@conference.x", future}}};
  // Ranges run from the smallest matching time up to the request's anchor. Kind 0 takes min(5000,
  // 3000) = 3000. Kind 2 sees 4000 and 100 for the group and skips the future share, giving 100.
  // Kind 3 takes 5000 for the own file and 2000 for the other's earliest share, giving 2000. If no
  // usable time is found the result is 0 and nothing is stored.
  const ReplyCase cases[] = {
      {"owner files: smallest item time", 0, {&own, &ownOlder}, 1, "1:[3000,1700000000000]"},
      {"shared with me: smallest earliest share", 1, {&own, &otherShared, &ownOlder}, 1, "1:[100,1700000000000]"},
      {"shared with me: no shares anywhere", 1, {&own, &otherUnshared}, 0, ""},
      {"group: smallest share into the group before now",
       2,
       {&otherShared, &ownOlder, &sharedLater},
       1,
       "1:[100,1700000000000]"},
      {"group: no share into the group", 2, {&own, &sharedLater}, 0, ""},
      {"all files: own by item time, others by share", 3, {&own, &otherShared}, 1, "1:[2000,1700000000000]"},
      {"all files: chosen item not own and unshared", 3, {&otherUnshared}, 0, ""},
      {"one file: no span", 22, {&own}, 1, ""},
      {"stickers: no span", 4, {&own}, 1, ""},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sink and manager per case, so ranges stored by one case cannot mix with the next.
    RecordingSyncSink replySink;
    MMFileInfoSyncMgr sync;
    sync.InitDelegate(&replySink, u"me@example.com");
    FileSyncRequest request;
    // All ids are filled in for every case; the kind decides which of them matter.
    request.kind = c.kind;
    request.id = u"g1@conference.x";
    request.secondId = u"web-1";
    request.count = 20;
    request.anchor = anchor;
    int started = 0;
    Hux::CStringW id;
    ASSERT_EQ(sync.Request(request, started, id), 1);
    FileSyncReply reply;
    int n = 0;
    for (const ReplyInfo* info : c.infos) reply[Wide("f" + std::to_string(n++))] = info;
    // An entry without an object must neither break the range search nor be passed on: the sink's
    // reply below has only as many entries as infos.
    reply[u"null-object"] = nullptr;
    EXPECT_EQ(sync.ForwardSyncResult(id, 0, reply), c.result);
    auto& delegate = *static_cast<FileInfoSyncUtil*>(sync.GetDelegate());
    if (c.result) {
      ASSERT_EQ(replySink.replies.size(), 1u);
      EXPECT_EQ(replySink.replies[0].second.size(), c.infos.size());
      EXPECT_EQ(delegate.GetPending().count(id), 0u);
    } else {
      EXPECT_TRUE(replySink.replies.empty());
      EXPECT_EQ(delegate.GetPending().count(id), 1u);  // kept for a later answer
    }
    // Joins the ranges of every key, so an extra range under another key would also fail the
    // comparison.
    std::string stored;
    for (const auto& [key, ranges] : replySink.stored) {
      for (const auto& r : ranges) stored += RangeText(r);
    }
    EXPECT_EQ(stored, c.range);
  }
}

// An answer with no entries is accepted and marks the key complete, unlike one whose entries give
// no usable time, which returns 0 and stays pending.
TEST_F(FileInfoSyncTest, EmptyAnswerMarksCompleteAndErrorsReachTheSink) {
  FileSyncRequest request;
  request.kind = 0;
  request.id = u"me@example.com";
  request.count = 20;
  int started = 0;
  Hux::CStringW id;
  ASSERT_EQ(mgr.Request(request, started, id), 1);
  // An id that matches no pending request, or an empty one, is turned down, and the real request
  // stays as it was.
  EXPECT_EQ(mgr.ForwardSyncResult(u"unknown", 0, {}), 0);
  EXPECT_EQ(mgr.ForwardSyncResult(u"", 0, {}), 0);
  // An error: the sink hears of it and the record stays pending.
  EXPECT_EQ(mgr.ForwardSyncResult(id, 4300, {}), 1);
  ASSERT_EQ(sink.failures.size(), 1u);
  EXPECT_EQ(sink.failures[0].second, 4300);
  // The record has to survive the error, because the same id is answered again below.
  EXPECT_EQ(Util().GetPending().count(id), 1u);
  // Then the empty answer: the own jid's entry is complete and the sink still gets the answer.
  EXPECT_EQ(mgr.ForwardSyncResult(id, 0, {}), 1);
  // Kind 0 is keyed by the own JID. The call creates a missing entry, so it is the complete flag
  // that proves the point, not the entry's presence.
  EXPECT_EQ(Util().GetOrCreateEntry(u"me@example.com").complete, 1);
  // One reply only: neither the unmatched ids nor the error was passed on as an answer.
  EXPECT_EQ(sink.replies.size(), 1u);
  EXPECT_TRUE(Util().GetPending().empty());
}

}  // namespace
}  // namespace ns_kelu_messager
