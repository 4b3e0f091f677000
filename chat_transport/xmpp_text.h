#pragma once
// Decimal texts of numbers as the records carry them.

#include <cstdint>
#include <string>

#include "hux/cstring.h"

namespace ns_kelu_messager {

inline Hux::CStringW DecimalText(int64_t value) {
  const std::string digits = std::to_string(value);
  return Hux::CStringW(std::u16string(digits.begin(), digits.end()));
}

}  // namespace ns_kelu_messager
