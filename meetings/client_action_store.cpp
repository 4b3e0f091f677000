/*
 * Keeps client actions as rows of one database table and hands them back by id. Each operation
 * first makes sure the table exists, so no separate setup call is needed. The store holds only a
 * reference to the database, which must outlive it.
 */
#include "meetings/client_action_store.h"

#include <memory>

#include "hux/log.h"

std::unique_ptr<ClientActionStore> ClientActionStore::Open() {
  Hux::MainDB* db = Hux::GetMainDB();
  return db ? std::make_unique<ClientActionStore>(*db) : nullptr;
}

ClientActionStore::ClientActionStore(Hux::MainDB& db) : db_(db) {}

bool ClientActionStore::EnsureTable() {
  // Set only after success, so a failed creation is tried again on the next operation.
  if (ready_) return true;
  ready_ = db_.Exec(
      "CREATE TABLE IF NOT EXISTS client_action (id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER, "
      "text1 TEXT, text2 TEXT, text3 TEXT, text4 TEXT, text5 TEXT, time INTEGER)");
  if (!ready_) Hux::LogError("meetings", "client-action table cannot be made");
  return ready_;
}

int ClientActionStore::Add(ClientActionRecord& record) {
  if (!EnsureTable()) return -1;
  if (!db_.Run("INSERT INTO client_action (type, text1, text2, text3, text4, text5, time) VALUES (?,?,?,?,?,?,?)",
               {int64_t{record.type}, record.text1, record.text2, record.text3, record.text4, record.text5,
                record.time})) {
    return -1;
  }
  // The row id SQLite assigned is the action id; it is read straight after the insert, before
  // another insert can change it.
  record.actionId = static_cast<int>(db_.LastInsertRowId());
  return record.actionId;
}

int ClientActionStore::Read(int actionId, ClientActionRecord& out) {
  if (!EnsureTable()) return 0;
  auto stmt = db_.Prepare("SELECT type, text1, text2, text3, text4, text5, time FROM client_action WHERE id = ?");
  if (!stmt || !stmt->BindInt64(1, actionId) || stmt->Step() != Hux::MainDBStatement::kRow) return 0;
  // Written only once a row was found, so a failed read leaves the caller's record as it was.
  out.actionId = actionId;
  // Columns count from 0 in the order of the SELECT list, while the bound parameter above counts
  // from 1.
  out.type = static_cast<int>(stmt->ColumnInt64(0));
  out.text1 = stmt->ColumnText(1);
  out.text2 = stmt->ColumnText(2);
  out.text3 = stmt->ColumnText(3);
  out.text4 = stmt->ColumnText(4);
  out.text5 = stmt->ColumnText(5);
  out.time = stmt->ColumnInt64(6);
  return 1;
}

int ClientActionStore::Delete(int actionId) {
  if (!EnsureTable()) return 0;
  return db_.Run("DELETE FROM client_action WHERE id = ?", {int64_t{actionId}}) ? 1 : 0;
}
