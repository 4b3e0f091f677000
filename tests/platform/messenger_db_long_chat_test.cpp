// A long chat in the account file: a look-up or a write that names one message (by id, attachment, archive id
// or server time) reads the index that holds it, not every message of the chat, in a new file and in one the
// previous layout upgraded; and a chat past the keys the duplicate filter was sized for, with ids in two blocks of
// the key indexes, still tells its stored ids from new ones.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hux/format.h"
#include "hux/number.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "platform/older_message_layout.h"
#include "scoped_data_dir.h"

namespace messenger_db_long_chat_test {

namespace fs = std::filesystem;

constexpr char16_t kChat[] = u"p@chat.example.com";
constexpr int kMessages = 3000;

MessengerAccountInfo Account() {
  MessengerAccountInfo a(0);
  a.SetLoginAndJid(u"user@example.com", u"me@chat.example.com");
  return a;
}

Hux::CStringW Id(int i) { return Hux::FormatW(u"%d-4C1D-4000-8000-5C1D2E3F0000", i * 7919 % 100003); }
Hux::CStringW ArchiveId(int i) { return Hux::FormatW(u"archive-%d", i); }
int64_t ServerMs(int i) { return 1700000000000LL + i; }
// Every tenth message has a file, whose row is the message's number.
bool HasFile(int i) { return i % 10 == 0; }

MessageRow Message(int i) {
  MessageRow row;
  row.peer_jid = kChat;
  row.time = Hux::Time::FromTimeT(1700000000 + i);
  row.message_id = Id(i);
  row.archive_id = ArchiveId(i);
  row.server_time = ServerMs(i);
  // Half name the server's time in the text, as a server that names messages by their time does.
  row.server_time_text = i % 2 ? Hux::Int64ToStringW(ServerMs(i)) : Id(i);
  row.attachment_row_id = HasFile(i) ? i : -1;
  row.body = Hux::FormatW(u"message %d of a chat long enough that its rows fill some hundreds of pages", i);
  return row;
}

// The folder of an account whose chat holds kMessages, closed.
void Fill(const fs::path& folder) {
  SqliteMessengerDB db(folder);
  ASSERT_EQ(db.OpenAccount(Account(), nullptr), 1);
  ASSERT_NE(db.BeginTransaction(), 0);
  for (int i = 0; i < kMessages; ++i) ASSERT_GE(db.AddMessage(Message(i)), 0) << i;
  ASSERT_EQ(db.EndTransaction(), 1);
}

std::map<std::string, std::string> MessageIndexes(const fs::path& file) {
  std::map<std::string, std::string> indexes;
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_exec(
      raw, "SELECT name, sql FROM sqlite_schema WHERE type='index' AND tbl_name='message' AND sql IS NOT NULL",
      [](void* out, int, char** values, char**) {
        (*static_cast<std::map<std::string, std::string>*>(out))[values[0]] = values[1];
        return 0;
      },
      &indexes, nullptr);
  sqlite3_close(raw);
  return indexes;
}

void RawExec(const fs::path& file, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

struct Use {
  const char* name;
  std::function<bool(SqliteMessengerDB&)> run;  // true when it found (or changed) message 1500
};

std::vector<Use> Uses() {
  const int i = 1500;
  return {
      {"by id",
       [](SqliteMessengerDB& db) {
         MessageRow row;
         return db.LoadMessage(kChat, Id(i), row) == 1 && row.body == Message(i).body;
       }},
      {"by attachment",
       [](SqliteMessengerDB& db) {
         MessageRow row;
         return db.LoadMessageOfAttachment(kChat, i, row) == 1 && row.message_id == Id(i);
       }},
      {"by archive id",
       [](SqliteMessengerDB& db) {
         MessageRow row;
         return db.LoadMessageByArchiveId(kChat, ArchiveId(i), row) == 1 && row.message_id == Id(i);
       }},
      {"by server time",
       [](SqliteMessengerDB& db) {
         MessageRow row;
         return db.LoadMessageByServerTime(kChat, ServerMs(i + 1), row) == 1 && row.message_id == Id(i + 1);
       }},
      {"state by id", [](SqliteMessengerDB& db) { return db.UpdateStoredMessageState(kChat, Id(i), 2) == 1; }},
      {"update by id",
       [](SqliteMessengerDB& db) {
         MessageRow row = Message(i);
         row.body = u"edited";
         return db.UpdateMessage(row, 0, nullptr) == 1;
       }},
      {"delete by id",
       [](SqliteMessengerDB& db) {
         MessageRow row;
         row.peer_jid = kChat;
         row.message_id = Id(i);
         return db.DeleteMessage(row) == 1;
       }},
  };
}

// Each use on a connection of its own, whose page cache shows what it read: some pages of the indexes and the row's
// (a write changes an entry in each index), where walking the chat reads its hundreds.
void ExpectEachUseReadsAFewPages(const fs::path& folder) {
  for (const Use& use : Uses()) {
    SCOPED_TRACE(use.name);
    SqliteMessengerDB db(folder);
    ASSERT_EQ(db.OpenAccount(Account(), nullptr), 1);
    // The duplicate filter's first read of the chat's ids comes before, and the pages it read (every row of the
    // chat) go.
    MessageRow unused;
    db.LoadMessage(kChat, u"not stored", unused);
    db.ReleaseCachedPages();
    const int64_t before = db.CachedPageBytes();
    EXPECT_TRUE(use.run(db));
    EXPECT_LT(db.CachedPageBytes() - before, 64 * 4096);
  }
}

TEST(MessengerDbLongChatTest, ALookUpOfOneMessageReadsItsIndexNotTheChat) {
  hux_test::ScopedDataDir dir;
  Fill(dir.path());
  ExpectEachUseReadsAFewPages(dir.path());
}

// Earlier layouts indexed the texts of the ids (before that, every message by id twice and by attachment, archive
// id and server time whatever they held): the upgrade keeps every row, leaves the indexes a new file has, and each
// message is found through them by its id and by its archive id.
TEST(MessengerDbLongChatTest, AnUpgradedFileHasANewFilesIndexesAndFindsTheSameMessages) {
  hux_test::ScopedDataDir fresh;
  fs::path file;
  {
    SqliteMessengerDB db(fresh.path());
    ASSERT_EQ(db.OpenAccount(Account(), nullptr), 1);
    file = db.open_folder() / SqliteMessengerDB::kFileName;
  }
  const std::map<std::string, std::string> expected = MessageIndexes(file);
  ASSERT_FALSE(expected.empty());

  hux_test::ScopedDataDir old;
  Fill(old.path());
  file = SqliteMessengerDB::AccountFolder(old.path(), u"me@chat.example.com") / SqliteMessengerDB::kFileName;
  RawExec(file,
          (std::string(db_test::kTextIndexLayout) +
           "DROP INDEX message_by_attachment; DROP INDEX message_by_archive_id; DROP INDEX message_by_server_time;"
           "CREATE INDEX message_by_message_id ON message(session_key, message_id);"
           "CREATE INDEX message_by_attachment ON message(session_key, attachment_id);"
           "CREATE INDEX message_by_archive_id ON message(session_key, archive_id);"
           "CREATE INDEX message_by_server_time ON message(session_key, server_time_text);"
           "PRAGMA user_version=4")
              .c_str());
  ASSERT_NE(MessageIndexes(file), expected);
  {
    SqliteMessengerDB db(old.path());
    ASSERT_EQ(db.OpenAccount(Account(), nullptr), 1);
    // A message is still stored once per chat.
    EXPECT_EQ(db.AddMessage(Message(7)), -1);
    int32_t count = 0;
    ASSERT_EQ(db.ReadMessageCounterB(kChat, &count), 1);
    EXPECT_EQ(count, kMessages);
    for (int i = 0; i < kMessages; i += 7) {
      MessageRow row;
      ASSERT_EQ(db.LoadMessage(kChat, Id(i), row), 1) << i;
      EXPECT_EQ(row.body, Message(i).body);
      ASSERT_EQ(db.LoadMessageByArchiveId(kChat, ArchiveId(i), row), 1) << i;
      EXPECT_EQ(row.message_id, Id(i));
    }
  }
  EXPECT_EQ(MessageIndexes(file), expected);
  ExpectEachUseReadsAFewPages(old.path());
}

// Every id and archive id under one key, as two texts may share one: each message is still stored, found, changed
// and deleted by its own texts, and the duplicate check still compares the texts, with the keys of this build too.
class SharedKeys : public SqliteMessengerDB {
 public:
  using SqliteMessengerDB::SqliteMessengerDB;

 protected:
  int64_t TextKey(std::string_view, std::string_view) const override { return 42; }
};

template <typename Db>
void ExpectEachMessageKeepsItsOwnTexts() {
  hux_test::ScopedDataDir dir;
  Db db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(), nullptr), 1);
  for (int i : {1, 2, 3}) ASSERT_GE(db.AddMessage(Message(i)), 0) << i;
  // Another chat holds an id of this one.
  MessageRow elsewhere = Message(2);
  elsewhere.peer_jid = u"q@chat.example.com";
  ASSERT_GE(db.AddMessage(elsewhere), 0);
  EXPECT_EQ(db.AddMessage(Message(2)), -1);
  EXPECT_EQ(db.AddMessage(elsewhere), -1);
  MessageRow row;
  for (int i : {1, 2, 3}) {
    ASSERT_EQ(db.LoadMessage(kChat, Id(i), row), 1) << i;
    EXPECT_EQ(row.body, Message(i).body);
    ASSERT_EQ(db.LoadMessageByArchiveId(kChat, ArchiveId(i), row), 1) << i;
    EXPECT_EQ(row.message_id, Id(i));
  }
  EXPECT_EQ(db.LoadMessage(kChat, Id(4), row), 0);
  EXPECT_EQ(db.LoadMessageByArchiveId(kChat, ArchiveId(4), row), 0);

