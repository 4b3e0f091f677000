#pragma once
// The client-action store: client actions remembered across a relaunch or a restart of the computer, kept in
// table client_action of the main database.

#include <memory>

#include "hux/main_db.h"
#include "meetings/client_action_record.h"

class ClientActionStore {
 public:
  // The store over the installed main database, or null without one.
  static std::unique_ptr<ClientActionStore> Open();
  explicit ClientActionStore(Hux::MainDB& db);

  // The new action id (also written to the record), -1 on failure.
  int Add(ClientActionRecord& record);
  // 1 when the record was read.
  int Read(int actionId, ClientActionRecord& out);
  int Delete(int actionId);

 private:
  bool EnsureTable();
  Hux::MainDB& db_;
  bool ready_ = false;
};
