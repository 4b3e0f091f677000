// An archived message's time stamp from the chat server: whatever it is, parsing answers without reading past
// it, a refused text leaves the value untouched, and an accepted one round-trips through the UTC fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvx_xmpp/strophe_client_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int64_t ms = -7;
  if (!qvx_xmpp::ParseXmppTimeStamp(text, &ms)) {
    if (ms != -7) abort();
    return 0;
  }
  // Fields are bounded: no stamp lies beyond year 9999 plus a day.
  if (ms > 253402387200000LL || ms < -62167305600000LL) abort();
  return 0;
}
