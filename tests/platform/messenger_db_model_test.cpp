// Random writes checked against a plain in-memory model, with the file closed and reopened between
// rounds.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "platform/linux/messenger_db/sqlite_messenger_db.h"

namespace {

namespace fs = std::filesystem;

// Builds zero to five UTF-16 units, each drawn independently, so a text may be empty, contain a
// NUL in its middle or hold half of a surrogate pair. Quotes and a semicolon are in the set
// because they would break a statement that pasted the text into its SQL. A save and load that
// treated any of these units specially would show up as a difference from the model.
Hux::CStringW Text(std::mt19937& rng) {
  static const char16_t kUnits[] = {u'a', u'\'', u';', 0, 0xD800, 0xDC00, 0xFEFF, 0xFFFE, u'"', u'z'};
  std::u16string s;
  for (int n = rng() % 6; n > 0; --n) s += kUnits[rng() % std::size(kUnits)];
  return Hux::CStringW(s);
}

// Each write goes to the database and to three containers kept in memory; the next round opens the
// file afresh and compares it with them. Only what reached the file can pass, since no database
// object outlives its round.
TEST(MessengerDbModelTest, RandomWritesMatchTheModelAcrossReopens) {
  // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that lives
  // through the call; a temporary string or a literal would not do.
  std::string tmpl = (fs::temp_directory_path() / "msgdb_model_XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  MessengerAccountInfo account(0);
  account.SetJid(u"model@x");
  // A fixed seed makes each run draw the same sequence, so a failure can be replayed. Adding,
  // removing or reordering a draw anywhere below changes all the steps after it.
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
      // The whole row is compared, its row id included, which is why the add step copies the
      // returned id into the model's row.
      EXPECT_EQ(out, expected);
    }
    for (const auto& [key, value] : strings) {
      Hux::CStringW out;
      ASSERT_EQ(db.LoadStringValue(key, out), 1);
      EXPECT_EQ(out, value);
    }
    WideList ids;
    ASSERT_EQ(db.LoadIdSetB(ids), 1);
    // Compared as sets, so the order in which the ids are loaded does not matter.
    EXPECT_EQ(std::set<Hux::CStringW>(ids.begin(), ids.end()), id_set);

    // Odd rounds put all their writes in one transaction and even rounds write without one, so
    // both ways of reaching the file are followed by a reopen.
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
          // The cast comes before the shift so that it is done in 64 bits: a 32-bit draw moved up
          // by 20 stays below 2^52, while shifting the draw first could lose its high bits where
          // it is 32 bits wide.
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
            // The draw covers all 32 bits, so about half of the stored states are negative.
            it->second.state = static_cast<int32_t>(rng());
            it->second.body = Text(rng);
            ASSERT_EQ(db.UpdateMessage(it->second, 0, nullptr), 1);
          }
          break;
        case 2:
          if (!messages.empty()) {
            auto it = std::next(messages.begin(), rng() % messages.size());
            // The database call comes before the erase because it takes the session key and row id
            // from the entry that the erase destroys.
            ASSERT_EQ(db.DeleteMessageByRowId(it->second.SessionKey(), it->first), 1);
            messages.erase(it);
          }
          break;
        case 3: {
          Hux::CStringW key = Text(rng), value = Text(rng);
          // Saving under a key already present replaces its value, as the map's assignment does.
          // Short texts make repeated keys likely, and the empty key has to be accepted too.
          ASSERT_EQ(db.SaveStringValue(key, value), 1);
          strings[key] = value;
          break;
        }
        default: {
          Hux::CStringW id = Text(rng);
          if (rng() % 2) {
            // The model follows the returned value and keeps the empty id out whatever the call
            // answers, so the check after the next reopen fails if an empty id was stored.
            if (db.AddToIdSetB(id) && !id.IsEmpty()) id_set.insert(id);
          } else {
            // Removal has to report success even when the set does not hold the id, which is the
            // usual case for a freshly drawn text.
            ASSERT_EQ(db.RemoveFromIdSetB(id), 1);
            id_set.erase(id);
          }
        }
      }
    }
    if (in_transaction) {
      // The transaction has to end before the database object is destroyed at the close of the
      // round, as SQLite rolls back a transaction still open when its connection closes.
      ASSERT_EQ(db.EndTransaction(), 1);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The families the first model leaves out: file pages, private-store items, the notification window,
// call history, mark-unread records and private stickers; row defaults; and the 32-bit row-id guard.
struct FamilyModel {
  // The maps are keyed by row id, so walking one gives the rows in ascending id order, the order
  // the loaded items and calls are compared in.
  std::map<int32_t, FileShareRow> shares;
  std::map<int32_t, PSItemRow> ps;
  bool has_window = false;
  HourMinuteRow window_from, window_to;
  std::map<int32_t, CallHistoryRow> calls;
  std::vector<MarkUnreadRow> marks;  // in row-id order
  std::vector<Hux::CStringW> stickers;
  bool calls_exhausted = false;  // after the row ids passed 32 bits

  // Owner equal (own files) or not (the session's), newest first, at most `count`.
  std::vector<FileShareRow> Page(const Hux::CStringW& owner, bool own, const std::set<Hux::CStringW>& extensions,
                                 int64_t anchor, int count) const {
    // Recomputes a page by filtering every share, then sorting and cutting. The anchor is
    // inclusive and zero means no limit: with anchor 12 a file of time 12 is kept and one of time
    // 13 is not. An empty extension set lets every extension through.
    std::vector<FileShareRow> all;
    for (const auto& [id, r] : shares) {
      if ((r.owner_jid == owner) == own && r.file_time <= (anchor > 0 ? anchor : INT64_MAX) &&
          (extensions.empty() || extensions.count(r.extension))) {
        all.push_back(r);
      }
    }
    // File times are drawn from only 40 values, so ties are common. The higher row id goes first
    // among equals; without that rule the cut at count could keep different rows than the database
    // does.
    std::sort(all.begin(), all.end(), [](const FileShareRow& a, const FileShareRow& b) {
      return a.file_time != b.file_time ? a.file_time > b.file_time : a.row_id > b.row_id;
    });
    if (static_cast<int>(all.size()) > count) all.resize(static_cast<size_t>(count));
    return all;
  }
};

// Reads every family back and compares it with the model. It draws its page filters from the
// shared generator, so calling it also shifts the random steps that follow. A failed ASSERT
// returns from this function alone, and the caller has to test HasFailure.
void CheckFamilies(SqliteMessengerDB& db, const FamilyModel& model, std::mt19937& rng) {
  for (const Hux::CStringW& owner : {Hux::CStringW(u"me"), Hux::CStringW(u"you")}) {
    for (bool own : {true, false}) {
      FileLoadRequest request;
      request.id = owner;
      const std::set<Hux::CStringW> extensions =
          rng() % 2 ? std::set<Hux::CStringW>{} : std::set<Hux::CStringW>{u"png", u"txt"};
      const int64_t anchor = rng() % 3 == 0 ? 0 : static_cast<int64_t>(rng() % 40);
      // Zero is among the counts drawn, and a request for no rows must succeed with an empty page.
      const int count = static_cast<int>(rng() % 6);
      std::vector<FileShareRow> page;
      ASSERT_EQ(own ? db.LoadFilesPaged(page, request, extensions, {}, anchor, count)
                    : db.LoadFilesOfSessionPaged(page, request, extensions, anchor, count),
                1);
      EXPECT_EQ(page, model.Page(owner, own, extensions, anchor, count)) << "anchor " << anchor << " count " << count;
    }
  }
  for (const Hux::CStringW& key : {Hux::CStringW(u"k0"), Hux::CStringW(u"k1")}) {
    std::vector<PSItemRow> items, expected;
    ASSERT_EQ(db.LoadPSItems(u"ns", u"el", key, items), 1);
    for (const auto& [id, r] : model.ps) {
      if (r.name_space == u"ns" && r.element == u"el" && r.key == key) expected.push_back(r);
    }
    EXPECT_EQ(items, expected);
  }
  // The start values lie outside any hour or minute the steps save, so a load that returned 1
  // without filling them in could not match the model.
  HourMinuteRow from{-1, -1}, to{-1, -1};
  EXPECT_EQ(db.LoadNotificationSettingPair(from, to), model.has_window ? 1 : 0);
  if (model.has_window) {
    EXPECT_EQ(from, model.window_from);
    EXPECT_EQ(to, model.window_to);
  }
  std::vector<CallHistoryRow> calls;
  ASSERT_EQ(db.LoadCallHistory(calls), 1);
  std::vector<CallHistoryRow> expected_calls;
  for (const auto& [id, r] : model.calls) expected_calls.push_back(r);
  EXPECT_EQ(calls, expected_calls);
  std::vector<MarkUnreadRow> marks;
  ASSERT_EQ(db.LoadMarkUnreadRecords(marks), 1);
  EXPECT_EQ(marks, model.marks);
  WideList stickers;
  ASSERT_EQ(db.LoadPrivateStickers(stickers), 1);
  EXPECT_EQ(stickers, WideList(model.stickers.begin(), model.stickers.end()));
}

// Makes one random change to the database and the same change to the model, checking the returned
// value on the way. Steps that need an existing row do nothing, or take another path, while the
// model has none.
void RandomFamilyStep(SqliteMessengerDB& db, FamilyModel& model, std::mt19937& rng) {
  // The container must not be empty, because the draw is reduced modulo its size; each use sits
  // behind an empty check.
  auto pick = [&rng](auto& map) { return std::next(map.begin(), static_cast<long>(rng() % map.size())); };
  switch (rng() % 14) {
    case 0: {  // a file share; a default row keeps its defaults
      FileShareRow r;
      if (rng() % 4) {
        r.file_name = Text(rng);
        r.extension = rng() % 2 ? u"png" : u"txt";
        r.web_file_id = u"w" + Text(rng);
        r.file_time = static_cast<int64_t>(rng() % 40);
        r.owner_jid = rng() % 2 ? u"me" : u"you";
        r.mark_set = rng();
      }
      int32_t id = -1;
      ASSERT_EQ(db.AddFileShareRow(r, &id), 1);
      r.row_id = id;
      model.shares[id] = r;
      break;
    }
    case 1:
      if (!model.shares.empty()) {
        auto it = pick(model.shares);
        // Changing the time and the owner moves the row to another place in the pages, or from the
        // own files to the session's, so the paged queries have to follow updates as well as
        // inserts.
        it->second.file_time = static_cast<int64_t>(rng() % 40);
        it->second.owner_jid = rng() % 2 ? u"me" : u"you";
        ASSERT_EQ(db.UpdateFileShareRow(it->second), 1);
      }
      break;
    case 2: {  // a private-store item
      PSItemRow r;
      if (rng() % 4) {
        r.name_space = u"ns";
        r.element = u"el";
        r.key = rng() % 2 ? u"k0" : u"k1";
        r.entry_text = Text(rng);
        r.element_text = Text(rng);
      }
      PSItemRow out;
      ASSERT_EQ(db.AddPSItem(r, out), 1);
      r.row_id = out.row_id;
      EXPECT_EQ(out, r);
      model.ps[out.row_id] = r;
      break;
    }
    case 3:
      if (!model.ps.empty()) {
        auto it = pick(model.ps);
        it->second.entry_text = Text(rng);
        it->second.key = rng() % 2 ? u"k0" : u"k1";
        ASSERT_EQ(db.UpdatePSItem(it->second), 1);
      }
      break;
    case 4:
      if (!model.ps.empty()) {
        auto it = pick(model.ps);
        ASSERT_EQ(db.DeletePSItem(it->second), 1);
        EXPECT_EQ(db.DeletePSItem(it->second), 0);  // gone already
        model.ps.erase(it);
      } else {
        // Reached only when no item is stored at all, so what this holds is that deleting by key
        // with nothing to match still returns 1.
        const Hux::CStringW key = rng() % 2 ? u"k0" : u"k1";
        ASSERT_EQ(db.DeletePSItems(u"ns", u"el", key), 1);
        std::erase_if(model.ps, [&key](const auto& e) { return e.second.key == key && e.second.element == u"el"; });
      }
      break;
    case 5:
      model.has_window = true;
      // There is one window, and each save replaces the last. The two times are drawn separately,
      // so the start may be later than the end, as in 22:00 to 06:00, and must come back
      // unswapped.
      model.window_from = {static_cast<int32_t>(rng() % 24), static_cast<int32_t>(rng() % 60)};
      model.window_to = {static_cast<int32_t>(rng() % 24), static_cast<int32_t>(rng() % 60)};
      ASSERT_EQ(db.SaveNotificationSettingPair(model.window_from, model.window_to), 1);
      break;
    case 6: {  // a call; past the 32-bit ids nothing is added and nothing stays
      CallHistoryRow r;
      if (rng() % 4) {
        r.kind = rng();
        // The draw is widened before it is negated, giving values down to -4294967295, which only
        // a 64-bit column and field can carry. The two extremes below test the ends of that range.
        r.type = -static_cast<int64_t>(rng());
        for (auto& t : r.texts) t = Text(rng);
        r.status = INT64_MIN;
        r.second_value = INT64_MAX;
      }
      CallHistoryRow out;
      if (model.calls_exhausted) {
        ASSERT_EQ(db.AddCallHistory(r, out), 0);
        break;
      }
      ASSERT_EQ(db.AddCallHistory(r, out), 1);
      r.row_id = out.row_id;
      EXPECT_EQ(out, r);
      model.calls[out.row_id] = r;
      break;
    }
    case 7:
      if (!model.calls.empty()) {
        auto it = pick(model.calls);
        it->second.status = rng();
        // The right side of an assignment is evaluated first since C++17, so the text is drawn
        // before the index and the sequence stays the same between compilers.
        it->second.texts[rng() % 8] = Text(rng);
        ASSERT_EQ(db.UpdateCallHistory(it->second), 1);
      }
      break;
    case 8:
      if (!model.calls.empty()) {
        auto it = pick(model.calls);
        ASSERT_EQ(db.DeleteCallHistory(it->second), 1);
        EXPECT_EQ(db.UpdateCallHistory(it->second), 0);  // no such row any more
        model.calls.erase(it);
      }
      break;
    case 9: {  // a mark; the same mark again keeps its first row
      MarkUnreadRow r;
      // Two values for each of three fields allow just eight different marks, so repeats come
      // often. A repeat also returns 1, but hands back the row stored first, with its old row id.
      r.session_id = rng() % 2 ? u"s0" : u"s1";
      r.message_id = rng() % 2 ? u"m0" : u"m1";
      r.server_time = static_cast<int64_t>(rng() % 2);
      MarkUnreadRow out;
      ASSERT_EQ(db.AddMarkUnreadRecord(r, out), 1);
      auto same = std::find_if(model.marks.begin(), model.marks.end(), [&r](const MarkUnreadRow& m) {
        return m.session_id == r.session_id && m.message_id == r.message_id && m.server_time == r.server_time;
      });
      if (same != model.marks.end()) {
        EXPECT_EQ(out, *same);
      } else {
        r.row_id = out.row_id;
        EXPECT_EQ(out, r);
        model.marks.push_back(r);
      }
      break;
    }
    case 10:
      if (!model.marks.empty()) {
        // Taken as a copy because std::erase compares against it while moving elements; a
        // reference into the same vector would name another mark partway through. The sticker step
        // copies its id for the same reason.
        const MarkUnreadRow r = model.marks[rng() % model.marks.size()];
        ASSERT_EQ(db.RemoveMarkUnreadRecord(r), 1);
        std::erase(model.marks, r);
      }
      break;
    case 11:
      if (rng() % 4 == 0) {
        ASSERT_EQ(db.ClearMarkUnreadRecords(), 1);
        model.marks.clear();
      }
      // The state is not read back here; the later check shows only that setting it leaves the
      // marks as they were.
      ASSERT_EQ(db.SetMarkUnreadSyncState(static_cast<int>(rng())), 1);
      break;
    case 12: {  // a sticker; a repeat keeps its place, an empty id is refused
      const Hux::CStringW id = rng() % 5 ? u"g" + Text(rng) : Hux::CStringW();
      const bool known = std::find(model.stickers.begin(), model.stickers.end(), id) != model.stickers.end();
      // A repeated id returns 1 like a new one, so only the order of the loaded list shows that it
      // was not added twice or moved to the end.
      ASSERT_EQ(db.AddPrivateSticker(id), id.IsEmpty() ? 0 : 1);
      if (!id.IsEmpty() && !known) model.stickers.push_back(id);
      break;
    }
    default:
      if (!model.stickers.empty()) {
        const Hux::CStringW id = model.stickers[rng() % model.stickers.size()];
        ASSERT_EQ(db.DeletePrivateSticker(id), 1);
        std::erase(model.stickers, id);
      }
      ASSERT_EQ(db.SetPrivateStickerSyncState(static_cast<int>(rng() % 3)), 1);
      break;
  }
}

TEST(MessengerDbModelTest, RandomFamilyOperationsMatchTheModelAcrossReopens) {
  std::string tmpl = (fs::temp_directory_path() / "msgdb_families_XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  MessengerAccountInfo account(0);
  account.SetJid(u"families@x");
  std::mt19937 rng(20261215);
  FamilyModel model;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    {
      // This block ends the connection before the file is opened directly through SQLite further
      // down.
      SqliteMessengerDB db(dir);
      ASSERT_EQ(db.OpenAccount(account, nullptr), 1);
      CheckFamilies(db, model, rng);
      // An ASSERT inside a helper leaves only the helper, so without this test the steps would go
      // on from a model that no longer matches the file.
      if (HasFailure()) return;
      const bool in_transaction = round % 2 == 1;
      if (in_transaction) {
        ASSERT_NE(db.BeginTransaction(), 0);
      }
      for (int step = 0; step < 80; ++step) {
        RandomFamilyStep(db, model, rng);
        if (HasFailure()) return;
      }
      if (in_transaction) {
        ASSERT_EQ(db.EndTransaction(), 1);
      }
      // Checked once on the connection that made the writes and again after the next reopen, which
      // separates a wrong write from one that did not last.
      CheckFamilies(db, model, rng);
    }
    if (round == 5) {
      // The row ids of calls run up to the last one a 32-bit caller can hold.
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open((SqliteMessengerDB::AccountFolder(dir, u"families@x") / "msg.db").c_str(), &raw),
                SQLITE_OK);
      // SQLite gives an AUTOINCREMENT table one more than the stored sequence: 2147483646 makes
      // the next id 2147483647, which is INT32_MAX, and the one after it no longer fits. Deleting
      // first leaves a single entry whether or not a call was ever added.
      ASSERT_EQ(sqlite3_exec(raw,
                             "DELETE FROM sqlite_sequence WHERE name='call_history';"
                             "INSERT INTO sqlite_sequence(name, seq) VALUES('call_history', 2147483646)",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      sqlite3_close(raw);
      SqliteMessengerDB db(dir);
      ASSERT_EQ(db.OpenAccount(account, nullptr), 1);
      CallHistoryRow last, out;
      ASSERT_EQ(db.AddCallHistory(last, out), 1);
      EXPECT_EQ(out.row_id, INT32_MAX);
      last.row_id = out.row_id;
      model.calls[out.row_id] = last;
      // The remaining rounds expect every new call to be refused, even if the last row is deleted
      // meanwhile, because AUTOINCREMENT does not hand out a used id again.
      model.calls_exhausted = true;
      EXPECT_EQ(db.AddCallHistory(last, out), 0);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
