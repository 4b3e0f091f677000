#pragma once
// The ";"-separated lists of the stored texts (mention lists, shared-list entries).

#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// The pieces between separators in order, empty ones left out; each trimmed first when asked.
std::vector<Hux::CStringW> SplitNonEmpty(const Hux::CStringW& text, char16_t separator, bool trim);

}  // namespace ns_kelu_messager
