// The meeting manager phones people into the active meeting through the call-out client, over TLS to the
// local call server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "scheduling/meeting_mgr_fixture.h"
#include "trusted_call_servers.h"

namespace {

using callout_test::CallServerStandIn;
using callout_test::ReceivedPdu;
using callout_test::StandInOptions;

// Each test gets a fresh manager whose host already has an active meeting. No call server is
// listed until the test calls SetServers on the item. A server started in a test body is a local
// there, so it is gone before TearDown drops the manager.
class MeetingMgrCallOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running. Without a valid CA the trust file
    // is never written, so the TLS connections could not be checked against it.
    ASSERT_TRUE(trusted.valid());
    loop = std::make_unique<hux_test::ManualLoop>();
    item.SetMeetingNumber(123456789);
    item.SetPassword(u"pw-1");
    host.activeItem = &item;
    mgr = std::make_unique<CKLPTMeetingMgr>(&host);
  }
  // Ends the manager while the loop, host and item still exist. A test may have reset it already;
  // resetting a null pointer does nothing.
  void TearDown() override { mgr.reset(); }

  // The certificate name must stay the same host name that Address() puts before the port, or the
  // certificate would not match the address dialled.
  std::unique_ptr<CallServerStandIn> Server(StandInOptions options = {}) { return trusted.Start("localhost", options); }
  static Hux::CStringW Address(const CallServerStandIn& server) {
    return Hux::CStringW(Hux::Utf8ToUtf16("localhost:" + std::to_string(server.port())));
  }

  // Runs posted work for at most 10 s of real time and leaves the loop's clock where it is. A test
  // that has to get past the client's pauses needs PumpThroughPauses instead.
  template <typename Done>
  bool Pump(Done done) {
    return callout_test::PumpUntil(*loop, done);
  }
  // Keeps the helper events numbered 8. The space in the prefix matters: "8 50 null" passes, while
  // a number such as 80 would not.
  std::vector<std::string> CallOutEvents() {
    std::vector<std::string> out;
    for (const std::string& e : host.ui.ArgsOf("OnMeetingHelperEvent"))
      if (e.rfind("8 ", 0) == 0) out.push_back(e);
    return out;
  }
  static CallOutRequest Call(const char16_t* dial, int type = 1, int option = 0) {
    CallOutRequest r;
    r.text1 = u"Ann";
    r.dialString = dial;
    r.text3 = u"third";
    r.callType = type;
    r.option = option;
    return r;
  }

  // Declared first, so it is built before the other members and destroyed after them: the trust
  // file stays set for as long as the manager can exist.
  callout_test::TrustedCallServers trusted{"Meeting call-out test CA", "mgr_callout"};
  std::unique_ptr<hux_test::ManualLoop> loop;
  TestMeetingMgrHost host;
  hux_test::FakeMeetingItem item;
  std::unique_ptr<CKLPTMeetingMgr> mgr;
};

TEST_F(MeetingMgrCallOutTest, ACallCarriesTheMeetingToTheServerAndEveryStatusBecomesEventEight) {
  StandInOptions options;
  options.statuses = {1, 50, 0};
  auto server = Server(options);
  item.SetServers(hux_test::FakeMeetingItem::kCallOutPrimary, {{u"call-east", Address(*server)}});

  ASSERT_EQ(mgr->StartCallOut(Call(u"5551234")), 1);
  EXPECT_EQ(mgr->IsCallingOut(), 1);
  ASSERT_TRUE(Pump([&] { return CallOutEvents().size() >= 3; }));
  EXPECT_EQ(CallOutEvents(), (std::vector<std::string>{"8 1 null", "8 50 null", "8 0 null"}));
  EXPECT_EQ(mgr->IsCallingOut(), 0) << "status 0 ends the call";
  EXPECT_EQ(mgr->GetCallOutStatus(), 0);

  // A call reaches the server as two PDUs: the first carries the listed server name, the second is
  // the call itself. The counts 2, 3 and 5 waited for in other tests build on this.
  const std::vector<ReceivedPdu> got = server->received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "call-east");
  EXPECT_EQ(got[1].type, callout::kTypeMakeCall);
  EXPECT_EQ(got[1].callId, 1);
  EXPECT_EQ(got[1].text1, "Ann");
  EXPECT_EQ(got[1].name, "5551234");
  EXPECT_EQ(got[1].text3, "third");
  EXPECT_EQ(got[1].number, "123456789");
  EXPECT_EQ(got[1].password, "pw-1");
  // The host is asked once for a proxy, with the listed host and port turned into an https URL.
  EXPECT_EQ(host.proxyUrls, (std::vector<std::string>{"https://" + Hux::ToUtf8String(Address(*server))}));
}

