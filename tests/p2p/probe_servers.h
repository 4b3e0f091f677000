#pragma once
// Loopback probe servers: A on 127.0.0.1:portA, B on 127.0.0.2:portA and 127.0.0.2:portB. Each answers a
// binding request as set (silent by default). The two ports are free ones chosen here and bound without
// address reuse, so test runs on one machine never share the servers' datagrams; the probe is pointed at
// them with SetProbePorts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "maintenance/p2plib/nat_message.h"

namespace p2p_test {

struct ProbeAnswer {
  bool answer = false;
  std::string mappedAddress;  // dotted; empty: no mapped address attribute
  uint16_t mappedPort = 0;
  uint16_t type = p2plib::kBindingResponse;
  bool wrongTransaction = false;
  // Answer from another port of the same address: server A from port B, server B from a port that is no
  // probe port.
  bool fromOtherPort = false;
};

inline ProbeAnswer Maps(const std::string& address, uint16_t port) {
  ProbeAnswer a;
  a.answer = true;
  a.mappedAddress = address;
  a.mappedPort = port;
  return a;
}

class ProbeServers {
 public:
  enum Server { kA = 0, kB = 1, kB2 = 2 };

  ProbeServers() {
    // A's address also holds port B (bound, never read) so that A can answer from the wrong port.
    for (int attempt = 0; attempt < 50 && !ok(); ++attempt) {
      Close();
      uint16_t portA = 0, portB = 0;
      sockets_[kA] = Bind("127.0.0.1", 0, &portA);
      sockets_[kB2] = Bind("127.0.0.2", 0, &portB);
      if (sockets_[kA] < 0 || sockets_[kB2] < 0) continue;
      sockets_[kB] = Bind("127.0.0.2", portA, nullptr);
      spare_ = Bind("127.0.0.1", portB, nullptr);
      spareB_ = Bind("127.0.0.2", 0, nullptr);
      portA_ = portA;
      portB_ = portB;
    }
    if (!ok()) Close();
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Serve(); });
  }
  ~ProbeServers() {
    if (wake_[1] >= 0 && write(wake_[1], "x", 1) < 0) {
    }
    thread_.join();
    Close();
    for (int s : wake_)
      if (s >= 0) close(s);
  }

  // Where the probe must send: server A and B on port_a(), B also on port_b().
  uint16_t port_a() const { return portA_; }
  uint16_t port_b() const { return portB_; }
  bool ok() const { return sockets_[0] >= 0 && sockets_[1] >= 0 && sockets_[2] >= 0 && spare_ >= 0 && spareB_ >= 0; }
  void Set(Server server, ProbeAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[server] = answer;
  }
  int requests(Server server) const { return requests_[server].load(); }
  std::chrono::steady_clock::time_point first_request() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstRequest_;
  }
  // Sends count datagrams from a server's socket (or from server A's address on port B) to 127.0.0.1:port:
  // binding answers that carry no transaction of the probe's.
  void Junk(Server server, uint16_t port, int count, bool fromOtherPort = false) {
    p2plib::P2P_Message junk(p2plib::kBindingResponse);
    uint8_t out[2048];
    size_t size = junk.Write(out);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i)
      sendto(fromOtherPort ? spare_ : sockets_[server], out, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }

 private:
  // Without address reuse: a port another run holds fails here instead of sharing its datagrams.
  static int Bind(const char* address, uint16_t port, uint16_t* boundPort) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address, &sa.sin_addr);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
      if (s >= 0) close(s);
      return -1;
    }
    socklen_t length = sizeof(sa);
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length);
    if (boundPort) *boundPort = ntohs(sa.sin_port);
    return s;
  }

  void Close() {
    for (int& s : sockets_) {
      if (s >= 0) close(s);
      s = -1;
    }
    for (int* s : {&spare_, &spareB_}) {
      if (*s >= 0) close(*s);
      *s = -1;
    }
  }

  void Serve() {
    pollfd fds[4] = {
        {sockets_[0], POLLIN, 0}, {sockets_[1], POLLIN, 0}, {sockets_[2], POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      if (poll(fds, 4, -1) < 0) continue;
      if (fds[3].revents) return;
      for (int i = 0; i < 3; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        ssize_t n = recvfrom(sockets_[i], buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0) continue;
        requests_[i]++;
        ProbeAnswer answer;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (firstRequest_ == std::chrono::steady_clock::time_point())
            firstRequest_ = std::chrono::steady_clock::now();
          answer = answers_[i];
        }
        if (!answer.answer) continue;
        p2plib::P2P_Message request = p2plib::P2P_Message::Parse(buffer, static_cast<size_t>(n));
        p2plib::P2P_Message reply(answer.type);
        std::memcpy(reply.transactionId_, request.GetTransactionId(), p2plib::kTransactionIdSize);
        if (answer.wrongTransaction) reply.transactionId_[0] ^= 0xFF;
        if (!answer.mappedAddress.empty()) {
          in_addr a{};
          inet_pton(AF_INET, answer.mappedAddress.c_str(), &a);
          reply.hasMappedAddress_ = 1;
          reply.mappedAddress_.family = 1;
          reply.mappedAddress_.port = answer.mappedPort;
          reply.mappedAddress_.address = ntohl(a.s_addr);
        }
        uint8_t out[2048];
        size_t size = reply.Write(out);
        const int via = !answer.fromOtherPort ? sockets_[i] : i == kA ? spare_ : spareB_;
        sendto(via, out, size, 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    }
  }

  int sockets_[3] = {-1, -1, -1};
  int spare_ = -1;   // 127.0.0.1:portB
  int spareB_ = -1;  // 127.0.0.2, neither probe port
  uint16_t portA_ = 0;
  uint16_t portB_ = 0;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::chrono::steady_clock::time_point firstRequest_;
  ProbeAnswer answers_[3];
  std::atomic<int> requests_[3] = {0, 0, 0};
  std::thread thread_;
};

}  // namespace p2p_test
