#pragma once
// Formatting into a new string; the conversions are those of CStringT::Format (hux/format_arg.h).

#include "hux/cstring.h"

namespace Hux {

template <typename... Args>
CStringW FormatW(const char16_t* format, const Args&... args) {
  CStringW s;
  s.Format(format, args...);
  return s;
}

template <typename... Args>
CStringA FormatA(const char* format, const Args&... args) {
  CStringA s;
  s.Format(format, args...);
  return s;
}

}  // namespace Hux
