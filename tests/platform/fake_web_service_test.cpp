#include "platform/testing/fake_web_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hux/mq_registry.h"
#include "hux/string_convert.h"
#include "platform/testing/fake_login_profile.h"
#include "platform/testing/fake_meeting_item.h"
#include "platform/testing/fake_web_service_module.h"
#include "platform/testing/manual_loop.h"
#include "platform/testing/null_web_service_sink.h"

namespace {

using QV_webservice::BaseRequest;
using QV_webservice::HandleCallback;
using QV_webservice::IQVWebServiceAPI;
using QV_webservice::IQVWebServiceSink;

// Both callbacks append to codes, so its size counts login and download results together. Other
// sink events leave no trace here.
class LoginSink : public hux_test::NullWebServiceSink {
 public:
  void OnLoginResult(const LoginResult* result) override { codes.push_back(result->resultCode); }
  void OnDownloadResult(const Hux::CStringW& url, const Hux::CStringW&, int result) override {
    downloads.push_back(url);
    codes.push_back(result);
  }
  std::vector<int> codes;
  std::vector<Hux::CStringW> downloads;
};

// A request whose owner counts replies and deletes it, as owners do.
struct Counter {
  int replies = 0;
  int lastResult = 0;
  // Optional; null leaves destructions uncounted. The count lives outside the request because it
  // is read after the request is gone.
  int* destroyed = nullptr;
};

class CountedRequest : public BaseRequest {
 public:
  CountedRequest(Counter* counter) : BaseRequest(QV_webservice::kRequestDeviceInfo, 1), counter_(counter) {
    // The function counts the reply and then deletes the request, and the callback member with it.
    // After OnRequestDone nobody may touch the request, so results are copied to the counter
    // first.
    callback = HandleCallback::FromFunction([](BaseRequest* r) {
      auto* self = static_cast<CountedRequest*>(r);
      ++self->counter_->replies;
      self->counter_->lastResult = self->resultCode;
      delete self;
      return 1;
    });
  }
  // Writes through counter_, which the request does not own: the Counter has to outlive each
  // request made with it.
  ~CountedRequest() override {
    if (counter_->destroyed) ++*counter_->destroyed;
  }
  int OnRequestDone() override { return ReplyThrough(callback); }
  HandleCallback callback;

