/*
 * Registers a modified copy of SQLite's default VFS as the new default, so databases opened
 * without naming a VFS have their writes, truncations and syncs noted per file name. Open wraps
 * each real file: SQLite sees the wrapper's method table, whose entries forward to the real file
 * behind it in the same memory block. Write, Truncate and Sync also update the counts, which a
 * mutex guards. Create the watch before opening the databases to observe, because files already
 * open keep their old methods.
 */
#include "platform/testing/sync_watch_vfs.h"

#include <cstddef>

namespace hux_test {

namespace {
// The file callbacks are static and receive no VFS, so they find the counts through this pointer.
// When it is null they still forward but count nothing.
SyncWatchVfs* g_watch = nullptr;
}  // namespace

// The file handed to SQLite: the watch's methods in front, the real file right behind.
struct SyncWatchVfs::WatchedFile {
  sqlite3_file base;
  sqlite3_io_methods methods;
  std::string name;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + RealOffset()); }
  // Rounds up to a multiple of 16 so the real file behind the wrapper stays aligned: a size of 200
  // gives 215 / 16 * 16 = 208.
  static size_t RealOffset() { return (sizeof(WatchedFile) + 15) / 16 * 16; }
};

SyncWatchVfs::SyncWatchVfs() {
  real_ = sqlite3_vfs_find(nullptr);
  // One watch at a time: a second one registers nothing and leaves the first in place.
  if (!real_ || g_watch) return;
  // Slots not replaced below keep the real VFS's own functions.
  vfs_ = *real_;
  vfs_.zName = "sync-watch";
  vfs_.pAppData = this;
  // SQLite allocates this many bytes for each file, so it must cover the wrapper, its padding and
  // the real file.
  vfs_.szOsFile = static_cast<int>(WatchedFile::RealOffset()) + real_->szOsFile;
  vfs_.xOpen = &SyncWatchVfs::Open;
  g_watch = this;
  installed_ = sqlite3_vfs_register(&vfs_, 1) == SQLITE_OK;
}

SyncWatchVfs::~SyncWatchVfs() {
  if (installed_) {
    sqlite3_vfs_unregister(&vfs_);
    // Registering the real VFS again makes it the default once more.
    sqlite3_vfs_register(real_, 1);
  }
  if (g_watch == this) g_watch = nullptr;
}

std::map<std::string, SyncWatchVfs::FileCounts> SyncWatchVfs::Counts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

void SyncWatchVfs::ResetCounts() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A file with unsynced changes is still unsynced after a reset, so that flag survives while the
  // counts restart.
  for (auto& [name, counts] : counts_) counts = FileCounts{0, 0, counts.unsynced};
}

int SyncWatchVfs::Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* self = static_cast<SyncWatchVfs*>(vfs->pAppData);
  // SQLite supplies raw memory, so the wrapper is constructed in place and later destroyed by
  // hand, without a delete.
  auto* watched = new (file) WatchedFile();
  // SQLite calls xClose only on a file whose pMethods is set, so it stays null until the wrapper
  // is ready.
  watched->base.pMethods = nullptr;
  const int rc = self->real_->xOpen(self->real_, name, watched->real(), flags, outFlags);
  if (rc != SQLITE_OK || !watched->real()->pMethods) {
    watched->~WatchedFile();
    return rc;
  }
  // SQLite passes no name for some temporary files; these share one entry in the counts.
  watched->name = name ? name : "";
  // The table is copied per file because the real VFS may give different files different methods.
  watched->methods = *watched->real()->pMethods;
  // Every other method reaches the real file through the real methods, with the real file.
  watched->methods.xClose = [](sqlite3_file* f) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    const int result = w->real()->pMethods->xClose(w->real());
    // Must come after the real close, which still works through the wrapper; it releases the name
    // string.
    w->~WatchedFile();
    return result;
  };
  watched->methods.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    return w->real()->pMethods->xRead(w->real(), d, n, o);
  };
  watched->methods.xWrite = &SyncWatchVfs::Write;
  watched->methods.xTruncate = &SyncWatchVfs::Truncate;
  watched->methods.xSync = &SyncWatchVfs::Sync;
  watched->methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    return w->real()->pMethods->xFileSize(w->real(), s);
  };
  watched->methods.xLock = [](sqlite3_file* f, int l) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    return w->real()->pMethods->xLock(w->real(), l);
  };
  watched->methods.xUnlock = [](sqlite3_file* f, int l) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    return w->real()->pMethods->xUnlock(w->real(), l);
  };
  watched->methods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    return w->real()->pMethods->xCheckReservedLock(w->real(), r);
  };
  watched->methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    return w->real()->pMethods->xFileControl(w->real(), op, arg);
  };
  watched->methods.xSectorSize = [](sqlite3_file* f) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    return w->real()->pMethods->xSectorSize(w->real());
  };
  watched->methods.xDeviceCharacteristics = [](sqlite3_file* f) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    return w->real()->pMethods->xDeviceCharacteristics(w->real());
  };
  // Memory-mapped reads are left out (version 2): every page goes through xRead and xWrite.
  watched->methods.iVersion = 2;
  watched->methods.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    return w->real()->pMethods->xShmMap(w->real(), page, size, extend, out);
  };
  watched->methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    return w->real()->pMethods->xShmLock(w->real(), offset, n, flags);
  };
  watched->methods.xShmBarrier = [](sqlite3_file* f) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    w->real()->pMethods->xShmBarrier(w->real());
  };
  watched->methods.xShmUnmap = [](sqlite3_file* f, int del) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    return w->real()->pMethods->xShmUnmap(w->real(), del);
  };
  // A version 1 file has no shared-memory methods to forward to, so the wrapper must not offer
  // them.
  if (watched->real()->pMethods->iVersion < 2) watched->methods.iVersion = 1;
  watched->base.pMethods = &watched->methods;
  return SQLITE_OK;
}

int SyncWatchVfs::Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  auto* w = reinterpret_cast<WatchedFile*>(file);
  const int rc = w->real()->pMethods->xWrite(w->real(), data, amount, offset);
  // The real write has finished by now, so the lock is not held during disk work. A failed write
  // counts too, since part of it may have reached the file.
  if (g_watch) {
    std::lock_guard<std::mutex> lock(g_watch->mutex_);
    FileCounts& counts = g_watch->counts_[w->name];
    ++counts.writes;
    counts.unsynced = true;
  }
  return rc;
}

int SyncWatchVfs::Truncate(sqlite3_file* file, sqlite3_int64 size) {
  auto* w = reinterpret_cast<WatchedFile*>(file);
  const int rc = w->real()->pMethods->xTruncate(w->real(), size);
  if (g_watch) {
    std::lock_guard<std::mutex> lock(g_watch->mutex_);
    // A truncation makes the file unsynced without raising the write count.
    g_watch->counts_[w->name].unsynced = true;
  }
  return rc;
}

int SyncWatchVfs::Sync(sqlite3_file* file, int flags) {
  auto* w = reinterpret_cast<WatchedFile*>(file);
  const int rc = w->real()->pMethods->xSync(w->real(), flags);
  // A failed sync proves nothing about the disk, so it neither counts nor clears the flag.
  if (g_watch && rc == SQLITE_OK) {
    std::lock_guard<std::mutex> lock(g_watch->mutex_);
    FileCounts& counts = g_watch->counts_[w->name];
    ++counts.syncs;
    counts.unsynced = false;
  }
  return rc;
}

}  // namespace hux_test
