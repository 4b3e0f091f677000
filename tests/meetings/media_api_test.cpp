/*
 * Covers media requests in two halves. The bridge tests drive ZARMediaAPI against a fake worker:
 * starts and stops go out through it, and answers come back by request id and are passed to the
 * sinks. The MediaWorkerTest cases send through the conference instance manager instead and read
 * what reaches a peer on a real channel in this process, with the clock moved by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conf_instance_mgr_fixture.h"
#include "meetings/media_api_worker.h"
#include "meetings/zar_media_api.h"
#include "qvx_ipc/conf_messages.h"

namespace {

using pt_media::MediaAPIRequest;
using pt_media::MediaAPIResponseRecord;

class FakeWorker : public pt_media::IMediaAPIWorker {
 public:
  int SendMediaAPIRequest(const MediaAPIRequest& r, Hux::CStringW& outId) override {
    // The id counts the requests recorded before this one, so the first is id0 and the next id1. A
    // refused request is recorded and uses up an id too.
    outId = Hux::FromUtf8(("id" + std::to_string(sent.size())).c_str());
    sent.push_back(std::to_string(r.reqType) + " " + std::to_string(r.timeoutSeconds) + " " + std::to_string(r.mode));
    return answer;
  }
  int answer = 0;
  std::vector<std::string> sent;
};

class RecordingSink : public pt_media::IPTMediaAPISink {
 public:
  void OnMediaAPIResponse(uint32_t mode, int32_t code, const Hux::CStringW& data) override {
    heard.push_back(std::to_string(mode) + " " + std::to_string(code) + " " + ipc_test::U8(data));
  }
  std::vector<std::string> heard;
};

MediaAPIResponseRecord Response(int code, const char16_t* data) {
  MediaAPIResponseRecord r;
  r.code = code;
  r.data = data;
  return r;
}

TEST(MediaAPIBridgeTest, OneStartAtATimeAndAnswersReachEachSinkOnce) {
  pt_media::ZARMediaAPI api;
  EXPECT_EQ(api.StartRequest(1, 3), 0);  // no worker
  FakeWorker worker;
  api.SetWorker(&worker);
  RecordingSink a, b;
  api.AddSink(&a);
  // A sink added twice must still hear an answer once, and the null added below must not be kept,
  // or delivering the answer would call through it.
  api.AddSink(&a);
  api.AddSink(&b);
  api.AddSink(nullptr);

  EXPECT_EQ(api.StopRequest(1), 0);  // nothing to stop
  EXPECT_TRUE(worker.sent.empty());
  ASSERT_EQ(api.StartRequest(7, 3), 1);
  EXPECT_EQ(api.StartRequest(7, 3), 0);
  EXPECT_EQ(worker.sent, std::vector<std::string>{"1 3 7"});

  EXPECT_EQ(api.OnResponse(u"other", Response(0, u"x")), 0);
  EXPECT_EQ(api.OnResponse(u"id0", Response(0, u"room-9")), 1);
  // The response holds only code and data; the mode 7 comes from the remembered start.
  EXPECT_EQ(a.heard, std::vector<std::string>{"7 0 room-9"});
  EXPECT_EQ(b.heard, std::vector<std::string>{"7 0 room-9"});
  EXPECT_EQ(api.OnResponse(u"id0", Response(0, u"again")), 0);

  // A stop drops the start; its own answer reaches no sink.
  api.RemoveSink(&b);
  ASSERT_EQ(api.StartRequest(2, 5), 1);
  ASSERT_EQ(api.StopRequest(2), 1);
  // A stop goes out as type 2 with time-out 0 and gets its own id2. The late answer to id1
  // therefore finds no start and gives 0, while the answer to id2 is accepted with 1 but passed to
  // nobody.
  EXPECT_EQ(worker.sent, (std::vector<std::string>{"1 3 7", "1 5 2", "2 0 2"}));
  EXPECT_EQ(api.OnResponse(u"id1", Response(0, u"late")), 0);
  EXPECT_EQ(api.OnResponse(u"id2", Response(0, u"stopped")), 1);
  EXPECT_EQ(a.heard.size(), 1u);
  EXPECT_TRUE(b.heard.size() == 1u);
}

TEST(MediaAPIBridgeTest, ARefusedSendKeepsNothing) {
  pt_media::ZARMediaAPI api;
  FakeWorker worker;
  worker.answer = 3;
  api.SetWorker(&worker);
  EXPECT_EQ(api.StartRequest(1, 3), 0);
  worker.answer = 0;
  EXPECT_EQ(api.StartRequest(1, 3), 1);  // the refused one blocks nothing
}

class MediaWorkerTest : public conf_test::ConfInstanceMgrTest {
 protected:
  // The next media request the peer receives: "id type timeout mode".
  std::string Received(size_t& from, int waitMs = 3000) {
    int at = peer_.WaitFor(CQVMBMessage_MediaAPIRequest::kMsgNumber, from, waitMs);
    if (at < 0) return "none";
    // Moves past the message just found, so the next call returns the following request. When
    // nothing comes, `from` is left as it was.
    from = static_cast<size_t>(at) + 1;
    CQVMBMessage_MediaAPIRequest m;
    Hux::HuxMQ_Msg msg = peer_.At(static_cast<size_t>(at));
    if (!m.ParseMsg(msg)) return "unparsed";
    return std::string(m.Get_requestID().c_str()) + " " + std::to_string(m.Get_req_type()) + " " +
           std::to_string(m.Get_timeout_seconds()) + " " + std::to_string(m.Get_mode());
  }
  void TickAfter(int64_t ms) {
    clock_.Advance(Hux::TimeDelta::FromMilliseconds(ms));
    Tick();
  }
};

TEST_F(MediaWorkerTest, ARequestGoesToTheIdlePreloadedProcess) {
  // The process id has to be this test's own, because the peer connects to the channel named after
  // it.
  CQVXConfInstance* preload = Add(nullptr, OwnPid());
  ConnectPeer(preload);
  MediaAPIRequest request{1, 3, 1};
  Hux::CStringW id;
  ASSERT_EQ(mgr_->SendMediaAPIRequest(request, id), 0);
  EXPECT_EQ(id.GetLength(), 36);
  size_t from = 0;
  EXPECT_EQ(Received(from), ipc_test::U8(id) + " 1 3 1");
}

TEST_F(MediaWorkerTest, APreloadWithoutListenerFails) {
  Add(nullptr);
  Hux::CStringW id;
  // A process that exists but has nobody listening fails at once, unlike having no process, where
  // the request is kept and 0 returned. The id is filled in either way.
  EXPECT_EQ(mgr_->SendMediaAPIRequest(MediaAPIRequest{1, 3, 1}, id), CQVXConfInstanceMgr::kMediaRequestFailed);
  EXPECT_FALSE(id.IsEmpty());
}

// Without a meeting process the request waits; it reaches the next preloaded process once a send succeeds, with
// a longer time-out, and only once.
TEST_F(MediaWorkerTest, WithoutAProcessTheRequestWaitsAndIsRetriedWithALongerTimeout) {
  Hux::CStringW first, second;
  ASSERT_EQ(mgr_->SendMediaAPIRequest(MediaAPIRequest{1, 3, 1}, first), 0);
  ASSERT_EQ(mgr_->SendMediaAPIRequest(MediaAPIRequest{1, 4, 2}, second), 0);  // replaces the first
  CQVXConfInstance* preload = Add(nullptr, OwnPid());
  TickAfter(500);  // nobody listens yet: the send fails and the request stays
  ConnectPeer(preload);
  TickAfter(500);
  size_t from = 0;
  // The time-out of 4 has become 6, while id and mode are still those of the second request.
  // Reading from index 0 also shows that the first was not sent before it.
  EXPECT_EQ(Received(from), ipc_test::U8(second) + " 1 6 2");
  TickAfter(500);
  TickAfter(500);
  EXPECT_EQ(Received(from, 200), "none");
}

}  // namespace
