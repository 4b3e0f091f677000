#pragma once
// Hands the allocator's free memory back to the system. The allocator keeps what a burst of work freed
// (a sign-in's rows and parsed answers) for later allocations, so it stays in the resident set long after
// the burst; returning it costs one walk of the heap, which is why it is asked for once after such a
// burst and never on a path that runs often.

#include "hux/export.h"

namespace Hux {

// Returns free pages of every heap of the process to the system; the memory in use is untouched. Answers
// true when some were returned.
HUX_API bool ReturnFreeHeapToSystem();

}  // namespace Hux
