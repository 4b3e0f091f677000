// Pending tables, the meeting-invitation tracker, the notice handler registry, and the server's records
// about invitations, subscriptions and stored messages.

#include "chat_transport/muc_mgr.h"
#include "maintenance/metrics_cache_collector.h"
#include "messenger/meeting_invitation_tracker.h"
#include "messenger/metrics_store_adapter.h"
#include "messenger/notice_handler_registry.h"
#include "messenger/pending_table.h"
#include "messenger_fakes.h"
#include "messenger_store/kelu_message.h"
#include "sync/sync_service.h"

namespace messenger_test {
namespace {

TEST(PendingTableTest, AddKeepsTheFirstEntryAndTakeForgetsIt) {
  PendingTable<PendingSignalRecord> table;
  // An empty id is refused with 0, and the Take of the same empty id below finds nothing stored.
  EXPECT_EQ(table.Add(u"", {{}, {}, u"x"}), 0);
  EXPECT_EQ(table.Add(u"r1", {{}, {}, u"first"}), 1);
  EXPECT_EQ(table.Add(u"r1", {{}, {}, u"second"}), 0);
  PendingSignalRecord out;
  EXPECT_EQ(table.Take(u"", &out), 0);
  // Take copies the record out and removes it. The text is "first", so the refused second Add left
  // the stored entry untouched, and a repeated Take of r1 gives 0.
  EXPECT_EQ(table.Take(u"r1", &out), 1);
  EXPECT_EQ(out.text, Hux::CStringW(u"first"));
  EXPECT_EQ(table.Take(u"r1", &out), 0);
  // Replacing by id is the session signals' own way.
  table.Add(u"r2", {{}, {}, u"old"});
  // Where Add keeps the old entry under a known id, Replace overwrites it: "old" becomes "new" and
  // the call answers 1.
  EXPECT_EQ(table.Replace(u"r2", {{}, {}, u"new"}), 1);
  // Fatal on failure, because the next line dereferences the pointer.
  ASSERT_NE(table.Find(u"r2"), nullptr);
  EXPECT_EQ(table.Find(u"r2")->text, Hux::CStringW(u"new"));
}

TEST(MeetingInvitationTrackerTest, AnswerKindsGiveTheirResultsAndKeepOrDropTheEntry) {
  struct Case {
    int kind;
    // Whether MarkAnswered runs before the answer arrives. It changes the outcome of kind 3.
    bool markedHere;
    int result;
    // Whether the meeting is still tracked after the answer has been applied.
    bool kept;
  };
  // Kind 3 gives 52, or 50 once the meeting was marked here, and drops the entry both ways. Kind 4
  // also drops it. Kind 2 keeps the entry, and so does 7, which stands for a kind with no result
  // of its own and gets 100.
  const Case cases[] = {
      {3, false, 52, false}, {3, true, 50, false}, {2, false, 51, true}, {4, false, 54, false}, {7, false, 100, true},
  };
  for (const Case& c : cases) {
    // The trace number joins both inputs: kind 3 shows as 30 unmarked and 31 marked, kind 7 as 70.
    SCOPED_TRACE(c.kind * 10 + c.markedHere);
    CMeetingInvitationTracker tracker;
    ASSERT_EQ(tracker.AddReceived(42, ReceivedInvitationRecord()), 1);
    if (c.markedHere) tracker.MarkAnswered(42);
    std::vector<ReceivedInvitationRecord> items;
    int result = 0;
    ASSERT_EQ(tracker.ApplyAnswer(42, c.kind, &items, &result), 1);
    EXPECT_EQ(result, c.result);
    // The received record is handed out in each case, also when the answer drops the entry.
    EXPECT_EQ(items.size(), 1u);
    // A second answer serves as the probe. It returns 1 while the meeting is tracked and 0 once it
    // was dropped; a null item list is accepted when the caller does not want the records.
    EXPECT_EQ(tracker.ApplyAnswer(42, 7, nullptr, &result), c.kept ? 1 : 0);
  }
}

TEST(MeetingInvitationTrackerTest, AnsweredMeetingRefusesItems) {
  CMeetingInvitationTracker tracker;
  int result = 0;
  // An answer for a meeting that was not added returns 0 and creates no entry.
  EXPECT_EQ(tracker.ApplyAnswer(9, 2, nullptr, &result), 0);
  tracker.AddReceived(9, ReceivedInvitationRecord());
  tracker.ApplyAnswer(9, 2, nullptr, &result);
  EXPECT_TRUE(tracker.IsAnsweredKind2(9));
  // Kind 2 keeps the meeting as answered, and that remembered answer is what makes a later
  // invitation to it return 0. ForgetMeeting below removes the entry.
  EXPECT_EQ(tracker.AddReceived(9, ReceivedInvitationRecord()), 0);
  // Marking an untracked meeting tracks nothing.
  tracker.MarkAnswered(10);
  // The one entry is meeting 9. Meeting 10 was marked without having been received.
  EXPECT_EQ(tracker.Entries().size(), 1u);
  tracker.ForgetMeeting(9);
  EXPECT_TRUE(tracker.IsEmpty());
}

TEST(MeetingInvitationTrackerTest, SentInvitationIsRecentForSixtySecondsAndWhenInTheFuture) {
  CMeetingInvitationTracker tracker;
  tracker.AddSent(5, kPeer, qvx_xmpp::InvitationParam{1, "a", "b", u"c", u"d", 0});
  std::vector<SentInvitationRecord> sent = tracker.GetSent(5);
  ASSERT_EQ(sent.size(), 1u);
  // The tracker stamps the record itself, so the limits are measured from the stored time and do
  // not depend on how long the test takes.
  const Hux::Time at = sent[0].time;
  // The limit is inclusive: 60 seconds after sending is still recent, 61 is not.
  EXPECT_TRUE(sent[0].IsRecent(at + Hux::TimeDelta::FromSeconds(60)));
  EXPECT_FALSE(sent[0].IsRecent(at + Hux::TimeDelta::FromSeconds(61)));
  // An hour before the stamp the age is negative, as after a clock set back, and the invitation
  // still counts as recent.
  EXPECT_TRUE(sent[0].IsRecent(at - Hux::TimeDelta::FromSeconds(3600)));
}

// Accepts a single key and logs what it is told in order, so one vector comparison checks the
// contents, the status and that completion follows the notice.
class RecordingHandler : public INoticeHandler {
 public:
  explicit RecordingHandler(std::u16string key) : key_(std::move(key)) {}
  bool AcceptsKey(const Hux::CStringW& key) override { return key == Hux::CStringW(key_.c_str()); }
  void OnNotice(const std::vector<NoticeResult>& results, int status) override {
    // One line per call, however many results it carries: status 2 with items s1 and s2 under
    // "sticker" becomes "notice 2 sticker=s1 sticker=s2".
    std::string line = "notice " + std::to_string(status);
    for (const auto& r : results) line += " " + U8(r.key) + "=" + std::string(r.item.view());
    log.push_back(line);
  }
  void OnNoticeComplete(const Hux::CStringW& key) override { log.push_back("done " + U8(key)); }
  std::vector<std::string> log;

