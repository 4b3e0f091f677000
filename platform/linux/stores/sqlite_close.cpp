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

// Syncs the log of a WAL-mode file; true when every committed frame is on disk.
bool SyncLog(sqlite3* db) {
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK) return false;
  // A log never opened holds nothing of this connection's.
  if (!log || !log->pMethods) return true;
  return log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) == SQLITE_OK;
}

}  // namespace

bool CloseSqliteSyncingLog(sqlite3* db) {
  if (!db) return true;
  const char* file = sqlite3_db_filename(db, "main");
  // A log that cannot be synced is folded in and synced by SQLite's own close, as before.
  if (file && *file && InWalMode(db) && SyncLog(db)) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  return sqlite3_close_v2(db) == SQLITE_OK;
}

}  // namespace Hux
