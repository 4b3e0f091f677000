/*
 * Asks three server endpoints, over one borrowed socket, what address and port they saw, and turns
 * the differences into a result code and a class. Init must come before Run, since it supplies the
 * endpoints and the socket. Run sends through SendRequests, sorts answers by sender with
 * AnswerSlot, and compares the three mappings. It also keeps the first endpoint's reported
 * address, which GetMappedIpText later prints. The socket stays the caller's to close.
 */
#include "maintenance/p2plib/nat_type_probe.h"

#include <chrono>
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

// The three endpoints get the same transaction id, so only the sender's address and port tell
// their answers apart.
void NatTypeProbe::SendRequests() {
  P2P_Message request(kBindingRequest);
  std::memcpy(transactionId_, request.GetTransactionId(), kTransactionIdSize);
  uint8_t buffer[kMaxMessageSize];
  size_t n = request.Write(buffer);
  SendUdp(socket_, buffer, n, addressA_, portA_);
  SendUdp(socket_, buffer, n, addressB_, portA_);
  SendUdp(socket_, buffer, n, addressB_, portB_);
}

int NatTypeProbe::AnswerSlot(uint32_t from, uint16_t fromPort) const {
  if (from == addressA_ && fromPort == portA_) return 0;
  if (from == addressB_ && fromPort == portA_) return 1;
  if (from == addressB_ && fromPort == portB_) return 2;
  return -1;
}

int NatTypeProbe::Run(int& reachA, int& reachB, int& natClass) {
  AddressRecord mapped[3];  // A:3478, B:3478, B:3479
  bool received[3] = {false, false, false};
  bool sent = false;
  // A cycle ends when its 150 ms are up or when an answer is taken. A datagram that is no answer to the
  // requests sent (another sender, port, type or transaction) is dropped within the cycle and the wait goes
  // on for the rest of it, so junk neither uses up the cycles nor keeps the requests from going out.
  using Clock = std::chrono::steady_clock;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const Clock::time_point cycleEnd = Clock::now() + std::chrono::milliseconds(kCycleMs);
    bool taken = false;
    while (!taken) {
      // Rounded up, so that 0.4 ms left becomes a 1 ms wait instead of ending the cycle early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(cycleEnd - Clock::now()).count();
      const int ready = left > 0 ? WaitReadable(socket_, static_cast<int>(left)) : 0;
      if (ready < 0) break;
      if (ready == 0) {
        // Nothing is sent until one cycle has passed in silence or junk; datagrams already queued
        // on the socket are drained first.
        if (!sent) {
          SendRequests();
          sent = true;
        }
        break;
      }
      uint8_t buffer[kMaxMessageSize + 1];
      size_t count = kMaxMessageSize;
      uint32_t from = 0;
      uint16_t fromPort = 0;
      if (!RecvUdp(socket_, buffer, count, from, fromPort)) continue;
      const int slot = AnswerSlot(from, fromPort);
      // Each request goes out in three copies, so a slot can be answered repeatedly; the first
      // valid answer counts.
      if (!sent || slot < 0 || received[slot]) continue;
      P2P_Message answer = P2P_Message::Parse(buffer, count);
      if (answer.GetType() != kBindingResponse) continue;
      if (std::memcmp(answer.GetTransactionId(), transactionId_, kTransactionIdSize) != 0) continue;
      taken = true;
      received[slot] = true;
      if (!answer.GetMappedAddress(mapped[slot].port, mapped[slot].address)) mapped[slot] = AddressRecord();
    }
    if (received[0] && received[1] && received[2]) break;
  }

  reportedAddress_ = mapped[0].address;
  // Binding works as the test for "no NAT": a nonzero reported address can normally be bound only
  // if it belongs to this computer. Port 0 lets the system pick a free port.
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
    // Both mappings were seen by server B, so the difference shows how the port moves between
    // destinations: 40000 then 40001 gives 1, kNatPortPlus1. The casts to signed keep a downward
    // step negative.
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
