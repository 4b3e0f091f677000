// The account store over table account of the main database. The record's plain fields are kept as
// JSON; its secrets (password and tokens) are sealed as one value bound to the row's name.

#include <json/json.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hux/main_db.h"
#include "hux/outside_json.h"
#include "hux/secret_store.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"

namespace kelu_data {
namespace {

using TextMember = Hux::CStringW UserAccountInfo::*;
using IntMember = int32_t UserAccountInfo::*;
using GoogleTextMember = Hux::CStringW GoogleAccountInfo::*;

// JSON names beside the members they hold. PlainJson and ReadPlainJson both walk this table, so a
// new text field needs one row here; changing a name makes that field read as empty from records
// already stored.
const std::pair<const char*, TextMember> kPlainTexts[] = {
    {"displayName", &UserAccountInfo::displayName},
    {"keyText", &UserAccountInfo::keyText},
    {"userId", &UserAccountInfo::userId},
    {"accountText12", &UserAccountInfo::accountText12},
    {"accountText5", &UserAccountInfo::accountText5},
    {"accountText18", &UserAccountInfo::accountText18},
    {"largeAvatarURL", &UserAccountInfo::largeAvatarURL},
    {"smallAvatarURL", &UserAccountInfo::smallAvatarURL},
    {"avatarFile", &UserAccountInfo::avatarFile},
    {"socialChatId", &UserAccountInfo::socialChatId},
    {"loginName", &UserAccountInfo::loginName},
    {"firstName", &UserAccountInfo::firstName},
    {"lastName", &UserAccountInfo::lastName},
    {"nameText", &UserAccountInfo::nameText},
    {"extraText1", &UserAccountInfo::extraText1},
    {"extraText2", &UserAccountInfo::extraText2},
    {"partnerAccountText", &UserAccountInfo::partnerAccountText},
    {"partnerAccountText2", &UserAccountInfo::partnerAccountText2},
    {"extraText3", &UserAccountInfo::extraText3},
};

// These go only into the sealed value, never into the record column.
const std::pair<const char*, TextMember> kSecretTexts[] = {
    {"webTokenA", &UserAccountInfo::webTokenA},         {"webTokenB", &UserAccountInfo::webTokenB},
    {"googleToken", &UserAccountInfo::googleToken},     {"googleRefreshToken", &UserAccountInfo::googleRefreshToken},
    {"facebookToken", &UserAccountInfo::facebookToken}, {"emailToken", &UserAccountInfo::emailToken},
    {"password", &UserAccountInfo::password},           {"ssoToken", &UserAccountInfo::ssoToken},
};

const std::pair<const char*, IntMember> kInts[] = {
    {"accountValue13", &UserAccountInfo::accountValue13}, {"accountValue14", &UserAccountInfo::accountValue14},
    {"accountValue15", &UserAccountInfo::accountValue15}, {"accountValue16", &UserAccountInfo::accountValue16},
    {"tokenLifetime", &UserAccountInfo::tokenLifetime},   {"accountValue27", &UserAccountInfo::accountValue27},
};

const std::pair<const char*, GoogleTextMember> kGoogleTexts[] = {
    {"text1", &GoogleAccountInfo::text1}, {"email", &GoogleAccountInfo::email}, {"text3", &GoogleAccountInfo::text3},
    {"text4", &GoogleAccountInfo::text4}, {"text5", &GoogleAccountInfo::text5}, {"text6", &GoogleAccountInfo::text6},
    {"text7", &GoogleAccountInfo::text7}, {"text8", &GoogleAccountInfo::text8},
};

std::string ToJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Stored records can be damaged or hand-edited: read like any outside text, never throwing.
bool FromJson(const std::string& text, Json::Value& value) { return Hux::ParseOutsideJsonObject(text, &value); }

// A missing name or a value that is not a string reads as empty text. The lookup through a const
// reference adds nothing to the object.
Hux::CStringW TextOf(const Json::Value& object, const char* name) {
  const Json::Value& v = object[name];
  return v.isString() ? Hux::FromUtf8(v.asString()) : Hux::CStringW();
}

std::string PlainJson(const UserAccountInfo& info) {
  Json::Value root(Json::objectValue);
  for (const auto& [name, member] : kPlainTexts) root[name] = Hux::ToUtf8String(info.*member);
  for (const auto& [name, member] : kInts) root[name] = info.*member;
  root["tokenIssueTime"] = static_cast<Json::Int64>(info.tokenIssueTime.ToInternalValue());
  Json::Value google(Json::objectValue);
  for (const auto& [name, member] : kGoogleTexts) google[name] = Hux::ToUtf8String(info.google.*member);
  google["value"] = info.google.value;
  root["google"] = google;
  return ToJson(root);
}

// Text that is not a JSON object leaves info as it came. Otherwise the top-level texts are all
// overwritten, with empty where one is missing, while a number that is missing or of the wrong
// type keeps its present value.
void ReadPlainJson(const std::string& text, UserAccountInfo& info) {
  Json::Value root;
  if (!FromJson(text, root)) return;
  for (const auto& [name, member] : kPlainTexts) info.*member = TextOf(root, name);
  for (const auto& [name, member] : kInts) {
    // isInt also checks the range: 3000000000 is a number but does not fit, so asInt is not called
    // on it.
    if (root[name].isInt()) info.*member = root[name].asInt();
  }
  if (root["tokenIssueTime"].isInt64()) {
    info.tokenIssueTime = Hux::Time::FromInternalValue(root["tokenIssueTime"].asInt64());
  }
  const Json::Value& google = root["google"];
  // JsonCpp does not allow a lookup by name in a string or number, so a damaged entry is skipped.
  if (google.isObject()) {
    for (const auto& [name, member] : kGoogleTexts) info.google.*member = TextOf(google, name);
    if (google["value"].isInt()) info.google.value = google["value"].asInt();
  }
}

// Sealed secrets are bound to the row they belong to.
std::string SecretContext(int32_t loginType, const Hux::CStringW& key) {
  // Type 2 with key bob gives kelu_data.account:2:bob. Seal and Open must get the same text, so a
  // sealed value copied to another row does not open, and a changed key needs the secrets sealed
  // again.
  return "kelu_data.account:" + std::to_string(loginType) + ":" + Hux::ToUtf8String(key);
}

// An account is one row keyed by login type and login key, and WriteAccount keeps at most one row
// marked current. Methods with an int result return 1 on success and 0 otherwise. A new account
// lives in pending_ until WriteAccount saves one as current; the current account is cached with
// the database version it was read at. The database and the secret store are held by reference and
// must outlive this object.
class SqliteAccountStore : public IKeluAccountManager {
 public:
  SqliteAccountStore(Hux::MainDB& db, const Hux::SecretStore& secrets) : db_(db), secrets_(secrets) {
    db_.Exec(
        "CREATE TABLE IF NOT EXISTS account(login_type INTEGER NOT NULL, login_key TEXT NOT NULL, "
        "is_current INTEGER NOT NULL DEFAULT 0, record TEXT NOT NULL, secrets BLOB NOT NULL, "
        "PRIMARY KEY(login_type, login_key))");
    db_.Exec("CREATE TABLE IF NOT EXISTS account_default(login_type INTEGER PRIMARY KEY, login_key TEXT NOT NULL)");
  }

