#pragma once
// The raw side of an account database's open, doing what SqliteMessengerDB does for a file the last session
// closed cleanly: it reads the header's version and the schema, sees the file in WAL mode, sets the store's
// connection settings and marks the file in use (a marker file beside it, removed at a clean close). A file
// closed cleanly is not checked for damage, by either side: the marker is how the store knows.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/linux/messenger_db/sqlite_messenger_db.h"

namespace bench {

class RawStoreOpen {
 public:
  explicit RawStoreOpen(const std::filesystem::path& file)
      : marker_(file.parent_path() / SqliteMessengerDB::kInUseMarkerName) {
    // The store only skips its check when no marker says the last session ended uncleanly.
    Require(!std::filesystem::exists(marker_), "a clean close before the open");
    Require(sqlite3_open(file.c_str(), &db_) == SQLITE_OK, "open");
    Require(sqlite3_busy_timeout(db_, 2000) == SQLITE_OK, "busy wait");
    Require(Value("PRAGMA user_version") == std::to_string(SqliteMessengerDB::kSchemaVersion), "version");
    Require(!Value("SELECT count(*) FROM sqlite_schema").empty(), "schema");
    Require(Value("PRAGMA journal_mode") == "wal", "journal mode");
    Require(Value("PRAGMA journal_mode=WAL") == "wal", "WAL");
    Require(sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK, "synchronous");
    Require(Value("PRAGMA user_version") == std::to_string(SqliteMessengerDB::kSchemaVersion), "schema version");
    const int fd = ::open(marker_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    Require(fd >= 0, "in-use marker");
    ::close(fd);
  }
  ~RawStoreOpen() { Close(); }
  RawStoreOpen(const RawStoreOpen&) = delete;
  RawStoreOpen& operator=(const RawStoreOpen&) = delete;

  sqlite3* db() const { return db_; }

  // As the store's clean close: the connection, then the marker.
  void Close() {
    if (!db_) return;
    sqlite3_close(db_);
    db_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(marker_, ec);
  }

 private:
  static void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "raw store open: %s failed\n", what);
    std::abort();
  }
  std::string Value(const char* sql) {
    std::string out;
    sqlite3_exec(
        db_, sql,
        [](void* text, int, char** values, char**) {
          if (values[0] && static_cast<std::string*>(text)->empty()) *static_cast<std::string*>(text) = values[0];
          return 0;
        },
        &out, nullptr);
    return out;
  }

  std::filesystem::path marker_;
  sqlite3* db_ = nullptr;
};

}  // namespace bench
