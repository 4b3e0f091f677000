// A room's information (disco#info) from the chat server: whatever it holds, reading ends without a crash or a
// leak, and a refused answer names no room and no option word.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvx_xmpp/strophe_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string name = "x";
  int64_t options = 0;
  bool hasOptions = true;
  if (!qvx_xmpp::ReadRoomInfoAnswer(text, &name, &options, &hasOptions) && (!name.empty() || hasOptions)) abort();
  return 0;
}
