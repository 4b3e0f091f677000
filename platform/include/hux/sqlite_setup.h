#pragma once
// SQLite's process-wide settings, given before its first connection opens. SQLite's default page cache hands
// every new connection twenty pages at once and writes into each of them, so a connection that reads three
// pages still touches about eighty kilobytes of fresh memory; here each page is taken when a read needs it.

#include "hux/export.h"

namespace Hux {

// Once per process, before SQLite is first used; later calls (and a call after SQLite started) change nothing.
HUX_API void SetUpSqliteOnce();

}  // namespace Hux
