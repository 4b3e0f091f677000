// The mark-unread sync over a real messenger database and the web-service stand-in: the fetch rewrites
// the stored list all or nothing, commits carry "session, time" pairs and are forgotten once answered.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hux/string_convert.h"
#include "kelu_data/messenger_rows.h"
#include "one_database.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/faulty_messenger_db.h"
#include "platform/testing/manual_loop.h"
#include "sync/mark_unread_sync_service.h"

namespace {

using namespace ns_kelu_syncer;
using QV_webservice::XMS_QueryMarkUnreaded;

MarkUnreadItem Item(const char16_t* session, const char16_t* message, int64_t time) {
  MarkUnreadItem i;
  i.sessionId = session;
  i.messageId = message;
  i.serverTime = time;
  return i;
}

class CommitSender : public MarkUnreadCommitSender {
 public:
  int32_t SendMarkUnreadCommit(const MarkUnreadCommitRecord& record, Hux::CStringW& requestId) override {
    records.push_back(record);
    requestId = Hux::CStringW(u"c-") + Hux::CStringW(Hux::Utf8ToUtf16(std::to_string(records.size())));
    return code;
  }
  std::vector<MarkUnreadCommitRecord> records;
  int32_t code = 0;
};

class Listener : public MarkUnreadSyncService::EventListener {
 public:
  void OnMarkUnreadChanged() override { ++calls; }
  int calls = 0;
};

class MarkUnreadSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessengerAccountInfo account;
    account.SetLoginAndJid(u"me", u"me@x");
    ASSERT_EQ(db->OpenAccount(account, nullptr), 1);
    service.AttachMessengerDatabase();
    service.SetRequestSender(ws.Iface9());
    service.SetCommitSender(&commits);
    service.SetListener(&listener);
  }
  void Store(const std::vector<MarkUnreadItem>& items) {
    for (const MarkUnreadItem& i : items) {
      MarkUnreadRow row, out;
      row.session_id = i.sessionId;
      row.message_id = i.messageId;
      row.server_time = i.serverTime;
      db->AddMarkUnreadRecord(row, out);
    }
  }
  std::vector<std::pair<std::string, int64_t>> Stored() {
    std::vector<MarkUnreadRow> rows;
    db->LoadMarkUnreadRecords(rows);
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& r : rows) out.emplace_back(Hux::Utf16ToUtf8(r.message_id.view()), r.server_time);
    return out;
  }
  // Lets the timer fetch and answers the query with the records.
  void FetchAnswering(const std::vector<XMS_QueryMarkUnreaded::MarkedRecord>& records, int32_t result = 0) {
    ASSERT_EQ(service.OnTimer(), 1);
    const std::string id = ws.last_request_id();
    ws.Complete(id, [records, result](QV_webservice::BaseRequest* r) {
      r->resultCode = result;
      static_cast<XMS_QueryMarkUnreaded*>(r)->reply["list"] = records;
    });
    loop.RunUntilIdle();
  }

  hux_test::ScopedFakeClock clock;
  hux_test::ManualLoop loop;
  hux_test::FakeWebService ws;
  std::unique_ptr<hux_test::FaultyMessengerDB> db = hux_test::FaultyMessengerDB::OpenInMemory();
  sync_test::OneDatabase client{db.get()};
  CommitSender commits;
  Listener listener;
  MarkUnreadSyncService service;
};

TEST_F(MarkUnreadSyncTest, AFetchThatChangesTheStateRewritesTheStoredList) {
  Store({Item(u"a@x", u"old", 5)});
  FetchAnswering({{"a@x", "m1", 10}, {"b@x", "m2", 20}});
  EXPECT_EQ(Stored(), (std::vector<std::pair<std::string, int64_t>>{{"m1", 10}, {"m2", 20}}));
  EXPECT_EQ(service.IsReady(), 1);
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(service.communicator()->fetch_count(), 0u);

  // Already in step: a second answer changes no state and writes nothing, but is still told.
  const int clears = db->CallCount("ClearMarkUnreadRecords");
  auto* again = new XMS_FetchMarkUnreaded(&service);
  again->resultCode = 0;
  again->reply["list"] = {{"c@x", "m3", 30}};
  service.OnQueryResponse(again);
  EXPECT_EQ(db->CallCount("ClearMarkUnreadRecords"), clears);
  EXPECT_EQ(db->CallCount("BeginTransaction"), 1);
  EXPECT_EQ(Stored().size(), 2u);
  EXPECT_EQ(listener.calls, 2);
}

