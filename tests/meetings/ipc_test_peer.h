/*
 * Lets IPC tests play both sides inside one process: a client stands in for the meeting process on
 * a real channel, and handlers turn the calls they get into lines of text. A test connects the
 * peer, sends messages or waits for them by number, then compares recorded lines with expected
 * ones. The peer's message list is shared with the channel's callback, so access goes through one
 * mutex; it only grows, so an index keeps naming the same message. The recording handlers have no
 * lock.
 */
#pragma once
// The meeting-process end of a channel, in the test process, and a handler that records each call as text.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hux/string_convert.h"
#include "meetings/ipc_listener.h"
#include "meetings/ipc_message_handler.h"
#include "meetings/ipc_records.h"
#include "meetings/media_api_records.h"
#include "meetings/zar_media_api.h"
#include "qvx_ipc/conf_messages.h"
#include "qvx_ipc/ipc_channel_thread.h"

namespace ipc_test {

inline std::string U8(const Hux::CStringW& s) { return Hux::ToUtf8String(s); }

// Connects to the channel of this process's id, as a meeting process would, and keeps what it receives.
class TestPeer : public qvx_ipc::Channel::Listener {
 public:
  TestPeer() {
    // Built from this process's own id, so the peer reaches a channel that the same test process
    // opened for that id.
    Hux::CStringW name = qvx_ipc::CIPCChannelThread::GenChannelName(qvx_ipc::kConfAppChannelPrefix, ::getpid());
    channel_ = std::make_unique<qvx_ipc::CIPCChannelThread>(Hux::ToUtf8(name), qvx_ipc::Channel::MODE_CLIENT, this);
    channel_->SetConnectTimeoutMs(3000);
  }
  // Stops the channel while the members still exist. They are destroyed in reverse order,
  // received_, cv_ and mutex_ ahead of channel_, so a message arriving then would lock a mutex
  // that is already gone.
  ~TestPeer() override { channel_->Stop(); }

  bool Connect() { return channel_->Start() && channel_->WaitConnected(3000); }
  int Send(const Hux::CHuxMBMessage& m) { return channel_->SendMessageW(*m.Flatten()); }
  // Skips Flatten, so a test can send a number or content that no message class would build.
  int SendRaw(const Hux::HuxMQ_Msg& m) { return channel_->SendMessageW(m); }

  void OnMessageReceived(std::unique_ptr<Hux::HuxMQ_Msg> message, uint32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(std::move(message));
    cv_.notify_all();
  }

  // Waits for the first message with this number after `from`; its index or -1.
  int WaitFor(uint32_t number, size_t from = 0, int ms = 3000) {
    std::unique_lock<std::mutex> lock(mutex_);
    int found = -1;
    // The scan runs once before sleeping, so a message that came earlier is found at once, and
    // again at each wake-up. It includes index `from` itself: to find a later one, pass the last
    // result plus 1. On time-out `found` is still -1.
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (size_t i = from; i < received_.size(); ++i) {
        if (received_[i]->number == number) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
  }
  // Counts in the half-open range [from, to), cut to what has arrived: with 5 messages, from 3 and
  // to 10 it looks at 3 and 4.
  size_t CountOf(uint32_t number, size_t from, size_t to) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (size_t i = from; i < to && i < received_.size(); ++i) n += received_[i]->number == number;
    return n;
  }
  // Returns a copy, so the caller can read it after the lock is released. An index past the end
  // throws std::out_of_range, and so does a -1 from WaitFor cast to size_t.
  Hux::HuxMQ_Msg At(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return *received_.at(i);
  }

 private:
  std::unique_ptr<qvx_ipc::CIPCChannelThread> channel_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Hux::HuxMQ_Msg>> received_;
};

class RecordingResponseHandler : public pt_media::IMediaAPIResponseHandler {
 public:
  int OnResponse(const Hux::CStringW& requestId, const pt_media::MediaAPIResponseRecord& r) override {
    lines.push_back("OnResponse " + U8(requestId) + " " + std::to_string(r.code) + " " + U8(r.data));
    return 1;
  }
  std::vector<std::string> lines;
};

// A line is the method name and its arguments in order. An empty text still leaves its separating
// space, which expected lines must keep: OnUserUpdateName with "Ann" and "" gives
// "OnUserUpdateName Ann " with a space at the end. Two calls leave no trace in `lines`:
// OnAnyMessage is only counted, and media responses go to `responses`.
class RecordingHandler : public IQVXPTIPCMessageHandler {
 public:
  std::vector<std::string> lines;
  int anyMessages = 0;
  RecordingResponseHandler responses;

  void Add(std::string s) { lines.push_back(std::move(s)); }
  static std::string N(int64_t v) { return std::to_string(v); }

