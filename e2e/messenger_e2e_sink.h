#pragma once
// What the end-to-end context asks of the messenger. Only the question the context's readiness needs is
// here; the sink's other operations arrive with the end-to-end subsystem.

namespace ns_kelu_messager {

class IMessengerE2ESink {
 public:
  // True when the chat server has sent the account's end-to-end policy text.
  virtual int HasE2EPolicyText() = 0;

 protected:
  ~IMessengerE2ESink() = default;
};

}  // namespace ns_kelu_messager
