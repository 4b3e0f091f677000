// An error answer of a room entered again at a login: whatever it holds, reading ends without a crash or a leak,
// and an answer that says the room is gone for the features' question says so for the join as well.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvx_xmpp/strophe_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (qvx_xmpp::IsRoomGoneAnswer(text, false) && !qvx_xmpp::IsRoomGoneAnswer(text, true)) abort();
  return 0;
}
