#pragma once
// Classifies the path to the internet by asking two probe servers (A on 3478, B on 3478 and 3479)
// which address and port they saw one socket's binding requests come from.

#include <cstdint>
#include <string>

#include "maintenance/p2plib/nat_message.h"

namespace p2plib {

// Results of NatTypeProbe::Run.
enum NatResult : int {
  kNatNoSocket = 0,
  kNatUdpBlocked = 1,
  kNatNotNat = 2,
  kNatMappedSame = 5,
  kNatPortOther = 7,
  kNatPortPlus1 = 6,
  kNatPortMinus1 = 9,
  kNatPortPlus2 = 10,
  kNatPortMinus2 = 11,
};

constexpr uint16_t kProbePortA = 3478;
constexpr uint16_t kProbePortB = 3479;

class NatTypeProbe {
 public:
  NatTypeProbe() = default;
  virtual ~NatTypeProbe() = default;

  // The requests go to server A and B on portA and to B on portB; answers count only from there.
  void Init(uint16_t portA, uint32_t addressA, uint16_t portB, uint32_t addressB, int socket);
  // Reach flags are cleared for a server that alone stayed silent; the class goes with the result.
  int Run(int& reachA, int& reachB, int& natClass);
  void SendRequests();
  std::string GetMappedIpText() const;

 private:
  // 0: A on port A, 1: B on port A, 2: B on port B; -1 from anywhere else.
  int AnswerSlot(uint32_t from, uint16_t fromPort) const;

  uint16_t portA_ = 0;
  uint32_t addressA_ = 0;
  uint16_t portB_ = 0;
  uint32_t addressB_ = 0;
  uint32_t reportedAddress_ = 0;
  int socket_ = -1;
  // The transaction id of the requests sent; answers must carry it.
  uint8_t transactionId_[kTransactionIdSize] = {};
};

}  // namespace p2plib