TEST_F(MarkUnreadSyncTest, ARewriteThatFailsHalfWayKeepsTheOldRows) {
  Store({Item(u"a@x", u"old1", 5), Item(u"a@x", u"old2", 6)});
  db->Fail("AddMarkUnreadRecord");
  FetchAnswering({{"a@x", "m1", 10}});
  EXPECT_EQ(Stored(), (std::vector<std::pair<std::string, int64_t>>{{"old1", 5}, {"old2", 6}}));
}

TEST_F(MarkUnreadSyncTest, AFailedFetchWritesNothingAndTellsNobody) {
  Store({Item(u"a@x", u"old", 5)});
  FetchAnswering({{"a@x", "m1", 10}}, 3);
  EXPECT_EQ(Stored().size(), 1u);
  EXPECT_EQ(listener.calls, 0);
  EXPECT_EQ(service.IsReady(), 0);
}

TEST_F(MarkUnreadSyncTest, CommitsCarrySessionTimePairsAndAreForgottenOnceAnswered) {
  Store({Item(u"a@x", u"m1", 10), Item(u"b@x", u"m2", -20), Item(u"c@\u00e9", u"m3", 1234567890123)});
  FetchAnswering({{"a@x", "m1", 10}, {"b@x", "m2", -20}, {"c@\xc3\xa9", "m3", 1234567890123}});
  ASSERT_EQ(service.data()->state(), kSyncStateInStep);

  // Only deletes wait: one record of operation 2, the pairs in the items' order.
  SyncChangeList del{
      SyncChange(kSyncOpDelete, MakeSyncEntity<kSyncTypeMarkUnread>({Item(u"a@x", u"m1", 10), Item(u"b@x", u"m2", -20),
                                                                     Item(u"c@\u00e9", u"m3", 1234567890123)}))};
  EXPECT_EQ(service.ApplyLocalChanges(del), kChangeApplied);
  EXPECT_EQ(Stored().size(), 0u);  // local changes reach the database at once
  EXPECT_EQ(service.CommitNow(), 1);
  ASSERT_EQ(commits.records.size(), 1u);
  EXPECT_EQ(commits.records[0].operation, 2);
  EXPECT_EQ(commits.records[0].pairs, (std::vector<std::pair<std::string, std::string>>{
                                          {"a@x", "10"}, {"b@x", "-20"}, {"c@\xc3\xa9", "1234567890123"}}));
  EXPECT_EQ(service.communicator()->commit_count(), 1u);

  EXPECT_EQ(service.OnCommitResponse(u"c-1", 0), 1);
  EXPECT_EQ(service.communicator()->commit_count(), 0u);
  EXPECT_EQ(service.data()->state(), kSyncStateInStep);
  EXPECT_EQ(service.OnCommitResponse(u"c-1", 0), 0);  // answered already
  EXPECT_EQ(service.OnCommitResponse(u"c-9", 0), 0);

  // A refused send is not remembered; the change stays pending.
  commits.code = 5;
  service.ApplyLocalChanges({SyncChange(kSyncOpAdd, MakeSyncEntity<kSyncTypeMarkUnread>({Item(u"a@x", u"m4", 40)}))});
  EXPECT_EQ(service.CommitNow(), 0);
  EXPECT_EQ(service.communicator()->commit_count(), 0u);
  EXPECT_EQ(service.data()->pendingAdds().size(), 1u);
}

TEST_F(MarkUnreadSyncTest, UpdatesFailAndStopWithdrawsQueries) {
  SyncChangeList update{SyncChange(kSyncOpUpdate, MakeSyncEntity<kSyncTypeMarkUnread>({Item(u"a@x", u"m", 1)}))};
  EXPECT_EQ(service.ApplyLocalChanges(update), kChangeFailed);

  ASSERT_EQ(service.communicator()->Fetch(), 1);
  ASSERT_EQ(service.communicator()->Fetch(), 1);
  service.Stop();
  EXPECT_TRUE(ws.PendingRequestIds().empty());
  EXPECT_EQ(service.communicator()->fetch_count(), 0u);
  const int adds = db->CallCount("AddMarkUnreadRecord");
  service.ApplyServerChanges({SyncChange(kSyncOpAdd, MakeSyncEntity<kSyncTypeMarkUnread>({Item(u"a@x", u"m", 1)}))});
  EXPECT_EQ(db->CallCount("AddMarkUnreadRecord"), adds);
}

}  // namespace
