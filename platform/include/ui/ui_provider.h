#pragma once
// The UI module's provider, handed to the app provider by the host (UpdateUIProvider). Only place 5 is used.

#include "hux/export.h"

namespace Hux {

class HUX_API IQVUIProvider {
 public:
  virtual int ReservedOp0() { return 0; }  // 0
  virtual int ReservedOp1() { return 0; }  // 1
  virtual int ReservedOp2() { return 0; }  // 2
  virtual int ReservedOp3() { return 0; }  // 3
  virtual int ReservedOp4() { return 0; }  // 4
  // The application's state for the UI: (start mode, 2, 0) at start-up, (1, 0, 0) at shut-down.
  virtual int ReportAppState(int mode, int value, int extra) = 0;  // 5

 protected:
  ~IQVUIProvider() = default;
};

}  // namespace Hux
