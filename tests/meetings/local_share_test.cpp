/*
 * Tests sharing to a room's projector with the outside parties replaced: host, listener, media API
 * and tracker are recording fakes, and the projector library is a stub loaded from share_proxy. A
 * test starts a request, plays the web, ultrasound or library reply by calling the service
 * directly, and compares the step, the recorded lines and the stub's log. The stub's state lives
 * in the loaded library, so the fixture's stub helpers reach it only while the service keeps that
 * library loaded. Separate tests check the address parser and the library wrapper.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "meetings/as_proxy_wrapper.h"
#include "meetings/local_share_service.h"
#include "meetings/local_share_service_helper.h"
#include "meetings/zar_media_api.h"
#include "process_test_util.h"
#include "scoped_env.h"

namespace {

using namespace localshare_service;
using Lines = std::vector<std::string>;

std::string U8(const Hux::CStringW& s) { return Hux::ToUtf8String(s); }

// Only TrackStep is recorded, as step, result, reason and detail. An empty detail still leaves its
// separating space, which is why an expected event such as "DP_OnQueryRoomAddr Fail
// RequestNotMatch " ends in one.
class Tracker : public IPTMonitorLogger {
 public:
  void LogMonitorEvent0(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent1(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent2(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent3(const Hux::CStringW&, const Hux::CStringW&, int) override {}
  void LogMonitorEvent4(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent5(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent6(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent7(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent8(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent9(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent10(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent11(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent12(const Hux::CStringW&, const Hux::CStringW&) override {}
  void LogMonitorEvent13(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) override {}
  void TrackStep(const Hux::CStringW& step, const Hux::CStringW& result, const Hux::CStringW& reason,
                 const Hux::CStringW& detail) override {
    events.push_back(U8(step) + " " + U8(result) + " " + U8(reason) + " " + U8(detail));
  }
  void MonitorStub15() override {}
  void MonitorStub16() override {}
  void MonitorStub17() override {}
  Lines events;
};

// Holds one sink, and RemoveSink clears it only when given that same sink. A start is recorded as
// "mode timeout" even when `accept` is 0 and the request is refused.
class FakeMedia : public pt_media::IPTMediaAPI {
 public:
  void AddSink(pt_media::IPTMediaAPISink* s) override { sink = s; }
  void RemoveSink(pt_media::IPTMediaAPISink* s) override {
    if (sink == s) sink = nullptr;
  }
  int StartRequest(uint32_t mode, uint32_t timeout) override {
    starts.push_back(std::to_string(mode) + " " + std::to_string(timeout));
    return accept;
  }
  int StopRequest(uint32_t) override { return 0; }
  pt_media::IPTMediaAPISink* sink = nullptr;
  int accept = 1;
  Lines starts;
};

// The application's side: records what the service asks and answers as told.
class Host : public IKeluLocalShareServiceHelper {
 public:
  int QueryRoomAddress(const Hux::CStringW& key, Hux::CStringW& outId) override {
    calls.push_back("query " + U8(key));
    // Replies in the tests must carry this id; the service drops a reply with another one as not
    // matching its request.
    outId = u"web1";
    return sendOk;
  }
  int JoinByMeetingId(const Hux::CStringW& id, int& result) override {
    calls.push_back("join-id " + U8(id));
    result = 9;
    return joinOk;
  }
  int JoinByMeetingNumber(int64_t n, int& result) override {
    calls.push_back("join-number " + std::to_string(n));
    result = 9;
    return joinOk;
  }
  int VerifyMeetingNumber(int64_t n, Hux::CStringW& outId) override {
    calls.push_back("verify " + std::to_string(n));
    outId = u"web2";
    return sendOk;
  }
  int LaunchWithRecord(const LaunchParameters&) override {
    calls.push_back("launch-record");
    return joinOk;
  }
  pt_media::IPTMediaAPI* GetMediaAPI() override { return hasMedia ? &media : nullptr; }
  void SetConfState(int s) override { calls.push_back("state " + std::to_string(s)); }
  void NotifyStep(int s) override { steps.push_back(s); }
  void UserStop() override { calls.push_back("user-stop"); }
  IPTMonitorLogger* GetTracker() override { return &tracker; }
  Hux::CStringW& GetMatchText(Hux::CStringW& out) override {
    // A reply whose info1 equals this text counts as the matching room, which opens the fallback
    // of joining by room key. PresentAndAnswer passes "match" by default; "elsewhere" and "other"
    // give the case without a match.
    out = u"match";
    return out;
  }
  int sendOk = 1;
  int joinOk = 1;
  bool hasMedia = true;
  FakeMedia media;
  Tracker tracker;
  Lines calls;
  std::vector<int> steps;
};

class Listener : public ILocalShareServiceListener {
 public:
  void OnShareResult(int code, int auth) override {
    heard.push_back("result " + std::to_string(code) + " " + std::to_string(auth));
  }
  void OnShareStatus(int status) override { heard.push_back("status " + std::to_string(status)); }
  void OnRoomSwitchRequest(const Hux::CStringW& a, const Hux::CStringW& b) override {
    heard.push_back("switch " + U8(a) + " " + U8(b));
  }
  Lines heard;
};

using StubTakeLogFn = const char* (*)();
using StubSetStatusFn = void (*)(int);

// host_ and listener_ are declared before service_, so the service, which holds pointers to both,
// is destroyed first.
class LocalShareTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(Hux::FromUtf8(process_test::BinDir() + "/share_proxy")); }
  void Make(const Hux::CStringW& folder) {
    // The old service must go before the new one is built; a plain assignment would keep both
    // alive for a moment, with the old one still holding the library.
    service_.reset();
    service_ = std::make_unique<CLocalShareService>(&host_, folder);
    service_->SetListener(&listener_);
  }
  // What the stub library was asked since the last look.
  std::string StubLog() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so null shows that
    // the service has unloaded it. A successful call adds a reference, which the dlclose below
    // gives back; otherwise the library would outlive the service and the "(not loaded)" check
    // would fail.
    void* handle = ::dlopen((process_test::BinDir() + "/share_proxy/libLindra.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return "(not loaded)";
    auto take = reinterpret_cast<StubTakeLogFn>(::dlsym(handle, "StubShareTakeLog"));
    std::string log = take();
    ::dlclose(handle);
    return log;
  }
  void SetStubStatus(int status) {
    void* handle = ::dlopen((process_test::BinDir() + "/share_proxy/libLindra.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_NE(handle, nullptr);
    reinterpret_cast<StubSetStatusFn>(::dlsym(handle, "StubShareSetStatus"))(status);
    ::dlclose(handle);
  }
  // A room-key request answered with the address: the projector connection is tried.
  void PresentAndAnswer(const char16_t* address, const char16_t* info1 = u"match", int64_t number = 0) {
    PresentToRoomRequest request;
    request.roomKey = u"R1";
    request.meetingNumber = number;
    ASSERT_EQ(service_->PresentToRoom(request), 0);
    service_->OnQueryRoomAddress(u"web1", 0, address, info1, u"Room Seven");
  }
  int Step() { return service_->GetCurrentStep(); }

  Host host_;
  Listener listener_;
  std::unique_ptr<CLocalShareService> service_;
};

TEST(RoomAddressTest, HostAndPortWithOptionalSchemeAndPath) {
  struct Case {
    const char16_t* address;
    int result;
    const char* host;
    int port;
  };
  for (const Case& c : {Case{u"xyz://room7:9000/share", 0, "room7", 9000}, Case{u"room7:9000", 0, "room7", 9000},
                        Case{u"room7:65535", 0, "room7", 65535}, Case{u"xyz://room7/share", 2, "", 0},
                        Case{u":9000", 2, "", 0}, Case{u"room7:", 2, "", 0}, Case{u"room7:0", 2, "", 0},
                        Case{u"room7:70000", 2, "", 0}, Case{u"room7:90x", 2, "", 0}, Case{u"", 2, "", 0},
                        Case{u"room.example:9090/x://other.example:80", 0, "room.example", 9090},
                        Case{u"room7:9000/a://b:1", 0, "room7", 9000}, Case{u"1x://room7:9000", 2, "", 0}}) {
    Hux::CStringA host;
    int port = 0;
    EXPECT_EQ(CLocalShareService::ParseRoomAddress(c.address, host, port), c.result) << U8(c.address);
    EXPECT_EQ(std::string(host.c_str()), c.host) << U8(c.address);
    EXPECT_EQ(port, c.port) << U8(c.address);
  }
}

TEST_F(LocalShareTest, APresentedRoomIsSharedOnItsProjectorAndStopped) {
  PresentToRoomRequest invalid;
  // A request left as constructed is refused with 2 before the host is asked anything.
  EXPECT_EQ(service_->PresentToRoom(invalid), 2);
  EXPECT_TRUE(host_.calls.empty());

  PresentAndAnswer(u"xyz://room7:9000/share");
  EXPECT_EQ(Step(), 15);
  // The start entry carries 8888, not the 9000 of the address.
  EXPECT_EQ(StubLog(), "init;create;start room7 8888 1;");
  Hux::CStringW room;
  EXPECT_EQ(U8(service_->GetCurrentRoomText(room)), "Room Seven");

  SetStubStatus(4);
  EXPECT_EQ(service_->GetShareStatus(), 4);
  // A status the service does not know, here 42, is reported as 100, while 4 passes through
  // unchanged.
  SetStubStatus(42);
  EXPECT_EQ(service_->GetShareStatus(), 100);
  service_->OnIdleTick();
  EXPECT_EQ(StubLog(), "dispatch;");

  CASProxyWrapper* callback = nullptr;
  {
    void* handle = ::dlopen((process_test::BinDir() + "/share_proxy/libLindra.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    using CallbackFn = IASProxyCallback* (*)();
    // The stub returns the callback as its interface type, and the static_cast relies on the
    // object being the service's CASProxyWrapper. The pointer stays usable after the dlclose
    // below, since the service still holds the library.
    callback = static_cast<CASProxyWrapper*>(reinterpret_cast<CallbackFn>(::dlsym(handle, "StubShareCallback"))());
    ::dlclose(handle);
  }
  ASSERT_NE(callback, nullptr);
  callback->OnAuthenticated();
  EXPECT_EQ(StubLog(), "send R1;");
  callback->OnShareStarted();
  EXPECT_EQ(Step(), 16);
  EXPECT_EQ(host_.calls, (Lines{"query R1", "state 2"}));
  EXPECT_EQ(listener_.heard, Lines{"result 0 1"});

  LocalShareAction stop;
  stop.kind = LocalShareAction::kStop;
  EXPECT_EQ(service_->HandleShareAction(stop), 1);
  EXPECT_EQ(StubLog(), "stop;destroy;");
  EXPECT_EQ(Step(), 0);
  // The last step the host hears is 50, while the service itself is already back at 0.
  EXPECT_EQ(host_.steps.back(), 50);
  service_.reset();
  EXPECT_EQ(StubLog(), "(not loaded)");  // unloaded with the service
}

// Without the library (as on Linux) the connection fails, and the room's meeting is joined instead when the
// room matches; otherwise the request stops at 25.
TEST_F(LocalShareTest, WithoutTheLibraryTheRoomsMeetingIsJoinedInstead) {
  Make(u"/nonexistent-share-proxy-folder");
  struct Case {
    const char16_t* info1;
    int joinOk;
    int step;
    Lines calls;
  };
  // In the second case the host refuses the join: Step() is then 0 instead of 20, yet the host
  // still gets "state 0".
  for (const Case& c :
       {Case{u"match", 1, 20, {"query R1", "join-id R1", "state 0"}},
        Case{u"match", 0, 0, {"query R1", "join-id R1", "state 0"}}, Case{u"elsewhere", 1, 25, {"query R1"}}}) {
    host_.calls.clear();
    host_.tracker.events.clear();
    listener_.heard.clear();
    host_.joinOk = c.joinOk;
    PresentAndAnswer(u"room7:9000", c.info1);
    EXPECT_EQ(Step(), c.step) << U8(c.info1) << c.joinOk;
    EXPECT_EQ(host_.calls, c.calls) << U8(c.info1) << c.joinOk;
    EXPECT_EQ(listener_.heard, Lines{"result 3 0"});
    // A failed connection tracks two events: first the cause, then a summary with the address and
    // the result 3 that the listener also hears.
    EXPECT_EQ(host_.tracker.events[host_.tracker.events.size() - 2],
              "DP_ConnectLocalProjector Fail CreateProxyFailed ");
    EXPECT_EQ(host_.tracker.events.back(), "DP_ConnectLocalProjector Fail room7:9000 3");
  }
}

TEST_F(LocalShareTest, WebRepliesDecideTheFallback) {
  struct Case {
    int code;
    const char16_t* id;
    int step;
    const char16_t* address = u"room7:9000";
  };
  // 3001 and 300 mean no such room, as does an unusable address of the matching room: no fallback join (25);
  // another failure ends at 23; a reply to another request changes nothing.
  for (const Case& c : {Case{3001, u"web1", 25}, Case{300, u"web1", 25}, Case{0, u"web1", 25, u"room7"},
                        Case{500, u"web1", 23}, Case{0, u"other", 0}}) {
    PresentToRoomRequest request;
    request.roomKey = u"R1";
    ASSERT_EQ(service_->PresentToRoom(request), 0);
    // Cleared after the request is made, so only what the reply causes is compared. A step of 0 in
    // the table stands for no notification at all.
    host_.steps.clear();
    service_->OnQueryRoomAddress(c.id, c.code, c.address, u"match", u"");
    EXPECT_EQ(host_.steps, c.step ? std::vector<int>{c.step} : std::vector<int>{}) << c.code;
  }
  EXPECT_EQ(host_.tracker.events.back(), "DP_OnQueryRoomAddr Fail RequestNotMatch ");

  struct Verify {
    int code;
    int joinOk;
    std::vector<int> steps;
  };
  // The steps cover the check and its reply together. All rows start with 20, and the second
  // number follows from the reply: 0 and 3004 join the meeting (20), 3004 with a refused join
  // gives 50, 300 gives 26 and 7 gives 23.
  for (const Verify& v : {Verify{0, 1, {20, 20}}, Verify{3004, 1, {20, 20}}, Verify{3004, 0, {20, 50}},
                          Verify{300, 1, {20, 26}}, Verify{7, 1, {20, 23}}}) {
    host_.joinOk = v.joinOk;
    host_.steps.clear();
    LocalShareAction check;
    check.kind = LocalShareAction::kCheckNumber;
    check.meetingNumber = 555;
    EXPECT_EQ(service_->HandleShareAction(check), 1);
    EXPECT_EQ(service_->OnVerifyMeetingInfo(u"web2", v.code), 1);
    EXPECT_EQ(host_.steps, v.steps) << v.code << v.joinOk;
    EXPECT_EQ(service_->OnVerifyMeetingInfo(u"stale", 0), service_->GetCurrentRequest() ? 0 : 0);
  }
}

TEST_F(LocalShareTest, ProxyErrorsFallBackByTheirType) {
  struct Case {
    int libraryCode;
    int joinOk;
    int64_t number;
    const char16_t* info1;
    int step;
    std::string lastCall;
  };
  // 1 and 2 are "unreachable": join the room's meeting, else its number; a refused join leaves 25 (same room)
  // or 27. 3 to 5 and unknown codes end the request.
  for (const Case& c : {Case{1, 1, 0, u"match", 20, "state 0"}, Case{2, 1, 77, u"other", 20, "state 0"},
                        Case{2, 0, 77, u"other", 27, "join-number 77"}, Case{1, 0, 0, u"match", 25, "join-id R1"},
                        Case{4, 1, 0, u"match", 50, "state 0"}, Case{99, 1, 0, u"match", 50, "state 0"}}) {
    host_.joinOk = c.joinOk;
    PresentAndAnswer(u"room7:9000", c.info1, c.number);
    ASSERT_EQ(Step(), 15) << c.libraryCode;
    StubLog();
    host_.calls.clear();
    host_.steps.clear();
    listener_.heard.clear();
    // Code 2 maps to 5. With info1 "other" and number 77 the service joins by number; if the host
    // refuses, the step is 27 and no "state 0" follows. Code 4 maps to 6 and ends the request with
    // 50, even though the host would have accepted a join.
    service_->OnProxyError(CASProxyWrapper::MapError(c.libraryCode), 0);
    EXPECT_EQ(host_.steps, std::vector<int>{c.step}) << c.libraryCode << c.joinOk;
    ASSERT_FALSE(host_.calls.empty()) << c.libraryCode;
    EXPECT_EQ(host_.calls.back(), c.lastCall) << c.libraryCode << c.joinOk;
    EXPECT_EQ(listener_.heard, Lines{"result " + std::to_string(CASProxyWrapper::MapError(c.libraryCode)) + " 0"});
  }
}

// Walks through detection: 1 while waiting for a room key, 10 once one is heard and queried, 15
// when connected, 1 again when the library reports the room gone, and 2 when detection answers
// with an error.
TEST_F(LocalShareTest, UltrasoundFindsTheRoomAndIsAskedAgainWhenTheRoomIsGone) {
  LocalShareAction detect;
  detect.kind = LocalShareAction::kDetect;
  ASSERT_EQ(service_->HandleShareAction(detect), 1);
  EXPECT_EQ(host_.media.starts, Lines{"1 3"});
  EXPECT_EQ(Step(), 1);
  ASSERT_EQ(host_.media.sink, service_.get());
  service_->OnMediaAPIResponse(1, 0, u"R9");
  EXPECT_EQ(Step(), 10);
  EXPECT_EQ(host_.calls.back(), "query R9");
  service_->OnMediaAPIResponse(1, 0, u"R8");  // not at step 1: only tracked
  EXPECT_EQ(Step(), 10);
  EXPECT_EQ(host_.tracker.events.back(), "DP_OnUltraSoundDetect Response R8 0");

  service_->OnQueryRoomAddress(u"web1", 0, u"room9:1", u"match", u"");
  ASSERT_EQ(Step(), 15);
  // Code 6 maps to 7, which starts detection again instead of joining a meeting or ending the
  // request.
  service_->OnProxyError(CASProxyWrapper::MapError(6), 0);  // the room is gone: detect again
  EXPECT_EQ(host_.media.starts, (Lines{"1 3", "1 3"}));
  EXPECT_EQ(Step(), 1);
  service_->OnMediaAPIResponse(1, 5, u"");
  EXPECT_EQ(Step(), 2);

  host_.media.accept = 0;
  EXPECT_EQ(service_->HandleShareAction(detect), 0);
  EXPECT_EQ(host_.tracker.events.back(), "DP_UltraSoundDetect Fail FailToEmitRequest ");
  host_.hasMedia = false;
  EXPECT_EQ(service_->HandleShareAction(detect), 0);
}

TEST_F(LocalShareTest, ALaunchLinkForTheSameRoomRestartsAndForAnotherRoomOnlyAsks) {
  LaunchParameters link;
  // texts[15] is read as the room key and texts[16] as the room address.
  link.texts[15] = u"R1";
  link.texts[16] = u"room7:9000";
  EXPECT_EQ(service_->ShareFromLaunchRecord(link), 0);
  EXPECT_EQ(StubLog(), "init;create;start room7 8888 1;");
  EXPECT_EQ(service_->ShareFromLaunchRecord(link), 0);
  // The same room is stopped and started anew on a fresh proxy. No second init appears, since the
  // library stays loaded in between.
  EXPECT_EQ(StubLog(), "stop;destroy;create;start room7 8888 1;");

  SetStubStatus(3);  // sharing
  LaunchParameters other = link;
  other.texts[15] = u"R2";
  // With the stub reporting 3, a link to another room leaves the running share alone: the stub
  // gets no start or stop, and the listener is asked about the switch from R1 to R2. The result is
  // still 0.
  EXPECT_EQ(service_->ShareFromLaunchRecord(other), 0);
  EXPECT_EQ(StubLog(), "");
  EXPECT_EQ(listener_.heard, Lines{"switch R1 R2"});
  SetStubStatus(0);

  other.texts[16] = u"room7";
  EXPECT_EQ(service_->ShareFromLaunchRecord(other), 2);
  other.texts[15] = u"";
  EXPECT_EQ(service_->ShareFromLaunchRecord(other), 2);
}

TEST(ShareProxyWrapperTest, AnUnusableLibraryGivesNoProxy) {
  const Hux::CStringW folder = Hux::FromUtf8(process_test::BinDir() + "/share_proxy");
  // With init-fail the wrapper does not count as loaded; with no-proxy it does, but the library
  // gives no proxy. CreateProxy returns null for both, so IsLoaded is what tells them apart.
  for (const char* mode : {"init-fail", "no-proxy"}) {
    hux_test::ScopedEnv env("KCHAT_STUB_SHARE", mode);
    CASProxyWrapper wrapper(nullptr, folder);
    EXPECT_EQ(wrapper.CreateProxy(), nullptr) << mode;
    EXPECT_EQ(wrapper.IsLoaded(), std::string(mode) == "no-proxy") << mode;
  }
  hux_test::ScopedEnv env("KCHAT_STUB_SHARE", "refuse-start");
  Host host;
  CLocalShareService service(&host, folder);
  LaunchParameters link;
  link.texts[15] = u"R1";
  link.texts[16] = u"room7:9000";
  // A refused start gives 3, the same result as a missing library; the tracked reason,
  // StartShareFailed or CreateProxyFailed, shows which it was.
  EXPECT_EQ(service.ShareFromLaunchRecord(link), 3);
  EXPECT_EQ(host.tracker.events.back(), "DP_ConnectLocalProjector Fail StartShareFailed ");
  EXPECT_EQ(service.GetShareStatus(), 7);
}

TEST(ShareProxyWrapperTest, ErrorCodesAreTranslated) {
  // The service acts on the mapped code: 5 falls back to joining the meeting, 6 ends the request
  // and 7 detects the room again. Codes outside the known 0 to 6, here 7 and -1, become 3.
  const std::vector<std::pair<int, int>> table = {{0, 0}, {1, 5}, {2, 5}, {3, 6}, {4, 6},
                                                  {5, 6}, {6, 7}, {7, 3}, {-1, 3}};
  for (const auto& [code, mapped] : table) EXPECT_EQ(CASProxyWrapper::MapError(code), mapped) << code;
}

}  // namespace
