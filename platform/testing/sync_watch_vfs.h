#pragma once
// A SQLite VFS over the system's own that watches what reaches the disk: per file, the writes and syncs, and
// whether a write came after the file's last sync (what a power loss could take). Installed as the default VFS
// while the object lives; connections opened meanwhile must be closed before it goes.

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <string>

namespace hux_test {

class SyncWatchVfs {
 public:
  struct FileCounts {
    int writes = 0;
    int syncs = 0;
    bool unsynced = false;  // written since its last sync
  };

  SyncWatchVfs();
  ~SyncWatchVfs();
  SyncWatchVfs(const SyncWatchVfs&) = delete;
  SyncWatchVfs& operator=(const SyncWatchVfs&) = delete;

  bool installed() const { return installed_; }
  // The counts by the file's full path.
  std::map<std::string, FileCounts> Counts();
  // Starts every count again at zero (the unsynced marks stay).
  void ResetCounts();

 private:
  struct WatchedFile;
  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags);
  static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset);
  static int Sync(sqlite3_file* file, int flags);
  static int Truncate(sqlite3_file* file, sqlite3_int64 size);

  sqlite3_vfs vfs_{};
  sqlite3_vfs* real_ = nullptr;
  bool installed_ = false;
  std::mutex mutex_;
  std::map<std::string, FileCounts> counts_;
};

}  // namespace hux_test
