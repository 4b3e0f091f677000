#pragma once
// The messenger as the resend queue's requester: it sends a queued message again and tells the UI how a
// queued send ended. The transfer operations of the other queue kinds arrive with them.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class CKeluMessage;

class IMMAutoRequestSink {
 public:
  // 1 when the message went out (or there is none), 0 when it could not be sent now.
  virtual int SendMessageNow(CKeluMessage* message) = 0;
  // The send result of a queued message, as IKeluMessengerUISink::OnMessageSendResult.
  virtual void NotifyUI48(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t code) = 0;

 protected:
  ~IMMAutoRequestSink() = default;
};

}  // namespace ns_kelu_messager
