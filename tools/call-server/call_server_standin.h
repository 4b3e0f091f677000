#pragma once
// A local call server for tests and the host: speaks the call-out messages over TLS on 127.0.0.1 with a
// certificate the caller gives, answers registrations and plays a scripted list of statuses for every
// call. Each message travels behind a 4-byte big-endian length.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace callout_test {

struct ReceivedPdu {
  int type = 0;
  int callId = 0;
  std::string name;      // register: the server name; call: the dial string
  std::string number;    // call: the meeting number text
  std::string password;  // call: the meeting password text
  std::string text1;     // call: the first and third texts
  std::string text3;
  int callType = 0;
  int option = 0;
};

struct StandInOptions {
  std::string certPem;
  std::string keyPem;
  std::string keyPassword;
  int registerResult = 0;           // 1 rejects every registration
  std::vector<int> statuses{1, 0};  // sent after each call, in order
  bool closeAfterStatuses = false;  // drop the connection once a call's statuses were sent
  bool silent = false;              // completes TLS, then reads and never answers
  bool closeAfterHandshake = false;  // completes TLS, then closes cleanly
  uint32_t statusFrameBytes = 0;    // when set: each status message padded (or its length stated) to this size
};

class CallServerStandIn {
 public:
  explicit CallServerStandIn(StandInOptions options);
  ~CallServerStandIn();
  CallServerStandIn(const CallServerStandIn&) = delete;
  CallServerStandIn& operator=(const CallServerStandIn&) = delete;

  // Listens on 127.0.0.1 (port 0: any free one); false when it cannot.
  bool Start(uint16_t port = 0);
  uint16_t port() const { return port_; }

  std::vector<ReceivedPdu> received() const;
  int connections() const { return connections_; }
  int handshakes() const { return handshakes_; }
  // Waits (real time, for the I/O thread) until at least count messages arrived.
  bool WaitForReceived(size_t count, int timeoutMs) const;

 private:
  void Run();
  void Serve(int fd);

  StandInOptions options_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> handshakes_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ReceivedPdu> received_;
  void* ctx_ = nullptr;
};

}  // namespace callout_test
