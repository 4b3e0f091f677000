/*
 * Keeps a list of open calls and drives one socket at a time to place them. MakeCall adds a call
 * and connects; the socket's callbacks then lead from registration to sending the open calls, and
 * results update or remove them. A lost connection goes through RetryAfterLoss and a timer back to
 * Connect, which picks the next server. The call list outlives a connection but the send queue
 * does not, so calls are sent anew from the list after a registration. Init must come first, since
 * Connect refuses without a sink.
 */
#include "callout/call_manager_client.h"

#include <algorithm>

#include "hux/clock.h"
#include "hux/log.h"
#include "hux/random.h"

namespace callout {

namespace {

constexpr const char* kRemotePrefix = "SSL|RLB|PKG://";
constexpr std::string_view kArea = "callout";

// Maps the sink's proxy types to the socket layer's own numbers, which run in another order: 4
// becomes 1. For -1 Connect skips the entry.
int ProxyKind(int type) {
  switch (type) {
    case 1:
      return 0;
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 1;
    default:
      return -1;
  }
}

}  // namespace

// Cuts out the first ";rc=" up to the next semicolon or the end: "123;rc=host;x=1" gives number
// "123;x=1" and rc "host". An empty outRc tells MakeCall that no server was chosen.
void SplitDialString(const std::string& dial, std::string& outNumber, std::string& outRc) {
  outRc.clear();
  const size_t p = dial.find(";rc=");
  if (p == std::string::npos) {
    outNumber = dial;
    return;
  }
  const size_t q = dial.find(';', p + 1);
  if (q != std::string::npos) {
    outRc = dial.substr(p + 4, q - (p + 4));
    outNumber = dial.substr(0, p) + dial.substr(q);
  } else {
    outRc = dial.substr(p + 4);
    outNumber = dial.substr(0, p);
  }
}

CallManagerClient::CallManagerClient() = default;

CallManagerClient::~CallManagerClient() {
  sink_ = nullptr;
  lastCallId_ = 0;
  Stop();
}

ICallOutClient* CreateCallOutClient() { return new CallManagerClient(); }

void DestroyCallOutClient(ICallOutClient* client) {
  if (!client) return;
  client->Stop();
  delete client;
}

int CallManagerClient::Init(const std::vector<CallOutServerEntry>& primary,
                            const std::vector<CallOutServerEntry>& secondary, CallManagerClientSink* sink) {
  if (!sink || (primary.empty() && secondary.empty())) return kCallOutNoServer;
  std::vector<CallOutServerEntry> work = primary;
  primary_.clear();
  const size_t n = work.size();
  // Draws without replacement: the drawn slot is refilled with the last undrawn entry and the
  // range shrinks. With three entries and k = 0, entry 2 moves to slot 0 and the next draw is from
  // slots 0 and 1.
  for (size_t i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(k_rand()) % (n - i);
    primary_.push_back(work[k]);
    work[k] = work[n - i - 1];
  }
  secondary_ = secondary;
  sink_ = sink;
  Stop();
  return kCallOutOk;
}

// A new call replaces the present connection; older open calls stay in pending_ and go out again
// after the next registration. The limit and an unknown rc server are refused before an id is used
// or the connection is touched.
int CallManagerClient::MakeCall(const CallOutRequestRecord& record, int& outCallId) {
  if (pending_.size() >= kMaxPendingCalls) return kCallOutTooManyPending;
  std::string number;
  SplitDialString(record.text2, number, rcValue_);
  const bool chosen = !rcValue_.empty();
  if (chosen) {
    auto byAddress = [this](const CallOutServerEntry& e) { return e.address == rcValue_; };
    auto p = std::find_if(primary_.begin(), primary_.end(), byAddress);
    auto s = std::find_if(secondary_.begin(), secondary_.end(), byAddress);
    if (p != primary_.end()) {
      current_ = *p;
      fromPrimary_ = true;
    } else if (s != secondary_.end()) {
      current_ = *s;
      fromPrimary_ = false;
    } else {
      return kCallOutUnknownRcServer;
    }
  }
  outCallId = ++lastCallId_;
  // Status 100 marks the call as open without news; the tests for open calls look for a status
  // other than 0.
  PendingCallEntry entry{lastCallId_, 100, record};
  entry.record.text2 = number;
  entry.awaitingSince = Hux::ClockMonotonicMicros();
  pending_.push_back(std::move(entry));
  retries_ = 0;
  CloseSocket();
  DropEnded();
  ArmAnswerDeadline();
  return Connect(chosen);
}

// Before registration, erasing is enough, because OnRegisterResult sends only what is still in
// pending_. The sink gets no report.
int CallManagerClient::CancelCall(int callId) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& e) { return e.callId == callId; });
  if (it == pending_.end()) return kCallOutNotPending;
  if (socket_ && connected_ && registered_) {
    CallCancelCall cancel;
    cancel.callId = callId;
    SendPdu(cancel);
  }
  pending_.erase(it);
  ArmAnswerDeadline();
  return kCallOutOk;
}

