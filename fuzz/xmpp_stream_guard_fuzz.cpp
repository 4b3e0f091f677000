// The inbound stream's byte checks: any bytes in any split give a verdict without a crash, and the
// verdict does not depend on how the bytes were split, with or without a large answer allowed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qvx_xmpp/xmpp_stream_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // Half the inputs are read as while the whole roster is awaited.
  const bool allowLarge = size > 0 && (data[0] & 0x80) != 0;
  qvx_xmpp::XmppStreamGuard whole;
  whole.AllowLargeAnswer(allowLarge);
  whole.Feed(bytes, size);
  qvx_xmpp::XmppStreamGuard pieces;
  pieces.AllowLargeAnswer(allowLarge);
  const size_t piece = size > 0 ? 1 + data[0] % 13 : 1;
  for (size_t at = 0; at < size; at += piece) pieces.Feed(bytes + at, size - at < piece ? size - at : piece);
  if (whole.verdict() != pieces.verdict()) std::abort();
  return 0;
}
