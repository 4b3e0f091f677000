/*
 * Runs the account store's rules against two implementations, then checks what only the SQLite
 * store has to guarantee on disk. The parameterised tests drive one interface, backed either by an
 * in-memory database with a key file or by the test double, so both must give the same answers.
 * The file-backed tests write accounts, search the raw database bytes for secrets, and reopen the
 * database with the right or another key. The last tests change rows around a live store and
 * require its next read to match the database. Filled accounts made by one helper and compared
 * field by field by another link these tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "hux/main_db.h"
#include "hux/secret_store.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/scoped_data_dir.h"
#include "signin/account_manager.h"

namespace {

// Gives each field that ExpectSameAccount compares a recognisable value, so a column that is
// dropped or swapped on the way through a store shows up as a mismatch. The eight secret fields
// all start with SECRET, which lets a single search of the database bytes cover them together. A
// new field needs a value here and a line in ExpectSameAccount, or its loss goes unnoticed.
UserAccountInfo FullAccount(int32_t type, const char16_t* loginName, const char16_t* userId) {
  UserAccountInfo a;
  a.loginType = type;
  a.loginName = loginName;
  a.userId = userId;
  // The last character lies outside the basic plane and takes two UTF-16 units, so a store that
  // cuts or converts text wrongly fails the comparison.
  a.displayName = u"Ann \u00e9\U0001F600";
  a.keyText = u"key";
  a.accountText12 = u"t12";
  a.accountValue13 = 13;
  // Negative, so that a store which loses the sign is caught.
  a.accountValue14 = -14;
  a.accountValue15 = 15;
  a.accountValue16 = 16;
  a.accountText5 = u"t5";
  a.accountText18 = u"t18";
  a.tokenIssueTime = Hux::Time::FromTimeT(1767603600);
  a.tokenLifetime = 3600;
  a.largeAvatarURL = u"http://a/p?type=large";
  a.smallAvatarURL = u"http://a/p";
  a.avatarFile = u"/data/a.png";
  a.webTokenA = u"SECRET-webA-7f3a";
  a.webTokenB = u"SECRET-webB-91c2";
  a.google.text1 = u"g1";
  a.google.email = u"g@mail";
  a.google.value = 5;
  a.google.text8 = u"g8";
  a.googleToken = u"SECRET-google-11aa";
  a.googleRefreshToken = u"SECRET-refresh-22bb";
  a.facebookToken = u"SECRET-facebook-33cc";
  a.socialChatId = u"-1@chat";
  a.emailToken = u"SECRET-email-44dd";
  a.password = u"SECRET-p\u00e4ssword-55ee";
  a.ssoToken = u"SECRET-sso-66ff";
  a.firstName = u"Ann";
  a.lastName = u"Lee";
  a.accountValue27 = 27;
  a.nameText = u"name";
  a.extraText1 = u"x1";
  a.extraText2 = u"x2";
  a.partnerAccountText = u"pa";
  a.partnerAccountText2 = u"pa2";
  a.extraText3 = u"x3";
  return a;
}

// Compares text fields through a table of member pointers and the numbers, times and Google fields
// one by one. All checks are non-fatal, so one run reports every field that differs instead of
// stopping at the first.
void ExpectSameAccount(const UserAccountInfo& a, const UserAccountInfo& b) {
  const Hux::CStringW UserAccountInfo::*texts[] = {
      &UserAccountInfo::displayName,
      &UserAccountInfo::keyText,
      &UserAccountInfo::userId,
      &UserAccountInfo::accountText12,
      &UserAccountInfo::accountText5,
      &UserAccountInfo::accountText18,
      &UserAccountInfo::largeAvatarURL,
      &UserAccountInfo::smallAvatarURL,
      &UserAccountInfo::avatarFile,
      &UserAccountInfo::webTokenA,
      &UserAccountInfo::webTokenB,
      &UserAccountInfo::googleToken,
      &UserAccountInfo::googleRefreshToken,
      &UserAccountInfo::facebookToken,
      &UserAccountInfo::socialChatId,
      &UserAccountInfo::emailToken,
      &UserAccountInfo::loginName,
      &UserAccountInfo::password,
      &UserAccountInfo::ssoToken,
      &UserAccountInfo::firstName,
      &UserAccountInfo::lastName,
      &UserAccountInfo::nameText,
      &UserAccountInfo::extraText1,
      &UserAccountInfo::extraText2,
      &UserAccountInfo::partnerAccountText,
      &UserAccountInfo::partnerAccountText2,
      &UserAccountInfo::extraText3,
  };
  // The message carries the value from the first argument, not the field's name; the distinct
  // values set by FullAccount are what identify the field.
  for (auto m : texts) EXPECT_EQ(a.*m, b.*m) << Hux::ToUtf8String(a.*m);
  EXPECT_EQ(a.loginType, b.loginType);
  EXPECT_EQ(a.accountValue13, b.accountValue13);
  EXPECT_EQ(a.accountValue14, b.accountValue14);
  EXPECT_EQ(a.accountValue15, b.accountValue15);
  EXPECT_EQ(a.accountValue16, b.accountValue16);
  EXPECT_EQ(a.accountValue27, b.accountValue27);
  EXPECT_EQ(a.tokenIssueTime, b.tokenIssueTime);
  EXPECT_EQ(a.tokenLifetime, b.tokenLifetime);
  EXPECT_EQ(a.google.text1, b.google.text1);
  EXPECT_EQ(a.google.email, b.google.email);
  EXPECT_EQ(a.google.value, b.google.value);
  EXPECT_EQ(a.google.text8, b.google.text8);
}

// Every byte of the database files (main file and write-ahead log).
std::string DatabaseBytes(const std::string& folder) {
  std::string bytes;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // With a start position of 0, rfind can match only at the beginning of the name, so this is a
    // prefix test: main.db and main.db-wal pass, while secret.key in the same folder is skipped.
    if (entry.path().filename().string().rfind("main.db", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return bytes;
}

// Lays text out as UTF-16 with the low byte first, to search for it in raw file bytes. For
// example, u"a" (0x0061) becomes the bytes 61 00. Surrogate halves are written as two separate
// units, in order.
std::string Utf16Le(const Hux::CStringW& text) {
  std::string out;
  for (char16_t u : text.str()) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// The store rules, run against the SQLite store and the test double.
class AccountStoreRulesTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter picks the implementation: true builds the SQLite store, false uses the test
  // double. If the database or key file can't be opened, the assertion leaves before store_ is
  // set, and GoogleTest then skips the test body, so the null pointer is not used.
  void SetUp() override {
    if (GetParam()) {
      db_ = Hux::MainDB::OpenInMemory();
      secrets_ = Hux::SecretStore::OpenKeyFile(dir_.File("secret.key"));
      ASSERT_TRUE(db_ && secrets_);
      owned_ = kelu_data::CreateSqliteAccountStore(*db_, *secrets_);
      store_ = owned_.get();
    } else {
      store_ = &memory_;
    }
  }

  // The order of these members matters, because they are destroyed in reverse: the store goes
  // before the secret store and database it was created from, and the directory holding the key
  // file goes last.
  hux_test::ScopedDataDir dir_;
  std::unique_ptr<Hux::MainDB> db_;
  std::unique_ptr<Hux::SecretStore> secrets_;
  std::unique_ptr<kelu_data::IKeluAccountManager> owned_;
  hux_test::MemoryAccountStore memory_;
  // Not owned: it points at either owned_ or memory_.
  kelu_data::IKeluAccountManager* store_ = nullptr;
};

// Takes one store through an account's whole life. The calls answer 1 when they did or found
// something and 0 when there was nothing, and the steps build on each other, so moving one changes
// what the later ones should expect.
TEST_P(AccountStoreRulesTest, WriteReadListRemove) {
  UserAccountInfo info;
  EXPECT_EQ(store_->ReadCurrentAccount(info), 0);
  EXPECT_EQ(store_->ReadPendingAccount(info), 0);

  // A started account is pending until it is written as current.
  EXPECT_EQ(store_->CreateAccount(kSnsEmail, u"k", info), 1);
  EXPECT_EQ(info.loginType, kSnsEmail);
  EXPECT_EQ(info.keyText, u"k");
  UserAccountInfo pending;
  EXPECT_EQ(store_->ReadPendingAccount(pending), 1);
  EXPECT_EQ(pending.keyText, u"k");

  UserAccountInfo ann = FullAccount(kSnsEmail, u"ann@x", u"1");
  EXPECT_EQ(store_->WriteAccount(ann, 1), 1);
  EXPECT_EQ(store_->ReadPendingAccount(pending), 0);
  ASSERT_EQ(store_->ReadCurrentAccount(info), 1);
  ExpectSameAccount(info, ann);

  // Flag 0 leaves the current account where it is.
  UserAccountInfo bob = FullAccount(kSnsEmail, u"bob@x", u"2");
  EXPECT_EQ(store_->WriteAccount(bob, 0), 1);
  ASSERT_EQ(store_->ReadCurrentAccount(info), 1);
  EXPECT_EQ(info.loginName, u"ann@x");
  // There is one current account across all login types: making this SSO account current takes the
  // mark away from the e-mail account.
  UserAccountInfo sso = FullAccount(kSnsSSO, u"s@x", u"3");
  EXPECT_EQ(store_->WriteAccount(sso, 1), 1);
  ASSERT_EQ(store_->ReadCurrentAccount(info), 1);
  EXPECT_EQ(info.loginType, kSnsSSO);

  std::vector<UserAccountInfo> list;
  // Three accounts are stored by now, but the list holds only the two of the requested type, with
  // their secrets filled in.
  ASSERT_EQ(store_->ListAccounts(kSnsEmail, list), 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].loginName, u"ann@x");
  EXPECT_EQ(list[1].password, bob.password);

  // Rewriting under the same name replaces; the current user's changed key moves the row.
  ann.firstName = u"Anna";
  // This write also makes ann current again, since the SSO account held the mark. The next one has
  // the same user id under a new login name, so it must rename her row: the list still has two
  // entries, anna@x and bob@x, not three.
  EXPECT_EQ(store_->WriteAccount(ann, 1), 1);
  ann.loginName = u"anna@x";
  EXPECT_EQ(store_->WriteAccount(ann, 1), 1);
  ASSERT_EQ(store_->ListAccounts(kSnsEmail, list), 1);
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(store_->ReadCurrentAccount(info), 1);
  EXPECT_EQ(info.loginName, u"anna@x");
  EXPECT_EQ(info.firstName, u"Anna");

  EXPECT_EQ(store_->SetDefaultKey(kSnsEmail, u"bob@x"), 1);
  EXPECT_EQ(store_->GetDefaultKey(kSnsEmail), u"bob@x");
  // Setting an empty key clears the type's default and still counts as success.
  EXPECT_EQ(store_->SetDefaultKey(kSnsEmail, u""), 1);
  EXPECT_TRUE(store_->GetDefaultKey(kSnsEmail).IsEmpty());

  EXPECT_EQ(store_->RemoveAccount(kSnsEmail, u"bob@x"), 1);
  EXPECT_EQ(store_->RemoveAccount(kSnsEmail, u"bob@x"), 0);
  EXPECT_EQ(store_->RemoveAccount(kSnsEmail, u""), 0) << "an empty key is no wildcard";
  EXPECT_EQ(store_->RemoveAccount(kSnsEmail, u"anna@x"), 1);
  // Listing answers 1 even when no account of the type is left, so callers must look at the list
  // itself and not take the answer as a sign of content.
  ASSERT_EQ(store_->ListAccounts(kSnsEmail, list), 1);
  EXPECT_TRUE(list.empty());
  // Removing the current account does not promote another one: the SSO account is still stored,
  // yet nothing is current.
  EXPECT_EQ(store_->ReadCurrentAccount(info), 0);
  ASSERT_EQ(store_->ListAccounts(kSnsSSO, list), 1);
  EXPECT_EQ(list.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stores, AccountStoreRulesTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Sqlite" : "Memory"; });

TEST(SqliteAccountStoreTest, SecretsNeverReachTheFileInTheClear) {
  hux_test::ScopedDataDir dir;
  const UserAccountInfo ann = FullAccount(kSnsEmail, u"ann@x", u"1");
  {
    auto db = Hux::MainDB::OpenFile(dir.File("main.db"));
    auto secrets = Hux::SecretStore::OpenKeyFile(dir.File("secret.key"));
    ASSERT_TRUE(db && secrets);
    auto store = kelu_data::CreateSqliteAccountStore(*db, *secrets);
    // Through the account manager, as a sign-in writes it.
    Hux::HostInstallKeluAccountManager(store.get());
    CKeluAccountManager manager;
    // Saved as the current account, because the token call that follows works on the stored
    // current account.
    EXPECT_EQ(manager.SaveAccount(ann, 1), 1);
    EXPECT_EQ(manager.SetStoredTokenForLoginType(u"SECRET-newtoken-77aa"), 1);
    // The installed pointer is global and does not own the store, so it is withdrawn before the
    // store is destroyed at the end of this block.
    Hux::HostInstallKeluAccountManager(nullptr);
    // Checked while open too: the write-ahead log holds the latest pages.
    const std::string bytes = DatabaseBytes(dir.path());
    ASSERT_FALSE(bytes.empty());
    // This also proves the search itself works: if text written to the file could not be found
    // this way, the absence checks below would pass without meaning anything.
    EXPECT_NE(bytes.find(Utf16Le(u"ann@x")), std::string::npos);  // the plain fields are there
    // The closing entry, the prefix all these secrets share, also catches a secret that was stored
    // only in part.
    for (const Hux::CStringW& secret :
         {ann.password, ann.webTokenA, ann.webTokenB, ann.googleToken, ann.googleRefreshToken, ann.facebookToken,
          ann.emailToken, ann.ssoToken, Hux::CStringW(u"SECRET-newtoken-77aa"), Hux::CStringW(u"SECRET")}) {
      // Each secret is looked for both as UTF-8 and as UTF-16, since either form could end up
      // inside a stored value.
      EXPECT_EQ(bytes.find(Hux::ToUtf8String(secret)), std::string::npos) << Hux::ToUtf8String(secret);
      EXPECT_EQ(bytes.find(Utf16Le(secret)), std::string::npos) << Hux::ToUtf8String(secret);
    }
  }
  // Leaving the block closed the database, and SQLite can then fold the log into the main file, so
  // the bytes are searched a second time.
  const std::string closed = DatabaseBytes(dir.path());
  EXPECT_EQ(closed.find("SECRET"), std::string::npos);
  EXPECT_EQ(closed.find(Utf16Le(u"SECRET")), std::string::npos);

  // Reopened with the same key: everything reads back.
  {
    auto db = Hux::MainDB::OpenFile(dir.File("main.db"));
    auto secrets = Hux::SecretStore::OpenKeyFile(dir.File("secret.key"));
    auto store = kelu_data::CreateSqliteAccountStore(*db, *secrets);
    UserAccountInfo info;
    ASSERT_EQ(store->ReadCurrentAccount(info), 1);
    UserAccountInfo expected = ann;
    // For an e-mail account the new token replaces emailToken; the other fields must come back as
    // first saved.
    expected.emailToken = u"SECRET-newtoken-77aa";
    ExpectSameAccount(info, expected);
  }
  // With another key the account stays, its secrets read empty.
  {
    auto db = Hux::MainDB::OpenFile(dir.File("main.db"));
    auto secrets = Hux::SecretStore::OpenKeyFile(dir.File("other.key"));
    auto store = kelu_data::CreateSqliteAccountStore(*db, *secrets);
    UserAccountInfo info;
    ASSERT_EQ(store->ReadCurrentAccount(info), 1);
    EXPECT_EQ(info.loginName, u"ann@x");
    EXPECT_TRUE(info.password.IsEmpty());
    EXPECT_TRUE(info.ssoToken.IsEmpty());
  }
}

// Sealed secrets copied onto another account's row do not open there: each row's secrets are bound to its
// own login type and key.
TEST(SqliteAccountStoreTest, SealedSecretsOpenOnlyOnTheirOwnRow) {
  // Each case differs from the source account in just one half of the row's identity, so a seal
  // bound only to the type or only to the key would fail one of them.
  const struct {
    const char* name;
    int32_t targetType;
    const char16_t* targetKey;
  } cases[] = {
      {"same type, another key", kSnsEmail, u"bob@x"},
      {"same key, another type", kSnsSSO, u"ann@x"},
  };
  for (const auto& c : cases) {
    hux_test::ScopedDataDir dir;
    auto db = Hux::MainDB::OpenInMemory();
    auto secrets = Hux::SecretStore::OpenKeyFile(dir.File("secret.key"));
    ASSERT_TRUE(db && secrets);
    auto store = kelu_data::CreateSqliteAccountStore(*db, *secrets);
    UserAccountInfo target = FullAccount(c.targetType, c.targetKey, u"2");
    target.password = u"target-pw";
    target.ssoToken = u"target-sso";
    // The source account is written without the current mark and the target with it, so that
    // ReadCurrentAccount below returns the row whose secrets were overwritten.
    ASSERT_EQ(store->WriteAccount(FullAccount(kSnsEmail, u"ann@x", u"1"), 0), 1);
    ASSERT_EQ(store->WriteAccount(target, 1), 1);
    // Parameters 1 and 2 select ann's sealed value and 3 and 4 the row that receives it. Database
    // and key file stay the same, so the row is the only thing that can stop the secrets from
    // opening.
    ASSERT_TRUE(db->Run("UPDATE account SET secrets = (SELECT secrets FROM account WHERE login_type = ?1 AND "
                        "login_key = ?2) WHERE login_type = ?3 AND login_key = ?4",
                        {int64_t{kSnsEmail}, Hux::CStringW(u"ann@x"), int64_t{c.targetType},
                         Hux::CStringW(c.targetKey)}));
    UserAccountInfo read;
    ASSERT_EQ(store->ReadCurrentAccount(read), 1) << c.name;
    EXPECT_EQ(read.loginName, c.targetKey) << c.name;
    EXPECT_TRUE(read.password.IsEmpty()) << c.name;
    EXPECT_TRUE(read.ssoToken.IsEmpty()) << c.name;
  }
}

}  // namespace

namespace {

// A store that keeps the current account it read must still answer with the stored one after each change:
// its own writes, a removal, a write on its connection beside it, and a commit by another connection.
TEST(SqliteAccountStoreTest, CurrentAccountReadsEveryChange) {
  // Members are initialised in declaration order, so the directory exists before the files in it
  // and the store comes last; destruction runs the other way. The database is a file rather than
  // in-memory so that a second connection can open it.
  struct Fixture {
    hux_test::ScopedDataDir dir;
    std::unique_ptr<Hux::MainDB> db = Hux::MainDB::OpenFile(dir.File("main.db"));
    std::unique_ptr<Hux::SecretStore> secrets = Hux::SecretStore::OpenKeyFile(dir.File("secret.key"));
    std::unique_ptr<kelu_data::IKeluAccountManager> store = kelu_data::CreateSqliteAccountStore(*db, *secrets);
  };
  const UserAccountInfo ann = FullAccount(kSnsEmail, u"ann@x", u"1");
  const UserAccountInfo bob = FullAccount(kSnsSSO, u"bob@x", u"2");
  // Type and login name stay ann's, so writing this with flag 0 replaces her row in place and
  // leaves the current mark on it.
  UserAccountInfo renewed = ann;
  renewed.password = u"new-password";
  renewed.displayName = u"Ann renewed";
  // What a read should give once the sealed value has been overwritten with x'00': the plain
  // fields intact and all eight secrets empty.
  UserAccountInfo sealedShut = ann;
  for (auto m : {&UserAccountInfo::webTokenA, &UserAccountInfo::webTokenB, &UserAccountInfo::googleToken,
                 &UserAccountInfo::googleRefreshToken, &UserAccountInfo::facebookToken, &UserAccountInfo::emailToken,
                 &UserAccountInfo::password, &UserAccountInfo::ssoToken})
    sealedShut.*m = Hux::CStringW();
  const struct {
    const char* name;
    std::function<void(Fixture&)> change;
    std::optional<UserAccountInfo> expected;  // none: no current account
  } cases[] = {
      {"another account signs in", [&](Fixture& f) { ASSERT_EQ(f.store->WriteAccount(bob, 1), 1); }, bob},
      {"the account is written again", [&](Fixture& f) { ASSERT_EQ(f.store->WriteAccount(renewed, 0), 1); },
       renewed},
      {"the account is removed", [&](Fixture& f) { ASSERT_EQ(f.store->RemoveAccount(kSnsEmail, u"ann@x"), 1); },
       std::nullopt},
      {"its secrets stop opening through a write beside the store",
       [&](Fixture& f) { ASSERT_TRUE(f.db->Run("UPDATE account SET secrets = x'00'", {})); }, sealedShut},
      {"a sign-in read inside its transaction is rolled back",
       [&](Fixture& f) {
         // The read inside the transaction matters: it gives the store the chance to keep bob as
         // current. The rollback then undoes his sign-in, and a store that kept him would go on
         // answering bob instead of ann. EndTransaction is still called to pair with
         // BeginTransaction, and must report failure.
         f.db->BeginTransaction();
         ASSERT_EQ(f.store->WriteAccount(bob, 1), 1);
         UserAccountInfo read;
         ASSERT_EQ(f.store->ReadCurrentAccount(read), 1);
         ASSERT_EQ(read.loginName, u"bob@x");
         ASSERT_TRUE(f.db->Exec("ROLLBACK"));
         EXPECT_FALSE(f.db->EndTransaction());
       },
       ann},
      {"another connection moves the current mark",
       [&](Fixture& f) {
         auto other = Hux::MainDB::OpenFile(f.dir.File("main.db"));
         ASSERT_TRUE(other);
         // The comparison yields 1 for bob's row and 0 for the others, so one statement sets his
         // mark and clears ann's.
         ASSERT_TRUE(other->Run("UPDATE account SET is_current = (login_key = ?1)", {Hux::CStringW(u"bob@x")}));
       },
       bob},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(f.db && f.secrets);
    UserAccountInfo read;
    ASSERT_EQ(f.store->ReadCurrentAccount(read), 0);
    // Bob gets a row without the mark, so that the second connection has an account to move it to.
    ASSERT_EQ(f.store->WriteAccount(bob, 0), 1);
    ASSERT_EQ(f.store->WriteAccount(ann, 1), 1);
    // Reading just before the change lets the store keep ann, so an outdated copy would show in
    // the checks that follow.
    ASSERT_EQ(f.store->ReadCurrentAccount(read), 1);
    ExpectSameAccount(read, ann);
    c.change(f);
    // A failed ASSERT inside the lambda returns only from the lambda, so the test has to stop here
    // by itself.
    if (HasFatalFailure()) return;
    int32_t type = -1;
    // The login type is asked for both before and after the full read, because that read may
    // refresh what the store keeps and hide an outdated type.
    EXPECT_EQ(f.store->ReadCurrentLoginType(type), c.expected ? 1 : 0);
    if (c.expected) {
      EXPECT_EQ(type, c.expected->loginType);
    }
    // Cleared so that ann's values from the earlier read cannot pass for a fresh answer.
    read = UserAccountInfo();
    EXPECT_EQ(f.store->ReadCurrentAccount(read), c.expected ? 1 : 0);
    if (c.expected) ExpectSameAccount(read, *c.expected);
    type = -1;
    EXPECT_EQ(f.store->ReadCurrentLoginType(type), c.expected ? 1 : 0);
    if (c.expected) {
      EXPECT_EQ(type, c.expected->loginType);
    }
  }
}

}  // namespace