  void OnConfStart(uint32_t pid, const Hux::CStringW& name, const Hux::CStringW& rec) override {
    Add("OnConfStart " + N(pid) + " " + U8(name) + " " + U8(rec));
  }
  void OnConfStop(uint32_t pid, const Hux::CStringW& name) override { Add("OnConfStop " + N(pid) + " " + U8(name)); }
  void OnInviteFBBuddy(const Hux::CStringW& id, int64_t no, uint32_t wnd, uint32_t tab) override {
    Add("OnInviteFBBuddy " + U8(id) + " " + N(no) + " " + N(wnd) + " " + N(tab));
  }
  void OnConferenceStatus(const Hux::CStringW& id, int64_t no, uint32_t status) override {
    Add("OnConferenceStatus " + U8(id) + " " + N(no) + " " + N(status));
  }
  void OnCallCommand(const Hux::CStringW& id, uint32_t cmd) override { Add("OnCallCommand " + U8(id) + " " + N(cmd)); }
  void OnConfPListChanged(const Hux::CStringW& id, uint32_t cmd, const Hux::CStringW& fb, const Hux::CStringW& dev,
                          const Hux::CStringW& screen) override {
    Add("OnConfPListChanged " + U8(id) + " " + N(cmd) + " " + U8(fb) + " " + U8(dev) + " " + U8(screen));
  }
  void OnStartSetting(uint32_t p) override { Add("OnStartSetting " + N(p)); }
  void OnEndSetting(uint32_t p) override { Add("OnEndSetting " + N(p)); }
  void OnAnyMessage(const Hux::CStringW&, const Hux::CStringW&) override { ++anyMessages; }
  void OnKeyValueUpdate(const Hux::CStringW& k, const Hux::CStringW& v) override {
    Add("OnKeyValueUpdate " + U8(k) + " " + U8(v));
  }
  void OnAddClientLog(uint32_t a, const Hux::CStringW& p1, const Hux::CStringW& p2, const Hux::CStringW& p3,
                      const Hux::CStringW& p4, const Hux::CStringW& p5, uint32_t src) override {
    // The five texts are joined without separators: "a" and "b" give the same "ab" as "ab" and "",
    // so a test that must tell positions apart needs distinct texts.
    Add("OnAddClientLog " + N(a) + " " + U8(p1) + U8(p2) + U8(p3) + U8(p4) + U8(p5) + " " + N(src));
  }
  void OnConfirmConfLeave(const Hux::CStringW& r, int32_t leave, uint32_t err) override {
    Add("OnConfirmConfLeave " + U8(r) + " " + N(leave) + " " + N(err));
  }
  void OnStartLogin(const Hux::CStringW& r, const Hux::CStringW& id, const Hux::CStringW& pw) override {
    Add("OnStartLogin " + U8(r) + " " + U8(id) + " " + U8(pw));
  }
  void OnPromptProxyAuth(uint32_t t, const Hux::CStringW& s, uint32_t port, const Hux::CStringW& d) override {
    Add("OnPromptProxyAuth " + N(t) + " " + U8(s) + " " + N(port) + " " + U8(d));
  }
  void OnReceivedSelectMe(const Hux::CStringW& ack) override { Add("OnReceivedSelectMe " + U8(ack)); }
  void OnStartRecording(int64_t no, const Hux::CStringW& t, const Hux::CStringW& p) override {
    Add("OnStartRecording " + N(no) + " " + U8(t) + " " + U8(p));
  }
  void OnSaveChat(int64_t no, const Hux::CStringW& t, const Hux::CStringW& p) override {
    Add("OnSaveChat " + N(no) + " " + U8(t) + " " + U8(p));
  }
  void OnUpgradeAccount(const Hux::CStringW& p) override { Add("OnUpgradeAccount " + U8(p)); }
  void OnJoinFailForForceUpdate(int64_t no, const Hux::CStringW& pw) override {
    Add("OnJoinFailForForceUpdate " + N(no) + " " + U8(pw));
  }
  void OnClaimHost(int32_t t) override { Add("OnClaimHost " + N(t)); }
  void OnUpdateLaunchConfParam(const Hux::CStringA& text) override { Add("OnUpdateLaunchConfParam " + text.str()); }
  void OnUserUploadPicture(const Hux::CStringW& p) override { Add("OnUserUploadPicture " + U8(p)); }
  void OnUserUpdateName(const Hux::CStringW& f, const Hux::CStringW& l) override {
    Add("OnUserUpdateName " + U8(f) + " " + U8(l));
  }
  void OnCustomMessage(uint32_t type, const void* data, int length) override {
    // The length decides how much is copied, so zero bytes inside the data are kept and no
    // terminator is needed.
    Add("OnCustomMessage " + N(type) + " " + std::string(static_cast<const char*>(data), length));
  }
  void OnVTLSPrompt(const VTLSCertInfo& i) override {
    Add("OnVTLSPrompt " + i.requestID.str() + " " + i.cert_SN.str() + " " + i.cert_FP.str() + " " + i.cert_CAFP.str() +
        " " + i.cert_DNS.str() + " " + i.cert_ISSUER.str() + " " + i.cert_HOST.str());
  }
  void OnSIPCallMediaInfo(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, const Hux::CStringW& s1,
                          const Hux::CStringW& s2, const Hux::CStringW& s3, const Hux::CStringW& s4) override {
    // Numbers 1, 2, 3, 4, 5 are recorded as "12345". Values of one digit each keep the line
    // unambiguous; 1 and 23 would look like 12 and 3.
    Add("OnSIPCallMediaInfo " + N(a) + N(b) + N(c) + N(d) + N(e) + " " + U8(s1) + U8(s2) + U8(s3) + U8(s4));
  }
  pt_media::IMediaAPIResponseHandler* GetMediaAPIResponseHandler() override { return &responses; }
};

}  // namespace ipc_test
