#pragma once
// A TCP relay on loopback between chat clients and a server's port, for a link that fails on its way back: bytes pass
// both ways until the server's answers are cut; from then on what the server sends is dropped, and a new connection is
// closed at once, so the clients' keep-alive finds the link lost while the server has read everything they sent.

#include <atomic>
#include <string>
#include <thread>

namespace xmpp_server_test {

class LinkRelay {
 public:
  explicit LinkRelay(int serverPort) : serverPort_(serverPort) {}
  ~LinkRelay();
  LinkRelay(const LinkRelay&) = delete;
  LinkRelay& operator=(const LinkRelay&) = delete;

  // Listens on a free loopback port; false with a reason.
  bool Start(std::string* why);
  int port() const { return port_; }
  void CutAnswers() { cut_ = true; }

 private:
  void Run();

  int serverPort_;
  int port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

}  // namespace xmpp_server_test
