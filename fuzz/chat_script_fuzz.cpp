// The stand-in chat server's script reader: any input is read or refused with a reason, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/testing/chat_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hux_test::ChatScript script;
  std::string error;
  if (!hux_test::ParseChatScript(std::string_view(reinterpret_cast<const char*>(data), size), &script, &error) &&
      error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  return 0;
}