  // Writes nothing to the database. pending_ gets a copy, so later edits to info do not reach it,
  // and a second call replaces the first.
  int CreateAccount(int32_t loginType, const Hux::CStringW& key, UserAccountInfo& info) override {
    info = UserAccountInfo();
    info.loginType = loginType;
    info.keyText = key;
    pending_ = info;
    return 1;
  }

  // No matching rows is a success with an empty list. Rows are gathered in a local vector, so an
  // error halfway leaves accounts untouched.
  int ListAccounts(int32_t loginType, std::vector<UserAccountInfo>& accounts) override {
    auto stmt = db_.Prepare(
        "SELECT login_type, login_key, record, secrets FROM account WHERE login_type = ?1 "
        "ORDER BY rowid");
    if (!stmt || !stmt->BindInt64(1, loginType)) return 0;
    std::vector<UserAccountInfo> read;
    Hux::MainDBStatement::StepResult r;
    while ((r = stmt->Step()) == Hux::MainDBStatement::kRow) read.push_back(RowToInfo(*stmt));
    if (r != Hux::MainDBStatement::kDone) return 0;
    accounts = std::move(read);
    return 1;
  }

  int RemoveAccount(int32_t loginType, const Hux::CStringW& key) override {
    bool ok = db_.Run("DELETE FROM account WHERE login_type = ?1 AND login_key = ?2", {int64_t{loginType}, key});
    // Changes is asked only after a successful run, since otherwise it would count an earlier
    // statement; a key with no row gives 0.
    return ok && db_.Changes() > 0 ? 1 : 0;
  }

