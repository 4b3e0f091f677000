/*
 * Ties one messenger database object to a data directory and picks the account file inside it by
 * jid. The object lives as long as this one, so the pointer handed out stays the same when another
 * account is opened.
 */
#include "sqlite_client_data.h"

#include <system_error>

#include "hux/data_dir.h"

// db_ is built from the member, as the parameter is already moved from; data_dir_ must stay
// declared first.
SqliteKeluClientData::SqliteKeluClientData(std::filesystem::path data_dir)
    : data_dir_(std::move(data_dir)), db_(std::make_unique<SqliteMessengerDB>(data_dir_)) {}

SqliteKeluClientData::SqliteKeluClientData() : SqliteKeluClientData(Hux::GetDataDirectoryUtf8()) {}

SqliteKeluClientData::~SqliteKeluClientData() = default;

IMessengerDB* SqliteKeluClientData::GetMessengerDB() { return db_.get(); }

int SqliteKeluClientData::OpenMessengerDB(const Hux::CStringW& account_text2, const Hux::CStringW& account_text3,
                                          const Hux::CStringW& jid) {
  (void)account_text2;
  (void)account_text3;
  MessengerAccountInfo account(1);
  account.SetJid(jid);
  return db_->OpenAccount(account, nullptr);
}

int SqliteKeluClientData::RenameAccountJid(const Hux::CStringW& account_text, const Hux::CStringW& old_jid,
                                           const Hux::CStringW& new_jid) {
  (void)account_text;
  if (old_jid.IsEmpty() || new_jid.IsEmpty() || old_jid == new_jid) return 0;
  // Folder names ignore ASCII case, so renaming "Ann@X" to "ann@x" gives the same path twice and
  // returns 0 below.
  std::filesystem::path from = SqliteMessengerDB::AccountFolder(data_dir_, old_jid);
  std::filesystem::path to = SqliteMessengerDB::AccountFolder(data_dir_, new_jid);
  std::error_code ec;
  // Never over an existing account's data, nor under the open database.
  if (!std::filesystem::is_directory(from, ec) || std::filesystem::exists(to, ec) || db_->open_folder() == from)
    return 0;
  std::filesystem::rename(from, to, ec);
  return ec ? 0 : 1;
}
