// A probe server's datagram: parsed, written back and parsed again. Never reads past the datagram; what was
// accepted survives the round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "maintenance/p2plib/nat_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  p2plib::P2P_Message m = p2plib::P2P_Message::Parse(data, size);
  uint8_t out[p2plib::kMaxMessageSize];
  size_t n = m.Write(out);
  if (n > sizeof(out)) abort();
  p2plib::P2P_Message back = p2plib::P2P_Message::Parse(out, n);
  if (back.GetType() != m.GetType() || std::memcmp(back.GetTransactionId(), m.GetTransactionId(), 16) != 0) abort();
  uint16_t p1 = 0, p2 = 0;
  uint32_t a1 = 0, a2 = 0;
  if (m.GetMappedAddress(p1, a1) != back.GetMappedAddress(p2, a2) || p1 != p2 || a1 != a2) abort();
  return 0;
}