// Drops the calls silently, so any report to the sink must be made first. Clearing current_ makes
// the next call without an rc server start at the front of the lists. Running it twice does no
// harm, as DestroyCallOutClient and the destructor do.
void CallManagerClient::Stop() {
  answerTimer_.Stop();
  resendTimer_.Stop();
  pending_.clear();
  current_ = {};
  for (qvx::msg_db_t* db : outgoing_) db->release();
  outgoing_.clear();
  CloseSocket();
  failedAttempts_ = 0;
  retries_ = 0;
  connected_ = registered_ = fromPrimary_ = false;
}

void CallManagerClient::CloseSocket() {
  if (!socket_) return;
  socket_->close(0);
  socket_.reset();
}

// Calls with status 0 stay listed, where CancelCall still finds them, until a new call or a closed
// connection clears them here.
void CallManagerClient::DropEnded() {
  std::erase_if(pending_, [](const PendingCallEntry& e) { return e.status == 0; });
}

void CallManagerClient::ReportAllOpen(int code) {
  // Reports may reach a caller that stops this client; walk a copy.
  const auto open = pending_;
  for (const PendingCallEntry& e : open)
    if (e.status != 0 && sink_) sink_->OnCallOutStatus(e.callId, code, current_.address);
}

// The order matters: remove, cancel, re-arm, then report. The sink may call back into this client,
// so by then the list is settled and the address is a copy that Stop cannot clear. The function
// pointer cannot capture, hence the self argument.
void CallManagerClient::EndCalls(bool (*which)(const PendingCallEntry&, int64_t now, const CallManagerClient& self)) {
  const int64_t now = Hux::ClockMonotonicMicros();
  std::vector<int32_t> ended;
  std::erase_if(pending_, [&](const PendingCallEntry& e) {
    if (e.status == 0 || !which(e, now, *this)) return false;
    ended.push_back(e.callId);
    return true;
  });
  // The server may still be ringing the callee: it is told to stop.
  for (int32_t id : ended) {
    if (!socket_ || !connected_ || !registered_) break;
    CallCancelCall cancel;
    cancel.callId = id;
    SendPdu(cancel);
  }
  ArmAnswerDeadline();
  const std::string address = current_.address;
  for (int32_t id : ended)
    if (sink_) sink_->OnCallOutStatus(id, kCallOutNoServer, address);
}

// One timer serves all calls, so it must be set again when a call is added, removed or changes
// status. With the default times, a call in progress since second 10 and last heard of at second
// 125 ends at 130, not 155.
void CallManagerClient::ArmAnswerDeadline() {
  int64_t earliest = INT64_MAX;
  for (const PendingCallEntry& e : pending_) {
    if (e.status == 0) continue;
    earliest = std::min(earliest, e.awaitingSince + int64_t{answerDeadlineMs_} * 1000);
    if (e.progressSince) earliest = std::min(earliest, e.progressSince + int64_t{longestRingMs_} * 1000);
  }
  if (earliest == INT64_MAX) {
    answerTimer_.Stop();
    return;
  }
  const int64_t left = earliest - Hux::ClockMonotonicMicros();
  // Rounded up: 1500 microseconds left gives 2 ms, as rounding down would wake before the call is
  // due. A deadline already past gives 1.
  answerTimer_.Start(static_cast<unsigned int>(std::max<int64_t>(1, (left + 999) / 1000)));
}

// A server that took the connection but says nothing more about a call, or a callee that never answers:
// the call ends instead of staying "calling".
void CallManagerClient::OnAnswerDeadline() {
  EndCalls([](const PendingCallEntry& e, int64_t now, const CallManagerClient& self) {
    return now - e.awaitingSince >= int64_t{self.answerDeadlineMs_} * 1000 ||
           (e.progressSince && now - e.progressSince >= int64_t{self.longestRingMs_} * 1000);
  });
  const bool open = std::any_of(pending_.begin(), pending_.end(), [](const auto& e) { return e.status != 0; });
  if (!open && (socket_ || resendTimer_.GetTimerId())) {
    Hux::LogWarning(kArea, "call server %s did not answer; connection closed", current_.address);
    Stop();
  }
}

// ChooseNextServer asks this only at the end of a list. Two secondaries take four failures.
bool CallManagerClient::Exhausted() const {
  return fromPrimary_ ? failedAttempts_ >= primary_.size() : failedAttempts_ >= 2 * secondary_.size();
}

