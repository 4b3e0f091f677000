/*
 * Keeps settings in a map under section and key, with 64-bit integers stored as text, so
 * ReadString can also read what WriteInt64 wrote. A write reaches the map at once, inside a
 * bracket or not; pending only collects what was written since the last outermost end or flush.
 */
#include "memory_app_context.h"

#include "hux/number.h"

namespace hux_test {

bool MemoryAppContext::ReadString(const char16_t* key, Hux::CStringW& value, const char16_t* section) {
  auto it = values_.find({Hux::CStringW(section), Hux::CStringW(key)});
  if (!key || it == values_.end()) return false;
  value = it->second;
  return true;
}

bool MemoryAppContext::WriteString(const char16_t* key, const char16_t* value, const char16_t* section) {
  if (!key) return false;
  Key k{Hux::CStringW(section), Hux::CStringW(key)};
  values_[k] = Hux::CStringW(value);
  pending[k] = Hux::CStringW(value);
  ++writeCount;
  return true;
}

bool MemoryAppContext::ReadInt64(const char16_t* key, int64_t& value, const char16_t* section) {
  Hux::CStringW text;
  // Text that StringToInt64 rejects gives the same false as a missing key.
  return ReadString(key, text, section) && Hux::StringToInt64(text, &value);
}

bool MemoryAppContext::WriteInt64(const char16_t* key, int64_t value, const char16_t* section) {
  return WriteString(key, Hux::Int64ToStringW(value).c_str(), section);
}

bool MemoryAppContext::FlushAndClose() {
  ++flushCount;
  // Closes all open levels at once, so a late EndUpdate finds depth 0 and counts as outermost.
  depth = 0;
  pending.clear();
  return true;
}

void MemoryAppContext::BeginUpdate() {
  ++beginCount;
  ++depth;
}

bool MemoryAppContext::EndUpdate() {
  ++endCount;
  // From depth 2, the inner end drops to 1 and keeps pending; the outer one reaches 0 and clears
  // it. An unmatched end skips the decrement, so depth does not go negative.
  if (depth > 0 && --depth > 0) return true;
  pending.clear();
  return true;
}

Hux::CStringW MemoryAppContext::Get(const char16_t* section, const char16_t* key) const {
  auto it = values_.find({Hux::CStringW(section), Hux::CStringW(key)});
  return it == values_.end() ? Hux::CStringW() : it->second;
}

bool MemoryAppContext::Has(const char16_t* section, const char16_t* key) const {
  return values_.count({Hux::CStringW(section), Hux::CStringW(key)}) > 0;
}

}  // namespace hux_test
