// Frames on the add-in bridge: every read stays inside the input and a decoded frame encodes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hux/addin_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t offset = 0;
  while (offset < size) {
    uint32_t code = 0;
    std::string text;
    size_t used = 0;
    const int got = Hux::DecodeAddinFrame(data + offset, size - offset, &code, &text, &used);
    if (got <= 0) break;
    if (used == 0 || used > size - offset) std::abort();
    const std::vector<uint8_t> again = Hux::EncodeAddinFrame(code, text);
    if (again.size() != used || !std::equal(again.begin(), again.end(), data + offset)) std::abort();
    offset += used;
  }
  return 0;
}
