#include "meetings/ping_list_manager.h"

#include <gtest/gtest.h>

#include "meetings/ping_list_sink.h"

namespace {

class FakePingListSink : public IKeluPingListSink {
 public:
  int FetchPingList(Hux::CStringW& outRequestId) override {
    ++calls;
    if (!answer) return 0;
    outRequestId = u"req";
    return 1;
  }
  int calls = 0;
  int answer = 1;
};

TEST(PingListManagerTest, ShortListAsksForARefreshOnTheNextTick) {
  FakePingListSink sink;
  CKeluPingListManager m(10);
  m.Init(&sink);
  m.ParseList(u"x;");
  Hux::CStringW a, b;
  EXPECT_EQ(m.GetPingPair(a, b), 0);
  m.OnIdle();
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(m.GetPendingRequestId(), u"req");
  m.OnIdle();  // a fetch is pending
  EXPECT_EQ(sink.calls, 1);
  m.OnListFetched(u"req", 0, u"y;z");
  ASSERT_EQ(m.GetPingPair(a, b), 1);
  EXPECT_EQ(a, u"x");
  EXPECT_EQ(b, u"y");
  EXPECT_EQ(m.JoinForStore(), u"x;y;z;");
}

TEST(PingListManagerTest, CapacityAndDuplicates) {
  CKeluPingListManager m(10);
  for (int i = 0; i < 10; ++i) m.AddAddress(Hux::CStringW(std::u16string(1, char16_t(u'a' + i))));
  m.AddAddress(u"c");  // already held: keeps its place
  m.AddAddress(u"k");  // eleventh: the oldest goes
  EXPECT_EQ(m.JoinForStore(), u"b;c;d;e;f;g;h;i;j;k;");
  m.RemoveAddress(u"e");
  EXPECT_EQ(m.JoinForStore(), u"b;c;d;f;g;h;i;j;k;");
}

TEST(PingListManagerTest, AnswersWithAnotherIdAndTheAttemptBudget) {
  FakePingListSink sink;
  CKeluPingListManager m(10);
  m.Init(&sink);
  m.OnListFetched(u"other", 1, u"a;b");  // failed, not ours: ignored
  EXPECT_EQ(m.GetFetchAttempts(), 0u);
  m.OnListFetched(u"other", 0, u"a");  // successful, not ours: merged
  m.OnListFetched(u"", 0, u"");        // empty success counts as a failed attempt
  EXPECT_EQ(m.GetFetchAttempts(), 1u);

  sink.answer = 0;  // requests that never go out
  Hux::CStringW a, b;
  for (int i = 0; i < 6; ++i) {
    m.GetPingPair(a, b);
    m.OnIdle();
  }
  EXPECT_EQ(sink.calls, 3);  // the budget of four attempts is used up
  EXPECT_EQ(m.GetFetchAttempts(), 4u);
}

}  // namespace
