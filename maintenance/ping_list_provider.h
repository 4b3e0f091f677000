#pragma once
// The zone-controller addresses as the meeting launches and the P2P helper read them.

#include "hux/cstring.h"

class IKeluPingListProvider {
 public:
  // 1 with the two oldest addresses, 0 when fewer than two are kept.
  virtual int GetPingPair(Hux::CStringW& outFirst, Hux::CStringW& outSecond) = 0;  // 0
  virtual void RemoveAddress(const Hux::CStringW& address) = 0;                    // 1

 protected:
  ~IKeluPingListProvider() = default;
};
