// The device library's answer is outside input: whatever bytes it leaves in the serial buffer, the serial
// read from it is the text before the first zero byte, within the buffer, and the all-zero serial is none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hux/string_convert.h"
#include "signin/partner_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The buffer the library fills: 1024 bytes, of which the input sets the first ones.
  std::vector<char> buffer(1024, 0);
  std::copy_n(reinterpret_cast<const char*>(data), std::min(size, buffer.size()), buffer.begin());
  const std::vector<char> written = buffer;
  const Hux::CStringW serial = SerialFromDeviceBuffer(buffer);
  if (buffer.back() != 0) abort();
  for (char16_t c : serial.str())
    if (c == 0) abort();
  // Nothing beyond the first zero byte is read.
  const auto end = std::find(written.begin(), written.end() - 1, 0);
  std::vector<char> before(written.begin(), end);
  before.push_back(0);
  if (!serial.IsEmpty() && serial != Hux::FromUtf8(before.data())) abort();
  return 0;
}
