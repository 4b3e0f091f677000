#include "hux/sqlite_close.h"

#include <sqlite3.h>

#include <cstring>

namespace Hux {

namespace {

bool InWalMode(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  bool wal = false;
  if (sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    wal = mode && std::strcmp(mode, "wal") == 0;
  }
  sqlite3_finalize(st);
  return wal;
}

// The log of a WAL-mode file; null when it was never opened (it holds nothing of this connection's).
sqlite3_file* LogOf(sqlite3* db, bool* known) {
  sqlite3_file* log = nullptr;
  *known = sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK;
  return log && log->pMethods ? log : nullptr;
}

}  // namespace

bool CloseSqliteSyncingLog(sqlite3* db) {
  if (!db) return true;
  const char* file = sqlite3_db_filename(db, "main");
  bool known = false;
  sqlite3_file* log = file && *file && InWalMode(db) ? LogOf(db, &known) : nullptr;
  sqlite3_int64 logBytes = -1;
  if (log && log->pMethods->xFileSize(log, &logBytes) != SQLITE_OK) logBytes = -1;
  // An empty log holds no transaction to make durable: SQLite's own close removes it and its index without
  // waiting for the disk.
  if (logBytes == 0) return sqlite3_close_v2(db) == SQLITE_OK;
  // Synced first in every other case: a close that folds the log in skips the fold while another connection is open.
  const bool synced = known && (!log || log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) == SQLITE_OK);
  // A long log is folded in by SQLite's own close, as is one that cannot be synced, unless the store forbade
  // writing to its file (the setting stays as the store left it): the next open would read the whole log
  // again, frame by frame.
  if (synced && logBytes <= kLogKeptAtCloseBytes) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  return sqlite3_close_v2(db) == SQLITE_OK;
}

}  // namespace Hux