 private:
  std::u16string key_;
};

// A sync service that counts the ticks it is given.
class CountingSyncService : public ns_kelu_syncer::SyncableService {
 public:
  int32_t ApplyServerChanges(const ns_kelu_syncer::SyncChangeList&) override { return 0; }
  int32_t ApplyLocalChanges(const ns_kelu_syncer::SyncChangeList&) override { return 0; }
  ns_kelu_syncer::SyncEntityList& GetSyncItems(ns_kelu_syncer::SyncEntityList& out, int32_t) override { return out; }
  int32_t MergeAndForward(int32_t, const ns_kelu_syncer::SyncEntityList&,
                          ns_kelu_syncer::SyncChangeProcessor*) override {
    return 0;
  }
  // Counts up and returns the new count. The tests read the ticks member, not this result.
  int32_t OnTimer() override { return ++ticks; }
  int32_t CommitNow() override { return 0; }
  void ResetSyncState() override {}
  int ticks = 0;
};

TEST(NoticeHandlerRegistryTest, CodesMapToStatusesAndEachFoundHandlerCompletes) {
  // Pairs of notice code and handler status. Codes 1 and 4 share status 2, while 0 and 9 lie
  // outside the mapped range and give 0.
  const std::pair<int, int> statuses[] = {{1, 2}, {2, 1}, {3, 3}, {4, 2}, {0, 0}, {9, 0}};
  for (const auto& [code, status] : statuses) EXPECT_EQ(NoticeHandlerRegistry::StatusOfCode(code), status) << code;

  NoticeHandlerRegistry registry;
  RecordingHandler stickers(u"sticker");
  RecordingHandler calls(u"call");
  ASSERT_EQ(registry.RegisterHandler(&stickers), 1);
  ASSERT_EQ(registry.RegisterHandler(&calls), 1);
  // The registry compares pointers: the same handler a second time is refused, and so is null.
  EXPECT_EQ(registry.RegisterHandler(&stickers), 0);
  EXPECT_EQ(registry.RegisterHandler(nullptr), 0);

  NoticeRecord record;
  // An entry with an item list gives one result per item, and its "whole" value does not appear.
  // The next entry has no items, so its own value "one" becomes the single result.
  record.entries.push_back({4, "sticker", "whole", {"s1", "s2"}, {}});
  record.entries.push_back({2, "call", "one", {}, {}});
  // No handler accepts this key, so the entry is passed over without disturbing the other two.
  record.entries.push_back({1, "nobody", "x", {}, {}});
  registry.Deliver(record);
  // Code 4 arrives as status 2, both items come in one OnNotice call, and the completion for the
  // key follows it.
  EXPECT_EQ(stickers.log, (std::vector<std::string>{"notice 2 sticker=s1 sticker=s2", "done sticker"}));
  EXPECT_EQ(calls.log, (std::vector<std::string>{"notice 1 call=one", "done call"}));
}

TEST(NoticeHandlerRegistryTest, ValuesAreKeptAsWholePointers) {
  // Two addresses that agree in their low 32 bits stay two registrations.
  NoticeHandlerRegistry registry;
  using Service = ns_kelu_syncer::SyncableService;
  // These addresses belong to no object. They may be registered and compared, but nothing in this
  // test may call through them.
  const auto low = reinterpret_cast<Service*>(uintptr_t{0x12345678});
  // Bit 40 is the sole difference. Cut to 32 bits both would be 0x12345678, and the second
  // registration would be refused as a duplicate.
  const auto high = reinterpret_cast<Service*>((uintptr_t{1} << 40) | uintptr_t{0x12345678});
  EXPECT_EQ(registry.RegisterSyncService(low), 1);
  EXPECT_EQ(registry.RegisterSyncService(high), 1);
  EXPECT_EQ(registry.RegisterSyncService(high), 0);
  EXPECT_EQ(registry.RegisterSyncService(nullptr), 0);
  EXPECT_EQ(registry.Size(), 2u);
}

TEST_F(MessengerTest, MarkingAnInvitationAnsweredChangesTheDeclineResult) {
  SignIn();
  messenger_->Invitations().AddReceived(8, ReceivedInvitationRecord());
  EXPECT_EQ(messenger_->MarkInvitationAnswered(8), 1);
  int result = 0;
  messenger_->Invitations().ApplyAnswer(8, 3, nullptr, &result);
  // Kind 3 would give 52 for an unmarked meeting. Getting 50 shows that the messenger's call
  // reached the same tracker that applies the answer.
  EXPECT_EQ(result, 50);
}

// A notice the chat client reads off the wire reaches the handler of its key through the session; after the
// account's reset nobody takes it.
TEST_F(MessengerTest, ServerNoticesFromTheClientReachTheHandlerOfTheirKey) {
  SignIn();
  Connect();
  RecordingHandler handler(u"sticker");
  ASSERT_EQ(messenger_->RegisterNoticeHandler(&handler), 1);
  qvx_xmpp::NotificationRecord record;
  // Code 1 becomes status 2, and the item s1 replaces the entry's own value. The "other" entry has
  // no handler and must leave no line in the log.
  record.entries.push_back({1, "sticker", "all", {"s1"}, {}});
  record.entries.push_back({3, "other", "x", {}, {}});
  // Queues the notice at the fake client and then ticks the messenger, so the record takes the
  // session's own path to the registry. Each call queues a fresh copy.
  auto notify = [&] {
    client_->Queue([record](const hux_test::FakeXmppClient::Sinks& sinks) { sinks.client->OnNotificationRecord(record); });
    messenger_->OnTimer();
  };
  notify();
  EXPECT_EQ(handler.log, (std::vector<std::string>{"notice 2 sticker=s1", "done sticker"}));
  messenger_->SignOut();
  // Cleared so that the last check sees just the notice sent after signing out.
  handler.log.clear();
  notify();
  EXPECT_TRUE(handler.log.empty());
}

TEST_F(MessengerTest, SignOutEmptiesTheTablesAndTheTracker) {
  SignIn();
  // One entry goes into each table and into both sides of the tracker, so a table left out of the
  // reset shows up as a nonzero size below.
  messenger_->SessionSignals().Add(u"s", {});
  messenger_->MessageUpdates().Add(u"u", {});
  messenger_->ExtensionUpdates().Add(u"e", {});
  messenger_->FileServiceRequests().Add(u"f");
  messenger_->GiphyDownloads().Add(u"g", {});
  messenger_->Invitations().AddReceived(1, ReceivedInvitationRecord());
  messenger_->Invitations().AddSent(2, kPeer, {});
  RecordingHandler handler(u"k");
  messenger_->RegisterNoticeHandler(&handler);
  CountingSyncService service;
  messenger_->RegisterSyncService(&service);
  messenger_->SignOut();
  EXPECT_EQ(messenger_->SessionSignals().Size(), 0u);
  EXPECT_EQ(messenger_->MessageUpdates().Size(), 0u);
  EXPECT_EQ(messenger_->ExtensionUpdates().Size(), 0u);
  EXPECT_EQ(messenger_->FileServiceRequests().Size(), 0u);
  EXPECT_EQ(messenger_->GiphyDownloads().size(), 0u);
  EXPECT_TRUE(messenger_->Invitations().IsEmpty());
  // The registry's size counts sync services as well as handlers, so zero covers both
  // registrations made above.
  EXPECT_EQ(messenger_->HandlerRegistrySize(), 0u);
}

// The messenger's timer drives each registered sync service once a tick while the chat session is up, and
// none once the account is reset or its managers' services are dropped.
TEST_F(MessengerTest, RegisteredSyncServicesAreTickedWhileTheChatIsUp) {
  SignIn();
  CountingSyncService first, second;
  EXPECT_EQ(messenger_->RegisterSyncService(&first), 1);
  EXPECT_EQ(messenger_->RegisterSyncService(&first), 0);
  EXPECT_EQ(messenger_->RegisterSyncService(nullptr), 0);
  // An empty list is accepted with 1, unlike a null service.
  EXPECT_EQ(messenger_->RegisterSyncServices({}), 1);
  messenger_->OnTimer();
  EXPECT_EQ(first.ticks, 0);  // the chat is not up
  Connect();
  // Connecting may tick the service more than once, so the count reached here is the base for the
  // exact checks that follow.
  const int afterLogin = first.ticks;
  EXPECT_GE(afterLogin, 1);
  messenger_->OnTimer();
  EXPECT_EQ(first.ticks, afterLogin + 1);
  EXPECT_EQ(messenger_->RegisterSyncService(&second), 1);
  messenger_->OnTimer();
  EXPECT_EQ(first.ticks, afterLogin + 2);
  EXPECT_EQ(second.ticks, 1);
  // Dropping forgets the services while the chat stays up: the next tick changes neither count.
  messenger_->DropSyncServices();
  messenger_->OnTimer();
  EXPECT_EQ(first.ticks, afterLogin + 2);
  EXPECT_EQ(second.ticks, 1);
  // Once dropped, the same service can be registered again, and it resumes from its old count.
  messenger_->RegisterSyncService(&first);
  messenger_->OnTimer();
  EXPECT_EQ(first.ticks, afterLogin + 3);
  // The reset forgets first, whose count stays at afterLogin + 3. A service registered after the
  // reset is ticked without a new Connect, so second goes from 1 to 2.
  messenger_->ResetForAccount();
  messenger_->RegisterSyncService(&second);
  messenger_->OnTimer();
  EXPECT_EQ(first.ticks, afterLogin + 3);
  EXPECT_EQ(second.ticks, 2);
}

TEST_F(MessengerTest, SubscriptionNoticeFromAnotherDeviceReachesTheUiOwnEchoDoesNot) {
  SignIn();
  ui_.calls.clear();
  qvx_xmpp::IMMessageParam notice;
  notice.subscriptionNotice = {7, kPeer};
  notice.senderResource = u"elsewhere";
  // Both notices come from the user's own account, so the sending resource alone decides. This one
  // names another device and is passed to the UI.
  messenger_->OnSubscriptionNoticeMessage(Hux::CStringW(kMe) + u"/elsewhere", notice);
  notice.senderResource = Data().GetMyResourceName();
  // With an empty resource the echo below would not carry this device's name, and the check would
  // prove nothing.
  ASSERT_FALSE(notice.senderResource.IsEmpty());
  messenger_->OnSubscriptionNoticeMessage(Hux::CStringW(kMe) + u"/" + notice.senderResource, notice);
  // Exactly one line: the echo from this device's own resource added none.
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"notice 7 peer@kelu.example"});
}

