#pragma once
// The receive road's baseline: TinyXML parses each chat stanza and prepared SQLite statements store its row into
// a file with the account schema. The rows: the message's alone; the message's and then its session's, each
// committed on its own; both in one commit, as the messenger writes them; or both, in one commit shared by a
// batch of messages that the caller ends (EndBatch), as the messenger shares one per drain of the stream. Batched,
// as the messenger does inside a drain's commit, a chat's row, a new chat's too, is written once at the batch's end
// (rows in the order of their last message).

#include <sqlite3.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "hux/string_convert.h"
#include "messenger_store/messenger_data.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "scoped_data_dir.h"

namespace bench {

inline void RequireOk(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "receive baseline: %s failed\n", what);
  std::abort();
}

enum class BaselineRows { kMessageOnly, kTwoCommits, kOneCommit, kBatched };

class ReceiveBaseline {
 public:
  ReceiveBaseline(const char16_t* me, bool sessionRow)
      : ReceiveBaseline(me, sessionRow ? BaselineRows::kTwoCommits : BaselineRows::kMessageOnly) {}
  ReceiveBaseline(const char16_t* me, BaselineRows rows)
      : sessionRow_(rows != BaselineRows::kMessageOnly),
        oneCommit_(rows == BaselineRows::kOneCommit),
        batched_(rows == BaselineRows::kBatched) {
    SqliteMessengerDB schema(folder_.path());
    MessengerAccountInfo account(1);
    account.SetJid(me);
    RequireOk(schema.OpenAccount(account, nullptr) == 1, "make the schema");
    const std::filesystem::path file = schema.open_folder() / SqliteMessengerDB::kFileName;
    RequireOk(sqlite3_open(file.c_str(), &db_) == SQLITE_OK, "open");
    RequireOk(
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK,
        "pragmas");
    RequireOk(sqlite3_prepare_v2(db_,
                                 "INSERT INTO message(time, sender_name, peer_jid, group_id, outgoing, type, body, "
                                 "state, attachment_id, read, message_id, server_time_text, mentions, sender_resource, "
                                 "flags, server_time, update_time, extension, e2e, xmpp_value, giphy_id, session_key, "
                                 "message_key) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                                 -1, &insert_, nullptr) == SQLITE_OK,
              "prepare");
    RequireOk(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO session VALUES(?,?,?,?,?,?)", -1, &session_, nullptr) ==
                  SQLITE_OK,
              "prepare the session row");
  }
  ~ReceiveBaseline() {
    EndBatch();
    sqlite3_finalize(session_);
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }

  void Receive(const std::string& stanza, int64_t now) {
    TiXmlDocument doc;
    doc.Parse(stanza.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* message = doc.RootElement();
    RequireOk(message != nullptr, "parse");
    const char* from = message->Attribute("from");
    const char* id = message->Attribute("id");
    const TiXmlElement* bodyElement = message->FirstChildElement("body");
    const char* body = bodyElement ? bodyElement->GetText() : nullptr;
    RequireOk(from && id && body, "read the stanza");
    Store(from, id, body, now);
  }

  // Stores the rows of a message read elsewhere (UTF-8 sender, id and body).
  void Store(std::string_view from, std::string_view id, std::string_view body, int64_t now) {
    const Hux::CStringW peer(Hux::Utf8ToUtf16(from));
    if (oneCommit_ || (batched_ && !inBatch_)) {
      RequireOk(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
      inBatch_ = batched_;
    }
    int i = 0;
    int rc = sqlite3_bind_int64(insert_, ++i, now);
    rc |= Text(++i, {});
    rc |= Text(++i, peer);
    rc |= Text(++i, {});
    rc |= sqlite3_bind_int(insert_, ++i, 0);
    rc |= sqlite3_bind_int(insert_, ++i, 0);
    rc |= Text(++i, Hux::CStringW(Hux::Utf8ToUtf16(body)));
    rc |= sqlite3_bind_int(insert_, ++i, 0);
    rc |= sqlite3_bind_int(insert_, ++i, -1);
    rc |= sqlite3_bind_int(insert_, ++i, 0);
    rc |= Text(++i, Hux::CStringW(Hux::Utf8ToUtf16(id)));
    rc |= Text(++i, Hux::CStringW(Hux::Utf8ToUtf16(id)));
    rc |= Text(++i, {});
    rc |= Text(++i, {});
    rc |= sqlite3_bind_int64(insert_, ++i, 0);
    rc |= sqlite3_bind_int64(insert_, ++i, now / 1000);
    rc |= sqlite3_bind_int64(insert_, ++i, 0);
    rc |= sqlite3_bind_zeroblob(insert_, ++i, 0);
    rc |= sqlite3_bind_zeroblob(insert_, ++i, 0);
    rc |= sqlite3_bind_int64(insert_, ++i, 0);
    rc |= Text(++i, {});
    rc |= Text(++i, peer);
    // The id's entry in the index of ids, as the store makes one (its key is a hash of the chat and the id).
    rc |= sqlite3_bind_int64(insert_, ++i, static_cast<int64_t>(std::hash<std::string_view>{}(id)));
    RequireOk(rc == SQLITE_OK, "bind");
    RequireOk(sqlite3_step(insert_) == SQLITE_DONE, "insert");
    sqlite3_reset(insert_);
    if (!sessionRow_) return;
    auto [entry, newChat] = chats_.try_emplace(std::string(from));
    Chat& chat = entry->second;
    if (newChat) chat.peer = peer;
    chat.time = now;
    chat.lastRowId = sqlite3_last_insert_rowid(db_);
    ++chat.unread;
    if (batched_) {
      if (chat.due) due_.erase(chat.due);
      chat.due = ++saves_;
      due_.emplace(chat.due, &chat);
      return;
    }
    WriteChat(chat);
    if (oneCommit_) RequireOk(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
  }

  // Commits what the batch stored; nothing when no message came since the last.
  void EndBatch() {
    if (!inBatch_) return;
    inBatch_ = false;
    WriteDueChats();
    RequireOk(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit the batch");
  }

 private:
  int Text(int i, const Hux::CStringW& s) {
    if (s.IsEmpty()) return sqlite3_bind_zeroblob(insert_, i, 0);
    return sqlite3_bind_blob(insert_, i, s.c_str(), s.GetLength() * 2, SQLITE_TRANSIENT);
  }

  struct Chat {
    Hux::CStringW peer;
    int64_t time = 0;
    int64_t lastRowId = 0;
    int unread = 0;
    uint64_t due = 0;  // the order of its last unwritten message, 0 when written
  };

  void WriteChat(Chat& chat) {
    chat.due = 0;
    int rc = sqlite3_bind_blob(session_, 1, chat.peer.c_str(), chat.peer.GetLength() * 2, SQLITE_TRANSIENT);
    rc |= sqlite3_bind_int(session_, 2, 0);
    rc |= sqlite3_bind_int64(session_, 3, chat.time);
    rc |= sqlite3_bind_int64(session_, 4, chat.lastRowId);
    rc |= sqlite3_bind_int(session_, 5, chat.unread);
    rc |= sqlite3_bind_int(session_, 6, 0);
    RequireOk(rc == SQLITE_OK, "bind the session row");
    RequireOk(sqlite3_step(session_) == SQLITE_DONE, "session row");
    sqlite3_reset(session_);
  }
  void WriteDueChats() {
    for (auto& entry : due_) WriteChat(*entry.second);
    due_.clear();
  }

  bool sessionRow_;
  bool oneCommit_;
  bool batched_;
  bool inBatch_ = false;
  hux_test::ScopedDataDir folder_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* session_ = nullptr;
  std::map<std::string, Chat> chats_;
  std::map<uint64_t, Chat*> due_;  // by the order of their last message
  uint64_t saves_ = 0;
};

}  // namespace bench
