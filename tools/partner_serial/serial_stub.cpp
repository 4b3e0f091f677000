// A stand-in device library: answers a fixed serial number. KCHAT_STUB_SERIAL, read at each call, names
// another serial, or "fail" for a library that reports no success.

#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int cv_get_id(char* buffer, int capacity, int /*flags*/) {
  const char* serial = std::getenv("KCHAT_STUB_SERIAL");
  if (!serial) serial = "CVSTUB-0001-A7F3";
  if (std::strcmp(serial, "fail") == 0) return 0;
  if (!buffer || capacity <= 0) return 0;
  const size_t length = std::strlen(serial);
  if (length >= static_cast<size_t>(capacity)) return 0;
  std::memcpy(buffer, serial, length + 1);
  return 1;
}
