#include "messenger_store/temporary_row_id.h"

namespace ns_kelu_messager {
namespace {
// Main thread only, like the store that uses it.
int32_t g_lastTemporaryRowId = kTemporaryRowIdStart;
}  // namespace

int32_t NextTemporaryRowId() { return ++g_lastTemporaryRowId; }

void ResetTemporaryRowIdsForTesting() { g_lastTemporaryRowId = kTemporaryRowIdStart; }

}  // namespace ns_kelu_messager
