// The E2E sub-store: peer devices, key records and session keys.

#include <sqlite3.h>

#include "messenger_db_internal.h"
#include "sqlite_messenger_db.h"

namespace {

// Keeps end-to-end encryption data in three SQLite tables: peer devices by user and certificate
// serial, key records of four strings, and session keys that can be purged by age. A call prepares
// a statement, binds values in placeholder order, then runs or steps it. The loaders write to the
// caller's object only once the read has succeeded, so a failed load leaves it as it was. Calls
// return 1 or 0, except that adding a device gives a row id or -1.
constexpr const char* kDeviceSelect =
    "SELECT id, user_jid, device_id, serial, certificate, private_key, password, add_time FROM e2e_device ";

// The reads name no column, so their order must follow kDeviceSelect; swapped text fields would
// still compile and mix up the record.
E2EPeerDeviceRecord ReadDevice(SqliteStatement& st) {
  E2EPeerDeviceRecord r;
  r.Id = st.Int();
  r.UserJid = st.Wide();
  r.DeviceId = st.Wide();
  r.CertSerial = st.Wide();
  r.Certificate = st.Wide();
  r.PrivateKey = st.Wide();
  r.KeyPassword = st.Wide();
  r.AddTime = st.Int64();
  return r;
}

E2ESessionKeyRecord ReadSessionKey(SqliteStatement& st) {
  E2ESessionKeyRecord r;
  r.row_id = st.Int();
  r.key_id = st.Wide();
  r.session_id = st.Wide();
  r.owner = st.Wide();
  r.key = st.Narrow();
  r.creation_time = st.Time();
  r.local_flag = st.Int();
  r.identity_jid = st.Wide();
  r.identity_serial = st.Wide();
  r.bound_flag = st.Int();
  return r;
}

}  // namespace

// Keys the result by certificate serial. Returns 0 both for a failed read and for a user without
// devices, with out left untouched.
int SqliteMessengerDB::LoadDevices(const Hux::CStringW& user_jid, std::map<Hux::CStringW, E2EPeerDeviceRecord>& out) {
  KDB_ENTER(0);
  static const std::string sql = std::string(kDeviceSelect) + "WHERE user_jid=? ORDER BY id";
  auto st = Prepare(sql.c_str());
  st.Bind(user_jid);
  std::map<Hux::CStringW, E2EPeerDeviceRecord> devices;
  while (st.Step()) {
    E2EPeerDeviceRecord r = ReadDevice(st);
    devices[r.CertSerial] = std::move(r);
  }
  if (!st.valid() || devices.empty()) return 0;
  out = std::move(devices);
  return 1;
}

// The record is both query and result: UserJid and CertSerial select the row, and a hit overwrites
// the whole record, Id included.
int SqliteMessengerDB::LoadDevice(E2EPeerDeviceRecord& device) {
  KDB_ENTER(0);
  static const std::string sql = std::string(kDeviceSelect) + "WHERE user_jid=? AND serial=?";
  auto st = Prepare(sql.c_str());
  st.Bind(device.UserJid).Bind(device.CertSerial);
  if (!st.Step()) return 0;
  device = ReadDevice(st);
  return 1;
}

int SqliteMessengerDB::AddDevice(const E2EPeerDeviceRecord& device) {
  KDB_ENTER(-1);
  if (device.UserJid.IsEmpty() || device.CertSerial.IsEmpty()) return -1;
  auto st = Prepare(
      "INSERT INTO e2e_device(user_jid, device_id, serial, certificate, private_key, password, add_time) "
      "VALUES(?,?,?,?,?,?,?)");
  st.Bind(device.UserJid).Bind(device.DeviceId).Bind(device.CertSerial).Bind(device.Certificate);
  if (!st.Bind(device.PrivateKey).Bind(device.KeyPassword).Bind(device.AddTime).Run()) return -1;
  return InsertedId("e2e_device");
}

// Mode 0 inserts the device or overwrites the row with the same user and serial. Any other mode
// changes only the device id and add time of an existing row.
int SqliteMessengerDB::UpdateDevice(const E2EPeerDeviceRecord& device, int mode) {
  KDB_ENTER(0);
  if (device.UserJid.IsEmpty() || device.CertSerial.IsEmpty()) return 0;
  if (mode != 0) {
    // The caller passes this record unprotected: its secret fields must not reach the file.
    if (!Prepare("UPDATE e2e_device SET device_id=?, add_time=? WHERE user_jid=? AND serial=?")
             .Bind(device.DeviceId)
             .Bind(device.AddTime)
             .Bind(device.UserJid)
             .Bind(device.CertSerial)
             .Run())
      return 0;
    // An UPDATE that matches no row still succeeds in SQLite, so the change count shows whether
    // the device was there.
    return sqlite3_changes(db_) > 0 ? 1 : 0;
  }
  // Numbered placeholders let the update branch reuse the inserted values. ON CONFLICT needs a
  // unique index on exactly user_jid and serial, or SQLite rejects the statement.
  auto st = Prepare(
      "INSERT INTO e2e_device(user_jid, device_id, serial, certificate, private_key, password, add_time) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(user_jid, serial) DO UPDATE SET device_id=?2, certificate=?4, "
      "private_key=?5, password=?6, add_time=?7");
  st.Bind(device.UserJid).Bind(device.DeviceId).Bind(device.CertSerial).Bind(device.Certificate);
  return st.Bind(device.PrivateKey).Bind(device.KeyPassword).Bind(device.AddTime).Run() ? 1 : 0;
}

