#pragma once
// Places phone calls through a call server: connects to one server at a time (primaries once each in
// shuffled order, then secondaries twice each), registers, sends the calls and reports every status.
// Every connection lost while calls are open (refused, rejected, closed cleanly or not) is followed by at
// most kMaxCallResends new attempts, each after a doubling pause, and a call goes out again at most that
// often; then the open calls end with 100. A call that has heard nothing from a server for the answer
// deadline (since it was sent or since its last status) ends with 100, as does one that has been in
// progress for the longest ring. Codes below 0 are not statuses of the call and are not reported.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "callout/call_pdu.h"
#include "hux/timer.h"
#include "qvx/async_socket.h"

namespace callout {

constexpr int kCallOutOk = 0;
constexpr int kCallOutNoServer = 100;
constexpr int kCallOutTooManyPending = 105;
constexpr int kCallOutNotPending = 106;
constexpr int kCallOutUnknownRcServer = 110;
constexpr int kMaxPendingCalls = 100;
constexpr uint32_t kConnectTimeoutMs = 10000;
constexpr int kMaxCallResends = 3;
constexpr uint32_t kAnswerDeadlineMs = 30000;
constexpr uint32_t kFirstResendPauseMs = 1000;
// A call in progress (statuses 1 to 99) that the callee has not answered by then ends with 100.
constexpr uint32_t kLongestRingMs = 120000;

struct CallOutServerEntry {
  std::string name;
  std::string address;  // host, or host:port
  bool operator==(const CallOutServerEntry&) const = default;
};

struct ProxyServerInfo {
  int type = 0;  // 1 to 4, 0 none
  char host[256] = {};
  char user[256] = {};
  char password[256] = {};
  int port = 0;
};

class CallManagerClientSink {
 public:
  virtual ~CallManagerClientSink() = default;
  // 0 and codes from 100 up end the call; 1 to 99 are progress.
  virtual void OnCallOutStatus(int callId, int code, const std::string& serverAddress) = 0;
  virtual bool GetProxiesForUrl(const std::string& url, std::vector<ProxyServerInfo>& out) = 0;
};

class ICallOutClient {
 public:
  virtual ~ICallOutClient() = default;
  virtual int Init(const std::vector<CallOutServerEntry>& primary, const std::vector<CallOutServerEntry>& secondary,
                   CallManagerClientSink* sink) = 0;
  virtual int MakeCall(const CallOutRequestRecord& record, int& outCallId) = 0;
  virtual int CancelCall(int callId) = 0;
  virtual void Stop() = 0;
};

struct PendingCallEntry {
  int32_t callId = 0;
  int32_t status = 100;
  CallOutRequestRecord record;
  int sends = 0;              // how often the call went to a server
  int64_t awaitingSince = 0;  // monotonic microseconds: made, last sent or last status
  int64_t progressSince = 0;  // monotonic microseconds: the first status from 1 to 99; 0 before
};

class CallManagerClient : public ICallOutClient, public qvx::async_socket_sink_it {
 public:
  CallManagerClient();
  ~CallManagerClient() override;
  CallManagerClient(const CallManagerClient&) = delete;
  CallManagerClient& operator=(const CallManagerClient&) = delete;

  int Init(const std::vector<CallOutServerEntry>& primary, const std::vector<CallOutServerEntry>& secondary,
           CallManagerClientSink* sink) override;
  int MakeCall(const CallOutRequestRecord& record, int& outCallId) override;
  int CancelCall(int callId) override;
  void Stop() override;

  // qvx::async_socket_sink_it
  void OnConnected(int code, qvx::async_socket_it* socket) override;
  int OnData(qvx::msg_db_t* buffer, qvx::async_socket_it* socket) override;
  void OnWritable(int code, qvx::async_socket_it* socket) override;
  void OnClosed(int code, qvx::async_socket_it* socket) override;

  const std::vector<CallOutServerEntry>& primary() const { return primary_; }
  const CallOutServerEntry& current() const { return current_; }
  const std::deque<PendingCallEntry>& pending() const { return pending_; }
  bool registered() const { return registered_; }
  // Tests shorten the waits.
  void SetTimings(uint32_t answerDeadlineMs, uint32_t firstResendPauseMs, uint32_t longestRingMs = kLongestRingMs) {
    answerDeadlineMs_ = answerDeadlineMs;
    firstResendPauseMs_ = firstResendPauseMs;
    longestRingMs_ = longestRingMs;
  }

 private:
  int Connect(bool keepCurrent);
  bool ChooseNextServer();
  bool Exhausted() const;
  void CloseSocket();
  void ReportAllOpen(int code);
  void FailOver();
  void SendRegistration();
  void OnRegisterResult(qvx::msg_db_t* buffer);
  void OnCallResult(qvx::msg_db_t* buffer);
  int SendPdu(const CallPDUBase& pdu);
  void Flush();
  void DropEnded();
  void Reconnect();
  // After a lost connection: the next attempt after the back-off's pause, or the open calls end.
  void RetryAfterLoss();
  // Ends the open calls `which` names with 100; those the server holds are cancelled there.
  void EndCalls(bool (*which)(const PendingCallEntry&, int64_t now, const CallManagerClient& self));
  void ArmAnswerDeadline();
  void OnAnswerDeadline();

  // A timer that calls back into the client.
  class Timer : public Hux::CTimer {
   public:
    Timer(CallManagerClient* owner, void (CallManagerClient::*fn)()) : owner_(owner), fn_(fn) {}
    void OnTimer(uint64_t, unsigned int, uintptr_t, uint32_t) override { (owner_->*fn_)(); }

   private:
    CallManagerClient* owner_;
    void (CallManagerClient::*fn_)();
  };

  std::vector<CallOutServerEntry> primary_;
  std::vector<CallOutServerEntry> secondary_;
  CallManagerClientSink* sink_ = nullptr;
  CallOutServerEntry current_;
  bool fromPrimary_ = false;
  bool connected_ = false;
  bool registered_ = false;
  uint32_t failedAttempts_ = 0;
  uint32_t retries_ = 0;  // attempts after lost connections since the last call was made
  std::deque<PendingCallEntry> pending_;
  int32_t lastCallId_ = 0;
  std::shared_ptr<qvx::async_socket_it> socket_;
  std::deque<qvx::msg_db_t*> outgoing_;
  std::string rcValue_;
  uint32_t answerDeadlineMs_ = kAnswerDeadlineMs;
  uint32_t firstResendPauseMs_ = kFirstResendPauseMs;
  uint32_t longestRingMs_ = kLongestRingMs;
  Timer answerTimer_{this, &CallManagerClient::OnAnswerDeadline};
  Timer resendTimer_{this, &CallManagerClient::Reconnect};
};

ICallOutClient* CreateCallOutClient();
void DestroyCallOutClient(ICallOutClient* client);

// Splits ";rc=VALUE" out of a dial string: the number keeps the text around it.
void SplitDialString(const std::string& dial, std::string& outNumber, std::string& outRc);

}  // namespace callout
