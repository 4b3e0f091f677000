// Command-line splitting on any text: no crash, and the line it writes back splits to the same parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hux/command_line.h"
#include "hux/string_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Hux::CStringW text(Hux::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  Hux::CommandLine first;
  first.ParseFromString(text);
  Hux::CommandLine second;
  second.ParseFromString(first.GetCommandLineString());
  if (second.GetProgram().str() != first.GetProgram().str() || second.GetSwitches() != first.GetSwitches() ||
      second.GetArgs() != first.GetArgs()) {
    std::abort();
  }
  return 0;
}
