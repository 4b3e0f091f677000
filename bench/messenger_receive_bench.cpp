// The whole receive road: 30,000 inbound chat stanzas from 1,000 peers, each decoded by the stanza codec,
// handed through the XMPP session to the messenger (duplicate check, sender, store, UI notice) and stored as
// a row of the account's database file; against the least that road must do: TinyXML parses the same
// stanza and one prepared SQLite statement inserts the same row into a file with the same schema. Each
// message is stored on its own (it arrives on its own). Goal: the messenger keeps at least half the
// baseline's throughput (time ratio <= 2.00). Set-up runs outside the timed region. 30,000 rather than
// 100,000 keeps a run near half a minute on a shared machine, where committing every row dominates both
// sides; at 100,000 the ratio measured 1.58 as well.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// TinyXML and one prepared insert into the same schema, each row committed on its own.
class Baseline {
 public:
  Baseline() {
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
  }
  ~Baseline() {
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
  }

 private:
  int Text(int i, const Hux::CStringW& s) {
    if (s.IsEmpty()) return sqlite3_bind_zeroblob(insert_, i, 0);
    return sqlite3_bind_blob(insert_, i, s.c_str(), s.GetLength() * 2, SQLITE_TRANSIENT);
  }

  hux_test::ScopedDataDir folder_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

void BM_Receive_TinyXmlAndRawInsert(benchmark::State& state) {
  const auto& stanzas = Stanzas();
  for (auto _ : state) {
    state.PauseTiming();
    auto baseline = std::make_unique<Baseline>();
    const int64_t now = Hux::Time::Now().ToInternalValue();
    state.ResumeTiming();
    for (const std::string& s : stanzas) baseline->Receive(s, now);
    state.PauseTiming();
    baseline.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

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

BENCHMARK(BM_Receive_TinyXmlAndRawInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Receive_Messenger)->Unit(benchmark::kMillisecond)->Iterations(1);

class RatioReporter : public bench::RunTimes {
 public:
  void PrintRatio() const {
    auto a = times_.find("BM_Receive_Messenger/iterations:1");
    auto b = times_.find("BM_Receive_TinyXmlAndRawInsert/iterations:1");
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf(
        "%d messages from %d peers: messenger / (TinyXML + raw insert) = %.2f (goal <= 2.00, "
        "i.e. >= 0.5x their throughput)\n",
        kMessages, kSessions, a->second / b->second);
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return bench::RunAndPrintRatio(argc, argv, reporter);
}
