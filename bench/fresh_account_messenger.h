#pragma once
// The messenger over a fresh account database of its own, as the receive benchmarks measure it, or over the
// account database a run before left in a folder.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fake_xmpp_client.h"
#include "kelu_data/client_data.h"
#include "messenger/messenger.h"
#include "messenger/messenger_user_info.h"
#include "messenger_store/messenger_data.h"
#include "platform/linux/messenger_db/sqlite_client_data.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "qvx_xmpp/stanza_codec.h"
#include "scoped_data_dir.h"
#include "tests/messenger_store/model_fakes.h"

namespace bench {

// Chat message i to `me` as the server sends it: a body, an id, the sender (peer i % peers).
inline std::string ChatStanza(int i, int peers, const char16_t* me) {
  auto wide = [](const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); };
  qvx_xmpp::IMMessageParam r;
  r.type = qvx_xmpp::kMessageTypeChat;
  r.from = wide("user" + std::to_string(i % peers) + "@chat.example.com");
  r.to = me;
  r.body = wide("message body number " + std::to_string(i) + " with some ordinary chat text");
  r.messageId = wide("5C1D2E3F-0000-4000-8000-" + std::to_string(100000000000LL + i));
  std::string stanza;
  if (qvx_xmpp::StanzaCodec::Encode(r, &stanza) != qvx_xmpp::StanzaError::kNone) std::abort();
  return stanza;
}

class FreshAccountMessenger {
 public:
  explicit FreshAccountMessenger(const char16_t* me) : FreshAccountMessenger(me, std::string()) {}
  // Over the store under `folder` (a data folder), which stays when this goes; a fresh one of its own when empty.
  FreshAccountMessenger(const char16_t* me, const std::string& folder)
      : own_(folder.empty() ? std::make_unique<hux_test::ScopedDataDir>() : nullptr),
        clientData_(folder.empty() ? own_->path() : folder) {
    host_.jid = me;
    Hux::HostInstallKeluClientData(&clientData_);
    messenger = std::make_unique<ns_kelu_messager::CKeluMessenger>();
    messenger->Init(&host_, 1, nullptr, nullptr, nullptr);
    MessengerUserInfo info;
    info.jid = me;
    messenger->ApplyUserInfo(info);
    if (messenger->GetMessengerData()->GetUserKey() != Hux::CStringW(me)) {
      std::fprintf(stderr, "bench: opening the account failed\n");
      std::abort();
    }
  }
  ~FreshAccountMessenger() {
    messenger.reset();
    Hux::HostInstallKeluClientData(nullptr);
  }
  FreshAccountMessenger(const FreshAccountMessenger&) = delete;
  FreshAccountMessenger& operator=(const FreshAccountMessenger&) = delete;

  // The XMPP client double the messenger signed in with; null before it made one.
  hux_test::FakeXmppClient* client() const { return factory_.last(); }

  // The message rows on disk, or -1 when the database cannot be read.
  int StoredRows() {
    auto* db = static_cast<SqliteMessengerDB*>(clientData_.GetMessengerDB());
    if (!db) return -1;
    const std::filesystem::path file = db->open_folder() / SqliteMessengerDB::kFileName;
    sqlite3* handle = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(handle, "SELECT count(*) FROM message", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW) {
        rows = sqlite3_column_int(st, 0);
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(handle);
    return rows;
  }

 private:
  std::unique_ptr<hux_test::ScopedDataDir> own_;
  hux_test::FakeXmppClientFactory factory_;
  SqliteKeluClientData clientData_;
  model_test::FakeMessagerUtil host_;

 public:
  std::unique_ptr<ns_kelu_messager::CKeluMessenger> messenger;
};

}  // namespace bench
