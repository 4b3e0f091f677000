/*
 * Tests a list of ping addresses that is handed out in pairs, topped up by fetches and stored as
 * text. GetPingPair only notes that the list is too short; the next OnIdle asks the sink, and
 * OnListFetched merges the answer, so the tests call them in that order. Fetches draw on a limited
 * budget, which GetFetchAttempts shows being used up. Init loads the list from the installed
 * property store, and Save writes it back and empties the manager.
 */
#include "meetings/ping_list_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kelu_data/app_prop_data.h"
#include "meetings/ping_list_sink.h"
#include "memory_app_prop_data.h"

namespace {

class FakePingListSink : public IKeluPingListSink {
 public:
  int FetchPingList(Hux::CStringW& outRequestId) override {
    // Counted even when the request is then refused, and before the id is made, so the first id is
    // req1. The id has a single digit, which holds for up to nine calls.
    ++calls;
    if (!answer) return 0;
    outRequestId = Hux::CStringW(u"req") + Hux::CStringW(std::u16string(1, char16_t(u'0' + calls)));
    return 1;
  }
  int calls = 0;
  int answer = 1;
};

// Installs a property store for the test and puts the previous one back.
class ScopedPropStore {
 public:
  // previous_ is read in the initialiser, before the body replaces the store. Tests declare their
  // store ahead of this object, so the previous one is back in place before theirs is destroyed.
  explicit ScopedPropStore(kelu_data::IKeluAppPropData* store) : previous_(Hux::GetKeluAppPropData()) {
    Hux::HostInstallKeluAppPropData(store);
  }
  ~ScopedPropStore() { Hux::HostInstallKeluAppPropData(previous_); }

