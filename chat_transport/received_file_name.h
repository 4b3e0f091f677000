#pragma once
// The name part of a received file's saved leaf ("<GUID>_<name>"): a peer's name may fill the file
// system's whole component limit on its own, and a leaf past that limit can never be created.

#include <cstddef>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// `name` shortened so that it is at most `maxBytes` in UTF-8: cut from the end of its stem, its extension
// (the last '.' and what follows, up to 32 bytes) kept, never inside a UTF-8 sequence. Unchanged when it
// fits; empty when `maxBytes` leaves no room for anything but the extension.
Hux::CStringW FitFileName(const Hux::CStringW& name, size_t maxBytes);

}  // namespace ns_kelu_messager