  // A flag of 1 makes the account current; other values store it and leave the current mark alone.
  int WriteAccount(const UserAccountInfo& info, int flag) override {
    const Hux::CStringW key = info.LoginKey();
    // Sealed before the transaction starts, so a failure here leaves the database as it was.
    std::vector<uint8_t> sealed = SealSecrets(info, key);
    if (sealed.empty()) return 0;  // never written in the clear
    db_.BeginTransaction();
    bool ok = true;
    if (flag == 1) {
      // The current account of the same user moves to its new name.
      std::optional<UserAccountInfo> current = ReadCurrent();
      // With current row (2, old) and user id 7, writing (2, new) for the same id deletes the old
      // row first, or both names would remain. An empty user id matches nobody, so unrelated
      // accounts are not merged.
      if (current && current->loginType == info.loginType && !current->userId.IsEmpty() &&
          current->userId == info.userId && current->LoginKey() != key) {
        ok = db_.Run("DELETE FROM account WHERE login_type = ?1 AND login_key = ?2",
                     {int64_t{current->loginType}, current->LoginKey()});
      }
      // Clears the mark wherever it is set before the insert sets it anew, which keeps a single
      // current account.
      ok = ok && db_.Run("UPDATE account SET is_current = 0 WHERE is_current <> 0", {});
    }
    // MAX keeps a mark already set: flag 0 on the current row gives MAX(1, 0) = 1, so it stays
    // current. Here excluded is the row the insert tried to add.
    ok = ok && db_.Run(
                   "INSERT INTO account(login_type, login_key, is_current, record, secrets) "
                   "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(login_type, login_key) DO UPDATE SET "
                   "is_current = MAX(is_current, excluded.is_current), record = excluded.record, "
                   "secrets = excluded.secrets",
                   {int64_t{info.loginType}, key, int64_t{flag == 1 ? 1 : 0}, PlainJson(info), Hux::SqlBlob(sealed)});
    // EndTransaction is called first so that the depth goes back down even when ok is false.
    ok = db_.EndTransaction() && ok;
    if (ok && flag == 1) pending_.reset();
    return ok ? 1 : 0;
  }

  int SetDefaultKey(int32_t loginType, const Hux::CStringW& key) override {
    // An empty key removes the default; having none to remove is also success.
    if (key.IsEmpty()) return db_.Run("DELETE FROM account_default WHERE login_type = ?1", {int64_t{loginType}});
    return db_.Run(
        "INSERT INTO account_default(login_type, login_key) VALUES(?1, ?2) "
        "ON CONFLICT(login_type) DO UPDATE SET login_key = excluded.login_key",
        {int64_t{loginType}, key});
  }

  int ReadCurrentAccount(UserAccountInfo& info) override {
    std::optional<UserAccountInfo> current = ReadCurrent();
    if (!current) return 0;
    info = std::move(*current);
    return 1;
  }

  int ReadPendingAccount(UserAccountInfo& info) override {
    if (!pending_) return 0;
    info = *pending_;
    return 1;
  }

  int ReadCurrentLoginType(int32_t& loginType) override {
    // A start asks for the type before anything needs the secrets: the row's column answers it.
    if (Fresh(DatabaseVersion())) {
      // A fresh cache without info means it is known that no account is current, so no query is
      // needed.
      if (!current_->info) return 0;
      loginType = current_->info->loginType;
      return 1;
    }
    auto stmt = db_.Prepare("SELECT login_type FROM account WHERE is_current <> 0 LIMIT 1");
    if (!stmt || stmt->Step() != Hux::MainDBStatement::kRow) return 0;
    loginType = static_cast<int32_t>(stmt->ColumnInt64(0));
    return 1;
  }

