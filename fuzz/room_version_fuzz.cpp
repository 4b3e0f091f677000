// The room-version rule over outside texts: lines are the stored version (absent when the line is
// "-"), the answer's version and its "A:B" range. Never crashes; a version it accepts reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat_transport/room_version.h"
#include "hux/string_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Hux::CStringW parts[3];
  for (int i = 0; i < 3; ++i) {
    const size_t end = input.find('\n');
    parts[i] = Hux::CStringW(Hux::Utf8ToUtf16(input.substr(0, end)));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  const bool stored = parts[0] != u"-";
  auto check = ns_kelu_messager::CheckRoomVersion(stored ? &parts[0] : nullptr, parts[1], parts[2]);
  if (check) {
    auto again = ns_kelu_messager::ParseRoomVersion(check->version);
    if (!again || *again != check->toVersion) abort();
  }
  ns_kelu_messager::ParseRoomVersion(parts[1]);
  return 0;
}
