#pragma once
// For tests that spoil an account database where reads of messages pass.

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace db_test {

// The page where the message table starts, which every read of a message passes; 0 when not found.
inline int64_t MessageTableRoot(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  int64_t root = 0;
  if (sqlite3_open(file.c_str(), &raw) == SQLITE_OK) {
    sqlite3_exec(
        raw, "SELECT rootpage FROM sqlite_schema WHERE name = 'message'",
        [](void* out, int, char** values, char**) {
          *static_cast<int64_t*>(out) = std::atoll(values[0]);
          return 0;
        },
        &root, nullptr);
  }
  sqlite3_close(raw);
  return root;
}

}  // namespace db_test
