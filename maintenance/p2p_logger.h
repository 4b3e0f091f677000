#pragma once
// The application's P2P event logger.

#include "hux/cstring.h"

class IFNP2PLogger {
 public:
  virtual void LogP2PEvent(int eventType, const Hux::CStringW& first, const Hux::CStringW& second) = 0;  // 0

 protected:
  ~IFNP2PLogger() = default;
};
