// The text form of launch parameters and meeting items, as a meeting process sends it back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qv_webservice/conf_launch_param.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Hux::CStringA text(std::string(reinterpret_cast<const char*>(data), size));
  ConfLaunchParam params;
  if (params.Load(text)) {
    // A loaded text round-trips.
    ConfLaunchParam again;
    if (!again.Load(params.Serialize()) || again.Serialize() != params.Serialize()) __builtin_trap();
  }
  QV_webservice::LaunchMeetingItem item;
  item.Load(text);
  return 0;
}
