#pragma once
// The client's end of one meeting process's IPC channel: the channel thread only queues what arrives; the
// manager's tick drains the queue on the main thread, parses each message, calls the handler and acknowledges
// as the message's kind requires. Every message to the process is sent from here.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "hux/cstring.h"
#include "hux/lock.h"
#include "hux/mb_message.h"
#include "qvx_ipc/ipc_channel_thread.h"

class IQVXPTIPCMessageHandler;
struct VTLSCertInfo;
namespace QV_webservice {
class IQVWebServiceAPI;
}
namespace pt_media {
struct MediaAPIRequest;
}

// Received messages handed from the channel thread to the main thread, first in first out. Bounded by messages
// and bytes, so a flooding process cannot grow the host without end.
class LockedMessageQueue {
 public:
  using Item = std::pair<std::unique_ptr<Hux::HuxMQ_Msg>, uint32_t>;
  static constexpr size_t kMaxMessages = 4096;
  static constexpr size_t kMaxBytes = 48u << 20;

  // False (and the message dropped) when it would pass a bound.
  bool Push(std::unique_ptr<Hux::HuxMQ_Msg> message, uint32_t id);
  // True when a message of the largest frame size might not fit: the channel stops reading until it does.
  bool IsFull();
  // The front pair, removed; (null, 0) when empty.
  Item Pop();
  bool IsEmpty();

 private:
  static size_t SizeOf(const Hux::HuxMQ_Msg& message);

  Hux::CCritical lock_;
  std::deque<Item> items_;
  size_t bytes_ = 0;
};

struct PTLoginInfoRecord {
  uint32_t updateType = 0;
  int64_t userOption = 0;
  int64_t userOption2 = 0;
  int32_t hasKeluIM = 0;
  Hux::CStringW clientCred;
};

struct ProxyAuthRecord {
  uint32_t proxyType = 0;
  Hux::CStringW server;
  uint32_t port = 0;
  Hux::CStringW userName;
  Hux::CStringW password;
  int32_t cancel = 0;
};

struct InviteWinStatusRecord {
  uint32_t hWndInvite = 0;
  uint32_t msgType = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
};

class CQVXPTIPCListener : public qvx_ipc::Channel::Listener {
 public:
  // Serves the channel "com.kelu.ipc.confapp_" + processId; only that process of our user may connect.
  explicit CQVXPTIPCListener(uint32_t processId);
  ~CQVXPTIPCListener() override;
  CQVXPTIPCListener(const CQVXPTIPCListener&) = delete;
  CQVXPTIPCListener& operator=(const CQVXPTIPCListener&) = delete;

  // Not owned; null: messages are parsed, acknowledged and dropped.
  void SetHandler(IQVXPTIPCMessageHandler* handler) { handler_ = handler; }
  IQVXPTIPCMessageHandler* GetHandler() const { return handler_; }
  uint32_t GetProcessId() const { return processId_; }
  qvx_ipc::CIPCChannelThread* GetChannelThread() const { return channel_.get(); }

  // Work of one DispatchQueuedMessages: at most this many messages, and no further message once this many
  // payload bytes were handled; the rest waits for the next tick.
  static constexpr int kMaxMessagesPerDispatch = 256;
  static constexpr size_t kMaxBytesPerDispatch = 4u << 20;

  // Channel thread. A queued message wakes the main loop's idle pass, which drains the queue; the loop does
  // not poll for it. While the queue is full the channel pauses reading (IsReceivePaused), so a burst waits
  // in the socket instead of overflowing; a message that still finds no room drops the process's connection.
  void OnMessageReceived(std::unique_ptr<Hux::HuxMQ_Msg> message, uint32_t id) override;
  bool IsReceivePaused() override;

  // Main thread.
  void DispatchQueuedMessages();
  // True while received messages wait for DispatchQueuedMessages.
  bool HasQueuedMessages() { return queue_ && !queue_->IsEmpty(); }
  // True once the channel gave up on the process (it flooded us or stopped reading): the process is lost.
  bool IsLost() const;
  // True while messages the process sent may still be on their way: queued here, or the channel not yet at
  // the end of its connection.
  bool HasUndeliveredMessages();
  // The channel's result, 0 without a channel.
  int SendMessage(const Hux::HuxMQ_Msg& message);
  QV_webservice::IQVWebServiceAPI* GetWebServiceAPI();

  // Senders: the channel's result, or 0 when the message could not be built.
  int SendIGotIt();
  int SendStartSetting(uint32_t param, uint32_t tab);
  int SendConfSelected(uint32_t reason, const Hux::CStringW& configFile);
  int SendActivateConf(const Hux::CStringW& reason);
  int SendLeaveConf(const Hux::CStringW& reason);
  int SendInvitationSent(const Hux::CStringA& xml);
  int SendKeyValue(const Hux::CStringW& key, const Hux::CStringW& value);
  int SendPTLoginInfo(const PTLoginInfoRecord& record);
  int SendDeviceReady(const Hux::CStringW& param);
  int SendUserInputProxyAuth(const ProxyAuthRecord& record);
  int SendLaunchConfParam(const Hux::CStringA& text);
  int SendStartCallOut(const Hux::CStringW& number, const Hux::CStringW& userName, int32_t useDTMF, int32_t noDialTone);
  int SendInviteWinStatus(const InviteWinStatusRecord& record);
  // Sent in Base64; 0 without the web-service API or when encoding fails.
  int SendCustomMessage(uint32_t type, const void* data, int length);
  int SendMeetingImageDownloaded(const Hux::CStringW& url, const Hux::CStringW& path, int32_t userData);
  // These three answer exactly 1 (sent) or 0.
  int SendVTLSConfirm(const VTLSCertInfo& info, int32_t accept, int32_t permanent);
  int SendMediaAPIRequest(const pt_media::MediaAPIRequest& request, const Hux::CStringW& requestId);
  int SendNetworkSwitch(uint32_t state);

 private:
  int Send(const Hux::CHuxMBMessage& message);
  // Parses and handles one message; true when it is to be acknowledged.
  bool HandleMessage(const Hux::HuxMQ_Msg& message, uint32_t id, bool* hasParser);
  bool HandleCustomMessage(const Hux::HuxMQ_Msg& message);
  void HandleMediaAPIResponse(const Hux::HuxMQ_Msg& message);
  void HandleVTLSPrompt(const Hux::HuxMQ_Msg& message);

  uint32_t processId_;
  IQVXPTIPCMessageHandler* handler_ = nullptr;
  std::unique_ptr<LockedMessageQueue> queue_;
  QV_webservice::IQVWebServiceAPI* webService_ = nullptr;
  // Last, so the channel thread stops before the queue goes.
  std::unique_ptr<qvx_ipc::CIPCChannelThread> channel_;
};
