#pragma once
// The real SQLite messenger database with chosen operations failing, for the failure paths of its
// callers. A refused operation answers as on a broken file (0, -1 or null) and writes nothing.

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/linux/messenger_db/sqlite_messenger_db.h"

namespace hux_test {

class FaultyMessengerDB : public SqliteMessengerDB {
 public:
  explicit FaultyMessengerDB(std::filesystem::path data_dir) : SqliteMessengerDB(std::move(data_dir)) {}
  static std::unique_ptr<FaultyMessengerDB> OpenInMemory();

  // Operation names as declared in IMessengerDB / IMessengerE2EStore ("AddMessage", "OpenAccount").
  void Fail(std::string_view operation) { failing_.emplace(operation); }
  void Restore(std::string_view operation);
  void FailAll() { fail_all_ = true; }
  void RestoreAll() {
    fail_all_ = false;
    failing_.clear();
  }
  // How often the operation was called since construction, refused or not.
  int CallCount(std::string_view operation) const;
  // While failing, the outermost EndTransaction fails as a refused COMMIT does: all of it is rolled back and
  // 0 answered. Inner ones end as usual.
  void FailOutermostCommit(bool failing) { fail_outermost_commit_ = failing; }
  int EndTransaction() override;

 protected:
  bool RefuseOperation(std::string_view operation) override;

 private:
  FaultyMessengerDB() : SqliteMessengerDB(InMemoryTag{}) {}

  std::set<std::string, std::less<>> failing_;
  bool fail_all_ = false;
  bool fail_outermost_commit_ = false;
  std::map<std::string, int, std::less<>> calls_;
};

}  // namespace hux_test
