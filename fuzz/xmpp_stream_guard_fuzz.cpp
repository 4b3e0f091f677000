// The inbound stream's byte checks: any bytes in any split give a verdict without a crash, and the
// verdict does not depend on how the bytes were split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qvx_xmpp/xmpp_stream_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  qvx_xmpp::XmppStreamGuard whole;
  whole.Feed(bytes, size);
  qvx_xmpp::XmppStreamGuard pieces;
  const size_t piece = size > 0 ? 1 + data[0] % 13 : 1;
  for (size_t at = 0; at < size; at += piece) pieces.Feed(bytes + at, size - at < piece ? size - at : piece);
  if (whole.verdict() != pieces.verdict()) std::abort();
  return 0;
}
