#pragma once
// Stand-in for the app provider's idle-handler interface until hux/app_proxy.h lands; then this file goes.

namespace Hux {

class IQVIdleHandler {
 public:
  virtual ~IQVIdleHandler() = default;
  virtual int OnIdle() = 0;  // 0
};

}  // namespace Hux