  // A message may not take an id its chat holds.
  ASSERT_EQ(db.LoadMessage(kChat, Id(3), row), 1);
  row.message_id = Id(1);
  EXPECT_EQ(db.UpdateMessage(row, 0, nullptr), 0);
  row.message_id = Id(5);
  EXPECT_EQ(db.UpdateMessage(row, 0, nullptr), 1);
  EXPECT_EQ(db.LoadMessage(kChat, Id(5), row), 1);

  EXPECT_EQ(db.UpdateStoredMessageState(kChat, Id(2), 9), 1);
  MessageRow deleted;
  deleted.peer_jid = kChat;
  deleted.message_id = Id(1);
  EXPECT_EQ(db.DeleteMessage(deleted), 1);
  EXPECT_EQ(db.LoadMessage(kChat, Id(1), row), 0);
  ASSERT_EQ(db.LoadMessage(kChat, Id(2), row), 1);
  EXPECT_EQ(row.state, 9);
  ASSERT_EQ(db.LoadMessage(u"q@chat.example.com", Id(2), row), 1);
  EXPECT_NE(row.state, 9);
  int32_t count = 0;
  ASSERT_EQ(db.ReadMessageCounterB(kChat, &count), 1);
  EXPECT_EQ(count, 2);
}

TEST(MessengerDbLongChatTest, EachMessageKeepsItsOwnTextsWhenKeysAreShared) {
  ExpectEachMessageKeepsItsOwnTexts<SharedKeys>();
}

