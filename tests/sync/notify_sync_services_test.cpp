// The setting services over the shared private storage: what travels, what the local copy keeps, and
// that a value the user set is never lost to an answer that crosses it.

#include <gtest/gtest.h>

#include "notify_fixture.h"
#include "sync/private_store_sync_service.h"
#include "sync/single_item_ps_sync_service.h"

namespace notify_test {
namespace {

using namespace ns_im_notification;
using namespace ns_kelu_syncer;

// Returns a reference, not a copy: tests hold it while further requests are answered and then read
// the newer server value through it.
const StoredElement& Stored(PrivateStorage& storage, const char* ns, const char* element, const char* key) {
  return storage.At(ns, element, key);
}

TEST(SingleItemServiceTest, FetchesWaitTenSecondsUnlessTheClockWentBack) {
  hux_test::ScopedFakeClock clock;
  PrivateStorage storage;
  StorageRunner runner(storage);
  SingleItemPSSyncService<kSyncTypeDnd> service;
  service.SetRequestRunner(&runner);
  struct Step {
    int64_t advanceSeconds;
    int32_t fetched;
  };
  // Seconds since the last fetch decide. After the first fetch at 0, the steps at 5 and 9 are too
  // early and the one at 10 fetches again. Going back to -50 puts the last fetch in the future,
  // which must not block the service, so it fetches at once; nine seconds later is again too
  // early.
  const Step steps[] = {{0, 1}, {5, 0}, {4, 0}, {1, 1}, {-60, 1}, {9, 0}};
  for (const Step& s : steps) {
    clock.AdvanceWall(Hux::TimeDelta::FromSeconds(s.advanceSeconds));
    EXPECT_EQ(service.OnTimer(), s.fetched) << s.advanceSeconds;
  }
  // The three fetches from the steps marked 1 are all still waiting, since nothing is answered in
  // this test. An unanswered fetch therefore does not hold back the next one.
  ASSERT_EQ(runner.WaitingCount(), 3u);
  auto* fetch = static_cast<const qvx_xmpp::PSFetchRequest*>(runner.Waiting(0));
  EXPECT_EQ(fetch->nameSpace, "kelu:iq:notify");
  EXPECT_EQ(fetch->element, "dnd");
  EXPECT_EQ(fetch->key, "kelu:notify:dnd");
  // Another type, and a service without database, list nothing.
  SyncEntityList items;
  EXPECT_TRUE(service.GetSyncItems(items, kSyncTypeDnd).empty());
}

TEST_F(NotifyTest, ValueSetBeforeTheFirstFetchIsKeptAndSent) {
  // The server starts with a different schedule, so the fetch answer has an old value that could
  // overwrite the user's.
  storage_.At("kelu:iq:notify", "dnd", "kelu:notify:dnd").attributes = {{"from", "1:0"}, {"to", "2:0"}};
  // The fetches must be queued before the setters run. Answers are given in queue order, so the
  // old values arrive after the user's change but before its store is answered.
  host_.Tick();  // every service asks for its value
  ASSERT_EQ(Mgr().SetDnd(Dnd({22, 0}, {7, 0})), 1);
  ASSERT_EQ(Mgr().SetChannelSettings({{u"r@conference.x", kChannelModeOff}}), 1);
  // The fetch answers carry the old server values; the stores follow them.
  host_.runner.AnswerAll();
  std::vector<ChannelNotifySetting> muted;
  ASSERT_EQ(Mgr().GetMutedChannels(muted), 1);
  EXPECT_EQ(muted.size(), 1u);
  EXPECT_EQ(Stored(storage_, "kelu:iq:notify", "mucnotify", "kelu:notify:mucnotify").entries.size(), 1u);
  DndSchedule now;
  ASSERT_EQ(Mgr().GetDnd(now, 0), 1);
  EXPECT_EQ(now.from, (HourMinute{22, 0}));
  // The stored times equal the local ones because the tests run in UTC.
  EXPECT_EQ(Stored(storage_, "kelu:iq:notify", "dnd", "kelu:notify:dnd").attributes,
            (PSValueMap{{"from", "22:0"}, {"to", "7:0"}}));
  // Nothing sends the old value back later, and a restart reads the user's value.
  clock_.Advance(Hux::TimeDelta::FromSeconds(11));
  host_.Sync();
  host_.Open();
  // Read straight after reopening, with no sync in between, so the value can only come from the
  // database file.
  ASSERT_EQ(Mgr().GetDnd(now, 0), 1);
  EXPECT_EQ(now.from, (HourMinute{22, 0}));
  EXPECT_EQ(Stored(storage_, "kelu:iq:notify", "dnd", "kelu:notify:dnd").attributes.at("from"), "22:0");
}

TEST_F(NotifyTest, SecondChangeBeforeTheFirstStoreAnswerIsNotLost) {
  host_.Sync();
  ASSERT_EQ(Mgr().SetInCallOption(0), 1);
  ASSERT_EQ(Mgr().SetInCallOption(1), 1);
  // Each call queues its own store at once; the second does not wait for, or replace, the first.
  ASSERT_EQ(host_.runner.WaitingCount(), 2u);
  ASSERT_TRUE(host_.runner.AnswerNext(0));  // the first value arrives
  ASSERT_TRUE(host_.runner.AnswerNext(1));  // the second store fails
  const StoredElement& inCall = Stored(storage_, "jabber:iq:private", "in_call", "kelu:notify:incall");
  // The server now holds the first value while the local one is already the second. The successful
  // first answer must not mark the setting as settled, or the second value would never be sent
  // again.
  EXPECT_EQ(inCall.attributes.at("action"), "false");
  // Ten seconds make the service due again, and the tick then resends the value whose store
  // failed.
  clock_.Advance(Hux::TimeDelta::FromSeconds(10));
  host_.Tick();
  host_.runner.AnswerAll();
  EXPECT_EQ(inCall.attributes.at("action"), "true");

  // Channel settings: the answer to the first update of a channel does not settle the newer mode.
  const Hux::CStringW room = u"r@conference.x";
  ASSERT_EQ(Mgr().SetChannelSettings({{room, kChannelModeOff}}), 1);
  // Answering this first store makes the room known, so the next two calls are updates of an
  // existing channel.
  host_.runner.AnswerAll();
  ASSERT_EQ(Mgr().SetChannelSettings({{room, kChannelModeMention}}), 1);
  ASSERT_EQ(Mgr().SetChannelSettings({{room, kChannelModeAll}}), 1);
  ASSERT_TRUE(host_.runner.AnswerNext(0));
  ASSERT_TRUE(host_.runner.AnswerNext(1));
  const StoredElement& channels = Stored(storage_, "kelu:iq:notify", "mucnotify", "kelu:notify:mucnotify");
  ASSERT_EQ(channels.entries.size(), 1u);
  // The first update reached the server and the second failed, so the server is one mode behind
  // until the next due tick.
  EXPECT_EQ(channels.entries[0].at("type"), "mention");
  clock_.Advance(Hux::TimeDelta::FromSeconds(10));
  host_.Tick();
  host_.runner.AnswerAll();
  EXPECT_EQ(channels.entries[0].at("type"), "all");
}

TEST_F(NotifyTest, FailedFetchLeavesTheLocalCopy) {
  host_.Sync();
  ASSERT_EQ(Mgr().SetDnd(Dnd({22, 0}, {7, 0})), 1);
  ASSERT_EQ(Mgr().SetChannelSettings({{u"r@conference.x", kChannelModeOff}}), 1);
  host_.runner.AnswerAll();
  // With the server emptied, a service that took the failed answer for an empty list would delete
  // its local settings.
  storage_.elements_.clear();  // a failed answer carries nothing
  Mgr().ResyncServices();
  clock_.Advance(Hux::TimeDelta::FromSeconds(11));
  host_.Tick();
  // One fetch for each setting: overall config, schedule, snooze, in-call option, the dnd-now
  // switch and the channels.
  ASSERT_EQ(host_.runner.WaitingCount(), 6u);
  while (host_.runner.WaitingCount()) host_.runner.AnswerNext(1);
  // Reopening drops the objects in memory, so the checks below read what the failed answers left
  // in the file.
  host_.Open();
  DndSchedule dnd;
  ASSERT_EQ(Mgr().GetDnd(dnd, 0), 1);
  EXPECT_EQ(dnd.off, 0);
  EXPECT_EQ(dnd.from, (HourMinute{22, 0}));
  std::vector<ChannelNotifySetting> muted;
  ASSERT_EQ(Mgr().GetMutedChannels(muted), 1);
  EXPECT_EQ(muted.size(), 1u);
}

TEST_F(NotifyTest, ChannelCommitIsOneBatchAddThenRemove) {
  host_.Sync();
  ASSERT_EQ(Mgr().SetChannelSettings({{u"a@conference.x", kChannelModeOff}}), 1);
  host_.runner.AnswerAll();
  ChannelSettingStore::Service* service = Mgr().channelStore()->service();
  SyncRecord add, del;
  add.triple = del.triple = GetPSKeyMucNotify();
  EncodeChannelSetting({u"b@conference.x", kChannelModeMention}, add);
  std::vector<ChannelNotifySetting> all;
  ASSERT_EQ(Mgr().GetChannelSettings(all), 1);
  SyncEntityList items;
  std::vector<SyncRecord> stored;
  ASSERT_TRUE(ExtractSyncItems<kSyncTypeMucNotify>(service->GetSyncItems(items, kSyncTypeMucNotify)[0], stored));
  // The delete uses the record as the service lists it, which also replaces the triple assigned
  // above.
  del = stored[0];
  SyncChangeList changes;
  changes.emplace_back(kSyncOpAdd, MakeSyncEntity<kSyncTypeMucNotify>({add}));
  changes.emplace_back(kSyncOpDelete, MakeSyncEntity<kSyncTypeMucNotify>({del}));
  EXPECT_EQ(service->ApplyLocalChanges(changes), 1);
  EXPECT_EQ(service->CommitNow(), 1);
  // The add and the delete share a single request, so they are answered together.
  ASSERT_EQ(host_.runner.WaitingCount(), 1u);
  auto* batch = static_cast<const qvx_xmpp::BatchPSStoreRequest*>(host_.runner.Waiting(0));
  EXPECT_EQ(batch->nameSpace, "kelu:iq:notify");
  ASSERT_EQ(batch->requests.size(), 2u);
  // The delete change travels as "remove", and the add stays ahead of it.
  const std::pair<const char*, int32_t> expected[] = {{"add", 2}, {"remove", 3}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(batch->requests[i]->operationText, expected[i].first);
    EXPECT_EQ(batch->requests[i]->operationCode, expected[i].second);
    EXPECT_EQ(batch->requests[i]->element, "mucnotify");
    EXPECT_EQ(batch->requests[i]->key, "kelu:notify:mucnotify");
    // The namespace is given once, on the batch, and left empty on the requests inside it.
    EXPECT_TRUE(batch->requests[i]->nameSpace.empty());
  }
  host_.runner.AnswerAll();
  const StoredElement& channels = Stored(storage_, "kelu:iq:notify", "mucnotify", "kelu:notify:mucnotify");
  ASSERT_EQ(channels.entries.size(), 1u);
  EXPECT_EQ(channels.entries[0].at("v"), "b@conference.x");
}

TEST_F(NotifyTest, ChannelStoreAddsNewUpdatesKnownAndRemovesGroups) {
  host_.Sync();
  ASSERT_EQ(Mgr().SetChannelSettings({{u"a@conference.x", kChannelModeOff}, {u"p@x", kChannelModeAll}}), 1);
  host_.runner.AnswerAll();
  // One known, one new: an add change and an update change, in that order.
  ASSERT_EQ(Mgr().SetChannelSettings({{u"a@conference.x", kChannelModeMention}, {u"c@conference.x", kChannelModeOff}}),
            1);
  // The call named the known channel first, yet the batch starts with the new one: requests are
  // grouped by operation, not kept in the caller's order.
  auto* batch = static_cast<const qvx_xmpp::BatchPSStoreRequest*>(host_.runner.Waiting(0));
  ASSERT_EQ(batch->requests.size(), 2u);
  EXPECT_EQ(batch->requests[0]->operationText, "add");
  EXPECT_EQ(batch->requests[0]->entries.at(0).at("v"), "c@conference.x");
  EXPECT_EQ(batch->requests[1]->operationText, "update");
  EXPECT_EQ(batch->requests[1]->entries.at(0).at("type"), "mention");
  host_.runner.AnswerAll();

  std::vector<ChannelNotifySetting> muted = {{u"kept", 9}};
  ASSERT_EQ(Mgr().GetMutedChannels(muted), 1);
  EXPECT_EQ(muted, (std::vector<ChannelNotifySetting>{{u"kept", 9}, {u"c@conference.x", kChannelModeOff}}));
  // A channel not stored: a delete of nothing.
  EXPECT_EQ(Mgr().RemoveChannelSettings({{u"none@x", kChannelModeOff}}), 1);
  // Removes both channels at conference.x and leaves p@x, locally and, once answered, on the
  // server.
  ASSERT_EQ(Mgr().RemoveGroupChannelSettings(), 1);
  host_.runner.AnswerAll();
  std::vector<ChannelNotifySetting> left;
  ASSERT_EQ(Mgr().GetChannelSettings(left), 1);
  EXPECT_EQ(left, (std::vector<ChannelNotifySetting>{{u"p@x", kChannelModeAll}}));
  EXPECT_EQ(Stored(storage_, "kelu:iq:notify", "mucnotify", "kelu:notify:mucnotify").entries.size(), 1u);
}

TEST_F(NotifyTest, RefusedValuesChangeNothing) {
  host_.Sync();
  // A type of 0 is refused, as are a negative snooze and an empty channel list below. Each returns
  // 0, and none leaves a request waiting.
  EXPECT_EQ(Mgr().SetOverallConfig({1, 0, 1}), 0);
  EXPECT_EQ(Mgr().SetSnooze({-1, {}, {}}), 0);
  EXPECT_EQ(Mgr().SetChannelSettings({}), 0);
  EXPECT_EQ(host_.runner.WaitingCount(), 0u);
  // Unlike a negative duration, zero is a valid value: it means no snooze is running.
  ASSERT_EQ(Mgr().SetSnooze({0, {}, {}}), 1);
  SnoozeSetting snooze;
  ASSERT_EQ(Mgr().GetSnooze(snooze, 0), 1);
  EXPECT_EQ(snooze.duration, 0);
}

TEST_F(NotifyTest, EveryValueSurvivesARestart) {
  host_.Sync();
  ASSERT_EQ(Mgr().SetOverallConfig({2, 3, 2}), 1);
  ASSERT_EQ(Mgr().SetDnd(Dnd({22, 15}, {6, 45})), 1);
  ASSERT_EQ(Mgr().SetSnooze({45, {}, {}}), 1);
  ASSERT_EQ(Mgr().SetInCallOption(0), 1);
  ASSERT_EQ(Mgr().SetChannelSettings({{u"r@conference.x", kChannelModeMention}}), 1);
  // Unanswered: the local copy alone must carry them.
  host_.Open();
  // Open drops the waiting requests and no sync follows, so the server cannot supply any of these
  // values.
  NotifyOverallConfig config;
  ASSERT_EQ(Mgr().GetOverallConfig(config, 0), 1);
  EXPECT_EQ(config, (NotifyOverallConfig{2, 3, 2}));
  DndSchedule dnd;
  ASSERT_EQ(Mgr().GetDnd(dnd, 0), 1);
  EXPECT_EQ(dnd.from, (HourMinute{22, 15}));
  EXPECT_EQ(dnd.to, (HourMinute{6, 45}));
  HourMinute from, to;
  ASSERT_EQ(Mgr().GetDndWindow(from, to), 1);
  EXPECT_EQ(from, (HourMinute{22, 15}));
  SnoozeSetting snooze;
  ASSERT_EQ(Mgr().GetSnooze(snooze, 0), 1);
  EXPECT_EQ(snooze.duration, 45);
  // The end was worked out from the duration when the snooze was set; the fake clock has not moved
  // since, so it is still 45 minutes ahead.
  EXPECT_EQ(snooze.to, clock_.Now() + Hux::TimeDelta::FromMinutes(45));
  EXPECT_EQ(Mgr().GetInCallOptionValue(), 0);
  std::vector<ChannelNotifySetting> mention;
  ASSERT_EQ(Mgr().GetMentionOnlyChannels(mention), 1);
  EXPECT_EQ(mention, (std::vector<ChannelNotifySetting>{{u"r@conference.x", kChannelModeMention}}));
}

TEST(NotifySettingStoresTest, BeforeInitNothingReadsOrStores) {
  // The plain manager is used without Init, so it has neither a request runner nor stores to read
  // from.
  NotificationSettingMgrImpl mgr;
  int value = 5;
  EXPECT_EQ(mgr.GetInCallOption(value, 0), 0);
  // A failed read leaves the caller's variable as it was, so callers must look at the returned 0
  // before using the value.
  EXPECT_EQ(value, 5);
  EXPECT_EQ(mgr.SetDndNow(2), 0);
  // The answer here is 0, whereas an initialised service with an empty stored value would decode
  // to 1.
  EXPECT_EQ(mgr.GetInCallOptionValue(), 0);
  EXPECT_EQ(mgr.IsInCall(), 0);
  // Channel writes answer 1 but change nothing.
  EXPECT_EQ(mgr.SetChannelSettings({{u"r@x", kChannelModeOff}}), 1);
  std::vector<ChannelNotifySetting> all;
  EXPECT_EQ(mgr.GetChannelSettings(all), 1);
  EXPECT_TRUE(all.empty());
}

}  // namespace
}  // namespace notify_test
