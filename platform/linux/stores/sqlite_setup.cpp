#include "hux/sqlite_setup.h"

#include <sqlite3.h>

#include <mutex>

namespace Hux {

void SetUpSqliteOnce() {
  static std::once_flag once;
  // No buffer and no pages: the page cache allocates each page on demand. SQLite refuses the setting once
  // it has started (another library of the process opened a connection first); its defaults then stay.
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0); });
}

}  // namespace Hux
