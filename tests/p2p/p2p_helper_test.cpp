// The helper's thread over the loopback probe servers (ports of their own) and a loopback UPnP gateway.
#include "maintenance/p2p_helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hux/prop_sections.h"
#include "maintenance/p2p_helper_thread.h"
#include "maintenance/p2p_logger.h"
#include "maintenance/ping_list_provider.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/manual_loop.h"
#include "platform/testing/memory_app_prop_data.h"
#include "tests/p2p/probe_servers.h"
#include "tests/p2p/upnp_gateway.h"

namespace {

using p2p_test::Maps;
using p2p_test::ProbeServers;

class PingList : public IKeluPingListProvider {
 public:
  explicit PingList(std::vector<Hux::CStringW> entries) : entries_(std::move(entries)) {}
  int GetPingPair(Hux::CStringW& first, Hux::CStringW& second) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() < 2) return 0;
    first = entries_[0];
    second = entries_[1];
    return 1;
  }
  void RemoveAddress(const Hux::CStringW& address) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i] == address) entries_.erase(entries_.begin() + static_cast<long>(i));
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<Hux::CStringW> entries_;
};

struct Event {
  int type;
  Hux::CStringW first, second;
};

class Logger : public IFNP2PLogger {
 public:
  void LogP2PEvent(int type, const Hux::CStringW& first, const Hux::CStringW& second) override {
    events.push_back({type, first, second});
  }
  int Count(int type) const {
    int n = 0;
    for (const Event& e : events) n += e.type == type;
    return n;
  }
  std::vector<Event> events;
};

class P2PHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hux::HostInstallKeluAppPropData(&props_);
    ASSERT_TRUE(servers_.ok()) << "no free probe ports on 127.0.0.1/127.0.0.2";
    helper_.SetProbePorts(servers_.port_a(), servers_.port_b());
    for (ProbeServers::Server s : {ProbeServers::kA, ProbeServers::kB, ProbeServers::kB2})
      servers_.Set(s, Maps("198.51.100.7", 40000));
    helper_.SetUPnPSearchAddress(gateway_.search_address(), gateway_.search_port());
  }
  void TearDown() override {
    helper_.Stop();
    Hux::HostInstallKeluAppPropData(nullptr);
  }
  void Start(PingList* list) { helper_.Init(&ws_, list, &logger_, 0); }
  // Flushes events on this thread (as the idle tick does) until the condition holds.
  bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      helper_.OnIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  hux_test::MemoryAppPropData props_;
  ProbeServers servers_;
  p2p_test::UPnPGateway gateway_;
  hux_test::FakeWebService ws_;
  Logger logger_;
  CFNP2PHelper helper_;
};

TEST_F(P2PHelperTest, OneNatTestAtStartThenUPnPOnlyOnYes) {
  int result = -1;
  EXPECT_EQ(helper_.GetNatType(result), 0);
  EXPECT_EQ(result, 5);
  PingList list({u"tcp://127.0.0.1:443", u"127.0.0.2"});
  Start(&list);
  ASSERT_TRUE(WaitFor([&] { return logger_.Count(1) == 1; }));
  EXPECT_EQ(logger_.events[0].first, u"5");
  EXPECT_EQ(logger_.events[0].second, u"MappedIpSame");
  EXPECT_EQ(helper_.GetNatType(result), 1);
  EXPECT_EQ(result, 5);
  Hux::CStringW publicIp, local, external;
  uint16_t port = 0;
  EXPECT_EQ(helper_.GetUPnPInfo(publicIp, local, external, port), 0);

  // "Yes" is not "yes": a NAT test only.
  props_.Set(Hux::kPropSectionKeluChat, u"com.kelu.test.enable_upnp", u"Yes");
  helper_.RequestTests();
  ASSERT_TRUE(WaitFor([&] { return logger_.Count(1) == 2; }));
  EXPECT_EQ(gateway_.searches(), 0);

  props_.Set(Hux::kPropSectionKeluChat, u"com.kelu.test.enable_upnp", u"yes");
  helper_.RequestTests();
  ASSERT_TRUE(WaitFor([&] { return logger_.Count(3) == 1; }));
  EXPECT_EQ(logger_.Count(1), 3);  // the NAT test runs first
  EXPECT_EQ(logger_.events.back().first, u"203.0.113.1");
  ASSERT_EQ(helper_.GetUPnPInfo(publicIp, local, external, port), 1);
  EXPECT_EQ(publicIp, u"198.51.100.7");
  EXPECT_EQ(external, u"203.0.113.1");
  EXPECT_EQ(gateway_.mappings().count(port), 1u);
  helper_.Stop();
  // The run's mapping goes with the thread; the port is remembered.
  EXPECT_TRUE(gateway_.mappings().empty());
  std::string text = std::to_string(port);
  EXPECT_EQ(props_.Get(Hux::kPropSectionKeluChat, u"com.kelu.upnp.port"), std::u16string(text.begin(), text.end()));
}

