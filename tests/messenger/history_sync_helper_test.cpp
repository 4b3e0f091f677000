// The history-sync helper: requests, results, the merge of fetched spans with the owner's database calls,
// the next fetch bound and the report of requests the connection took with it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_clock.h"
#include "hux/string_convert.h"
#include "messenger/message_history_sync_helper.h"

namespace {

using namespace ns_kelu_messager;

std::string U8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }
// Writes a span as "#id[start,end]", for example "#1[100,200]". The expected call lists below are
// compared as text in this form.
std::string R(const HistoryRange& r) {
  return "#" + std::to_string(r.id) + "[" + std::to_string(r.start) + "," + std::to_string(r.end) + "]";
}

// Plays the connection, the UI and the database in one object and writes their calls into a single
// list. That is what lets a test check the order between a database change and a report.
class FakeOwner : public IKeluMSGDataSyncSink {
 public:
  int RequestDataSync(const HistoryPendingEntry& entry, Hux::CStringW* requestId) override {
    calls.push_back("send " + U8(entry.requests.at(0).sessionId) + " " + std::to_string(entry.kind));
    // The id is handed out, and the counter moved, just for accepted sends. A refused send uses up
    // no number, so the next accepted one is still "req1".
    if (sendResult == 0) *requestId = Hux::FromUtf8("req" + std::to_string(++sent));
    return sendResult;
  }
  void NotifyUI55(const Hux::CStringW& id, const HistoryRequestParam& r, int32_t code, int32_t count) override {
    calls.push_back("report " + U8(id) + " " + U8(r.sessionId) + " " + std::to_string(code) + " " +
                    std::to_string(count));
  }
  int LoadSyncRanges(const Hux::CStringW&, std::vector<HistoryRange>* out) override {
    calls.push_back("load");
    *out = rows;
    return 1;
  }
  void DeleteSyncRanges(const Hux::CStringW&, const std::vector<HistoryRange>& ranges) override {
    for (const auto& r : ranges) calls.push_back("delete " + R(r));
  }
  int InsertSyncRange(const Hux::CStringW&, const HistoryRange& range, HistoryRange* out) override {
    *out = range;
    // The row id is chosen here, as a database would do it, and goes back through the out
    // parameter. The helper has to keep this id, since later updates and deletes name the row by
    // it. Numbering starts at 10 to stay clear of the rows the tests preset.
    out->id = nextId++;
    calls.push_back("insert " + R(*out));
    return 1;
  }
  int UpdateSyncRange(const Hux::CStringW&, const HistoryRange& range) override {
    calls.push_back("update " + R(range));
    return 1;
  }
  std::vector<std::string> calls;
  std::vector<HistoryRange> rows;
  int sendResult = 0;
  int sent = 0;
  int nextId = 10;
};

HistoryRange Row(int id, int64_t start, int64_t end) {
  HistoryRange r;
  r.id = id;
  r.start = start;
  r.end = end;
  return r;
}

// Asks for up to count messages older than the given time, which travels in serverTime2.
HistoryRequestParam Request(int64_t before, int count = 50) {
  HistoryRequestParam p;
  p.sessionId = u"s@x";
  p.serverTime2 = before;
  p.count = count;
  return p;
}

// In a result, groupFlag carries the number of messages returned and serverTime1 the time of the
// oldest one. Together with the request's upper bound this gives the fetched span.
HistoryRequestParam Item(int returned, int64_t anchor) {
  HistoryRequestParam p;
  p.sessionId = u"s@x";
  p.groupFlag = returned;
  p.serverTime1 = anchor;
  return p;
}

class HistorySyncHelperTest : public ::testing::Test {
 protected:
  // One fetch before `before` that brought `returned` messages, the oldest at `anchor`.
  void Fetch(int64_t before, int returned, int64_t anchor, int count = 50) {
    // The order is request, result, done, and each step needs the id from the first. With the
    // default count, 50 returned messages are a full fetch and fewer mean that nothing older
    // exists.
    Hux::CStringW id;
    ASSERT_EQ(helper_.RequestHistory(Request(before, count), &id), 1);
    ASSERT_EQ(helper_.OnHistoryResult(id, 0, {Item(returned, anchor)}), 1);
    ASSERT_EQ(helper_.OnHistoryDone(id), 1);
  }
  // The session must have had a fetch before this is called, because FindBook gives null for a
  // session without a book.
  std::vector<HistoryRange> Stored() { return helper_.FindBook(u"s@x")->ranges; }
  FakeOwner owner_;
  // The helper keeps a pointer to the owner, so the owner is declared first: it is then built
  // before the helper and destroyed after it.
  CKeluMessageHistorySyncHelper helper_{&owner_};
};

