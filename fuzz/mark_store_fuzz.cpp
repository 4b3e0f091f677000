// The stand-in's marks file reader: any text is read or answers nothing, never a crash, and every pair it
// keeps has a session and a decimal server time, within the list's bound.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/kchat-host/mark_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const StandInMarkStore::Pairs pairs = StandInMarkStore::ParseMarks(text);
  if (pairs.size() > 100000) __builtin_trap();
  for (const auto& [session, time] : pairs) {
    int64_t value = 0;
    const char* end = time.data() + time.size();
    auto [ptr, ec] = std::from_chars(time.data(), end, value);
    if (ec != std::errc() || ptr != end || time.empty()) __builtin_trap();
  }
  return 0;
}
