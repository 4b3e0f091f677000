// A result of a room's archive from the chat server: whatever it holds, reading ends without a crash or a leak;
// an accepted result names a message of that room with an id, and a refused one leaves nothing behind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvx_xmpp/strophe_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qvx_xmpp::RoomArchiveItem item;
  item.nick = "left over";
  if (qvx_xmpp::ReadRoomArchiveResult(text, "room@conference.localhost", &item)) {
    if (item.messageId.empty() || item.nick.empty() || item.message.empty()) abort();
  } else if (!item.nick.empty() || !item.message.empty()) {
    abort();
  }
  return 0;
}