TEST_F(P2PHelperTest, AGatewayThatNeverConfirmsIsTriedThreeTimes) {
  gateway_.SetPortSkew(1);
  props_.Set(Hux::kPropSectionKeluChat, u"com.kelu.test.enable_upnp", u"yes");
  PingList list({u"127.0.0.1", u"127.0.0.2"});
  Start(&list);
  ASSERT_TRUE(WaitFor([&] { return logger_.Count(1) == 1; }));
  helper_.RequestTests();
  ASSERT_TRUE(WaitFor([&] { return logger_.Count(4) == 3; }));
  // No fourth test follows.
  EXPECT_FALSE(WaitFor([&] { return logger_.Count(4) > 3; }, 1500));
  for (const Event& e : logger_.events) {
    if (e.type == 4) {
      EXPECT_EQ(e.first, u"NotSamePort");
    }
  }
  int adds = 0;
  for (const auto& call : gateway_.calls()) adds += call.action == "AddPortMapping";
  EXPECT_EQ(adds, 6);
  helper_.Stop();
  EXPECT_EQ(props_.Get(Hux::kPropSectionKeluChat, u"com.kelu.upnp.port"), u"0");
}

TEST_F(P2PHelperTest, ASilentServerIsDroppedAndTheNextPairProbed) {
  servers_.Set(ProbeServers::kA, p2p_test::ProbeAnswer());  // 127.0.0.1 is silent
  PingList list({u"127.0.0.1", u"127.0.0.2", u"127.0.0.1:x", u"127.0.0.2"});
  Start(&list);
  // A silent → dropped, and the NAT test runs again on "127.0.0.2" and "127.0.0.1:x" (no host: dropped too),
  // then on "127.0.0.2" twice ("KCSame").
  ASSERT_TRUE(WaitFor([&] { return logger_.Count(2) == 2; }));
  ASSERT_EQ(logger_.events.size(), 3u);
  EXPECT_EQ(logger_.events[0].type, 1);
  EXPECT_EQ(logger_.events[1].first, u"KCAddress");
  EXPECT_EQ(logger_.events[1].second, u"127.0.0.1:x");
  EXPECT_EQ(logger_.events[2].first, u"KCSame");
  EXPECT_EQ(logger_.events[2].second, u"127.0.0.2");
  EXPECT_LE(list.size(), 1u);
}

TEST_F(P2PHelperTest, StopDuringAProbeWaitsOnlyForThatProbe) {
  for (ProbeServers::Server s : {ProbeServers::kA, ProbeServers::kB, ProbeServers::kB2})
    servers_.Set(s, p2p_test::ProbeAnswer());  // silence: the probe runs its whole 3 s
  PingList list({u"127.0.0.1", u"127.0.0.2"});
  Start(&list);
  ASSERT_TRUE(WaitFor([&] { return servers_.requests(ProbeServers::kA) > 0; }));
  // The main thread's reads do not wait for the probe.
  auto before = std::chrono::steady_clock::now();
  int result = -1;
  helper_.GetNatType(result);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
  helper_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(3500));
  EXPECT_FALSE(helper_.IsRunning());
  helper_.OnIdle();
  EXPECT_TRUE(logger_.events.empty());  // the sink was forgotten with Stop
}

TEST_F(P2PHelperTest, WithoutPingServersTheThreadWaitsAndStopsAtOnce) {
  PingList list({u"127.0.0.1"});
  Start(&list);
  // Well inside the first 500 ms idle wait, which Stop cuts short.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  auto before = std::chrono::steady_clock::now();
  helper_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150));
  EXPECT_EQ(servers_.requests(ProbeServers::kA), 0);
}

// On a running loop (the application's start) the thread waits for the loop: a start that Stop or the
// helper's end overtakes never comes.
TEST_F(P2PHelperTest, OnALoopTheThreadStartsOnlyOnceTheLoopRunsOn) {
  PingList list({u"127.0.0.1", u"127.0.0.2"});
  int probes = -1;
  {
    hux_test::ManualLoop loop;
    Start(&list);
    EXPECT_FALSE(helper_.IsRunning());
    EXPECT_TRUE(helper_.IsStartPending());
    Start(&list);  // a second Init while it waits starts no second thread
    loop.RunUntilIdle();
    EXPECT_FALSE(helper_.IsStartPending());
    EXPECT_TRUE(helper_.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return logger_.Count(1) == 1; }));

    helper_.Stop();
    probes = servers_.requests(ProbeServers::kA);
    Start(&list);
    helper_.Stop();
    EXPECT_FALSE(helper_.IsStartPending());
    loop.RunUntilIdle();
    EXPECT_FALSE(helper_.IsRunning());

    auto gone = std::make_unique<CFNP2PHelper>();
    gone->Init(&ws_, &list, &logger_, 0);
    gone.reset();
    loop.RunUntilIdle();  // the posted start finds the helper gone (the address checker sees any use)
  }
  // Nothing probed after the first Stop.
  EXPECT_GT(probes, 0);
  EXPECT_EQ(servers_.requests(ProbeServers::kA), probes);
}

TEST(P2PServerHostTest, HostOfAPingListEntry) {
  struct Case {
    const char16_t* text;
    bool valid;
    const char16_t* host;
  } cases[] = {
      {u"zc1.example.com", true, u"zc1.example.com"},
      {u"https://zc1.example.com:443", true, u"zc1.example.com"},
      {u"tcp://10.0.0.1:443,tcp://10.0.0.2:443", true, u"10.0.0.1"},
      {u"zc1.example.com:443", false, u""},
      {u"a.b:443//x", false, u""},
      {u"", false, u""},
      {u"123456789012345678901", false, u"123456789012345678901"},
      {u"12345678901234567890", true, u"12345678901234567890"},
  };
  for (const Case& c : cases) {
    Hux::CStringW host;
    EXPECT_EQ(CFNP2PHelper::CFNP2PHelperThread::ParseServerHost(c.text, host), c.valid);
    EXPECT_EQ(host, c.host);
  }
}

}  // namespace
