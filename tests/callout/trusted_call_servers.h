#pragma once
// A test CA that the call-out client trusts while this object lives, the local call servers it certifies, and a
// pump for what the transport posts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "call_server_standin.h"
#include "platform/testing/manual_loop.h"
#include "platform/testing/test_ca.h"
#include "qvx/async_socket.h"

namespace callout_test {

class TrustedCallServers {
 public:
  // Made before any fake clock: certificates are checked against real time.
  TrustedCallServers(const std::string& caName, const std::string& fileTag)
      : ca_(caName), trustFile_(::testing::TempDir() + fileTag + "_ca_" + std::to_string(::getpid()) + ".pem") {
    if (!ca_.valid()) return;
    std::ofstream(trustFile_) << ca_.cert_pem();
    qvx::set_call_out_trust_file(trustFile_);
  }
  ~TrustedCallServers() {
    qvx::set_call_out_trust_file("");
    std::remove(trustFile_.c_str());
  }
  TrustedCallServers(const TrustedCallServers&) = delete;
  TrustedCallServers& operator=(const TrustedCallServers&) = delete;

  bool valid() const { return ca_.valid(); }
  hux_test::TestCA& ca() { return ca_; }

  // A started call server whose certificate the CA issued for certName.
  std::unique_ptr<CallServerStandIn> Start(const std::string& certName, StandInOptions options = {}) {
    hux_test::TestDeviceCert cert = ca_.Issue(certName);
    options.certPem = cert.certPem;
    options.keyPem = cert.keyPem;
    options.keyPassword = cert.password;
    auto server = std::make_unique<CallServerStandIn>(options);
    EXPECT_TRUE(server->Start());
    return server;
  }

 private:
  hux_test::TestCA ca_;
  std::string trustFile_;
};

// Runs what the transport's thread posts until done() or 10 s of real time.
template <typename Done>
bool PumpUntil(hux_test::ManualLoop& loop, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (loop.RunUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// As PumpUntil, and the loop's clock moves on while nothing else is to be done, so that the client's
// pauses between connection attempts pass.
template <typename Done>
bool PumpThroughPauses(hux_test::ManualLoop& loop, Done done) {
  return PumpUntil(loop, [&] {
    if (done()) return true;
    loop.RunFor(50);
    return done();
  });
}

}  // namespace callout_test