TEST(MessengerDbLongChatTest, EachMessageKeepsItsOwnTextsWithThisBuildsKeys) {
  ExpectEachMessageKeepsItsOwnTexts<SqliteMessengerDB>();
}

// The key filters are sized at their first read and read again, larger, once they fill; the key indexes are asked
// block by block of rows. Stored ids and archive ids are found (and ids refused again) and new ones are not, whether
// the chat was that long when the filters were first read or grew past them since.
TEST(MessengerDbLongChatTest, AChatPastTheFilterAndABlockStillTellsStoredIdsFromNewOnes) {
  const int longChat = 4200;  // past the 4,096 keys a filter read from an empty file is sized for
  for (const bool grown : {false, true}) {
    SCOPED_TRACE(grown ? "grew past it" : "read past it");
    hux_test::ScopedDataDir dir;
    fs::path file;
    {
      SqliteMessengerDB db(dir.path());
      ASSERT_EQ(db.OpenAccount(Account(), nullptr), 1);
      ASSERT_GE(db.AddMessage(Message(0)), 0);
      file = db.open_folder() / SqliteMessengerDB::kFileName;
    }
    // The next rows take ids from a little before the second block (8,192) on.
    RawExec(file, "UPDATE sqlite_sequence SET seq=6000 WHERE name='message'");
    auto db = std::make_unique<SqliteMessengerDB>(dir.path());
    ASSERT_EQ(db->OpenAccount(Account(), nullptr), 1);
    MessageRow row;
    // The filters are read while the chat holds one message.
    EXPECT_EQ(db->LoadMessage(kChat, Id(longChat), row), 0);
    EXPECT_EQ(db->LoadMessageByArchiveId(kChat, ArchiveId(longChat), row), 0);
    ASSERT_NE(db->BeginTransaction(), 0);
    for (int i = 1; i < longChat; ++i) ASSERT_GE(db->AddMessage(Message(i)), 0) << i;
    ASSERT_EQ(db->EndTransaction(), 1);
    if (!grown) {
      db = std::make_unique<SqliteMessengerDB>(dir.path());
      ASSERT_EQ(db->OpenAccount(Account(), nullptr), 1);
    }
    for (int i : {0, 1, 2100, longChat - 1}) {
      ASSERT_EQ(db->LoadMessage(kChat, Id(i), row), 1) << i;
      EXPECT_EQ(row.body, Message(i).body);
      EXPECT_EQ(db->AddMessage(Message(i)), -1) << i;
      ASSERT_EQ(db->LoadMessageByArchiveId(kChat, ArchiveId(i), row), 1) << i;
      EXPECT_EQ(row.message_id, Id(i));
    }
    EXPECT_EQ(db->LoadMessage(kChat, Id(longChat), row), 0);
    EXPECT_EQ(db->LoadMessageByArchiveId(kChat, ArchiveId(longChat), row), 0);
    ASSERT_GE(db->AddMessage(Message(longChat)), 0);
    EXPECT_EQ(db->LoadMessage(kChat, Id(longChat), row), 1);
    EXPECT_EQ(db->LoadMessageByArchiveId(kChat, ArchiveId(longChat), row), 1);
  }
}