TEST_F(HistorySyncHelperTest, MergeCasesWithTheirDatabaseCalls) {
  struct Case {
    const char* what;
    std::vector<HistoryRange> rows;
    int64_t start, end;
    std::vector<std::string> calls;
    std::vector<std::string> left;
  };
  // The bridge row shows that spans meet when they share an end point. [200,300] first widens #1
  // to [100,300], which then meets #2 at 300 and makes it [100,400]. Row #1 takes over that span
  // and #2 is deleted, so the lower row survives.
  const Case cases[] = {
      {"bridge between two spans",
       {Row(1, 100, 200), Row(2, 300, 400)},
       200,
       300,
       {"update #1[100,300]", "update #2[100,400]", "update #1[100,400]", "delete #2[100,400]"},
       {"#1[100,400]"}},
      {"equal to a stored one", {Row(1, 100, 200)}, 100, 200, {}, {"#1[100,200]"}},
      {"inside a stored one", {Row(1, 100, 200)}, 150, 160, {}, {"#1[100,200]"}},
      {"apart: inserted", {Row(1, 100, 200)}, 10, 20, {"insert #10[10,20]"}, {"#1[100,200]", "#10[10,20]"}},
      {"invalid", {Row(1, 100, 200)}, 0, 20, {}, {"#1[100,200]"}},
  };
  for (const Case& c : cases) {
    FakeOwner owner;
    owner.rows = c.rows;
    CKeluMessageHistorySyncHelper helper(&owner);
    Hux::CStringW id;
    ASSERT_EQ(helper.RequestHistory(Request(c.end), &id), 1);
    // A result of no messages merges [anchor, before] with the beginning reached.
    helper.OnHistoryResult(id, 0, {Item(0, c.start)});
    // Sends, loads and reports are left out here, so each row lists its database changes alone.
    std::vector<std::string> db;
    for (const auto& call : owner.calls) {
      if (call.rfind("update", 0) == 0 || call.rfind("delete", 0) == 0 || call.rfind("insert", 0) == 0) {
        db.push_back(call);
      }
    }
    EXPECT_EQ(db, c.calls) << c.what;
    std::vector<std::string> left;
    for (const auto& r : helper.FindBook(u"s@x")->ranges) left.push_back(R(r));
    EXPECT_EQ(left, c.left) << c.what;
    // The report must be the last call: when the UI hears of the result, the spans are already
    // stored.
    EXPECT_EQ(owner.calls.back(), "report " + U8(id) + " s@x 0 0") << c.what;
  }
}

TEST_F(HistorySyncHelperTest, NewSpanBecomesCurrentOnlyWhenItEndsLater) {
  owner_.rows = {Row(1, 100, 200)};
  // This stores [10,50] as row #10. It ends before 200, so the current span stays #1, whereas the
  // next one, [300,400], ends later and takes over.
  Fetch(50, 50, 10);
  EXPECT_EQ(R(helper_.FindBook(u"s@x")->current), "#1[100,200]");
  Fetch(400, 50, 300);
  EXPECT_EQ(R(helper_.FindBook(u"s@x")->current), "#11[300,400]");
}

