#pragma once
// Row ids handed out while no database is open: one process-wide counter for messages, file rows and
// contact groups, far above any id a database gives.

#include <cstdint>

namespace ns_kelu_messager {

constexpr int32_t kTemporaryRowIdStart = 1073741824;

// Incremented before use: the first call answers kTemporaryRowIdStart + 1.
int32_t NextTemporaryRowId();
// Back to the start value, so test order never matters.
void ResetTemporaryRowIdsForTesting();

}  // namespace ns_kelu_messager
