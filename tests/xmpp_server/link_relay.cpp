/*
 * Forwards TCP bytes between accepted clients and a server on loopback, all on one thread that
 * Start launches and the destructor ends. Run polls every socket without a timeout, so a pipe made
 * in Start is what wakes it for shutdown. The cut flag is set from another thread and read on each
 * round.
 */
#include "link_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace xmpp_server_test {
namespace {

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an error return here instead of a SIGPIPE that would end
    // the whole test process.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

LinkRelay::~LinkRelay() {
  if (thread_.joinable()) {
    // Any byte wakes the poll in Run. The join comes before the closes because the thread still
    // uses these descriptors.
    const char stop = 0;
    (void)!write(wake_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

bool LinkRelay::Start(std::string* why) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is left at 0, so the system picks a free one and getsockname reads it back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    *why = std::string("the relay cannot listen: ") + std::strerror(errno);
    return false;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void LinkRelay::Run() {
  struct Pair {
    int client;
    int server;
  };
  std::vector<Pair> pairs;
  char buffer[16384];
  for (;;) {
    // Rebuilt each round: slot 0 is the wake pipe, 1 the listener, and pair i has its client at 2
    // + 2i and its server at 3 + 2i, so pair 1 uses slots 4 and 5.
    std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Pair& p : pairs) {
      watched.push_back({p.client, POLLIN, 0});
      watched.push_back({p.server, POLLIN, 0});
    }
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents) break;
    // A new pair goes here, not into pairs, whose indices must still match the slots just polled.
    std::vector<Pair> kept;
    if (watched[1].revents & POLLIN) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = client >= 0 && !cut_ ? ConnectLoopback(serverPort_) : -1;
      if (server >= 0) {
        kept.push_back({client, server});
      } else if (client >= 0) {
        close(client);
      }
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
      const Pair p = pairs[i];
      bool open = true;
      for (int side = 0; side < 2 && open; ++side) {
        if (!watched[2 + 2 * i + side].revents) continue;
        const int from = side == 0 ? p.client : p.server;
        const ssize_t n = recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) {
          open = false;
        } else if (side == 0) {
          // Once cut, server bytes are still read and then dropped, so the pair stays open and the
          // server can keep writing.
          open = WriteAll(p.server, buffer, static_cast<size_t>(n));
        } else if (!cut_) {
          open = WriteAll(p.client, buffer, static_cast<size_t>(n));
        }
      }
      if (open) {
        kept.push_back(p);
      } else {
        close(p.client);
        close(p.server);
      }
    }
    pairs.swap(kept);
  }
  for (const Pair& p : pairs) {
    close(p.client);
    close(p.server);
  }
}

}  // namespace xmpp_server_test