int SqliteMessengerDB::DeleteDevices(const Hux::CStringW& user_jid, const Hux::CStringW& cert_serial) {
  KDB_ENTER(0);
  // An empty serial widens the delete to all devices of the user. Finding nothing to delete still
  // returns 1.
  if (cert_serial.IsEmpty()) return Prepare("DELETE FROM e2e_device WHERE user_jid=?").Bind(user_jid).Run() ? 1 : 0;
  return Prepare("DELETE FROM e2e_device WHERE user_jid=? AND serial=?").Bind(user_jid).Bind(cert_serial).Run() ? 1 : 0;
}

int SqliteMessengerDB::ClearDevices() {
  KDB_ENTER(0);
  return Prepare("DELETE FROM e2e_device").Run() ? 1 : 0;
}

// s1, s2 and s4 form the key and s3 is the value: saving (a, b, x, d) and then (a, b, y, d) leaves
// one row with s3 = y.
int SqliteMessengerDB::SaveKeyRecord(const WideStringQuad& record) {
  KDB_ENTER(0);
  if (record.s1.IsEmpty()) return 0;
  auto st = Prepare(
      "INSERT INTO e2e_key_record(s1, s2, s3, s4) VALUES(?1,?2,?3,?4) ON CONFLICT(s1, s2, s4) DO UPDATE SET s3=?3");
  return st.Bind(record.s1).Bind(record.s2).Bind(record.s3).Bind(record.s4).Run() ? 1 : 0;
}

int SqliteMessengerDB::LoadKeyRecord(WideStringQuad& query) {
  KDB_ENTER(0);
  auto st = Prepare("SELECT s1, s2, s3, s4 FROM e2e_key_record WHERE s1=? AND s2=? AND s4=?");
  st.Bind(query.s1).Bind(query.s2).Bind(query.s4);
  if (!st.Step()) return 0;
  WideStringQuad found;
  found.s1 = st.Wide();
  found.s2 = st.Wide();
  found.s3 = st.Wide();
  found.s4 = st.Wide();
  query = std::move(found);
  return 1;
}

int SqliteMessengerDB::ExecWithTwoZeros(int own_max_minutes, int other_max_minutes) {
  KDB_ENTER(0);
  return PurgeSessionKeys(own_max_minutes, other_max_minutes);
}

int SqliteMessengerDB::ExecNoArgs() {
  KDB_ENTER(0);
  return Prepare("DELETE FROM e2e_key_record").Run() ? 1 : 0;
}

int SqliteMessengerDB::LoadSessionKeys(std::vector<E2ESessionKeyRecord>& out) {
  KDB_ENTER(0);
  auto st = Prepare(
      "SELECT id, key_id, session_id, owner, key, created, local, identity_jid, identity_serial, bound "
      "FROM e2e_session_key ORDER BY id");
  std::vector<E2ESessionKeyRecord> keys;
  while (st.Step()) keys.push_back(ReadSessionKey(st));
  // The loop ends the same way after the last row and after an error, so valid() decides. An empty
  // table gives 1 and an empty list, unlike LoadDevices.
  if (!st.valid()) return 0;
  out = std::move(keys);
  return 1;
}

// A known key_id keeps its row id, but its other columns are overwritten. That includes bound:
// saving a record with bound_flag 0 undoes MarkSessionKeyBound.
int SqliteMessengerDB::SaveSessionKey(const E2ESessionKeyRecord& key) {
  KDB_ENTER(0);
  if (key.key_id.IsEmpty()) return 0;
  auto st = Prepare(
      "INSERT INTO e2e_session_key(key_id, session_id, owner, key, created, local, identity_jid, identity_serial, "
      "bound) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9) ON CONFLICT(key_id) DO UPDATE SET session_id=?2, owner=?3, key=?4, "
      "created=?5, local=?6, identity_jid=?7, identity_serial=?8, bound=?9");
  st.Bind(key.key_id).Bind(key.session_id).Bind(key.owner).Bind(key.key).Bind(key.creation_time);
  return st.Bind(key.local_flag).Bind(key.identity_jid).Bind(key.identity_serial).Bind(key.bound_flag).Run() ? 1 : 0;
}

int SqliteMessengerDB::PurgeOldSessionKeys(int own_max_minutes, int other_max_minutes) {
  KDB_ENTER(0);
  return PurgeSessionKeys(own_max_minutes, other_max_minutes);
}

// Keys with a nonzero local flag age by own_max_minutes, the others by other_max_minutes. With 60
// and 1440, a local key two hours old is deleted while a non-local one of that age stays until it
// is older than a day. Both callers run KDB_ENTER before coming here.
int SqliteMessengerDB::PurgeSessionKeys(int own_max_minutes, int other_max_minutes) {
  Hux::Time now = Hux::Time::Now();
  int64_t own_limit = (now - Hux::TimeDelta::FromMinutes(own_max_minutes)).ToInternalValue();
  int64_t other_limit = (now - Hux::TimeDelta::FromMinutes(other_max_minutes)).ToInternalValue();
  // A limit of 0 minutes takes every key, whatever its stored time.
  if (own_max_minutes <= 0) own_limit = INT64_MAX;
  // Without this override, a key stamped later than the current clock would survive a limit of 0.
  if (other_max_minutes <= 0) other_limit = INT64_MAX;
  return Prepare("DELETE FROM e2e_session_key WHERE (local<>0 AND created<?) OR (local=0 AND created<?)")
                 .Bind(own_limit)
                 .Bind(other_limit)
                 .Run()
             ? 1
             : 0;
}

// Marking a key that is already bound returns 1 too, since SQLite counts matched rows, not altered
// values.
int SqliteMessengerDB::MarkSessionKeyBound(int row_id) {
  KDB_ENTER(0);
  if (!Prepare("UPDATE e2e_session_key SET bound=1 WHERE id=?").Bind(row_id).Run()) return 0;
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}
