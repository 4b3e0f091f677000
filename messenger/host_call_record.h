#pragma once
// A call the UI hands to the host's call interface through the messenger: the kind picks the call (0, 1 or
// 2), the text and the three numbers go with it.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

struct HostCallRecord {
  int32_t kind = -1;
  Hux::CStringW text;
  int32_t values[3] = {0, 0, 0};

  // A kind other than -1, a text, and a first number that is not negative.
  bool IsValid() const { return kind != -1 && !text.IsEmpty() && values[0] >= 0; }
};

}  // namespace ns_kelu_messager
