#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kelu_data/messenger_rows.h"
#include "one_database.h"
#include "platform/testing/faulty_messenger_db.h"
#include "platform/testing/scoped_data_dir.h"
#include "sync/call_history_mgr_imp.h"
#include "sync/call_sync_service.h"

namespace {

using namespace ns_kelu_syncer;
using ns_kelu_messager::CallHistoryMgrImp;

using sync_test::OneDatabase;

CallHistoryRecord Call(const char16_t* id, int32_t type = 0, int32_t status = 0) {
  CallHistoryRecord r;
  r.callId = id;
  r.type = type;
  r.status = status;
  return r;
}

SyncChangeList One(int32_t op, const std::vector<CallHistoryRecord>& records) {
  return {SyncChange(op, MakeSyncEntity<kSyncTypeCallHistory>(records))};
}

std::vector<CallHistoryRow> StoredRows(IMessengerDB* db) {
  std::vector<CallHistoryRow> rows;
  db->LoadCallHistory(rows);
  return rows;
}

TEST(CallHistoryRecordTest, EqualityIgnoresRowIdAndTextsFiveAndEight) {
  CallHistoryRecord a = Call(u"c1", 1, 1);
  a.kind = 2;
  a.firstValue = -5;
  a.secondValue = int64_t{1} << 40;
  for (int i = 0; i < 7; ++i) a.texts[i] = Hux::CStringW(u"t") + Hux::CStringW(std::u16string(1, u'2' + i));
  CallHistoryRecord b = a;
  b.rowId = 9;
  b.texts[3] = u"other 5";
  b.texts[6] = u"other 8";
  EXPECT_EQ(a, b);
  for (int i : {0, 1, 2, 4, 5}) {
    CallHistoryRecord c = a;
    c.texts[i] = u"x";
    EXPECT_FALSE(c == a) << "text " << i + 2;
  }
  const std::vector<std::pair<const char*, std::function<void(CallHistoryRecord&)>>> fields = {
      {"kind", [](CallHistoryRecord& r) { r.kind = 3; }},
      {"type", [](CallHistoryRecord& r) { r.type = 2; }},
      {"call id", [](CallHistoryRecord& r) { r.callId = u"c2"; }},
      {"first value", [](CallHistoryRecord& r) { r.firstValue = 7; }},
      {"status", [](CallHistoryRecord& r) { r.status = 5; }},
      {"second value", [](CallHistoryRecord& r) { r.secondValue = 1; }},
  };
  for (const auto& [name, change] : fields) {
    CallHistoryRecord c = a;
    change(c);
    EXPECT_FALSE(c == a) << name;
  }
  CallHistoryRecord back = CallRowToRecord(CallRecordToRow(b));
  EXPECT_EQ(back, b);
  EXPECT_EQ(back.rowId, 9);
  EXPECT_EQ(back.texts[6], u"other 8");
  CallHistoryRow negative = CallRecordToRow(Call(u"n", -1, -4));
  EXPECT_EQ(negative.type, -1);
  EXPECT_EQ(negative.status, -4);
}

TEST(CallSyncServiceTest, LocalChangesWriteTheDatabaseAndSnapshot) {
  auto db = hux_test::FaultyMessengerDB::OpenInMemory();
  OneDatabase clientData(db.get());
  CallSyncService s;
  // Nothing loaded yet: server changes are not applied, even with rows in the database.
  CallHistoryRow stored;
  ASSERT_TRUE(db->AddCallHistory(CallRecordToRow(Call(u"old")), stored));
  ASSERT_TRUE(db->AddCallHistory(CallRecordToRow(Call(u"old", 1)), stored));
  s.AttachMessengerDatabase();
  EXPECT_EQ(s.ApplyServerChanges(One(kSyncOpAdd, {Call(u"srv")})), 1);
  SyncEntityList items;
  CallHistoryRecord found;
  EXPECT_EQ(s.FindById(u"old", found), 0);  // the lookup does not load

  EXPECT_EQ(s.ApplyLocalChanges({}), 0);
  EXPECT_EQ(s.ApplyLocalChanges(One(kSyncOpAdd, {Call(u"a", 1, 1)})), kChangeApplied);
  ASSERT_EQ(s.data()->snapshot().size(), 3u);
  EXPECT_EQ(s.data()->snapshot()[2].rowId, StoredRows(db.get()).back().row_id);
  ASSERT_EQ(s.FindById(u"old", found), 1);
  EXPECT_EQ(found.type, 0);  // the first of two in snapshot order

  // A refused add leaves no row behind; a failed write leaves the snapshot alone and is reported.
  EXPECT_EQ(s.ApplyLocalChanges(One(kSyncOpAdd, {Call(u"a")})), kChangeFailed);
  db->Fail("AddCallHistory");
  EXPECT_EQ(s.ApplyLocalChanges(One(kSyncOpAdd, {Call(u"b")})), kChangeFailed);
  db->RestoreAll();
  EXPECT_EQ(StoredRows(db.get()).size(), 3u);
  EXPECT_EQ(s.FindById(u"b", found), 0);

  // Updates address the stored row even when the caller's record has no row id.
  EXPECT_EQ(s.ApplyLocalChanges(One(kSyncOpUpdate, {Call(u"a", 1, 4)})), kChangeApplied);
  EXPECT_EQ(StoredRows(db.get()).back().status, 4);
  EXPECT_EQ(s.ApplyLocalChanges(One(kSyncOpUpdate, {Call(u"none")})), kChangeFailed);
  db->Fail("DeleteCallHistory");
  EXPECT_EQ(s.ApplyLocalChanges(One(kSyncOpDelete, {Call(u"a")})), kChangeFailed);
  EXPECT_EQ(s.FindById(u"a", found), 1);
  db->RestoreAll();
  EXPECT_EQ(s.ApplyLocalChanges(One(kSyncOpDelete, {Call(u"a")})), kChangeApplied);
  EXPECT_EQ(StoredRows(db.get()).size(), 2u);
  EXPECT_EQ(s.ApplyLocalChanges(One(9, {Call(u"old")})), kChangeFailed);

  // From the server an update is not handled.
  EXPECT_EQ(s.ApplyServerChanges(One(kSyncOpUpdate, {Call(u"old")})), 1);
  EXPECT_EQ(s.FindById(u"old", found), 1);

  // Commits never reach a server: pending changes stay and the state stays pending.
  EXPECT_TRUE(s.data()->HasPendingChanges());
  EXPECT_EQ(s.CommitNow(), 0);
  EXPECT_TRUE(s.data()->HasPendingChanges());
}

class RecordingProcessor : public SyncChangeProcessor {
 public:
  int32_t ApplyServerChanges(const SyncChangeList&) override { return 0; }
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override {
    seen = changes;
    ++calls;
    return answer;
  }
  SyncEntityList& GetSyncItems(SyncEntityList& out, int32_t) override { return out; }
  SyncChangeList seen;
  int calls = 0;
  int32_t answer = 1;
};

std::vector<Hux::CStringW> Ids(const SyncChange& change) {
  std::vector<CallHistoryRecord> records;
  ExtractSyncItems<kSyncTypeCallHistory>(change.entity, records);
  std::vector<Hux::CStringW> ids;
  for (const auto& r : records) ids.push_back(r.callId);
  return ids;
}

TEST(CallSyncServiceTest, MergeForwardsAddsAndDeletesByWholeRecord) {
  auto db = hux_test::FaultyMessengerDB::OpenInMemory();
  OneDatabase clientData(db.get());
  CallSyncService s;
  s.AttachMessengerDatabase();
  ASSERT_EQ(s.ApplyLocalChanges(One(kSyncOpAdd, {Call(u"a"), Call(u"b"), Call(u"c")})), kChangeApplied);
  RecordingProcessor p;
  const SyncEntityList same = {MakeSyncEntity<kSyncTypeCallHistory>({Call(u"a"), Call(u"b")}),
                               MakeSyncEntity<kSyncTypeCallHistory>({Call(u"c")})};
  EXPECT_EQ(s.MergeAndForward(kSyncTypeCallHistory, same, &p), 0);
  ASSERT_EQ(p.seen.size(), 2u);
  EXPECT_EQ(p.seen[0].operation, kSyncOpAdd);
  EXPECT_TRUE(Ids(p.seen[0]).empty());
  EXPECT_EQ(p.seen[1].operation, kSyncOpDelete);
  EXPECT_TRUE(Ids(p.seen[1]).empty());

  const SyncEntityList given = {MakeSyncEntity<kSyncTypeCallHistory>({Call(u"c"), Call(u"b", 1), Call(u"d")})};
  p.answer = 2;
  EXPECT_EQ(s.MergeAndForward(kSyncTypeCallHistory, given, &p), 1);
  EXPECT_EQ(Ids(p.seen[0]), (std::vector<Hux::CStringW>{u"b", u"d"}));  // "b" differs in type
  EXPECT_EQ(Ids(p.seen[1]), (std::vector<Hux::CStringW>{u"a", u"b"}));

  EXPECT_EQ(s.MergeAndForward(kSyncTypeMarkUnread, given, &p), 2);
  EXPECT_EQ(s.MergeAndForward(kSyncTypeCallHistory, {}, &p), 0);
  EXPECT_EQ(s.MergeAndForward(kSyncTypeCallHistory, given, nullptr), 3);
  EXPECT_EQ(p.calls, 2);
}

class CallHistoryMgrTest : public ::testing::Test {
 protected:
  // A fresh manager over a fresh database object on the same account file, as after a restart.
  void Reopen() {
    mgr_.reset();
    clientData_.reset();
    db_ = std::make_unique<SqliteMessengerDB>(dir_.path());
    MessengerAccountInfo account;
    account.SetLoginAndJid(u"me", u"me@x");
    ASSERT_EQ(db_->OpenAccount(account, nullptr), 1);
    clientData_ = std::make_unique<OneDatabase>(db_.get());
    mgr_ = std::make_unique<CallHistoryMgrImp>();
    mgr_->LoadLocal();
  }