// The filters first read inside a write that removed a chat's messages and then rolled back still know their ids.
TEST(MessengerDbLongChatTest, AFilterReadInsideAWriteThatRollsBackKnowsTheRowsItRestores) {
  hux_test::ScopedDataDir dir;
  {
    SqliteMessengerDB db(dir.path());
    ASSERT_EQ(db.OpenAccount(Account(), nullptr), 1);
    for (int i : {1, 2}) ASSERT_GE(db.AddMessage(Message(i)), 0);
  }
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(), nullptr), 1);
  MessageRow row;
  ASSERT_NE(db.BeginTransaction(), 0);
  ASSERT_EQ(db.DeleteSessionMessages(kChat), 1);
  EXPECT_EQ(db.LoadMessage(kChat, Id(1), row), 0);
  EXPECT_EQ(db.LoadMessageByArchiveId(kChat, ArchiveId(1), row), 0);
  ASSERT_EQ(db.RollbackTransaction(), 1);
  EXPECT_EQ(db.LoadMessage(kChat, Id(1), row), 1);
  EXPECT_EQ(db.LoadMessageByArchiveId(kChat, ArchiveId(1), row), 1);
  EXPECT_EQ(db.AddMessage(Message(1)), -1);
}

}  // namespace messenger_db_long_chat_test