 private:
  Counter* counter_;
};

class FakeWebServiceTest : public ::testing::Test {
 protected:
  hux_test::ManualLoop loop_;
  hux_test::FakeWebService ws_;
  IQVWebServiceAPI* api_ = &ws_;
  LoginSink sink_;
};

TEST_F(FakeWebServiceTest, QueuedSinkResultArrivesOnTheLoopAfterTheCallReturns) {
  api_->SetSink(&sink_);
  bool delivered_inside_call = false;
  // The rule for interface 2, place 7 runs inside LoginWithEmail. It queues a login result and at
  // once notes whether the sink already has it, which would mean delivery within the call.
  ws_.OnCall(2, 7, [&](const hux_test::WsCall&) {
    ws_.Sink([](IQVWebServiceSink* s) {
      LoginResult r;
      r.resultCode = 0;
      s->OnLoginResult(&r);
    });
    delivered_inside_call = !sink_.codes.empty();
  });

  EXPECT_EQ(api_->Iface2()->LoginWithEmail(u"ann@example.com", u"pw", u"", u"", u""), 1);
  EXPECT_FALSE(delivered_inside_call);
  EXPECT_TRUE(sink_.codes.empty());

  loop_.RunUntilIdle();
  EXPECT_EQ(sink_.codes, std::vector<int>{0});
  // A second run must add nothing: a queued result is delivered once.
  loop_.RunUntilIdle();
  EXPECT_EQ(sink_.codes.size(), 1u);
}

TEST_F(FakeWebServiceTest, DelayedResultWaitsForTheClock) {
  api_->SetSink(&sink_);
  ws_.Sink([](IQVWebServiceSink* s) { s->OnDownloadResult(u"http://a/b.png", u"/tmp/b.png", 0); }, 300);
  loop_.RunUntilIdle();
  // The delay is 300 on the loop's clock. 299 leaves the result waiting, and one more step makes
  // it due.
  loop_.RunFor(299);
  EXPECT_TRUE(sink_.downloads.empty());
  loop_.RunFor(1);
  ASSERT_EQ(sink_.downloads.size(), 1u);
  EXPECT_EQ(sink_.downloads[0], u"http://a/b.png");
  loop_.RunFor(1000);
  EXPECT_EQ(sink_.downloads.size(), 1u);
}

TEST_F(FakeWebServiceTest, NothingReachesTheSinkAfterStopOrWithoutSink) {
  ws_.Sink([](IQVWebServiceSink* s) { s->OnConfInstanceEvent(); });
  loop_.RunUntilIdle();  // no sink yet: dropped

  api_->SetSink(&sink_);
  // Queued while the sink is set, then stopped before the loop runs: Stop has to hold back results
  // that were already waiting.
  ws_.Sink([](IQVWebServiceSink* s) {
    LoginResult r;
    s->OnLoginResult(&r);
  });
  api_->Stop(0);
  loop_.RunUntilIdle();
  EXPECT_TRUE(sink_.codes.empty());
  EXPECT_TRUE(ws_.stopped());
}

TEST_F(FakeWebServiceTest, NoDeliveryAfterTheStandInIsGone) {
  LoginSink sink;
  {
    hux_test::FakeWebService ws;
    ws.SetSink(&sink);
    ws.Sink([](IQVWebServiceSink* s) { s->OnConfInstanceEvent(); }, 0);
    ws.Sink(
        [](IQVWebServiceSink* s) {
          LoginResult r;
          s->OnLoginResult(&r);
        },
        50);
  }
  loop_.RunFor(100);
  EXPECT_TRUE(sink.codes.empty());
}

// Under the leak checker: a delayed result still waiting when the stand-in goes is freed with it.
TEST_F(FakeWebServiceTest, WaitingDelayedResultGoesWithTheStandIn) {
  auto ws = std::make_unique<hux_test::FakeWebService>();
  ws->SetSink(&sink_);
  ws->Sink([](IQVWebServiceSink* s) { s->OnConfInstanceEvent(); }, 1000);
  ws.reset();
  EXPECT_EQ(loop_.RunUntilIdle(), 0);
}

TEST_F(FakeWebServiceTest, CallLogHoldsInterfacePlaceAndArguments) {
  Hux::CStringW id;
  // The id is filled by the call. It is an output, so it does not appear among the logged
  // arguments below.
  EXPECT_EQ(api_->StartDownload(u"http://x/a b.png", u"/d/a.png", 0, id), 1);
  EXPECT_EQ(id, u"req-1");
  api_->Iface2()->LoginWithEmail(u"ann@example.com", u"pw", u"", u"", u"");
  api_->Iface1()->CreateMeetingItem(0, 0);
  api_->SetDataProtectorPassword(u"S-1-22-1-1000");
  api_->Iface4()->SetTrustedHosts({Hux::CStringA("https://a"), Hux::CStringA("https://b")});
  api_->Iface4()->ReleaseAll();

  const std::vector<hux_test::WsCall>& calls = ws_.calls();
  ASSERT_EQ(calls.size(), 6u);
  struct Expected {
    int iface, place;
    std::string args;
  };
  // Each row is interface, place and argument text. Texts are quoted, numbers stand bare, lists
  // are in brackets, and a call without arguments logs an empty text. The order is that of the
  // calls above.
  const Expected expected[] = {
      {0, 37, "\"http://x/a b.png\", \"/d/a.png\", 0"},
      {2, 7, "\"ann@example.com\", \"pw\", \"\", \"\", \"\""},
      {1, 0, "0, 0"},
      {0, 35, "\"S-1-22-1-1000\""},
      {4, 7, "[\"https://a\", \"https://b\"]"},
      {4, 9, ""},
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].iface, expected[i].iface);
    EXPECT_EQ(calls[i].place, expected[i].place);
    EXPECT_EQ(calls[i].args, expected[i].args);
  }
  EXPECT_EQ(ws_.data_protector_password(), u"S-1-22-1-1000");
  EXPECT_EQ(ws_.CountCalls(2, 7), 1);
}

