// The picture header reader: never reads past the input, never loops without end, and never answers
// a side it does not accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "messenger_files/image_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so a read past the end is caught.
  std::vector<uint8_t> copy(data, data + size);
  uint32_t width = 0;
  uint32_t height = 0;
  if (ns_kelu_messager::ParseImageHeaderSize(copy.data(), copy.size(), &width, &height) &&
      (width > ns_kelu_messager::kMaxImageSide || height > ns_kelu_messager::kMaxImageSide)) {
    std::abort();
  }
  return 0;
}
