// Runs the probe against loopback probe servers (127.0.0.1 and 127.0.0.2) on ports of their own.
#include <gtest/gtest.h>

#include <chrono>

#include "maintenance/p2plib/p2p_client.h"
#include "maintenance/p2plib/udp_socket.h"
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

Outcome Probe(const ProbeServers& servers) {
  p2plib::P2PClient client;
  client.SetProbePorts(servers.port_a(), servers.port_b());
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
    ASSERT_TRUE(servers.ok()) << "no free probe ports on 127.0.0.1/127.0.0.2";
    servers.Set(ProbeServers::kA, c.a);
    servers.Set(ProbeServers::kB, c.b);
    servers.Set(ProbeServers::kB2, c.b2);
    Outcome o = Probe(servers);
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
  fromOtherPort.fromOtherPort = true;  // server A's address, port B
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
    if (!c.answer.fromOtherPort) {
      servers.Set(ProbeServers::kB, c.answer);
      servers.Set(ProbeServers::kB2, c.answer);
    }
    Outcome o = Probe(servers);
    EXPECT_EQ(o.result, 1) << c.name;
    EXPECT_EQ(o.natClass, 4) << c.name;
    // Every request reached its server: one request written, sent three times.
    EXPECT_EQ(servers.requests(ProbeServers::kA), 3) << c.name;
    EXPECT_EQ(servers.requests(ProbeServers::kB2), 3) << c.name;
  }
}

TEST(NatProbeTest, ASilentServerLosesItsReachFlag) {
  ProbeAnswer otherPort = Maps(kOutside, 40001);
  otherPort.fromOtherPort = true;
  // B is dropped only when A answered and neither of B's ports did; an answer from B's address on a port
  // that is not its port B is not B's port B answer.
  struct Case {
    const char* name;
    ProbeAnswer a, b, b2;
    int result, reachA, reachB;
  } cases[] = {
      {"only B", ProbeAnswer(), Maps(kOutside, 40000), Maps(kOutside, 40000), 2, 0, 1},
      {"only A", Maps(kOutside, 40000), ProbeAnswer(), ProbeAnswer(), 7, 1, 0},
      {"A and B's port B", Maps(kOutside, 40000), ProbeAnswer(), Maps(kOutside, 40001), 7, 1, 1},
      {"A and B's other port", Maps(kOutside, 40000), ProbeAnswer(), otherPort, 7, 1, 0},
      {"B's port B from another port", Maps(kOutside, 50000), Maps(kOutside, 40000), otherPort, 7, 1, 1},
  };
  for (const Case& c : cases) {
    ProbeServers servers;
    ASSERT_TRUE(servers.ok());
    servers.Set(ProbeServers::kA, c.a);
    servers.Set(ProbeServers::kB, c.b);
    servers.Set(ProbeServers::kB2, c.b2);
    Outcome o = Probe(servers);
    EXPECT_EQ(o.result, c.result) << c.name;
    EXPECT_EQ(o.reachA, c.reachA) << c.name;
    EXPECT_EQ(o.reachB, c.reachB) << c.name;
  }
}

TEST(NatProbeTest, NothingIsSentBeforeTheFirstQuietCycle) {
  ProbeServers servers;
  ASSERT_TRUE(servers.ok());
  servers.Set(ProbeServers::kA, Maps(kOutside, 40000));
  auto start = std::chrono::steady_clock::now();
  Probe(servers);
  ASSERT_EQ(servers.requests(ProbeServers::kA), 3);
  EXPECT_GE(servers.first_request() - start, std::chrono::milliseconds(150));
}

// Datagrams that answer nothing the probe sent (from another address, from a server's other port, or
// carrying another transaction) neither keep the requests from going out nor use up the cycles.
TEST(NatProbeTest, JunkDatagramsUseUpNoCycle) {
  ProbeServers servers;
  ASSERT_TRUE(servers.ok());
  servers.Set(ProbeServers::kA, Maps(kOutside, 40000));
  servers.Set(ProbeServers::kB, Maps(kOutside, 40000));
  servers.Set(ProbeServers::kB2, Maps(kOutside, 40001));
  const int socket = p2plib::OpenUdpSocket(0, 0);
  ASSERT_GE(socket, 0);
  sockaddr_in own{};
  socklen_t length = sizeof(own);
  getsockname(socket, reinterpret_cast<sockaddr*>(&own), &length);
  const uint16_t port = ntohs(own.sin_port);
  // Queued before the probe starts: more datagrams than the probe has cycles, from each kind of sender.
  servers.Junk(ProbeServers::kA, port, 10);        // A's address and port, another transaction
  servers.Junk(ProbeServers::kB2, port, 10);       // B's address and port B, another transaction
  servers.Junk(ProbeServers::kA, port, 10, true);  // A's address, port B
  const int stranger = p2plib::OpenUdpSocket(0, 0);
  uint8_t junk[20] = {0, 2};
  for (int i = 0; i < 10; ++i) p2plib::SendUdp(stranger, junk, sizeof(junk), p2plib::kLoopbackAddress, port);
  p2plib::NatTypeProbe probe;
  probe.Init(servers.port_a(), 0x7F000001, servers.port_b(), 0x7F000002, socket);
  int reachA = 1, reachB = 1, natClass = -1;
  EXPECT_EQ(probe.Run(reachA, reachB, natClass), p2plib::kNatMappedSame);
  EXPECT_EQ(servers.requests(ProbeServers::kA), 3);
  p2plib::CloseUdpSocket(stranger);
  p2plib::CloseUdpSocket(socket);
}

}  // namespace