TEST_F(FakeWebServiceTest, RulesSetAnswersAndOutTexts) {
  Hux::CStringW id(u"keep");
  // An answer of 0 makes the call at that place a refusal, and the caller's id must keep its old
  // text.
  ws_.SetAnswer(0, 37, 0);
  EXPECT_EQ(api_->StartDownload(u"u", u"p", 0, id), 0);
  EXPECT_EQ(id, u"keep");  // a refused request gets no id

  ws_.SetAnswerText(0, 32, u"key-123");
  Hux::CStringW key;
  EXPECT_EQ(api_->GetWebAccessKey(key), 1);
  EXPECT_EQ(key, u"key-123");

  // For a call that returns an interface, 0 gives null and 1 gives the object.
  ws_.SetAnswer(0, 19, 0);
  EXPECT_EQ(api_->GetGoogleAPI(), nullptr);
  ws_.SetAnswer(0, 19, 1);
  QV_webservice::IKeluGoogleAPI* google = api_->GetGoogleAPI();
  ASSERT_NE(google, nullptr);
  Hux::CStringW google_id;
  EXPECT_EQ(google->RefreshToken(u"rt", u"cid", u"secret", u"refresh_token", google_id), 1);
  // Still the first number: the refused download above used up no request id.
  EXPECT_EQ(google_id, u"req-1");
  // Calls on the Google interface are logged under a number of their own, with places counted from
  // 0.
  EXPECT_EQ(ws_.CallsTo(hux_test::kWsGoogleAPI, 0)[0].args, "\"rt\", \"cid\", \"secret\", \"refresh_token\"");

  int64_t number = 0;
  EXPECT_EQ(api_->Iface1()->ResolveMeetingString(u"123456789", number, 1), 1);
  EXPECT_EQ(number, 123456789);
}

TEST_F(FakeWebServiceTest, AcceptedRequestIsCompletedOnceOnTheLoop) {
  Counter counter;
  int destroyed = 0;
  counter.destroyed = &destroyed;
  // On the heap, because the reply deletes it. After the loop has run the pointer is dead, so the
  // checks go through counter and destroyed.
  auto* request = new CountedRequest(&counter);
  EXPECT_EQ(api_->Iface9()->SubmitRequest(request), 1);
  EXPECT_EQ(request->requestId, u"req-1");
  EXPECT_EQ(ws_.PendingRequestIds(), std::vector<std::string>{"req-1"});

  // The function passed in fills the request's result before the reply. Complete gives true only
  // for a request that is pending and not yet completing.
  EXPECT_TRUE(ws_.Complete("req-1", [](BaseRequest* r) { r->resultCode = 0; }));
  EXPECT_FALSE(ws_.Complete("req-1"));  // already completing
  EXPECT_EQ(counter.replies, 0);        // never inside the test's call either

  loop_.RunUntilIdle();
  EXPECT_EQ(counter.replies, 1);
  EXPECT_EQ(counter.lastResult, 0);
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(ws_.PendingRequestIds().empty());
  EXPECT_FALSE(ws_.Complete("req-1"));
  loop_.RunUntilIdle();
  EXPECT_EQ(counter.replies, 1);
}

TEST_F(FakeWebServiceTest, RefusedRequestStaysWithTheSubmitter) {
  ws_.SetAnswer(9, 0, 0);
  Counter counter;
  int destroyed = 0;
  counter.destroyed = &destroyed;
  {
    // On the stack on purpose: a refused request still belongs to the submitter, and a module that
    // deleted or kept it would break here.
    CountedRequest request(&counter);
    EXPECT_EQ(api_->Iface9()->SubmitRequest(&request), 0);
    EXPECT_TRUE(request.requestId.IsEmpty());
    EXPECT_TRUE(ws_.PendingRequestIds().empty());
    EXPECT_EQ(ws_.last_request_id(), "");
  }
  loop_.RunUntilIdle();
  EXPECT_EQ(counter.replies, 0);
  EXPECT_EQ(destroyed, 1);  // only the submitter's own destruction
}

