#pragma once
// The queue of stored messages that did not go out at once and wait for an upload or a resend. As built it
// keeps the entries (by session and message id, never by pointer: the store owns the messages) but sends
// nothing: its sweep answers nothing until the queue's resend rules are built. Main thread only.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "messenger/message_send_record.h"

namespace ns_kelu_messager {

class CKeluMessengerData;
class CMSGE2EContext;
class IKeluMessagerUtil;
class IMMAutoRequestSink;

class CMessageResendQueue : public ISendResendQueue {
 public:
  struct Entry {
    Hux::CStringW sessionId;
    Hux::CStringW messageId;
    int32_t kind = 0;
  };

  void Init(IMMAutoRequestSink* sink, IKeluMessagerUtil* host, CKeluMessengerData* data, CMSGE2EContext* e2e);
  void OnTimer(Hux::Time now);
  // Queues a message once; a null message or one already queued is ignored.
  void AddMessage(CKeluMessage* message, int kind) override;
  void Clear() { entries_.clear(); }
  // Queue kind of a message type: 2 for types 1, 5 and 6; 3 for types 2 and 3; 1 for type 10; else 0.
  static int KindOfMessageType(int messageType);

  const std::vector<Entry>& Entries() const { return entries_; }
  bool IsWired() const { return data_ != nullptr; }

 private:
  IMMAutoRequestSink* sink_ = nullptr;
  IKeluMessagerUtil* host_ = nullptr;
  CKeluMessengerData* data_ = nullptr;
  CMSGE2EContext* e2e_ = nullptr;
  std::vector<Entry> entries_;
};

}  // namespace ns_kelu_messager