// Keeps the login codes that the messenger passes on to its host.
class HostHearingLogins : public MessengerHost {
 public:
  int CallWebServiceIface4Op8(int code) override {
    codes.push_back(code);
    return 0;
  }
  std::vector<int> codes;
};

TEST_F(MessengerTest, LoginFailsPendingGroupRequestsAndTellsUiAndHost) {
  HostHearingLogins host;
  // Set up by hand instead of through SignIn, so that the messenger reports to this host.
  messenger_->Init(&host, 1, nullptr, nullptr, nullptr);
  messenger_->SetMsgUI(&ui_);
  MessengerUserInfo info;
  info.jid = kMe;
  messenger_->ApplyUserInfo(info);
  Connect();
  ASSERT_NE(Data().AddOrUpdateGroup(kRoom, kMe, u"Team", u"1", 0, 0), nullptr);
  // The rename needs the stored group, and with no reply from the server it stays pending until
  // the login below fails it.
  ASSERT_TRUE(messenger_->GetMUCMgr()->RenameGroup(kRoom, u"New name"));
  ASSERT_EQ(messenger_->GetMUCMgr()->PendingCount(), 1u);
  ui_.calls.clear();
  // Connect may already have made such calls, so the checks compare with the counts taken here.
  const int vcards = client_->CountOf("RequestVCard");
  const int entered = client_->CountOf("EnterRoom");
  messenger_->OnXmppLoggedIn(0, Hux::Time(), "token-text");
  EXPECT_EQ(messenger_->GetMUCMgr()->PendingCount(), 0u);
  EXPECT_EQ(client_->CountOf("RequestVCard"), vcards + 1);
  // The server keeps no room presence across a connection: the stored room is entered again.
  ASSERT_EQ(client_->CountOf("EnterRoom"), entered + 1);
  EXPECT_EQ(client_->CallsOf("EnterRoom").back().args[0], "team@conference.kelu.example");
  EXPECT_EQ(messenger_->GetXmppTokenText(), Hux::CStringA("token-text"));
  for (int code : {7, 3}) messenger_->OnXmppLoggedIn(code, Hux::Time(), {});
  std::vector<std::string> logins;
  // Keeps lines that start with "login ", since the failed rename and other steps may also call
  // the UI.
  for (const auto& c : ui_.calls)
    if (c.rfind("login ", 0) == 0) logins.push_back(c);
  EXPECT_EQ(logins, (std::vector<std::string>{"login 0", "login 7", "login 3"}));
  // The UI hears all three codes, the host just 7: neither the success nor code 3 is passed to it.
  EXPECT_EQ(host.codes, std::vector<int>{7});
}