 private:
  kelu_data::IKeluAppPropData* previous_;
};

constexpr char16_t kSection[] = u"KeluChat";
constexpr char16_t kKey[] = u"com.kelu.client.kclist";

TEST(PingListManagerTest, ShortListAsksForARefreshOnTheNextTick) {
  hux_test::MemoryAppPropData props;
  ScopedPropStore installed(&props);
  props.Set(kSection, kKey, u"x;");
  FakePingListSink sink;
  CKeluPingListManager m(10);
  m.Init(&sink);
  Hux::CStringW a, b;
  m.OnIdle();  // nobody asked yet
  EXPECT_EQ(sink.calls, 0);
  // One address is not a pair, so the result is 0 and a refresh is now wanted; the fetch itself
  // waits for OnIdle.
  EXPECT_EQ(m.GetPingPair(a, b), 0);
  m.OnIdle();
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(m.GetPendingRequestId(), u"req1");
  // While the fetch is pending no further refresh is wanted or sent.
  EXPECT_EQ(m.GetPingPair(a, b), 0);
  m.OnIdle();
  EXPECT_EQ(sink.calls, 1);
  m.OnListFetched(u"req1", 0, u"y;z");
  EXPECT_TRUE(m.GetPendingRequestId().IsEmpty());
  ASSERT_EQ(m.GetPingPair(a, b), 1);
  EXPECT_EQ(a, u"x");
  EXPECT_EQ(b, u"y");
  m.OnIdle();
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(m.GetFetchAttempts(), 1u);
}

TEST(PingListManagerTest, ListSurvivesARestartThroughTheSetting) {
  hux_test::MemoryAppPropData props;
  ScopedPropStore installed(&props);
  FakePingListSink sink;
  {
    CKeluPingListManager first(10);
    first.Init(&sink);
    first.ParseList(u"a;b;c");
    first.Save();
    EXPECT_EQ(props.Get(kSection, kKey), u"a;b;c;");
    // Saved means emptied, and the sink is forgotten.
    Hux::CStringW a, b;
    EXPECT_EQ(first.GetPingPair(a, b), 0);
    first.OnIdle();
    EXPECT_EQ(sink.calls, 0);
  }
  CKeluPingListManager second(10);
  second.Init(&sink);
  EXPECT_EQ(second.JoinForStore(), u"a;b;c;");
  EXPECT_EQ(second.GetFetchAttempts(), 0u);

  // An empty list is stored as an empty text.
  CKeluPingListManager empty(10);
  empty.Save();
  EXPECT_TRUE(props.Has(kSection, kKey));
  EXPECT_EQ(props.Get(kSection, kKey), u"");
}

TEST(PingListManagerTest, WithoutAStoreTheListStartsEmptyAndIsNotSaved) {
  ScopedPropStore installed(nullptr);
  FakePingListSink sink;
  CKeluPingListManager m(10);
  m.Init(&sink);
  EXPECT_EQ(m.JoinForStore(), u"");
  EXPECT_EQ(m.GetFetchAttempts(), 0u);
  m.ParseList(u"a;b");
  m.Save();
  EXPECT_EQ(m.JoinForStore(), u"");
}

TEST(PingListManagerTest, StoredTextThatDoesNotReadLeavesTheListEmpty) {
  hux_test::MemoryAppPropData props;
  ScopedPropStore installed(&props);
  props.Set(kSection, kKey, u"a;b;");
  props.FailNext();
  CKeluPingListManager m(10);
  m.Init(nullptr);
  EXPECT_EQ(m.JoinForStore(), u"");
  // ParseList counts an empty text as an attempt; the 0 here shows that a failed read is not
  // treated that way.
  EXPECT_EQ(m.GetFetchAttempts(), 0u);
}

TEST(PingListManagerTest, ParsingOddTexts) {
  struct Case {
    std::u16string text;
    std::u16string stored;
    unsigned attempts;
  };
  // Twelve addresses in a list of ten lose the oldest two, 1 and 2. Spaces stay part of an
  // address, while empty parts and repeats are dropped. The text with a zero character is built
  // with its length, 5, since the constructor without one would stop at the zero.
  const std::vector<Case> cases = {
      {u"", u"", 1},  // an empty text uses up an attempt
      {u";", u"", 0},
      {u";;;", u"", 0},
      {u"a;;b", u"a;b;", 0},
      {u";a", u"a;", 0},
      {u"a;a;b;a", u"a;b;", 0},
      {u"a", u"a;", 0},
      {u" a ;b", u" a ;b;", 0},
      {std::u16string(u"a\0b;c", 5), std::u16string(u"a\0b;c;", 6), 0},
      {u"1;2;3;4;5;6;7;8;9;10;11;12", u"3;4;5;6;7;8;9;10;11;12;", 0},
  };
  for (const Case& c : cases) {
    CKeluPingListManager m(10);
    m.ParseList(Hux::CStringW(c.text));
    EXPECT_EQ(m.JoinForStore(), Hux::CStringW(c.stored)) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(m.GetFetchAttempts(), c.attempts);
  }
  // A long answer keeps only the newest capacity addresses.
  std::u16string many;
  // Only 26 different addresses go round, but a list of ten has dropped each one before it comes
  // again, so none is held back as a duplicate. Index 4999 gives 4999 % 26 = 7, the letter h, and
  // the ten newest run from y (4990) to h.
  for (int i = 0; i < 5000; ++i) many += u"h" + std::u16string(1, char16_t(u'a' + i % 26)) + u";";
  CKeluPingListManager m(10);
  m.ParseList(Hux::CStringW(many));
  EXPECT_EQ(m.JoinForStore(), u"hy;hz;ha;hb;hc;hd;he;hf;hg;hh;");
}

TEST(PingListManagerTest, CapacityDuplicatesAndRemoval) {
  CKeluPingListManager m(10);
  for (int i = 0; i < 10; ++i) m.AddAddress(Hux::CStringW(std::u16string(1, char16_t(u'a' + i))));
  m.AddAddress(u"c");  // already held: keeps its place
  m.AddAddress(u"");
  EXPECT_EQ(m.JoinForStore(), u"a;b;c;d;e;f;g;h;i;j;");
  m.AddAddress(u"k");  // eleventh: the oldest goes
  EXPECT_EQ(m.JoinForStore(), u"b;c;d;e;f;g;h;i;j;k;");
  m.RemoveAddress(u"e");
  m.RemoveAddress(u"zz");
  m.RemoveAddress(u"");
  EXPECT_EQ(m.JoinForStore(), u"b;c;d;f;g;h;i;j;k;");
  Hux::CStringW a, b;
  m.RemoveAddress(u"b");
  ASSERT_EQ(m.GetPingPair(a, b), 1);
  // The pair is the two oldest addresses; with a, b and e gone, c and d lead the list.
  EXPECT_EQ(a, u"c");
  EXPECT_EQ(b, u"d");
}

TEST(PingListManagerTest, AnswersAndTheirRequestIds) {
  FakePingListSink sink;
  CKeluPingListManager m(10);
  m.Init(&sink);
  Hux::CStringW a, b;
  m.GetPingPair(a, b);
  m.OnIdle();
  ASSERT_EQ(m.GetPendingRequestId(), u"req1");

  m.OnListFetched(u"other", 1, u"a;b");  // failed, not ours: ignored
  EXPECT_EQ(m.GetFetchAttempts(), 1u);
  EXPECT_EQ(m.GetPendingRequestId(), u"req1");
  m.OnListFetched(u"other", 0, u"a");  // successful, not ours: merged, still pending
  EXPECT_EQ(m.JoinForStore(), u"a;");
  EXPECT_EQ(m.GetPendingRequestId(), u"req1");
  m.OnListFetched(u"req1", 1, u"b;c");  // ours, failed: no longer pending, list kept
  EXPECT_TRUE(m.GetPendingRequestId().IsEmpty());
  // Sending the fetch cost one attempt and its failure costs another, which makes 2.
  EXPECT_EQ(m.GetFetchAttempts(), 2u);
  EXPECT_EQ(m.JoinForStore(), u"a;");
  m.OnListFetched(u"", 0, u"");  // an empty success counts as a failed attempt
  EXPECT_EQ(m.GetFetchAttempts(), 3u);
}

TEST(PingListManagerTest, AttemptBudgetCoversTheWholeRun) {
  struct Case {
    const char* name;
    int answer;        // the sink sends the request
    bool answerFails;  // each sent request is answered with a failure
    int expectedCalls;
  };
  // The budget is 4. A request the sink refuses costs one, so it is asked four times; one that is
  // sent and then fails costs two, so only twice. An unanswered request stays pending and blocks
  // the later ones.
  for (const Case& c : std::vector<Case>{
           {"never sent", 0, false, 4}, {"never answered", 1, false, 1}, {"answered with failures", 1, true, 2}}) {
    SCOPED_TRACE(c.name);
    FakePingListSink sink;
    sink.answer = c.answer;
    CKeluPingListManager m(10);
    m.Init(&sink);
    Hux::CStringW a, b;
    for (int i = 0; i < 10; ++i) {
      m.GetPingPair(a, b);
      m.OnIdle();
      if (c.answerFails && !m.GetPendingRequestId().IsEmpty()) m.OnListFetched(m.GetPendingRequestId(), 1, u"");
    }
    EXPECT_EQ(sink.calls, c.expectedCalls);
  }

  // Answers that fill the list for a moment do not give back budget.
  FakePingListSink sink;
  CKeluPingListManager m(10);
  m.Init(&sink);
  Hux::CStringW a, b;
  // Each round merges p and q and then removes p, so q is left alone and the next GetPingPair
  // wants a refresh again. A successful fetch still costs one attempt, so six rounds make only
  // four calls.
  for (int i = 0; i < 6; ++i) {
    m.GetPingPair(a, b);
    m.OnIdle();
    if (!m.GetPendingRequestId().IsEmpty()) m.OnListFetched(m.GetPendingRequestId(), 0, u"p;q");
    m.RemoveAddress(u"p");
  }
  EXPECT_EQ(sink.calls, 4);
}

// The P2P helper's thread reads and trims the list while the main thread merges answers and saves.
TEST(PingListManagerTest, ProviderCallsFromAnotherThread) {
  hux_test::MemoryAppPropData props;
  ScopedPropStore installed(&props);
  FakePingListSink sink;
  CKeluPingListManager m(10);
  m.Init(&sink);
  // Atomic because the main thread sets it while the other thread reads it in its loop.
  std::atomic<bool> done{false};
  std::thread p2p([&] {
    IKeluPingListProvider* provider = &m;
    Hux::CStringW a, b;
    while (!done.load()) {
      // Runs at the same time as ParseList, OnIdle, OnListFetched and Save on the main thread. The
      // test takes no lock, so the manager has to guard its list itself.
      if (provider->GetPingPair(a, b)) provider->RemoveAddress(a);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    m.ParseList(u"a;b;c;d;e;f;g;h;i;j;k;l");
    m.OnIdle();
    if (!m.GetPendingRequestId().IsEmpty()) m.OnListFetched(m.GetPendingRequestId(), 0, u"m;n");
    if (i % 500 == 0) m.Save();
  }
  done = true;
  p2p.join();
  // The number of fetches depends on how the threads interleave, so only the budget of 4 is
  // checked as an upper bound.
  EXPECT_LE(sink.calls, 4);
  m.Save();
  EXPECT_EQ(m.JoinForStore(), u"");
}

}  // namespace
