#pragma once
// The client data of the sync tests: one messenger database, installed for the object's lifetime.

#include "kelu_data/client_data.h"

namespace sync_test {

// Hands out one messenger database, as the host's client data does after sign-in.
class OneDatabase : public kelu_data::IKeluClientData {
 public:
  explicit OneDatabase(IMessengerDB* db) : db_(db) { Hux::HostInstallKeluClientData(this); }
  ~OneDatabase() override { Hux::HostInstallKeluClientData(nullptr); }
  IMessengerDB* GetMessengerDB() override { return db_; }
  int OpenMessengerDB(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int RenameAccountJid(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) override { return 0; }

 private:
  IMessengerDB* db_;
};

}  // namespace sync_test
