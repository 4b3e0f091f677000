#pragma once
// Loopback probe servers: A on 127.0.0.1:3478, B on 127.0.0.2:3478 and 127.0.0.2:3479. Each answers a
// binding request as set (silent by default). The ports are fixed, so tests using them run one at a time.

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
  // Answer from this port of the same address instead (0: the port asked).
  uint16_t fromPort = 0;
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
    const char* addresses[3] = {"127.0.0.1", "127.0.0.2", "127.0.0.2"};
    const uint16_t ports[3] = {3478, 3478, 3479};
    for (int i = 0; i < 3; ++i) {
      sockets_[i] = Bind(addresses[i], ports[i]);
      address_[i] = addresses[i];
    }
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Serve(); });
  }
  ~ProbeServers() {
    if (wake_[1] >= 0 && write(wake_[1], "x", 1) < 0) {
    }
    thread_.join();
    for (int s : sockets_)
      if (s >= 0) close(s);
    for (int s : wake_)
      if (s >= 0) close(s);
  }

  bool ok() const { return sockets_[0] >= 0 && sockets_[1] >= 0 && sockets_[2] >= 0; }
  void Set(Server server, ProbeAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[server] = answer;
  }
  int requests(Server server) const { return requests_[server].load(); }
  std::chrono::steady_clock::time_point first_request() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstRequest_;
  }

 private:
  static int Bind(const char* address, uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address, &sa.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
      close(s);
      return -1;
    }
    return s;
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
        int via = sockets_[i];
        if (answer.fromPort) via = Bind(address_[i], answer.fromPort);
        sendto(via, out, size, 0, reinterpret_cast<sockaddr*>(&from), length);
        if (via != sockets_[i] && via >= 0) close(via);
      }
    }
  }

  int sockets_[3] = {-1, -1, -1};
  const char* address_[3] = {};
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::chrono::steady_clock::time_point firstRequest_;
  ProbeAnswer answers_[3];
  std::atomic<int> requests_[3] = {0, 0, 0};
  std::thread thread_;
};

}  // namespace p2p_test
