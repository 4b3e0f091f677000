#pragma once
// Remembers a client action across a relaunch and replays it at the next start.

#include "hux/cstring.h"

class IKeluForceUpdateHandler;

class CClientActionHelper {
 public:
  void SetDomain(const Hux::CStringW& domain) { domain_ = domain; }
  const Hux::CStringW& GetDomain() const { return domain_; }
  void SetSink(IKeluForceUpdateHandler* sink) { sink_ = sink; }
  IKeluForceUpdateHandler* GetSink() const { return sink_; }
  // Replays the last remembered action through `handler`; 1 when one was replayed.
  int ReplayPendingAction(IKeluForceUpdateHandler* handler);

 private:
  Hux::CStringW domain_;
  IKeluForceUpdateHandler* sink_ = nullptr;
};

// The process-wide helper.
CClientActionHelper* GetClientActionHelper();
