// Server-push payloads: both readers over the same bytes, and an amendment that was read is written back
// and read again to the same items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hux/cstring.h"
#include "signin/server_push_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Hux::CStringA payload(std::string(reinterpret_cast<const char*>(data), size));
  RemoteControlRequestInfo request;
  server_push::ParseRemoteControlRequest(payload, request);
  ProfileAmendment amendment;
  if (server_push::ParseProfileAmendment(payload, amendment)) {
    Hux::CStringA text;
    ProfileAmendment again;
    if (!server_push::FormatProfileAmendment(amendment, text) || !server_push::ParseProfileAmendment(text, again) ||
        again.items.size() != amendment.items.size() || again.optionChanges.size() != amendment.optionChanges.size()) {
      std::abort();
    }
  }
  return 0;
}
