// The chat server's entity-time answer: whatever it holds, reading ends without a crash or a leak; a time it takes is
// one a server's clock can show, as fine as a millisecond or a second, and the correction it gives stays within it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvx_xmpp/server_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int64_t ms = 0;
  int64_t precisionMs = 0;
  if (!qvx_xmpp::ReadServerTimeAnswer(text, &ms, &precisionMs)) return 0;
  if (precisionMs != 1 && precisionMs != 1000) abort();
  if (ms < 978307200000 || ms > 7258118400000) abort();
  // Asked a second before and answered at once: the correction is never more than the distance to that second.
  const int64_t sent = 1700000000000;
  const int64_t offset = qvx_xmpp::ServerClockOffsetMs(ms, precisionMs, sent, sent + 1000);
  if (offset > 0 && offset > ms - sent) abort();
  if (offset < 0 && offset < ms + precisionMs - sent) abort();
  return 0;
}
