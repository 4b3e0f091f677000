#pragma once
// Random (version 4) GUIDs; text form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case, no braces.

#include <array>
#include <cstdint>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

class HUX_API HuxGUID {
 public:
  // A new GUID from the kernel's random source.
  HuxGUID();

  CStringW ToString() const;
  CStringA ToStringA() const;
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, 16> bytes_{};
};

}  // namespace Hux
