// The host's p2p command against the loopback probe servers and gateway.
#include <gtest/gtest.h>

#include "tests/host/host_run.h"
#include "tests/p2p/probe_servers.h"
#include "tests/p2p/upnp_gateway.h"

namespace {

// Servers A and B report the same address and port, which gives type 5 even though B's second port
// reports 40001. The input ends with quit, so the host has finished before its output is searched.
// The mapped port's number is left unchecked, and the gateway's list must be empty again by the
// time the run returns.
TEST(HostP2PTest, PrintsTheNatTypeAndTheMapping) {
  p2p_test::ProbeServers servers;
  ASSERT_TRUE(servers.ok());
  servers.Set(p2p_test::ProbeServers::kA, p2p_test::Maps("198.51.100.7", 40000));
  servers.Set(p2p_test::ProbeServers::kB, p2p_test::Maps("198.51.100.7", 40000));
  servers.Set(p2p_test::ProbeServers::kB2, p2p_test::Maps("198.51.100.7", 40001));
  p2p_test::UPnPGateway gateway;
  host_test::HostRun run =
      host_test::RunHost("p2p 127.0.0.1 127.0.0.2 127.0.0.1:" + std::to_string(gateway.search_port()) + " " +
                         std::to_string(servers.port_a()) + " " + std::to_string(servers.port_b()) + "\nquit\n");
  EXPECT_NE(run.out.find("host: p2p nat 5 MappedIpSame public 198.51.100.7"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("host: p2p upnp mapped port "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" external 203.0.113.1 error Success"), std::string::npos) << run.out;
  EXPECT_TRUE(gateway.mappings().empty());  // deleted after the test
}

}  // namespace
