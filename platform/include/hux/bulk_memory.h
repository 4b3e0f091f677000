#pragma once
// Memory for a burst of many small objects made at once (a large account's contacts read in one go), mapped
// on large pages where the system offers them: a first touch of each 4 KB page costs a fault of its own, and
// for a few megabytes those faults cost more than building the objects. Without large pages the mapping is
// made a page at a time as it is touched, as the heap's is.

#include <cstddef>

#include "hux/export.h"

namespace Hux {

// The size bulk mappings are made in; a request is rounded up to a whole number of them.
inline constexpr size_t kBulkMemoryUnit = size_t{2} << 20;

// `bytes` of zeroed memory aligned to kBulkMemoryUnit, or null when none could be mapped.
HUX_API void* MapBulkMemory(size_t bytes);
// Gives back a mapping of MapBulkMemory, with the size it was asked for.
HUX_API void UnmapBulkMemory(void* memory, size_t bytes);

}  // namespace Hux
