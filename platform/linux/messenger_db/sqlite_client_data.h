#pragma once
// The host's client data on Linux: one messenger database whose account file is chosen at sign-in.

#include <filesystem>
#include <memory>

#include "kelu_data/client_data.h"
#include "sqlite_messenger_db.h"

class HUX_API SqliteKeluClientData : public kelu_data::IKeluClientData {
 public:
  // Under the process data directory.
  SqliteKeluClientData();
  explicit SqliteKeluClientData(std::filesystem::path data_dir);
  ~SqliteKeluClientData() override;

  IMessengerDB* GetMessengerDB() override;
  SqliteMessengerDB* database() { return db_.get(); }
  int OpenMessengerDB(const Hux::CStringW& account_text2, const Hux::CStringW& account_text3,
                      const Hux::CStringW& jid) override;
  int RenameAccountJid(const Hux::CStringW& account_text, const Hux::CStringW& old_jid,
                       const Hux::CStringW& new_jid) override;

 private:
  std::filesystem::path data_dir_;
  std::unique_ptr<SqliteMessengerDB> db_;
};
