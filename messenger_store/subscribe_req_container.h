#pragma once
// How the subscription requests are looked up by the model and the messenger core.

#include "hux/cstring.h"

namespace ns_kelu_messager {

class CKeluSubsrcibeRequest;

class IKeluSubscribeReqContainer {
 public:
  // The first pending (value A 0) request of that jid and kind, or null.
  virtual CKeluSubsrcibeRequest* FindSubscribeRequest(const Hux::CStringW& jid, int kind) = 0;

 protected:
  ~IKeluSubscribeReqContainer() = default;
};

}  // namespace ns_kelu_messager