// Steps on from current_, found by value in the lists. With primaries A, B and secondary C all
// failing, the order is A, B, C, C, then false: the count restarts at 0 on the move to C and
// reaches 2 after its second failure.
bool CallManagerClient::ChooseNextServer() {
  if (current_.name.empty() && current_.address.empty()) {
    if (!primary_.empty()) {
      current_ = primary_.front();
      fromPrimary_ = true;
      return true;
    }
    if (!secondary_.empty()) {
      current_ = secondary_.front();
      fromPrimary_ = false;
      return true;
    }
    return false;
  }
  auto p = std::find(primary_.begin(), primary_.end(), current_);
  if (p != primary_.end()) {
    if (std::next(p) != primary_.end()) {
      current_ = *std::next(p);
      fromPrimary_ = true;
      return true;
    }
    if (Exhausted()) {
      if (secondary_.empty()) {
        current_ = {};
        return false;
      }
      failedAttempts_ = 0;
      current_ = secondary_.front();
      fromPrimary_ = false;
      return true;
    }
    current_ = primary_.front();
    fromPrimary_ = true;
    return true;
  }
  auto s = std::find(secondary_.begin(), secondary_.end(), current_);
  if (s != secondary_.end() && std::next(s) != secondary_.end()) {
    current_ = *std::next(s);
    return true;
  }
  if (Exhausted()) {
    current_ = {};
    return false;
  }
  current_ = secondary_.front();
  fromPrimary_ = false;
  return true;
}

// An rc server is kept for the first attempt only; later attempts pass false and move on through
// the lists. An immediate failure is counted and recurses to the next server until none is left,
// so a result of 0 means an attempt is under way, not that a server answered.
int CallManagerClient::Connect(bool keepCurrent) {
  resendTimer_.Stop();
  if (!sink_) return kCallOutNoServer;
  connected_ = registered_ = false;
  CloseSocket();
  if (!(keepCurrent && !rcValue_.empty()) && !ChooseNextServer()) return kCallOutNoServer;
  if (current_.address.empty()) return kCallOutNoServer;
  // Leftover messages must go: calls are sent again from pending_, and a non-empty queue would
  // keep SendRegistration from sending.
  for (qvx::msg_db_t* db : outgoing_) db->release();
  outgoing_.clear();

  std::vector<qvx::proxy_entry> proxies;
  std::vector<ProxyServerInfo> listed;
  if (sink_->GetProxiesForUrl("https://" + current_.address, listed)) {
    for (const ProxyServerInfo& info : listed) {
      const int kind = ProxyKind(info.type);
      if (kind < 0) continue;
      proxies.push_back({kind, info.host, static_cast<uint16_t>(info.port),
                         std::string(info.user) + ":" + std::string(info.password)});
    }
  }
  std::string remote = kRemotePrefix + current_.address;
  if (current_.address.find(':') == std::string::npos) remote += ":443";

  socket_ = qvx::new_async_socket();
  if (!socket_) {
    ReportAllOpen(kCallOutNoServer);
    Stop();
    return kCallOutNoServer;
  }
  if (socket_->connect(remote, this, kConnectTimeoutMs, proxies) == 0) return kCallOutOk;
  CloseSocket();
  ++failedAttempts_;
  return Connect(false) < kCallOutNoServer ? kCallOutOk : kCallOutNoServer;
}

void CallManagerClient::FailOver() {
  ++failedAttempts_;
  CloseSocket();
  RetryAfterLoss();
}

// A late callback from a replaced socket must not disturb the present connection.
void CallManagerClient::OnConnected(int code, qvx::async_socket_it* socket) {
  if (socket != socket_.get() || !sink_) return;
  if (code == 0) {
    connected_ = true;
    SendRegistration();
    return;
  }
  FailOver();
}

void CallManagerClient::SendRegistration() {
  if (!socket_ || !connected_ || current_.name.empty() || !outgoing_.empty()) return;
  CallClientRegister reg;
  reg.name = current_.name;
  SendPdu(reg);
}

int CallManagerClient::OnData(qvx::msg_db_t* buffer, qvx::async_socket_it* socket) {
  if (!buffer || socket != socket_.get()) return kPduError;
  uint16_t type = 0;
  // Peeking leaves the type in the buffer, because Decode reads the header itself.
  if (PeekPduType(buffer, type) != 0) return 0;
  if (type == kTypeRegisterRes)
    OnRegisterResult(buffer);
  else if (type == kTypeMakeCallResult)
    OnCallResult(buffer);
  return 0;
}