TEST_F(HistorySyncHelperTest, ShortFetchReachesTheBeginningAndQueryRangeMovesTheBound) {
  hux_test::ScopedFakeClock clock;
  // The clock is set in seconds and the bounds are in milliseconds: 2000 s is 2,000,000 ms, and
  // one second more gives the 2,001,000 expected below.
  clock.SetTimeT(2000);
  int64_t time = 0;
  // Nothing stored: the bound is now plus one second.
  EXPECT_EQ(helper_.QueryRange(u"s@x", &time), 1);
  EXPECT_EQ(time, 2001000);
  Fetch(900, 50, 500);
  // The time 400 lies before the stored span [500,900], so the bound is moved up to its start at
  // 500 and the fetch goes on from there without a gap.
  time = 400;
  EXPECT_EQ(helper_.QueryRange(u"s@x", &time), 1);
  EXPECT_EQ(time, 500);
  // The time 600 lies inside the stored span, so QueryRange answers 0. QueryRange2 still gives
  // 500, the place where the next older fetch would begin.
  time = 600;
  EXPECT_EQ(helper_.QueryRange(u"s@x", &time), 0);
  EXPECT_EQ(helper_.QueryRange2(u"s@x", &time), 1);
  EXPECT_EQ(time, 500);
  // 20 of 50: nothing older remains.
  Fetch(500, 20, 300);
  for (int64_t t : {0, 100, 400}) {
    time = t;
    EXPECT_EQ(helper_.QueryRange(u"s@x", &time), 0) << t;
  }
  EXPECT_EQ(helper_.QueryRange2(u"s@x", &time), 0);
  // The span [300,500] met [500,900] at 500, so the two became one, and the row kept its first id
  // 10.
  EXPECT_EQ(R(Stored().at(0)), "#10[300,900]");
}

TEST_F(HistorySyncHelperTest, RequestsResultsAndFailures) {
  Hux::CStringW id;
  HistoryRequestParam noSession = Request(100);
  noSession.sessionId = Hux::CStringW();
  EXPECT_EQ(helper_.RequestHistory(noSession, &id), 0);
  // A refused send must not be tracked. The check for "req1" covers the id that this request would
  // have been given.
  owner_.sendResult = 10;
  EXPECT_EQ(helper_.RequestHistory(Request(100), &id), 0);
  EXPECT_EQ(helper_.FindTracked(u"req1"), nullptr);
  owner_.sendResult = 0;
  ASSERT_EQ(helper_.RequestHistoryUntracked(Request(100), &id), 1);
  owner_.calls.clear();
  // An untracked id is the helper's but changes nothing; an unknown one is not the helper's.
  EXPECT_EQ(helper_.OnHistoryResult(id, 5, {}), 1);
  EXPECT_EQ(helper_.OnHistoryResult(u"other", 0, {}), 0);
  // The done call does not accept an untracked id, although the result call above did.
  EXPECT_EQ(helper_.OnHistoryDone(id), 0);
  ASSERT_EQ(helper_.RequestHistory(Request(100), &id), 1);
  owner_.calls.clear();
  // A failed result reaches the UI once with the request and the code; no span is touched.
  EXPECT_EQ(helper_.OnHistoryResult(id, 7, {}), 1);
  // The whole list is compared, so this also proves that a failed result does not even load the
  // stored spans. The id is req2 because the untracked request took req1.
  EXPECT_EQ(owner_.calls, (std::vector<std::string>{"report req2 s@x 7 0"}));
  EXPECT_EQ(helper_.FindBook(u"s@x"), nullptr);
}

TEST_F(HistorySyncHelperTest, RequestsLostWithTheConnectionAreReportedOnce) {
  Hux::CStringW lost;
  Hux::CStringW answered;
  ASSERT_EQ(helper_.RequestHistory(Request(100), &lost), 1);
  ASSERT_EQ(helper_.RequestHistory(Request(200), &answered), 1);
  // The second request is closed with a result and a done call, so the lost connection below must
  // report the first one alone.
  helper_.OnHistoryResult(answered, 0, {Item(3, 150)});
  helper_.OnHistoryDone(answered);
  owner_.calls.clear();
  helper_.OnXmppDisconnected();
  // The second call finds nothing left to report. The first has to settle the open request, or the
  // UI would be told twice.
  helper_.OnXmppDisconnected();
  EXPECT_EQ(owner_.calls, (std::vector<std::string>{"report " + U8(lost) + " s@x 10 0"}));
  helper_.ResetForAccount();
  EXPECT_EQ(helper_.FindTracked(answered), nullptr);
  EXPECT_EQ(helper_.FindBook(u"s@x"), nullptr);
}

}  // namespace
