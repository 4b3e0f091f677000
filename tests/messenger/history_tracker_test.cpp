// The history envelope fed stanzas carry, and the tracker that reports a session once its last message is back.

#include <string>

#include "messenger/history_request_tracker.h"
#include "messenger_fakes.h"

namespace messenger_test {
namespace {

XMSMessageParam_s Param(int kind, const char* requestId, const std::string& stanza, const Hux::CStringW& session,
                        int last) {
  XMSMessageParam_s p;
  p.kind = kind;
  p.requestId = Hux::CStringA(requestId);
  p.stanza = Hux::CStringA(stanza.c_str());
  p.session = session;
  p.last = last;
  return p;
}

std::string Msg(const std::string& id) { return "<message id=\"" + id + "\"><body>x</body></message>"; }

HistoryRequestHeader Header(int kind, const char* requestId) { return {kind, Hux::CStringA(requestId), 0}; }

TEST(HistoryEnvelopeTest, DecoratedStanzaIsTheExactText) {
  CHistoryRequestTracker tracker;
  XMSMessageParam_s p = Param(3, "r1", "<message id=\"m-1\" to=\"a@x\"><body>hi &amp; bye</body></message>", u"s", 1);
  p.option = -5;
  EXPECT_EQ(std::string(tracker.DecorateStanza(p).c_str()),
            "<message id=\"m-1\" to=\"a@x\"><body>hi &amp; bye</body><bp><msg id=\"m-1\" last=\"true\" />"
            "<req id=\"r1\" type=\"3\" option=\"-5\" /></bp></message>");
  // No root: an empty stanza and nothing pending; no id: the envelope with an empty id, nothing pending.
  EXPECT_EQ(std::string(tracker.DecorateStanza(Param(3, "r2", "not xml", u"s", 1)).c_str()), "");
  EXPECT_EQ(std::string(tracker.DecorateStanza(Param(1, "r3", "<message/>", u"s", 0)).c_str()),
            "<message><bp><msg id=\"\" last=\"false\" /><req id=\"r3\" type=\"1\" option=\"0\" /></bp></message>");
  EXPECT_EQ(tracker.Pending().size(), 1u);
}

class HistoryTrackerTest : public ::testing::Test {
 protected:
  HistoryTrackerTest() { tracker_.SetUISink(&ui_); }
  void Feed(int kind, const char* request, const char* id, const Hux::CStringW& session, int last) {
    tracker_.DecorateStanza(Param(kind, request, Msg(id), session, last));
  }
  CHistoryRequestTracker tracker_;
  RecordingUI ui_;
};

TEST_F(HistoryTrackerTest, SessionCompletesOnItsLastFlaggedMessage) {
  Feed(1, "r1", "m-1", u"s", 0);
  Feed(1, "r1", "m-2", u"s", 0);
  Feed(1, "r1", "m-3", u"s", 1);
  tracker_.OnMessage(u"m-1", Header(1, "r1"));
  tracker_.OnSkipped(u"m-2", Header(1, "r1"));
  EXPECT_TRUE(ui_.calls.empty());
  // The stored header holds, not the one passed back.
  tracker_.OnMessage(u"m-3", Header(3, "r1"));
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"query 100000200 r1 s [ m-1 m-2 m-3 ]"}));
  EXPECT_TRUE(tracker_.Pending().empty());
}

TEST_F(HistoryTrackerTest, LastFlaggedFirstReportsAtOnceAndTheOthersChangeNothing) {
  Feed(3, "r1", "m-2", u"s", 0);
  Feed(3, "r1", "m-1", u"s", 0);
  Feed(3, "r1", "m-3", u"s", 1);
  tracker_.OnMessage(u"m-3", Header(3, "r1"));
  tracker_.OnMessage(u"m-1", Header(3, "r1"));
  tracker_.OnMessage(u"m-2", Header(3, "r1"));
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"unreadquery 0 r1 s [ m-1 m-2 m-3 ]"}));
}

TEST_F(HistoryTrackerTest, TwoSessionsEachReportAndTheRequestStaysPending) {
  Feed(1, "r1", "m-1", u"a", 1);
  Feed(1, "r1", "m-2", u"b", 0);
  Feed(1, "r1", "m-3", u"b", 1);
  tracker_.OnMessage(u"m-3", Header(1, "r1"));
  tracker_.OnMessage(u"m-1", Header(1, "r1"));
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"query 100000200 r1 b [ m-2 m-3 ]", "query 100000200 r1 a [ m-1 ]"}));
  EXPECT_EQ(tracker_.Pending().size(), 1u);
  // Unknown ids, requests and kinds change nothing.
  tracker_.OnMessage(u"m-9", Header(1, "r1"));
  tracker_.OnMessage(u"m-1", Header(1, "r9"));
  Feed(2, "r2", "m-5", u"c", 1);
  tracker_.OnMessage(u"m-5", Header(2, "r2"));
  EXPECT_EQ(ui_.calls.size(), 2u);
}

TEST_F(HistoryTrackerTest, WithoutAListenerNothingIsReportedOrErased) {
  tracker_.SetUISink(nullptr);
  Feed(1, "r1", "m-1", u"s", 1);
  tracker_.OnMessage(u"m-1", Header(1, "r1"));
  EXPECT_EQ(tracker_.Pending().size(), 1u);
  tracker_.Clear();
  EXPECT_TRUE(tracker_.Pending().empty());
}

}  // namespace
}  // namespace messenger_test
