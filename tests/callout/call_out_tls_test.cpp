// The call-out client over real TLS connections to the local call server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "qvx/env_proxy.h"

#include "call_server_standin.h"
#include "callout/call_manager_client.h"
#include "hux/log.h"
#include "manual_loop.h"
#include "scoped_env.h"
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

// A loopback HTTP proxy that opens CONNECT tunnels (or refuses them) and records each request's first line.
class ConnectProxy {
 public:
  explicit ConnectProxy(bool refuse = false) : refuse_(refuse) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(listen_, 4);
    socklen_t len = sizeof(addr);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ConnectProxy() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  uint16_t port() const { return port_; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  bool Ready(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 20) > 0;
  }
  void Run() {
    while (!stop_) {
      if (!Ready(listen_)) continue;
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) Serve(client);
    }
  }
  void Serve(int client) {
    std::string head;
    char c = 0;
    while (!stop_ && head.find("\r\n\r\n") == std::string::npos) {
      if (Ready(client) && ::recv(client, &c, 1, 0) == 1) head += c;
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(line);
    }
    const size_t colon = line.rfind(':'), space = line.rfind(' ');
    const std::string port = colon < space ? line.substr(colon + 1, space - colon - 1) : "";
    int server = -1;
    if (!refuse_ && line.rfind("CONNECT localhost:", 0) == 0) {
      server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(std::atoi(port.c_str())));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(server);
        server = -1;
      }
    }
    const std::string answer = server >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                           : "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
    ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    while (server >= 0 && !stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 20) <= 0) continue;
      char buf[16384];
      const int from = fds[0].revents ? client : server;
      const ssize_t n = ::recv(from, buf, sizeof(buf), 0);
      if (n <= 0 || ::send(from == client ? server : client, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    if (server >= 0) ::close(server);
    ::close(client);
  }

  bool refuse_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

using hux_test::ScopedEnv;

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
  template <typename Done>
  bool PumpThroughPauses(Done done) {
    return callout_test::PumpThroughPauses(*loop, done);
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
  // A proxy of the machine running the tests would stand between the client and the local servers.
  ScopedEnv noHttpsProxy{"https_proxy", nullptr};
  ScopedEnv noUpperHttpsProxy{"HTTPS_PROXY", nullptr};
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
  ASSERT_TRUE(PumpThroughPauses([&] { return !sink.statuses.empty(); }));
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
  ASSERT_TRUE(PumpThroughPauses([&] { return !sink.statuses.empty(); }));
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
    ASSERT_TRUE(PumpThroughPauses([&] { return !sink.statuses.empty(); }));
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

TEST_F(CallOutTlsTest, AServerThatNeverAnswersEndsTheCallAtTheDeadline) {
  callout_test::StandInOptions options;
  options.silent = true;
  auto server = Server("localhost", options);
  const std::string address = "localhost:" + std::to_string(server->port());
  ASSERT_EQ(client->Init({{"p1", address}}, {}, &sink), 0);
  int id = 0;
  ASSERT_EQ(client->MakeCall(Dial("42"), id), 0);
  ASSERT_TRUE(Pump([&] { return server->received().size() == 1; })) << "the registration reached the server";
  loop->RunFor(kAnswerDeadlineMs - 1);
  EXPECT_TRUE(sink.statuses.empty());
  loop->RunFor(1);
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{id, 100, address}}));
}

TEST_F(CallOutTlsTest, AServerThatDropsEveryCallGetsItFourTimesThenTheCallEnds) {
  callout_test::StandInOptions options;
  options.statuses = {};
  options.closeAfterStatuses = true;
  auto server = Server("localhost", options);
  const std::string address = "localhost:" + std::to_string(server->port());
  ASSERT_EQ(client->Init({{"p1", address}}, {}, &sink), 0);
  int id = 0;
  ASSERT_EQ(client->MakeCall(Dial("42"), id), 0);
  auto calls = [&] {
    int n = 0;
    for (const auto& pdu : server->received()) n += pdu.type == kTypeMakeCall;
    return n;
  };
  for (int sent = 1; sent <= 1 + kMaxCallResends; ++sent) {
    ASSERT_TRUE(Pump([&] { return calls() == sent && !client->registered(); })) << sent;
    loop->RunFor(8000);
  }
  ASSERT_TRUE(Pump([&] { return !sink.statuses.empty(); }));
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{id, 100, address}}));
  loop->RunFor(60000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  loop->RunUntilIdle();
  EXPECT_EQ(calls(), 1 + kMaxCallResends);
  EXPECT_EQ(server->connections(), 1 + kMaxCallResends);
}

