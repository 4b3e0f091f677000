// The call-out client over real TLS connections to the local call server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "call_server_standin.h"
#include "callout/call_manager_client.h"
#include "hux/log.h"
#include "manual_loop.h"
#include "scoped_random.h"
#include "trusted_call_servers.h"

namespace callout {
namespace call_out_tls_test {
namespace {

struct Status {
  int callId;
  int code;
  std::string address;
  bool operator==(const Status&) const = default;
};

class Sink : public CallManagerClientSink {
 public:
  std::vector<Status> statuses;
  void OnCallOutStatus(int callId, int code, const std::string& address) override {
    statuses.push_back({callId, code, address});
  }
  bool GetProxiesForUrl(const std::string&, std::vector<ProxyServerInfo>&) override { return false; }
};

// A port nothing listens on.
// A loopback port that was free a moment ago: a connect there is refused at once.
uint16_t ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class CallOutTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(trusted.valid());
    loop = std::make_unique<hux_test::ManualLoop>();
  }
  void TearDown() override { client.reset(); }

  std::unique_ptr<callout_test::CallServerStandIn> Server(const std::string& certName,
                                                          callout_test::StandInOptions options = {}) {
    return trusted.Start(certName, options);
  }

  template <typename Done>
  bool Pump(Done done) {
    return callout_test::PumpUntil(*loop, done);
  }

  static CallOutRequestRecord Dial(const std::string& number) {
    CallOutRequestRecord r;
    r.callType = 1;
    r.text2 = number;
    r.text4 = "123456789";
    r.text5 = "meeting-secret";
    return r;
  }

  callout_test::TrustedCallServers trusted{"Call-out test CA", "callout"};
  std::unique_ptr<hux_test::ManualLoop> loop;
  Sink sink;
  std::unique_ptr<CallManagerClient> client = std::make_unique<CallManagerClient>();
};

TEST_F(CallOutTlsTest, RegistersAndCarriesACallThroughItsStatusesToTheEnd) {
  callout_test::StandInOptions options;
  options.statuses = {1, 50, 0};
  auto server = Server("localhost", options);
  const std::string address = "localhost:" + std::to_string(server->port());
  ASSERT_EQ(client->Init({{"call-east", address}}, {}, &sink), 0);
  int id = 0;
  ASSERT_EQ(client->MakeCall(Dial("5551234"), id), 0);
  ASSERT_TRUE(Pump([&] { return sink.statuses.size() >= 3; }));
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{id, 1, address}, {id, 50, address}, {id, 0, address}}));
  auto got = server->received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, kTypeRegister);
  EXPECT_EQ(got[0].name, "call-east");
  EXPECT_EQ(got[1].type, kTypeMakeCall);
  EXPECT_EQ(got[1].callId, id);
  EXPECT_EQ(got[1].name, "5551234");
  EXPECT_EQ(got[1].number, "123456789");
}

TEST_F(CallOutTlsTest, FailsOverPastRefusingServersInOrder) {
  callout_test::StandInOptions rejecting;
  rejecting.registerResult = 1;
  auto rejecter = Server("localhost", rejecting);
  auto good = Server("localhost");
  const std::string closed = "localhost:" + std::to_string(ClosedPort());
  const std::string rejectAddr = "localhost:" + std::to_string(rejecter->port());
  const std::string goodAddr = "localhost:" + std::to_string(good->port());
  hux_test::ScopedRandom noShuffle({0, 0, 0, 0});
  ASSERT_EQ(client->Init({{"p1", closed}, {"p2", rejectAddr}}, {{"s1", goodAddr}}, &sink), 0);
  int id = 0;
  ASSERT_EQ(client->MakeCall(Dial("42"), id), 0);
  ASSERT_TRUE(Pump([&] { return !sink.statuses.empty(); }));
  EXPECT_EQ(sink.statuses[0], (Status{id, 1, goodAddr}));
  ASSERT_EQ(rejecter->received().size(), 1u);
  EXPECT_EQ(rejecter->received()[0].type, kTypeRegister) << "a rejected registration gets no call";
  ASSERT_EQ(good->received().size(), 2u);
  EXPECT_EQ(good->received()[1].type, kTypeMakeCall);
}

