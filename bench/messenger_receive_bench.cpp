// The whole receive road: 30,000 inbound chat stanzas from 1,000 peers, each decoded by the stanza codec,
// handed through the XMPP session to the messenger (duplicate check, sender, store, UI notice) and stored as
// a row of the account's database file; against the least that road must do: TinyXML parses the same
// stanza and prepared SQLite statements store the same rows into a file with the same schema. The messenger
// commits twice per message (the message row, then its session's row), so the fair baseline does the same
// two commits; the one-commit baseline is measured apart, so the cost of the second commit shows on its
// own. Each message is stored on its own (it arrives on its own). Both sides run interleaved over five
// repetitions; ratios of median CPU times. Goal: at most 1.5 times the two-commit baseline. Set-up runs
// outside the timed region.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/fresh_account_messenger.h"
#include "bench/run_times.h"
#include "fake_xmpp_client.h"
#include "hux/string_convert.h"
#include "kelu_data/client_data.h"
#include "messenger/messenger.h"
#include "messenger/messenger_user_info.h"
#include "messenger_store/messenger_data.h"
#include "platform/linux/messenger_db/sqlite_client_data.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "qvx_xmpp/stanza_codec.h"
#include "scoped_data_dir.h"
#include "tests/messenger_store/model_fakes.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 30000;
constexpr int kSessions = 1000;
constexpr char16_t kMe[] = u"me@chat.example.com";

Hux::CStringW Wide(const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); }

// As the server sends them: a body, an id, the sender; the receiving client adds the rest.
const std::vector<std::string>& Stanzas() {
  static const std::vector<std::string> stanzas = [] {
    std::vector<std::string> out;
    out.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
      qvx_xmpp::IMMessageParam r;
      r.type = qvx_xmpp::kMessageTypeChat;
      r.from = Wide("user" + std::to_string(i % kSessions) + "@chat.example.com");
      r.to = kMe;
      r.body = Wide("message body number " + std::to_string(i) + " with some ordinary chat text");
      r.messageId = Wide("5C1D2E3F-0000-4000-8000-" + std::to_string(100000000000LL + i));
      std::string stanza;
      if (qvx_xmpp::StanzaCodec::Encode(r, &stanza) != qvx_xmpp::StanzaError::kNone) std::abort();
      out.push_back(std::move(stanza));
    }
    return out;
  }();
  return stanzas;
}

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "receive bench: %s failed\n", what);
  std::abort();
}

using Road = bench::FreshAccountMessenger;

