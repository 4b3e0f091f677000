#include "maintenance/p2plib/nat_type_probe.h"

#include <cstring>

#include "maintenance/p2plib/udp_socket.h"

namespace p2plib {

namespace {

constexpr int kCycles = 20;
constexpr int kCycleMs = 150;

}  // namespace

void NatTypeProbe::Init(uint16_t portA, uint32_t addressA, uint16_t portB, uint32_t addressB, int socket) {
  portA_ = portA;
  addressA_ = addressA;
  portB_ = portB;
  addressB_ = addressB;
  socket_ = socket;
}

void NatTypeProbe::SendRequests() {
  P2P_Message request(kBindingRequest);
  std::memcpy(transactionId_, request.GetTransactionId(), kTransactionIdSize);
  uint8_t buffer[kMaxMessageSize];
  size_t n = request.Write(buffer);
  SendUdp(socket_, buffer, n, addressA_, kProbePortA);
  SendUdp(socket_, buffer, n, addressB_, kProbePortA);
  SendUdp(socket_, buffer, n, addressB_, kProbePortB);
}

int NatTypeProbe::Run(int& reachA, int& reachB, int& natClass) {
  AddressRecord mapped[3];  // A:3478, B:3478, B:3479
  bool received[3] = {false, false, false};
  bool sent = false;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    int ready = WaitReadable(socket_, kCycleMs);
    if (ready < 0) continue;
    if (ready == 0) {
      if (!sent) {
        SendRequests();
        sent = true;
      }
      continue;
    }
    uint8_t buffer[kMaxMessageSize + 1];
    size_t count = kMaxMessageSize;
    uint32_t from = 0;
    uint16_t fromPort = 0;
    if (!RecvUdp(socket_, buffer, count, from, fromPort)) continue;
    P2P_Message answer = P2P_Message::Parse(buffer, count);
    if (answer.GetType() != kBindingResponse) continue;
    // Only an answer to the requests sent counts: a datagram from elsewhere cannot steer the result.
    if (!sent || std::memcmp(answer.GetTransactionId(), transactionId_, kTransactionIdSize) != 0) continue;
    int slot = -1;
    if (from == addressA_ && fromPort == kProbePortA)
      slot = 0;
    else if (from == addressB_ && fromPort == kProbePortA)
      slot = 1;
    else if (from == addressB_ && fromPort == kProbePortB)
      slot = 2;
    if (slot < 0 || received[slot]) continue;
    received[slot] = true;
    if (!answer.GetMappedAddress(mapped[slot].port, mapped[slot].address)) mapped[slot] = AddressRecord();
    if (received[0] && received[1] && received[2]) break;
  }

  reportedAddress_ = mapped[0].address;
  int bound = OpenUdpSocket(0, reportedAddress_);
  bool local = bound >= 0;
  CloseUdpSocket(bound);

  if (received[0] && !received[1] && !received[2]) reachB = 0;
  if (!received[0] && (received[1] || received[2])) reachA = 0;

  if (!received[0] && !received[1]) {
    natClass = 4;
    return kNatUdpBlocked;
  }
  if (!local) {
    if (mapped[0].address == mapped[1].address && mapped[0].port == mapped[1].port) {
      natClass = 1;
      return kNatMappedSame;
    }
    natClass = 2;
    int32_t d = static_cast<int32_t>(mapped[2].port) - static_cast<int32_t>(mapped[1].port);
    switch (d) {
      case 1:
        return kNatPortPlus1;
      case 2:
        return kNatPortPlus2;
      case -1:
        return kNatPortMinus1;
      case -2:
        return kNatPortMinus2;
    }
    return kNatPortOther;
  }
  natClass = 3;
  return kNatNotNat;
}

std::string NatTypeProbe::GetMappedIpText() const {
  return reportedAddress_ ? DottedText(reportedAddress_) : std::string("0.0.0.0");
}

}  // namespace p2plib