  Hux::CStringW GetDefaultKey(int32_t loginType) override {
    auto stmt = db_.Prepare("SELECT login_key FROM account_default WHERE login_type = ?1");
    // No default and a failed query both give empty text.
    if (!stmt || !stmt->BindInt64(1, loginType) || stmt->Step() != Hux::MainDBStatement::kRow) return {};
    return stmt->ColumnText(0);
  }

 private:
  // The current account is read and opened once and kept while the database is unchanged: any write
  // on this connection or a commit by another one reads it again.
  std::optional<UserAccountInfo> ReadCurrent() {
    // Taken before the row is read: a commit in between leaves an older version on newer data,
    // which only causes another read. The other order could pass old data off as current.
    const std::optional<Version> version = DatabaseVersion();
    if (Fresh(version)) return current_->info;
    current_.reset();
    auto stmt = db_.Prepare("SELECT login_type, login_key, record, secrets FROM account WHERE is_current <> 0 LIMIT 1");
    if (!stmt) return std::nullopt;
    std::optional<UserAccountInfo> info;
    // kDone is cached too, as no current account; an error is not.
    const Hux::MainDBStatement::StepResult r = stmt->Step();
    if (r == Hux::MainDBStatement::kRow) info = RowToInfo(*stmt);
    // What a transaction still open shows may yet be rolled back.
    if (version && r != Hux::MainDBStatement::kError && sqlite3_get_autocommit(db_.handle()))
      current_ = Cached{*version, info};
    return info;
  }

  // Commits by other connections and processes, and changes made on this one (rolled back ones too).
  struct Version {
    int64_t dataVersion = 0;
    int64_t changes = 0;
    bool operator==(const Version&) const = default;
  };
  // Cached at {3, 10}, one row changed here gives {3, 11}, and a commit elsewhere changes the
  // first number; either one ends the match. Without a version the cache is not used.
  bool Fresh(const std::optional<Version>& version) const {
    return current_ && version && current_->version == *version;
  }
  std::optional<Version> DatabaseVersion() {
    // data_version does not move for this connection's own commits, hence the change count beside
    // it.
    auto stmt = db_.Prepare("PRAGMA data_version");
    if (!stmt || stmt->Step() != Hux::MainDBStatement::kRow) return std::nullopt;
    return Version{stmt->ColumnInt64(0), sqlite3_total_changes64(db_.handle())};
  }

  // Expects the columns login_type, login_key, record, secrets in that order; both queries that
  // feed it must keep it.
  UserAccountInfo RowToInfo(const Hux::MainDBStatement& row) const {
    UserAccountInfo info;
    ReadPlainJson(row.ColumnTextA(2), info);
    // The type is not in the JSON, and SecretContext below needs it.
    info.loginType = static_cast<int32_t>(row.ColumnInt64(0));
    // Secrets that no longer open (a lost key file) read as empty: the user signs in again.
    std::string plain;
    Json::Value secrets;
    if (secrets_.Open(row.ColumnBlob(3), plain, SecretContext(info.loginType, row.ColumnText(1))) &&
        FromJson(plain, secrets)) {
      for (const auto& [name, member] : kSecretTexts) info.*member = TextOf(secrets, name);
    }
    return info;
  }

  std::vector<uint8_t> SealSecrets(const UserAccountInfo& info, const Hux::CStringW& key) const {
    Json::Value secrets(Json::objectValue);
    for (const auto& [name, member] : kSecretTexts) secrets[name] = Hux::ToUtf8String(info.*member);
    return secrets_.Seal(ToJson(secrets), SecretContext(info.loginType, key));
  }

  Hux::MainDB& db_;
  const Hux::SecretStore& secrets_;
  std::optional<UserAccountInfo> pending_;
  struct Cached {
    Version version;
    std::optional<UserAccountInfo> info;  // none: no current account
  };
  std::optional<Cached> current_;
};

}  // namespace

std::unique_ptr<IKeluAccountManager> CreateSqliteAccountStore(Hux::MainDB& db, const Hux::SecretStore& secrets) {
  return std::make_unique<SqliteAccountStore>(db, secrets);
}

}  // namespace kelu_data
