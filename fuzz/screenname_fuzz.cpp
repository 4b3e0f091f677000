// The text of a friend request from a peer: the requester's name it may carry as JSON {"screenname": ...}.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hux/string_convert.h"
#include "messenger/messenger_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Hux::CStringW name = ns_kelu_messager::ScreenNameOf(Hux::FromUtf8(text.c_str()));
  // A name comes only out of the text itself.
  if (name.GetLength() > static_cast<int>(text.size())) __builtin_trap();
  return 0;
}
