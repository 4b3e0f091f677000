// The bounded reader of outside JSON: never throws, never reads past the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hux/outside_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value value;
  Hux::ParseOutsideJson(std::string_view(reinterpret_cast<const char*>(data), size), &value);
  return 0;
}