TEST_F(MessengerTest, MetricsCollectorKeepsItsDocumentsInTheAccountStore) {
  MetricsCacheCollector collector;
  // Made before sign-in, while there is no account: the jid is not available and a write returns
  // 0.
  MetricsStoreAdapter closed(Data());
  Hux::CStringW jid;
  EXPECT_FALSE(closed.GetMyJid(jid));
  EXPECT_EQ(closed.WriteAccountValueD(u"day"), 0);
  SignIn();
  messenger_->SetMetricsCollector(&collector);
  Connect();
  // A single received message is enough for the collector to write its document, which is read
  // straight from the store and must name the account.
  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, u"m-count"), {}, {}, {}, 0), 1);
  Hux::CStringW day;
  ASSERT_EQ(Data().ReadAccountValueC(day), 1);
  EXPECT_NE(day.Find(kMe), -1);
  // Both documents round-trip through the store and stay apart from the policy record.
  MetricsStoreAdapter open(Data());
  ASSERT_EQ(open.WriteAccountValueA(u"pending"), 1);
  Hux::CStringW pending;
  ASSERT_EQ(open.ReadAccountValueA(pending), 1);
  EXPECT_EQ(pending, Hux::CStringW(u"pending"));
  // The adapter's value A and the store's value B are separate slots, so writing "pending" must
  // leave the policy empty.
  Hux::CStringW policy;
  Data().ReadAccountValueB(policy);
  EXPECT_TRUE(policy.IsEmpty());
  // The collector is a local and ends before the fixture's messenger does, so it is detached
  // first.
  messenger_->SetMetricsCollector(nullptr);
}

}  // namespace
}  // namespace messenger_test
