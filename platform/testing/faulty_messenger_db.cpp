/*
 * Counts each call by operation name and refuses it when everything is set to fail or its name is
 * in the failing set; restoring a name leaves its count alone.
 */
#include "faulty_messenger_db.h"

namespace hux_test {

std::unique_ptr<FaultyMessengerDB> FaultyMessengerDB::OpenInMemory() {
  return std::unique_ptr<FaultyMessengerDB>(new FaultyMessengerDB());
}

void FaultyMessengerDB::Restore(std::string_view operation) {
  auto it = failing_.find(operation);
  if (it != failing_.end()) failing_.erase(it);
}

int FaultyMessengerDB::EndTransaction() {
  // Depth 1 is the outermost transaction; at depth 2 the base class still ends the inner one.
  if (!fail_outermost_commit_ || TransactionDepth() != 1) return SqliteMessengerDB::EndTransaction();
  RollbackTransaction();
  return 0;
}

int FaultyMessengerDB::CallCount(std::string_view operation) const {
  auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

bool FaultyMessengerDB::RefuseOperation(std::string_view operation) {
  auto it = calls_.find(operation);
  if (it == calls_.end()) it = calls_.emplace(std::string(operation), 0).first;
  ++it->second;
  return fail_all_ || failing_.count(operation) > 0;
}

}  // namespace hux_test