TEST_F(MeetingMgrCallOutTest, CallTypeAndOptionGoOutMapped) {
  struct Case {
    int type, option;
    int64_t optionWord;
    int sentType, sentOption;
  };
  // Type 3 is sent as 0, while 1 and 2 stay. Options 0 and 1 swap and 2 stays. With 0x400 in the
  // option word, type 2 sends option 0 whatever was asked: {2, 2} gives 0 instead of 2, and {2, 0}
  // gives 0 instead of 1.
  const Case cases[] = {
      {1, 0, 0, 1, 1},     {1, 1, 0, 1, 0},     {1, 2, 0, 1, 2},
      {3, 1, 0, 0, 0},     {2, 2, 0, 2, 2},     {2, 2, 0x400, 2, 0},  // the 0x400 rule
      {2, 0, 0x400, 2, 0}, {1, 0, 0x400, 1, 1},                       // the rule is for call type 2 only
  };
  auto server = Server();
  item.SetServers(hux_test::FakeMeetingItem::kCallOutPrimary, {{u"east", Address(*server)}});
  size_t seen = 0;
  for (const Case& c : cases) {
    item.SetOptionWord(c.optionWord);
    mgr = std::make_unique<CKLPTMeetingMgr>(&host);
    ASSERT_EQ(mgr->StartCallOut(Call(u"42", c.type, c.option)), 1);
    // Each case adds two PDUs, so its call is the last one counted: index 1 for the first case, 3
    // for the second.
    seen += 2;
    ASSERT_TRUE(Pump([&] { return server->received().size() >= seen; }));
    const ReceivedPdu call = server->received()[seen - 1];
    EXPECT_EQ(call.callType, c.sentType) << c.type << "/" << c.option << "/" << c.optionWord;
    EXPECT_EQ(call.option, c.sentOption) << c.type << "/" << c.option << "/" << c.optionWord;
  }
}

TEST_F(MeetingMgrCallOutTest, NoActiveMeetingNoServersOrARefusedCallPlaceNothing) {
  auto server = Server();
  // Filled beforehand so that the comparison after the successful query also proves that old
  // entries are replaced, not added to.
  std::vector<Hux::CStringW> listed{u"stale"};

  host.activeItem = nullptr;
  EXPECT_EQ(mgr->StartCallOut(Call(u"42")), 0);
  EXPECT_EQ(mgr->GetCallOutServers(listed), 0);
  EXPECT_EQ(mgr->HangUpCallOut(), 0) << "no client";

  host.activeItem = &item;
  // The list shown to the user and the servers to dial are separate settings: this one makes
  // GetCallOutServers succeed while StartCallOut still has nowhere to connect.
  item.Set(hux_test::FakeMeetingItem::kCallOutList, std::vector<Hux::CStringW>{u"US +1 555", u"DE +49 30"});
  EXPECT_EQ(mgr->GetCallOutServers(listed), 1);
  EXPECT_EQ(listed, (std::vector<Hux::CStringW>{u"US +1 555", u"DE +49 30"}));
  EXPECT_EQ(mgr->StartCallOut(Call(u"42")), 0) << "the meeting lists no call server";
  EXPECT_EQ(mgr->HangUpCallOut(), 0) << "so no client was made";

  item.SetServers(hux_test::FakeMeetingItem::kCallOutSecondary, {{u"west", Address(*server)}});
  // Here a server is listed, so the refusal comes from the dial string. It shows at once in the
  // return value, with no connection and no event.
  EXPECT_EQ(mgr->StartCallOut(Call(u"42;rc=nowhere:1")), 0) << "the client refuses with 110";
  EXPECT_EQ(mgr->IsCallingOut(), 0);
  EXPECT_EQ(server->connections(), 0);
  EXPECT_TRUE(CallOutEvents().empty());
}

