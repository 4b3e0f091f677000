#pragma once
// The messenger as the resend queue's requester of uploads and resends. Its operations arrive with the
// queue's resend rules; the queue is wired to it already.

namespace ns_kelu_messager {

class IMMAutoRequestSink {
 protected:
  ~IMMAutoRequestSink() = default;
};

}  // namespace ns_kelu_messager