// TinyXML and prepared statements into the same schema: the message row, and with `sessionRow` the
// session's row too, each committed on its own.
class Baseline {
 public:
  explicit Baseline(bool sessionRow) : sessionRow_(sessionRow) {
    SqliteMessengerDB schema(folder_.path());
    MessengerAccountInfo account(1);
    account.SetJid(kMe);
    Require(schema.OpenAccount(account, nullptr) == 1, "make the schema");
    const fs::path file = schema.open_folder() / SqliteMessengerDB::kFileName;
    Require(sqlite3_open(file.c_str(), &db_) == SQLITE_OK, "open");
    Require(
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK,
        "pragmas");
    Require(sqlite3_prepare_v2(db_,
                               "INSERT INTO message(time, sender_name, peer_jid, group_id, outgoing, type, body, "
                               "state, attachment_id, read, message_id, server_time_text, mentions, sender_resource, "
                               "flags, server_time, update_time, extension, e2e, xmpp_value, giphy_id, session_key) "
                               "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                               -1, &insert_, nullptr) == SQLITE_OK,
            "prepare");
    Require(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO session VALUES(?,?,?,?,?,?)", -1, &session_, nullptr) ==
                SQLITE_OK,
            "prepare the session row");
  }
  ~Baseline() {
    sqlite3_finalize(session_);
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }

  void Receive(const std::string& stanza, int64_t now) {
    TiXmlDocument doc;
    doc.Parse(stanza.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* message = doc.RootElement();
    Require(message != nullptr, "parse");
    const char* from = message->Attribute("from");
    const char* id = message->Attribute("id");
    const TiXmlElement* bodyElement = message->FirstChildElement("body");
    const char* body = bodyElement ? bodyElement->GetText() : nullptr;
    Require(from && id && body, "read the stanza");
    const Hux::CStringW peer(Hux::Utf8ToUtf16(from));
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
    Require(rc == SQLITE_OK, "bind");
    Require(sqlite3_step(insert_) == SQLITE_DONE, "insert");
    sqlite3_reset(insert_);
    if (!sessionRow_) return;
    const int64_t rowId = sqlite3_last_insert_rowid(db_);
    int& unread = unread_[from];
    ++unread;
    rc = sqlite3_bind_blob(session_, 1, peer.c_str(), peer.GetLength() * 2, SQLITE_TRANSIENT);
    rc |= sqlite3_bind_int(session_, 2, 0);
    rc |= sqlite3_bind_int64(session_, 3, now);
    rc |= sqlite3_bind_int64(session_, 4, rowId);
    rc |= sqlite3_bind_int(session_, 5, unread);
    rc |= sqlite3_bind_int(session_, 6, 0);
    Require(rc == SQLITE_OK, "bind the session row");
    Require(sqlite3_step(session_) == SQLITE_DONE, "session row");
    sqlite3_reset(session_);
  }

 private:
  int Text(int i, const Hux::CStringW& s) {
    if (s.IsEmpty()) return sqlite3_bind_zeroblob(insert_, i, 0);
    return sqlite3_bind_blob(insert_, i, s.c_str(), s.GetLength() * 2, SQLITE_TRANSIENT);
  }

  bool sessionRow_;
  hux_test::ScopedDataDir folder_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* session_ = nullptr;
  std::map<std::string, int> unread_;
};

void ReceiveRaw(benchmark::State& state, bool sessionRow) {
  const auto& stanzas = Stanzas();
  for (auto _ : state) {
    state.PauseTiming();
    auto baseline = std::make_unique<Baseline>(sessionRow);
    const int64_t now = Hux::Time::Now().ToInternalValue();
    state.ResumeTiming();
    for (const std::string& s : stanzas) baseline->Receive(s, now);
    state.PauseTiming();
    baseline.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_Receive_TinyXmlAndTwoCommits(benchmark::State& state) { ReceiveRaw(state, true); }
void BM_Receive_TinyXmlAndOneCommit(benchmark::State& state) { ReceiveRaw(state, false); }

void BM_Receive_Messenger(benchmark::State& state) {
  const auto& stanzas = Stanzas();
  for (auto _ : state) {
    state.PauseTiming();
    auto road = std::make_unique<Road>(kMe);
    ns_kelu_messager::CKeluMMXmppWrapper* session = road->messenger->GetXmppWrapper();
    const Hux::CStringW serverTime = Wide(std::to_string(Hux::Time::Now().ToTimeT() * 1000));
    state.ResumeTiming();
    for (const std::string& s : stanzas) {
      qvx_xmpp::IMMessageParam r;
      if (qvx_xmpp::StanzaCodec::Decode(s, &r) != qvx_xmpp::StanzaError::kNone) std::abort();
      // What the client adds, as the real one does: the stanza id is the server-time text.
      r.serverTimeText = r.messageId;
      r.serverTimeValue = serverTime;
      session->OnIMMessage(r);
    }
    state.PauseTiming();
    if (road->StoredRows() != kMessages) state.SkipWithError("not every message was stored");
    road.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_Receive_TinyXmlAndTwoCommits)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_Receive_TinyXmlAndOneCommit)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_Receive_Messenger)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("30,000 messages from 1,000 peers: messenger / (TinyXML + the same two commits)",
                        "BM_Receive_Messenger", "BM_Receive_TinyXmlAndTwoCommits", 1.5);
    reporter.PrintRatio("  the same against TinyXML + one commit per message", "BM_Receive_Messenger",
                        "BM_Receive_TinyXmlAndOneCommit", 1.5);
    reporter.PrintRatio("  the second commit alone: two commits / one", "BM_Receive_TinyXmlAndTwoCommits",
                        "BM_Receive_TinyXmlAndOneCommit", 2.0);
  });
}
