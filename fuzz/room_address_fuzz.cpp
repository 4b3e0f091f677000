// The room address of a web-service reply or a launch link: any text gives 0 with a host and a port in range,
// or 2.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hux/string_convert.h"
#include "meetings/local_share_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Hux::CStringW address = Hux::FromUtf8(std::string(reinterpret_cast<const char*>(data), size).c_str());
  Hux::CStringA host;
  int port = 0;
  int result = localshare_service::CLocalShareService::ParseRoomAddress(address, host, port);
  if (result == 0 && (host.IsEmpty() || port < 1 || port > 65535)) std::abort();
  if (result != 0 && result != 2) std::abort();
  return 0;
}