// A reply too short to decode keeps the default result 1 and counts as a rejection. On success the
// open calls go out, even those an earlier server already had; sends counts this for the resend
// limit.
void CallManagerClient::OnRegisterResult(qvx::msg_db_t* buffer) {
  CallClientRegisterRes res;
  PduReader reader(buffer);
  res.Decode(reader, false);
  if (res.result == 0) {
    failedAttempts_ = 0;
    registered_ = true;
    const int64_t now = Hux::ClockMonotonicMicros();
    for (PendingCallEntry& e : pending_) {
      if (e.status == 0) continue;
      ++e.sends;
      e.awaitingSince = now;
      CallMakeCall call;
      call.callId = e.callId;
      call.call = e.record;
      SendPdu(call);
    }
    ArmAnswerDeadline();
  } else if (res.result == 1) {
    registered_ = connected_ = false;
    CloseSocket();
    FailOver();
  }
}

// A status of 0 takes the call out of deadlines and resends, while codes from 100 remove it. The
// first progress code starts the ring limit, and later ones do not move it. The sink comes last,
// with a copied address, as it may stop the client.
void CallManagerClient::OnCallResult(qvx::msg_db_t* buffer) {
  CallMakeCallResult res;
  PduReader reader(buffer);
  res.Decode(reader, false);
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& e) { return e.callId == res.callId; });
  if (it == pending_.end()) return;
  if (res.resultCode < 0) {
    Hux::LogWarning(kArea, "call server %s sent code %d for call %d; ignored", current_.address, res.resultCode,
                    res.callId);
    return;
  }
  const std::string address = current_.address;
  if (res.resultCode >= kCallOutNoServer) {
    pending_.erase(it);
  } else {
    it->status = res.resultCode;
    // Each status starts the wait for the next one again.
    it->awaitingSince = Hux::ClockMonotonicMicros();
    if (res.resultCode > 0 && !it->progressSince) it->progressSince = it->awaitingSince;
  }
  ArmAnswerDeadline();
  if (sink_) sink_->OnCallOutStatus(res.callId, res.resultCode, address);
}

void CallManagerClient::OnWritable(int code, qvx::async_socket_it*) {
  if (!socket_ || (code != 0 && code != 510)) return;
  Flush();
}

void CallManagerClient::OnClosed(int code, qvx::async_socket_it* socket) {
  if (socket != socket_.get()) return;
  // A server that closes before it took the registration failed it, however cleanly it closed.
  if (code != 0 || !registered_) ++failedAttempts_;
  // The failure test above reads registered_, so it can be cleared only now.
  registered_ = connected_ = false;
  socket_.reset();
  DropEnded();
  RetryAfterLoss();
}

// A server that drops the connection after each call would have the callee rung again and again, and one
// that closes at once would be dialled without end: after a lost connection the next attempt waits a pause
// that doubles each time, at most kMaxCallResends attempts follow, and a call goes out at most that many
// times again.
void CallManagerClient::RetryAfterLoss() {
  EndCalls([](const PendingCallEntry& e, int64_t, const CallManagerClient&) { return e.sends > kMaxCallResends; });
  if (pending_.empty()) return;
  if (retries_ >= static_cast<uint32_t>(kMaxCallResends)) {
    Hux::LogWarning(kArea, "call server %s: connection lost %u times; open calls end", current_.address,
                    retries_ + 1);
    ReportAllOpen(kCallOutNoServer);
    Stop();
    return;
  }
  // By default the pauses are 1000, 2000 and 4000 ms; the next loss finds retries_ at 3 and ends
  // the calls.
  const uint32_t pause = firstResendPauseMs_ << retries_;
  ++retries_;
  if (resendTimer_.Start(pause) == 0) Reconnect();
}

void CallManagerClient::Reconnect() {
  resendTimer_.Stop();
  if (pending_.empty()) return;
  if (Connect(false) >= kCallOutNoServer) {
    // Where Connect itself reported and stopped, pending_ is already empty, so nothing is reported
    // twice.
    ReportAllOpen(kCallOutNoServer);
    Stop();
  }
}

// A call needs a registered connection, a cancel or the registration only a connected one. A
// result of 0 means queued, not sent.
int CallManagerClient::SendPdu(const CallPDUBase& pdu) {
  const bool isCall = pdu.type == kTypeMakeCall;
  const bool isCancel = pdu.type == kTypeCancelCall;
  if ((isCall && !(socket_ && connected_ && registered_)) || (isCancel && !(socket_ && connected_)))
    return kCallOutNoServer;
  if (!socket_ || !connected_) return kCallOutNoServer;
  outgoing_.push_back(EncodeToBuffer(pdu));
  Flush();
  return kCallOutOk;
}

// A buffer stays at the front, unreleased, until send answers 0; otherwise the order is kept and
// OnWritable resumes here.
void CallManagerClient::Flush() {
  while (socket_ && !outgoing_.empty()) {
    if (socket_->send(outgoing_.front(), 0) != 0) return;
    outgoing_.front()->release();
    outgoing_.pop_front();
  }
}

}  // namespace callout