TEST_F(FakeWebServiceTest, DroppedAnswerIsDeletedByTheModule) {
  Counter counter;
  int destroyed = 0;
  counter.destroyed = &destroyed;
  auto* request = new CountedRequest(&counter);
  // Set before submitting. With this flag the module deletes the request itself and skips the
  // reply, so destroyed goes up while replies stays 0.
  request->SetFlag(QV_webservice::kRequestFlagDropAnswer);
  ASSERT_EQ(api_->Iface9()->SubmitRequest(request), 1);
  ws_.Complete("req-1");
  loop_.RunUntilIdle();
  EXPECT_EQ(counter.replies, 0);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(FakeWebServiceTest, CancelHandsTheRequestBackAndStopsItsCompletion) {
  Counter counter;
  auto* request = new CountedRequest(&counter);
  ASSERT_EQ(api_->Iface9()->SubmitRequest(request), 1);
  ws_.Complete("req-1");
  // The completion is queued but has not run. Cancelling hands ownership back, so the test deletes
  // the request, and the queued completion must not touch it afterwards.
  BaseRequest* back = api_->Iface9()->CancelRequest(u"req-1", 0);
  EXPECT_EQ(back, request);
  delete back;
  EXPECT_EQ(api_->Iface9()->CancelRequest(u"req-1", 0), nullptr);
  loop_.RunUntilIdle();
  EXPECT_EQ(counter.replies, 0);
}

TEST_F(FakeWebServiceTest, PendingRequestsAreFreedWithTheModule) {
  Counter counter;
  int destroyed = 0;
  counter.destroyed = &destroyed;
  {
    hux_test::FakeWebService ws;
    ASSERT_EQ(ws.Iface9()->SubmitRequest(new CountedRequest(&counter)), 1);
    // Leaves a completion waiting when the module is destroyed. The request must then be freed
    // exactly once, by the module, and not again when the loop runs.
    ws.Complete("req-1");
  }
  loop_.RunUntilIdle();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(counter.replies, 0);
}

TEST_F(FakeWebServiceTest, Base64RoundTripsAndRejectsBadText) {
  // 17 bytes are five groups of three and a rest of two, so the text has 6 * 4 = 24 characters and
  // ends in one =. The last byte, 0xff, is outside ASCII and brings the / into the text.
  const char data[] = "any carnal pleas\xff";
  char* encoded = nullptr;
  int encoded_length = 0;
  ASSERT_EQ(api_->Base64Encode(data, 17, &encoded, &encoded_length), 1);
  EXPECT_EQ(std::string(encoded, encoded_length), "YW55IGNhcm5hbCBwbGVhc/8=");
  char* decoded = nullptr;
  int decoded_length = 0;
  ASSERT_EQ(api_->Base64Decode(encoded, encoded_length, &decoded, &decoded_length), 1);
  EXPECT_EQ(std::string(decoded, decoded_length), std::string(data, 17));
  // The service allocated both buffers, so they go back to it through FreeBuffer.
  api_->FreeBuffer(encoded);
  api_->FreeBuffer(decoded);

  char* untouched = nullptr;
  // No valid length is negative, so finding -5 afterwards shows that a failed decode left its
  // outputs alone.
  int length = -5;
  // Padding is followed by another character, and five is no multiple of four.
  EXPECT_EQ(api_->Base64Decode("YW5=5", 5, &untouched, &length), 0);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(length, -5);
}

TEST_F(FakeWebServiceTest, RegisteredWithTheMessageQueueServiceUnderItsIds) {
  Hux::CHuxMessageQueueRegistry registry;
  Hux::HostInstallMessageQueueService(&registry);
  {
    // Registers itself on construction and withdraws at the end of the block, which is why the
    // lookup after it finds nothing.
    hux_test::FakeWebServiceModule module(&ws_);
    EXPECT_TRUE(module.registered());
    Hux::IHuxMessageQueueClient* client = HuxMQ_GetService()->GetModule("com.Quivera.module.WebService");
    ASSERT_EQ(client, &module);
    // The result is an untyped pointer, which a caller casts straight to the interface, so it has
    // to be the address of that very interface and not of the object around it.
    EXPECT_EQ(client->QueryInterface("kelunet.class.IQVWebServiceAPI"), static_cast<void*>(api_));
    EXPECT_EQ(client->QueryInterface("kelunet.class.IQVAutoUpgradeAPI"), nullptr);
  }
  EXPECT_EQ(registry.GetModule("com.Quivera.module.WebService"), nullptr);
  // Uninstalls the registry before it goes out of scope, so the service pointer does not outlive
  // it.
  Hux::HostInstallMessageQueueService(nullptr);
}

TEST(FakeLoginProfileTest, AnswersValuesByPlace) {
  hux_test::FakeLoginProfile profile;
  // Values are stored by place number, and each getter reads its own place: 2 is read by
  // GetUserId, 17 by GetLoginType. 1 << 40 needs more than 32 bits, so a narrowed value would
  // show.
  profile.Set(2, u"uid-1").Set(17, 100).Set(45, int64_t{1} << 40).Set(8, u"a=1;b=2");
  const IQVXLoginProfile& p = profile;
  EXPECT_EQ(p.GetUserId(), u"uid-1");
  EXPECT_EQ(p.GetLoginType(), 100);
  EXPECT_EQ(p.GetOptionWord1(), int64_t{1} << 40);
  EXPECT_EQ(p.GetSettingsText(), u"a=1;b=2");
  // Places never set read as empty, zero or null.
  EXPECT_TRUE(p.GetEmail().IsEmpty());
  EXPECT_EQ(p.GetAccountType(), 0);
  EXPECT_EQ(p.GetProfileRecord64(), nullptr);
  EXPECT_EQ(p.GetProfileBlock74(), nullptr);
  // Two values are given, and the rest of the block reads as zero, up to index 63 at least.
  profile.SetBlock74({1, 2});
  ASSERT_NE(p.GetProfileBlock74(), nullptr);
  EXPECT_EQ(p.GetProfileBlock74()[1], 2);
  EXPECT_EQ(p.GetProfileBlock74()[63], 0);
}

}  // namespace