TEST_F(MeetingMgrCallOutTest, BothServerListsAreHandedOverAndExhaustingThemEndsTheCallWith100) {
  auto good = Server();
  // The test relies on nothing listening on port 1 of this machine, so that connecting there
  // fails.
  const Hux::CStringW closed = u"localhost:1";
  item.SetServers(hux_test::FakeMeetingItem::kCallOutPrimary, {{u"p1", closed}});
  item.SetServers(hux_test::FakeMeetingItem::kCallOutSecondary, {{u"s1", Address(*good)}});
  ASSERT_EQ(mgr->StartCallOut(Call(u"42")), 1);
  // The client pauses between attempts on the loop's clock. Pump never moves that clock, so it
  // would give up after 10 s before the second server was tried.
  ASSERT_TRUE(callout_test::PumpThroughPauses(*loop, [&] { return CallOutEvents().size() >= 2; }));
  EXPECT_EQ(CallOutEvents(), (std::vector<std::string>{"8 1 null", "8 0 null"})) << "reached through the secondary";

  // A meeting whose servers all refuse: the call ends with 100.
  host.ui.Clear();
  // The item still lists the closed p1 as primary, so changing the secondary is enough to leave no
  // reachable server. The events were cleared, so the single 100 belongs to this call.
  mgr = std::make_unique<CKLPTMeetingMgr>(&host);
  item.SetServers(hux_test::FakeMeetingItem::kCallOutSecondary, {{u"s1", closed}});
  ASSERT_EQ(mgr->StartCallOut(Call(u"42")), 1);
  ASSERT_TRUE(callout_test::PumpThroughPauses(*loop, [&] { return !CallOutEvents().empty(); }));
  EXPECT_EQ(CallOutEvents(), (std::vector<std::string>{"8 100 null"}));
  EXPECT_EQ(mgr->IsCallingOut(), 0);
}

TEST_F(MeetingMgrCallOutTest, HangingUpCancelsOnlyARunningCall) {
  StandInOptions options;
  // Status 1 alone never ends a call, so it is still running when the test hangs up.
  options.statuses = {1};
  auto server = Server(options);
  item.SetServers(hux_test::FakeMeetingItem::kCallOutPrimary, {{u"east", Address(*server)}});
  ASSERT_EQ(mgr->StartCallOut(Call(u"42")), 1);
  ASSERT_TRUE(Pump([&] { return !CallOutEvents().empty(); }));
  EXPECT_EQ(mgr->IsCallingOut(), 1) << "status 1 is progress";

  // The manager stops reporting a call as soon as this returns; the cancel reaches the server
  // later, as the third PDU, and names the same call id.
  EXPECT_EQ(mgr->HangUpCallOut(), 1);
  EXPECT_EQ(mgr->IsCallingOut(), 0);
  ASSERT_TRUE(Pump([&] { return server->received().size() >= 3; }));
  EXPECT_EQ(server->received()[2].type, callout::kTypeCancelCall);
  EXPECT_EQ(server->received()[2].callId, 1);

  // After a final status there is nothing to cancel.
  ASSERT_EQ(mgr->StartCallOut(Call(u"43")), 1);
  ASSERT_TRUE(Pump([&] { return server->received().size() >= 5; }));
  // The server only ever sends status 1, so the final status is handed to the manager directly.
  // The id is 2 because the same client places its second call.
  mgr->OnCallOutStatus(2, 0, "");
  // The answer 1 means that a client exists, not that something was cancelled.
  EXPECT_EQ(mgr->HangUpCallOut(), 1);
  // Something that must not arrive cannot be waited for, so the transport's thread gets 200 ms of
  // real time to deliver a stray cancel before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  loop->RunUntilIdle();
  EXPECT_EQ(server->received().size(), 5u) << "no cancel after the call ended";
}

