// Random writes checked against a plain in-memory model, with the file closed and reopened between
// rounds.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "platform/linux/messenger_db/sqlite_messenger_db.h"

namespace {

namespace fs = std::filesystem;

Hux::CStringW Text(std::mt19937& rng) {
  static const char16_t kUnits[] = {u'a', u'\'', u';', 0, 0xD800, 0xDC00, 0xFEFF, 0xFFFE, u'"', u'z'};
  std::u16string s;
  for (int n = rng() % 6; n > 0; --n) s += kUnits[rng() % std::size(kUnits)];
  return Hux::CStringW(s);
}

TEST(MessengerDbModelTest, RandomWritesMatchTheModelAcrossReopens) {
  std::string tmpl = (fs::temp_directory_path() / "msgdb_model_XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  MessengerAccountInfo account(0);
  account.SetJid(u"model@x");
  std::mt19937 rng(20261214);
  std::map<int, MessageRow> messages;
  std::map<Hux::CStringW, Hux::CStringW> strings;
  std::set<Hux::CStringW> id_set;

  for (int round = 0; round < 8; ++round) {
    SqliteMessengerDB db(dir);
    ASSERT_EQ(db.OpenAccount(account, nullptr), 1);
    // What the previous round left must be there, exactly.
    for (const auto& [id, expected] : messages) {
      MessageRow out;
      ASSERT_EQ(db.LoadMessageByRowId(expected.SessionKey(), id, out), 1) << "round " << round;
      EXPECT_EQ(out, expected);
    }
    for (const auto& [key, value] : strings) {
      Hux::CStringW out;
      ASSERT_EQ(db.LoadStringValue(key, out), 1);
      EXPECT_EQ(out, value);
    }
    WideList ids;
    ASSERT_EQ(db.LoadIdSetB(ids), 1);
    EXPECT_EQ(std::set<Hux::CStringW>(ids.begin(), ids.end()), id_set);

    bool in_transaction = round % 2 == 1;
    if (in_transaction) {
      ASSERT_NE(db.BeginTransaction(), 0);
    }
    for (int step = 0; step < 60; ++step) {
      switch (rng() % 5) {
        case 0: {
          MessageRow m;
          m.peer_jid = u"p" + Text(rng);
          m.body = Text(rng);
          m.message_id = Text(rng);
          m.time = Hux::Time::FromInternalValue(static_cast<int64_t>(rng()) << 20);
          int id = db.AddMessage(m);
          ASSERT_GE(id, 0);
          m.row_id = id;
          messages[id] = m;
          break;
        }
        case 1:
          if (!messages.empty()) {
            auto it = std::next(messages.begin(), rng() % messages.size());
            it->second.state = static_cast<int32_t>(rng());
            it->second.body = Text(rng);
            ASSERT_EQ(db.UpdateMessage(it->second, 0, nullptr), 1);
          }
          break;
        case 2:
          if (!messages.empty()) {
            auto it = std::next(messages.begin(), rng() % messages.size());
            ASSERT_EQ(db.DeleteMessageByRowId(it->second.SessionKey(), it->first), 1);
            messages.erase(it);
          }
          break;
        case 3: {
          Hux::CStringW key = Text(rng), value = Text(rng);
          ASSERT_EQ(db.SaveStringValue(key, value), 1);
          strings[key] = value;
          break;
        }
        default: {
          Hux::CStringW id = Text(rng);
          if (rng() % 2) {
            if (db.AddToIdSetB(id) && !id.IsEmpty()) id_set.insert(id);
          } else {
            ASSERT_EQ(db.RemoveFromIdSetB(id), 1);
            id_set.erase(id);
          }
        }
      }
    }
    if (in_transaction) {
      ASSERT_EQ(db.EndTransaction(), 1);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
