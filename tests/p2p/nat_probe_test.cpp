// Runs the probe against loopback probe servers on the fixed ports (127.0.0.1 and 127.0.0.2).
#include <gtest/gtest.h>

#include <chrono>

#include "maintenance/p2plib/p2p_client.h"
#include "tests/p2p/probe_servers.h"

namespace {

using p2p_test::Maps;
using p2p_test::ProbeAnswer;
using p2p_test::ProbeServers;

// Documentation addresses: never an address of this computer, so the probe sees a NAT.
constexpr char kOutside[] = "198.51.100.7";

struct Outcome {
  int result = -1;
  int natClass = -1;
  int reachA = 1;
  int reachB = 1;
};

Outcome Probe() {
  p2plib::P2PClient client;
  Outcome o;
  o.result = client.RunNatProbe("127.0.0.1", "127.0.0.2", o.reachA, o.reachB, o.natClass);
  return o;
}

TEST(NatProbeTest, MappingsGiveEachResult) {
  struct Case {
    const char* name;
    ProbeAnswer a, b, b2;
    int result, natClass;
  } cases[] = {
      {"same mapping", Maps(kOutside, 40000), Maps(kOutside, 40000), Maps(kOutside, 40000), 5, 1},
      {"port + 1", Maps(kOutside, 50000), Maps(kOutside, 40000), Maps(kOutside, 40001), 6, 2},
      {"port - 1", Maps(kOutside, 50000), Maps(kOutside, 40000), Maps(kOutside, 39999), 9, 2},
      {"port + 2", Maps(kOutside, 50000), Maps(kOutside, 40000), Maps(kOutside, 40002), 10, 2},
      {"port - 2", Maps(kOutside, 50000), Maps(kOutside, 40000), Maps(kOutside, 39998), 11, 2},
      {"port + 10", Maps(kOutside, 50000), Maps(kOutside, 40000), Maps(kOutside, 40010), 7, 2},
      {"other address, same port", Maps(kOutside, 40000), Maps("203.0.113.9", 40000), Maps(kOutside, 40001), 6, 2},
      {"local address: no NAT", Maps("127.0.0.1", 40000), Maps(kOutside, 1), Maps(kOutside, 2), 2, 3},
  };
  for (const Case& c : cases) {
    ProbeServers servers;
    ASSERT_TRUE(servers.ok()) << "probe ports 3478/3479 on 127.0.0.1/127.0.0.2 are taken";
    servers.Set(ProbeServers::kA, c.a);
    servers.Set(ProbeServers::kB, c.b);
    servers.Set(ProbeServers::kB2, c.b2);
    Outcome o = Probe();
    EXPECT_EQ(o.result, c.result) << c.name;
    EXPECT_EQ(o.natClass, c.natClass) << c.name;
    EXPECT_EQ(o.reachA, 1) << c.name;
    EXPECT_EQ(o.reachB, 1) << c.name;
  }
}

TEST(NatProbeTest, SilenceAndIgnoredAnswersMeanUdpBlocked) {
  ProbeAnswer request = Maps(kOutside, 40000);
  request.type = p2plib::kBindingRequest;
  ProbeAnswer otherTransaction = Maps(kOutside, 40000);
  otherTransaction.wrongTransaction = true;
  ProbeAnswer fromOtherPort = Maps(kOutside, 40000);
  fromOtherPort.fromPort = 3479;  // server A's address, port 3479
  struct Case {
    const char* name;
    ProbeAnswer answer;
  } cases[] = {
      {"silent", ProbeAnswer()},
      {"type 1 answers", request},
      {"another transaction", otherTransaction},
      {"A answering from 3479", fromOtherPort},
  };
  for (const Case& c : cases) {
    ProbeServers servers;
    ASSERT_TRUE(servers.ok());
    servers.Set(ProbeServers::kA, c.answer);
    if (!c.answer.fromPort) {
      servers.Set(ProbeServers::kB, c.answer);
      servers.Set(ProbeServers::kB2, c.answer);
    }
    Outcome o = Probe();
    EXPECT_EQ(o.result, 1) << c.name;
    EXPECT_EQ(o.natClass, 4) << c.name;
    // Every request reached its server: one request written, sent three times.
    EXPECT_EQ(servers.requests(ProbeServers::kA), 3) << c.name;
    EXPECT_EQ(servers.requests(ProbeServers::kB2), 3) << c.name;
  }
}

TEST(NatProbeTest, ASilentServerLosesItsReachFlag) {
  {
    ProbeServers servers;
    ASSERT_TRUE(servers.ok());
    servers.Set(ProbeServers::kB, Maps(kOutside, 40000));
    servers.Set(ProbeServers::kB2, Maps(kOutside, 40000));
    Outcome o = Probe();
    // Only B answered: nothing reported by A, so the bind test passes.
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(o.reachA, 0);
    EXPECT_EQ(o.reachB, 1);
  }
  ProbeServers servers;
  ASSERT_TRUE(servers.ok());
  servers.Set(ProbeServers::kA, Maps(kOutside, 40000));
  Outcome o = Probe();
  EXPECT_EQ(o.reachA, 1);
  EXPECT_EQ(o.reachB, 0);
}

TEST(NatProbeTest, NothingIsSentBeforeTheFirstQuietCycle) {
  ProbeServers servers;
  ASSERT_TRUE(servers.ok());
  servers.Set(ProbeServers::kA, Maps(kOutside, 40000));
  auto start = std::chrono::steady_clock::now();
  Probe();
  ASSERT_EQ(servers.requests(ProbeServers::kA), 3);
  EXPECT_GE(servers.first_request() - start, std::chrono::milliseconds(150));
}

}  // namespace