namespace {

TEST(FakeMeetingItemTest, SettersReadBackThroughTheirGettersAndSurviveTheTextForm) {
  hux_test::FakeMeetingItem item;
  MeetingItem& m = item;
  m.SetMeetingId(u"id-\u00e9");
  // Too large for 32 bits, as the non-ASCII id above is too wide for a single byte: both have to
  // survive the text form.
  m.SetMeetingNumber(int64_t{123456789012});
  m.SetOptionWord(0x46);
  m.SetPassword(u"pw");
  item.Set(138, std::vector<Hux::CStringW>{u"a.example", u"b.example"}).Set(26, u"https://j/1");
  EXPECT_EQ(m.GetMeetingId(), u"id-\u00e9");
  EXPECT_EQ(m.GetMeetingNumber(), 123456789012);
  EXPECT_EQ(m.GetOptionWord(), 0x46);
  EXPECT_EQ(m.GetJoinUrl(), u"https://j/1");
  EXPECT_EQ(m.GetHostList138().size(), 2u);
  EXPECT_TRUE(m.GetHostList139().empty());
  EXPECT_TRUE(m.GetText37().IsEmpty());

  hux_test::FakeMeetingItem copy;
  // ToText gives UTF-8 while LoadFromText takes UTF-16, hence the conversion between them.
  ASSERT_EQ(copy.LoadFromText(Hux::CStringW(Hux::Utf8ToUtf16(item.ToText()))), 1);
  EXPECT_EQ(copy.slots(), item.slots());
  EXPECT_EQ(copy.LoadFromText(u"not json"), 0);
  // Well-formed JSON is not enough; this content has to be refused as well.
  EXPECT_EQ(copy.LoadFromText(u"{\"x\":1}"), 0);
  EXPECT_EQ(copy.slots(), item.slots());  // a failed load changes nothing
}

TEST_F(FakeWebServiceTest, MeetingItemsAreHandedOutCopiedAndTakenBack) {
  QV_webservice::IWebServiceIface1* items = api_->Iface1();
  MeetingItem* a = items->CreateMeetingItem(0, 0);
  ASSERT_NE(a, nullptr);
  a->SetMeetingNumber(42);
  MeetingItem* b = items->CopyMeetingItem(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetMeetingNumber(), 42);
  EXPECT_EQ(ws_.live_meeting_items(), 2);
  items->ReleaseMeetingItem(a);
  items->ReleaseMeetingItem(b);
  EXPECT_EQ(ws_.live_meeting_items(), 0);
  items->ReleaseMeetingItem(a);  // not ours any more: ignored
  // The ignored third release is still logged as a call.
  EXPECT_EQ(ws_.CountCalls(1, 1), 3);

  ws_.SetAnswer(1, 0, 0);
  EXPECT_EQ(items->CreateMeetingItem(0, 0), nullptr);
  EXPECT_EQ(items->CopyMeetingItem(nullptr), nullptr);
}

}  // namespace
