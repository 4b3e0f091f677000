// The private-sticker sync: the 10-second gate, which local and server changes are taken, the merge, and
// fetch answers written to the messenger database.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "one_database.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/faulty_messenger_db.h"
#include "sync/private_sticker_sync_service.h"
#include "sync/sticker_operator.h"

namespace private_sticker_sync_test {
namespace {

using namespace ns_kelu_syncer;
using Ids = std::vector<Hux::CStringW>;

class Operator : public ns_kelu_messager::StickerOperator {
 public:
  int FetchStickers() override { return ++fetches; }
  int AddStickerOnServer(const Hux::CStringW& id, Hux::CStringW&) override { return adds.push_back(id), 1; }
  int RemoveStickerOnServer(const ns_kelu_messager::StickerItem& item, Hux::CStringW&) override {
    return removes.push_back(item.id), 1;
  }
  int fetches = 0;
  Ids adds, removes;
};

SyncChangeList Change(int32_t op, const Ids& ids) { return {SyncChange(op, MakeSyncEntity<kSyncTypeSticker>(ids))}; }

class PrivateStickerSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessengerAccountInfo account;
    account.SetLoginAndJid(u"me", u"me@x");
    ASSERT_EQ(db->OpenAccount(account, nullptr), 1);
    service.AttachMessengerDatabase();
    service.SetStickerOperator(&op);
  }
  Ids Stored() {
    Ids ids;
    db->LoadPrivateStickers(ids);
    return ids;
  }
  void Load() {
    SyncEntityList items;
    service.GetSyncItems(items, kSyncTypeSticker);
  }

  hux_test::ScopedFakeClock clock;
  std::unique_ptr<hux_test::FaultyMessengerDB> db = hux_test::FaultyMessengerDB::OpenInMemory();
  sync_test::OneDatabase client{db.get()};
  Operator op;
  PrivateStickerSyncService service;
};

TEST_F(PrivateStickerSyncTest, FetchesAtMostEveryTenSeconds) {
  EXPECT_EQ(service.OnTimer(), 1);
  clock.Advance(Hux::TimeDelta::FromSeconds(9));
  EXPECT_EQ(service.OnTimer(), 0);
  EXPECT_EQ(op.fetches, 1);
  clock.Advance(Hux::TimeDelta::FromSeconds(1));
  service.OnTimer();
  EXPECT_EQ(op.fetches, 2);
}

TEST_F(PrivateStickerSyncTest, WhichChangesAreTaken) {
  service.ApplyServerChanges(Change(kSyncOpAdd, {u"a"}));
  EXPECT_EQ(service.lastResults(), std::vector<int32_t>{kChangeNotLoaded});  // nothing loaded yet
  db->AddPrivateSticker(u"a");
  Load();
  struct Case {
    int32_t op;
    Ids ids;
    int32_t local;
  } cases[] = {
      {kSyncOpAdd, {u"a"}, kChangeFailed},     // in the snapshot
      {kSyncOpAdd, {u"b"}, kChangeApplied},    //
      {kSyncOpAdd, {u"b"}, kChangeFailed},     // already pending
      {kSyncOpDelete, {u"x"}, kChangeFailed},  // not in the snapshot
      {kSyncOpUpdate, {u"a"}, kChangeFailed},  //
      {kSyncOpAdd, {u""}, kChangeFailed},      //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service.ApplyLocalChanges(Change(c.op, c.ids)), 1);
    EXPECT_EQ(service.lastResults(), std::vector<int32_t>{c.local});
  }
  service.ApplyServerChanges(Change(kSyncOpUpdate, {u"a"}));
  EXPECT_EQ(service.lastResults(), std::vector<int32_t>{kChangeFailed});
  EXPECT_EQ(service.data()->pendingAdds(), Ids{u"b"});
  EXPECT_EQ(Stored(), Ids{u"a"});  // local changes wait for the server

  // A list equal to the snapshot still forwards an empty add and an empty delete.
  struct Recorder : SyncChangeProcessor {
    int32_t ApplyServerChanges(const SyncChangeList&) override { return 1; }
    int32_t ApplyLocalChanges(const SyncChangeList& c) override { return got = c, 1; }
    SyncEntityList& GetSyncItems(SyncEntityList& out, int32_t) override { return out; }
    SyncChangeList got;
  } recorder;
  SyncEntityList same;
  same.push_back(MakeSyncEntity<kSyncTypeSticker>({u"a"}));
  EXPECT_EQ(service.MergeAndForward(kSyncTypeSticker, same, &recorder), 0);
  ASSERT_EQ(recorder.got.size(), 2u);
  Ids ids;
  ExtractStickerItems(recorder.got[0].entity, ids);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(recorder.got[1].operation, kSyncOpDelete);
}

TEST_F(PrivateStickerSyncTest, FetchAnswersFollowTheStateAndRewriteTheStoredList) {
  db->AddPrivateSticker(u"gone");
  db->AddPrivateSticker(u"kept");
  Load();
  service.OnTimer();
  EXPECT_EQ(service.OnFetchResult(0, {u"kept", u"new"}), 1);
  EXPECT_EQ(service.data()->state(), kSyncStateInStep);
  // A sticker removed elsewhere does not come back at the next start.
  EXPECT_EQ(Stored(), (Ids{u"kept", u"new"}));

  // While a local change waits, a fetch merges and keeps the pending lists; a failed one changes nothing.
  service.ApplyLocalChanges(Change(kSyncOpAdd, {u"mine"}));
  service.ApplyLocalChanges(Change(kSyncOpDelete, {u"kept"}));
  service.OnFetchResult(5, {});
  EXPECT_EQ(service.data()->snapshot(), (Ids{u"new"}));
  service.OnFetchResult(0, {u"new", u"other"});
  EXPECT_EQ(service.data()->snapshot(), (Ids{u"new", u"other"}));
  EXPECT_EQ(service.data()->pendingAdds(), Ids{u"mine"});
  EXPECT_EQ(service.data()->pendingDeletes(), Ids{u"kept"});

  // A commit sends both lists; a failed answer keeps them for the next due commit.
  EXPECT_EQ(service.CommitNow(), 1);
  EXPECT_EQ(op.adds, Ids{u"mine"});
  EXPECT_EQ(op.removes, Ids{u"kept"});
  service.OnRemoveResult(9, u"kept");
  EXPECT_EQ(service.data()->state(), kSyncStatePending);
  EXPECT_EQ(service.data()->pendingDeletes(), Ids{u"kept"});
}

}  // namespace
}  // namespace private_sticker_sync_test