// A server that closes cleanly before it answers the registration is not dialled again and again: it
// failed this call, and every attempt waits the back-off's pause.
TEST_F(CallOutTlsTest, AServerThatClosesAfterEveryHandshakeIsTriedAFewTimesThenTheCallEnds) {
  callout_test::StandInOptions options;
  options.closeAfterHandshake = true;
  auto server = Server("localhost", options);
  const std::string address = "localhost:" + std::to_string(server->port());
  struct Case {
    std::vector<CallOutServerEntry> primary, secondary;
    int connections;
  } cases[] = {
      {{{"p1", address}}, {}, 1},
      {{{"p1", address}, {"p2", address}}, {{"s1", address}, {"s2", address}}, 1 + kMaxCallResends},
  };
  for (const Case& c : cases) {
    const int before = server->handshakes();
    sink.statuses.clear();
    hux_test::ScopedRandom noShuffle({0, 0, 0, 0});
    ASSERT_EQ(client->Init(c.primary, c.secondary, &sink), 0);
    int id = 0;
    ASSERT_EQ(client->MakeCall(Dial("42"), id), 0);
    ASSERT_TRUE(PumpThroughPauses([&] { return !sink.statuses.empty(); }));
    EXPECT_EQ(sink.statuses.size(), 1u);
    EXPECT_EQ(sink.statuses[0].callId, id);
    EXPECT_EQ(sink.statuses[0].code, kCallOutNoServer);
    loop->RunFor(60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loop->RunUntilIdle();
    EXPECT_EQ(server->handshakes() - before, c.connections);
    EXPECT_TRUE(server->received().empty());
  }
}

// A call the server reported on once and then forgot ends when the next status is a deadline late.
TEST_F(CallOutTlsTest, ProgressThenSilenceEndsTheCallAtTheDeadline) {
  callout_test::StandInOptions options;
  options.statuses = {1};
  auto server = Server("localhost", options);
  const std::string address = "localhost:" + std::to_string(server->port());
  ASSERT_EQ(client->Init({{"p1", address}}, {}, &sink), 0);
  int id = 0;
  ASSERT_EQ(client->MakeCall(Dial("42"), id), 0);
  ASSERT_TRUE(Pump([&] { return !sink.statuses.empty(); }));
  EXPECT_EQ(sink.statuses, (std::vector<Status>{{id, 1, address}}));
  loop->RunFor(kAnswerDeadlineMs - 1);
  EXPECT_EQ(sink.statuses.size(), 1u);
  loop->RunFor(1);
  EXPECT_EQ(sink.statuses.back(), (Status{id, kCallOutNoServer, address}));
  EXPECT_TRUE(client->pending().empty());
  ASSERT_TRUE(server->WaitForReceived(3, 10000)) << "the server is told to stop ringing";
  EXPECT_EQ(server->received()[2].type, kTypeCancelCall);
  EXPECT_EQ(server->received()[2].callId, id);
}

// Where the frame bound lies: a status message of exactly 1 MiB arrives, one byte more ends the connection.
TEST_F(CallOutTlsTest, AMessageOfOneMebibyteArrivesAndOneByteMoreClosesTheConnection) {
  for (uint32_t bytes : {qvx::async_socket_it::kMaxFrame, qvx::async_socket_it::kMaxFrame + 1}) {
    SCOPED_TRACE(bytes);
    callout_test::StandInOptions options;
    options.statuses = {7};
    options.statusFrameBytes = bytes;
    auto server = Server("localhost", options);
    const std::string address = "localhost:" + std::to_string(server->port());
    sink.statuses.clear();
    ASSERT_EQ(client->Init({{"p1", address}}, {}, &sink), 0);
    Hux::SetLogCapture(true);
    int id = 0;
    ASSERT_EQ(client->MakeCall(Dial("42"), id), 0);
    ASSERT_TRUE(Pump([&] { return !sink.statuses.empty() || (!client->registered() && server->received().size() >= 2); }));
    const std::string log = Hux::TakeCapturedLog();
    Hux::SetLogCapture(false);
    if (bytes == qvx::async_socket_it::kMaxFrame) {
      EXPECT_EQ(sink.statuses, (std::vector<Status>{{id, 7, address}}));
    } else {
      EXPECT_TRUE(sink.statuses.empty());
      EXPECT_NE(log.find("sent a message of 1048577 bytes"), std::string::npos) << log;
    }
    client->Stop();
  }
}

TEST_F(CallOutTlsTest, TheEnvironmentsProxyCarriesTheCallWithTheSameCertificateChecks) {
  auto good = Server("localhost");
  auto otherName = Server("calls.other.example");
  ConnectProxy proxy;
  ConnectProxy refusing(/*refuse=*/true);
  struct Case {
    const char* what;
    uint16_t server;
    ConnectProxy* proxy;
    const char* noProxy;
    int code;  // first status
    bool viaProxy;
  };
  const Case cases[] = {
      {"through the proxy", good->port(), &proxy, nullptr, 1, true},
      {"no_proxy names the host", good->port(), &proxy, "example.com, localhost", 1, false},
      {"no_proxy names another host", good->port(), &proxy, "example.com,.localhost.example", 1, true},
      {"a certificate for another name", otherName->port(), &proxy, nullptr, 100, true},
      {"the proxy refuses the tunnel", good->port(), &refusing, nullptr, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(c.proxy->port());
    ScopedEnv https("https_proxy", proxyUrl.c_str());
    ScopedEnv noProxy("no_proxy", c.noProxy);
    ScopedEnv upperNoProxy("NO_PROXY", nullptr);
    const size_t before = c.proxy->requests().size();
    const std::string address = "localhost:" + std::to_string(c.server);
    sink.statuses.clear();
    ASSERT_EQ(client->Init({{"p1", address}}, {}, &sink), 0);
    int id = 0;
    ASSERT_EQ(client->MakeCall(Dial("42"), id), 0);
    ASSERT_TRUE(PumpThroughPauses([&] { return !sink.statuses.empty(); }));
    EXPECT_EQ(sink.statuses[0].code, c.code);
    const auto requests = c.proxy->requests();
    if (c.viaProxy) {
      ASSERT_GT(requests.size(), before);
      EXPECT_EQ(requests[before], "CONNECT " + address + " HTTP/1.1");
    } else {
      EXPECT_EQ(requests.size(), before);
    }
    client->Stop();
  }
}

TEST(CallOutProxyTest, TheEnvironmentsProxyIsReadLikeCurlReadsIt) {
  struct Case {
    const char* host;
    const char* proxy;
    const char* noProxy;
    bool used;
    const char* proxyHost;
    uint16_t port;
    const char* credentials;
    bool usable;
  };
  const Case cases[] = {
      {"calls.example.com", nullptr, nullptr, false, "", 0, "", true},
      {"calls.example.com", "", nullptr, false, "", 0, "", true},
      {"calls.example.com", "http://proxy.lan:3128/", nullptr, true, "proxy.lan", 3128, "", true},
      {"calls.example.com", "proxy.lan", nullptr, true, "proxy.lan", 1080, "", true},
      {"calls.example.com", "http://ann:p%40ss@proxy.lan:8080", nullptr, true, "proxy.lan", 8080, "ann:p@ss", true},
      {"calls.example.com", "http://[::1]:3128", nullptr, true, "::1", 3128, "", true},
      {"calls.example.com", "socks5://proxy.lan:1080", nullptr, true, "proxy.lan", 1080, "", false},
      {"calls.example.com", "http://proxy.lan:99999", nullptr, true, "proxy.lan", 0, "", false},
      {"calls.example.com", "http://proxy.lan:3128", "*", false, "", 0, "", true},
      {"calls.example.com", "http://proxy.lan:3128", "example.com", false, "", 0, "", true},
      {"calls.example.com", "http://proxy.lan:3128", " .EXAMPLE.com:443 ", false, "", 0, "", true},
      {"calls.example.com.", "http://proxy.lan:3128", "example.com", false, "", 0, "", true},
      {"calls.example.com", "http://proxy.lan:3128", "ample.com,calls.example", true, "proxy.lan", 3128, "", true},
      {"10.0.0.5", "http://proxy.lan:3128", "10.0.0.5", false, "", 0, "", true},
      {"::1", "http://proxy.lan:3128", "[::1]:443", false, "", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + (c.proxy ? c.proxy : "(unset)") + " / " + (c.noProxy ? c.noProxy : ""));
    const auto got = qvx::proxy_for_host(c.host, c.proxy, c.noProxy);
    ASSERT_EQ(got.has_value(), c.used);
    if (!got) continue;
    EXPECT_EQ(got->usable, c.usable);
    if (!c.usable) continue;
    EXPECT_EQ(got->host, c.proxyHost);
    EXPECT_EQ(got->port, c.port);
    EXPECT_EQ(got->credentials, c.credentials);
  }
}

// A name server that takes its time must never hold up the main thread when the connection is closed.
TEST_F(CallOutTlsTest, ClosingNeverWaitsForANameResolution) {
  std::promise<void> entered;
  auto releaser = std::make_shared<std::promise<void>>();
  std::shared_future<void> release = releaser->get_future().share();
  std::atomic<bool> enteredOnce{false};
  qvx::set_call_out_resolve_hook([&entered, &enteredOnce, release](const std::string&) {
    if (!enteredOnce.exchange(true)) entered.set_value();
    release.wait_for(std::chrono::seconds(5));
  });
  struct NoSink : qvx::async_socket_sink_it {
    void OnConnected(int, qvx::async_socket_it*) override {}
    int OnData(qvx::msg_db_t*, qvx::async_socket_it*) override { return 0; }
    void OnWritable(int, qvx::async_socket_it*) override {}
    void OnClosed(int, qvx::async_socket_it*) override {}
  } noSink;
  auto socket = qvx::new_async_socket();
  ASSERT_EQ(socket->connect("SSL|RLB|PKG://localhost:1", &noSink, 10000, {}), 0);
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto start = std::chrono::steady_clock::now();
  socket->close(0);
  const auto took = std::chrono::steady_clock::now() - start;
  qvx::set_call_out_resolve_hook(nullptr);
  releaser->set_value();
  EXPECT_LT(took, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace call_out_tls_test
}  // namespace callout
