#pragma once
// Closing a store's SQLite connection quickly and durably. A WAL-mode file is closed without folding its log
// back into it: the log is synced once instead, which makes every committed transaction durable (under
// synchronous=NORMAL a commit is not synced by itself). The next open reads the log, and the store's own
// checkpoints fold it in later. A log longer than kLogKeptAtCloseBytes is folded in at the close instead,
// unless the store forbade folding (SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE already set): every open reads the
// whole log kept beside the file, so a log left to grow to SQLite's own checkpoint (about 4 MB) would be
// read at every start. Other files close as SQLite closes them.

#include "hux/export.h"

struct sqlite3;

namespace Hux {

// The longest log a close keeps beside its file (about 250 pages).
inline constexpr long long kLogKeptAtCloseBytes = 1 << 20;

// Closes `db` (null is allowed); true when SQLite closed it.
HUX_API bool CloseSqliteSyncingLog(sqlite3* db);

}  // namespace Hux