  hux_test::ScopedDataDir dir_;
  std::unique_ptr<SqliteMessengerDB> db_;
  std::unique_ptr<OneDatabase> clientData_;
  std::unique_ptr<CallHistoryMgrImp> mgr_;
};

TEST_F(CallHistoryMgrTest, HistorySurvivesRecreatingOverTheSameFile) {
  Reopen();
  std::vector<CallHistoryRecord> out = {Call(u"untouched")};
  EXPECT_EQ(mgr_->DeleteCall(u"x"), 0);  // first operation: nothing loaded to find in
  EXPECT_EQ(mgr_->GetAllCalls(out), 1);
  EXPECT_TRUE(out.empty());

  CallHistoryRecord missed = Call(u"", 1, 1);
  missed.kind = 1;
  ASSERT_EQ(mgr_->AddCall(missed), 1);
  EXPECT_EQ(missed.callId.GetLength(), 36);
  std::vector<CallHistoryRecord> more = {Call(u"", 1, 1), Call(u"seen", 1, 4), Call(u"out", 2, 1)};
  more[0].kind = 2;
  more[2].kind = 3;
  ASSERT_EQ(mgr_->AddCalls(more), 1);
  EXPECT_FALSE(more[0].callId.IsEmpty());
  std::vector<CallHistoryRecord> none;
  EXPECT_EQ(mgr_->AddCalls(none), 0);
  CallHistoryRecord plain = Call(u"", 1, 1);
  EXPECT_EQ(mgr_->AddCall(plain), 0);  // kind 0 gets no id, and a call without one is refused
  EXPECT_TRUE(plain.callId.IsEmpty());

  Reopen();
  ASSERT_EQ(mgr_->GetAllCalls(out), 1);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].callId, missed.callId);
  EXPECT_EQ(mgr_->CountMissedCalls(), 2);
  std::vector<CallHistoryRecord> missedList = {Call(u"first")};
  ASSERT_EQ(mgr_->GetMissedCalls(missedList), 1);
  ASSERT_EQ(missedList.size(), 3u);
  EXPECT_EQ(missedList[1].callId, missed.callId);
  EXPECT_EQ(missedList[2].callId, more[0].callId);
  CallHistoryRecord found;
  ASSERT_EQ(mgr_->FindCall(u"seen", found), 1);
  EXPECT_EQ(found.status, 4);
  EXPECT_EQ(mgr_->FindCall(u"", found), 0);
  ASSERT_EQ(mgr_->MarkMissedCallsSeen(), 1);
  EXPECT_EQ(mgr_->MarkMissedCallsSeen(), 1);  // nothing missed: an empty update still succeeds
  EXPECT_EQ(mgr_->DeleteCall(u"out"), 1);

  Reopen();
  EXPECT_EQ(mgr_->CountMissedCalls(), 0);
  ASSERT_EQ(mgr_->FindCall(missed.callId, found), 1);
  EXPECT_EQ(found.status, CallHistoryRecord::kStatusMissedSeen);
  EXPECT_EQ(mgr_->FindCall(u"out", found), 0);
  ASSERT_EQ(mgr_->DeleteAllCalls(), 1);

  Reopen();
  ASSERT_EQ(mgr_->GetAllCalls(out), 1);
  EXPECT_TRUE(out.empty());
}

TEST(CallHistoryMgrNoStoreTest, WithoutDatabaseNothingIsListedOrKept) {
  CallHistoryMgrImp mgr;
  mgr.LoadLocal();  // no client data installed
  std::vector<CallHistoryRecord> out = {Call(u"kept")};
  EXPECT_EQ(mgr.GetAllCalls(out), 1);
  EXPECT_EQ(out.size(), 1u);
  CallHistoryRecord r = Call(u"a");
  EXPECT_EQ(mgr.AddCall(r), 0);
  EXPECT_EQ(mgr.UpdateCall(r), 0);
  EXPECT_EQ(mgr.CountMissedCalls(), 0);
}

}  // namespace
