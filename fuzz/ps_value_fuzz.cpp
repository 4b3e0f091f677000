// The reader of stored private-store value texts: never throws, never reads past the input, and what
// it accepts writes back to a text it reads again. The writer drops characters beyond U+FFFF and bytes
// that are not UTF-8, so two names can become one and the map read back may be shorter, never longer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/ps_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ns_kelu_syncer::PSValueMap values;
  if (!ns_kelu_syncer::PSValueFromJson(std::string_view(reinterpret_cast<const char*>(data), size), values))
    return 0;
  std::string text;
  ns_kelu_syncer::PSValueToJson(values, text);
  ns_kelu_syncer::PSValueMap back;
  if (!ns_kelu_syncer::PSValueFromJson(text, back) || back.size() > values.size()) std::abort();
  return 0;
}
