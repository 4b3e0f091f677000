#pragma once
// Closing a store's SQLite connection quickly and durably. A WAL-mode file is closed without folding its log
// back into it: the log is synced once instead, which makes every committed transaction durable (under
// synchronous=NORMAL a commit is not synced by itself). The next open reads the log, and the store's own
// checkpoints fold it in later. Other files close as SQLite closes them.

#include "hux/export.h"

struct sqlite3;

namespace Hux {

// Closes `db` (null is allowed); true when SQLite closed it.
HUX_API bool CloseSqliteSyncingLog(sqlite3* db);

}  // namespace Hux