TEST_F(MeetingMgrCallOutTest, ReleasingOrDestroyingTheManagerEndsTheClient) {
  StandInOptions options;
  // With no statuses the server never answers: calls stay open, and the event list must still be
  // empty at the end.
  options.statuses = {};
  auto server = Server(options);
  item.SetServers(hux_test::FakeMeetingItem::kCallOutPrimary, {{u"east", Address(*server)}});
  ASSERT_EQ(mgr->StartCallOut(Call(u"42")), 1);
  ASSERT_TRUE(Pump([&] { return server->received().size() >= 2; }));

  // Releasing the client during an open call also sends the cancel, as PDU number three.
  mgr->ReleaseCallOutClient();
  EXPECT_EQ(mgr->IsCallingOut(), 0);
  EXPECT_EQ(mgr->HangUpCallOut(), 0) << "the client is gone";
  ASSERT_TRUE(Pump([&] { return server->received().size() >= 3; }));
  EXPECT_EQ(server->received()[2].type, callout::kTypeCancelCall);

  // A new client numbers its calls from 1 again; the manager goes while the call is open.
  ASSERT_EQ(mgr->StartCallOut(Call(u"44")), 1);
  ASSERT_TRUE(Pump([&] { return server->received().size() >= 5; }));
  // Indexes 0 and 1 are the first call, 2 its cancel, 3 and 4 the second call.
  EXPECT_EQ(server->received()[4].callId, 1);
  // The loop is run again afterwards so that anything posted for the destroyed manager gets its
  // turn; it must raise no event.
  mgr.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  loop->RunUntilIdle();
  EXPECT_TRUE(CallOutEvents().empty());
}

TEST_F(MeetingMgrCallOutTest, StatusesEndTheCallOnlyAtZeroOrFromOneHundred) {
  StandInOptions options;
  options.statuses = {};
  auto server = Server(options);
  item.SetServers(hux_test::FakeMeetingItem::kCallOutPrimary, {{u"east", Address(*server)}});
  // 50 and 99 leave the call running, so the StartCallOut that follows them is made during a call
  // and must still answer 1. 99 and 100 are the two sides of the limit.
  for (const auto& [code, calling] : std::vector<std::pair<int, int>>{{50, 1}, {99, 1}, {0, 0}, {100, 0}, {110, 0}}) {
    ASSERT_EQ(mgr->StartCallOut(Call(u"42")), 1);
    mgr->OnCallOutStatus(1, code, "");
    EXPECT_EQ(mgr->IsCallingOut(), calling) << code;
    EXPECT_EQ(mgr->GetCallOutStatus(), code);
    EXPECT_EQ(CallOutEvents().back(), "8 " + std::to_string(code) + " null");
  }
}

TEST_F(MeetingMgrCallOutTest, ProxiesAreListedWithTheirTypesAndShortTextsOnly) {
  auto proxy = [](int type, std::u16string host, std::u16string password) {
    ns_kelu_messager::ProxyRecord p;
    p.type = type;
    p.host = Hux::CStringW(host);
    p.port = 3128;
    p.user = u"u";
    p.password = Hux::CStringW(password);
    return p;
  };
  // 63 characters are the longest text that gets through. One more and the field is left empty
  // rather than cut short.
  const std::u16string p63(63, u'x'), p64(64, u'x');
  host.proxies = {proxy(2, u"proxy.example", p63), proxy(5, u"other", p64), proxy(4, std::u16string(64, u'h'), u"")};
  std::vector<callout::ProxyServerInfo> out;

  // Only result 1 counts as success; the filled proxy list does not help with 0 or 2.
  for (int result : {0, 2}) {
    host.proxyResult = result;
    EXPECT_FALSE(mgr->GetProxiesForUrl("https://calls.example", out)) << result;
  }
  host.proxyResult = 1;
  ASSERT_TRUE(mgr->GetProxiesForUrl("https://calls.example", out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].type, 2);
  EXPECT_EQ(out[0].port, 3128);
  EXPECT_STREQ(out[0].host, "proxy.example");
  EXPECT_STREQ(out[0].user, "u");
  EXPECT_EQ(std::string(out[0].password), std::string(63, 'x'));
  EXPECT_EQ(out[1].type, 0) << "an unknown type is none";
  EXPECT_STREQ(out[1].password, "") << "64 bytes are too long";
  EXPECT_STREQ(out[2].host, "");
  EXPECT_EQ(out[2].type, 4);

  // The result is still 1 here, so the empty list alone causes the failure.
  host.proxies.clear();
  out.clear();
  EXPECT_FALSE(mgr->GetProxiesForUrl("https://calls.example", out)) << "an empty list";
}

}  // namespace