TEST_F(CallOutTlsTest, EveryServerDownReportsOneHundred) {
  const std::string closed = "localhost:" + std::to_string(ClosedPort());
  ASSERT_EQ(client->Init({{"p1", closed}}, {{"s1", closed}}, &sink), 0);
  int id = 0;
  ASSERT_EQ(client->MakeCall(Dial("42"), id), 0);
  ASSERT_TRUE(Pump([&] { return !sink.statuses.empty(); }));
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{id, 100, ""}}));
  EXPECT_TRUE(client->pending().empty());
}

TEST_F(CallOutTlsTest, AServerWhoseCertificateNamesAnotherHostGetsNothing) {
  struct Case {
    const char* certName;
    bool otherAuthority;
  };
  for (const Case& c : {Case{"calls.other.example", false}, Case{"localhost", true}}) {
    hux_test::TestCA stranger("Stranger CA");
    hux_test::TestDeviceCert cert = (c.otherAuthority ? stranger : trusted.ca()).Issue(c.certName);
    callout_test::StandInOptions options;
    options.certPem = cert.certPem;
    options.keyPem = cert.keyPem;
    options.keyPassword = cert.password;
    callout_test::CallServerStandIn server(options);
    ASSERT_TRUE(server.Start());
    const std::string address = "localhost:" + std::to_string(server.port());
    sink.statuses.clear();
    ASSERT_EQ(client->Init({{"p1", address}}, {}, &sink), 0);
    Hux::SetLogCapture(true);
    int id = 0;
    ASSERT_EQ(client->MakeCall(Dial("42"), id), 0);
    ASSERT_TRUE(Pump([&] { return !sink.statuses.empty(); }));
    EXPECT_EQ(sink.statuses.back().code, 100) << c.certName;
    EXPECT_TRUE(server.received().empty()) << "no registration, no number, no password";
    EXPECT_EQ(server.handshakes(), 0);
    const std::string log = Hux::TakeCapturedLog();
    Hux::SetLogCapture(false);
    EXPECT_NE(log.find("certificate did not verify"), std::string::npos) << log;
  }
}

// A hang-up sent just before the connection is closed still reaches the server.
TEST_F(CallOutTlsTest, AMessageSentRightBeforeTheCloseStillGoesOut) {
  struct Connected : qvx::async_socket_sink_it {
    int code = -1;
    void OnConnected(int c, qvx::async_socket_it*) override { code = c; }
    int OnData(qvx::msg_db_t*, qvx::async_socket_it*) override { return 0; }
    void OnWritable(int, qvx::async_socket_it*) override {}
    void OnClosed(int, qvx::async_socket_it*) override {}
  };
  callout_test::StandInOptions options;
  options.statuses = {};
  auto server = Server("localhost", options);
  const std::string remote = "SSL|RLB|PKG://localhost:" + std::to_string(server->port());
  constexpr int kTimes = 8;
  for (int i = 1; i <= kTimes; ++i) {
    Connected sinkOf;
    auto socket = qvx::new_async_socket();
    ASSERT_EQ(socket->connect(remote, &sinkOf, 10000, {}), 0);
    ASSERT_TRUE(Pump([&] { return sinkOf.code == 0; }));
    CallCancelCall cancel;
    cancel.callId = i;
    qvx::msg_db_t* db = EncodeToBuffer(cancel);
    ASSERT_EQ(socket->send(db, 0), 0);
    db->release();
    socket->close(0);
    ASSERT_TRUE(server->WaitForReceived(static_cast<size_t>(i), 5000)) << "message " << i << " was dropped";
  }
  for (int i = 0; i < kTimes; ++i) EXPECT_EQ(server->received()[static_cast<size_t>(i)].callId, i + 1);
}

}  // namespace
}  // namespace call_out_tls_test
}  // namespace callout
