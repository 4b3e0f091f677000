// Messages marked unread over a signed-in messenger's store: marks count in a session's unread count only
// once its marked data is known and only for messages the session does not hold; the server's marks
// create their sessions; a session's marks are removed in one change; the sync request is throttled.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "messenger/unread_data_adaptor_impl.h"
#include "messenger_fakes.h"
#include "platform/testing/fake_clock.h"
#include "sync/sync_entity.h"

namespace messenger_test {
namespace {

constexpr char16_t kOther[] = u"other@kelu.example";

class MarksUI : public RecordingUI {
 public:
  void OnMarkedUnreadLoaded() override { calls.push_back("marks loaded"); }
  void OnMarkUnreadSessionsChanged() override { calls.push_back("marked sessions changed"); }
};

class UnreadMarksTest : public MessengerTest {
 protected:
  UnreadMarksTest() {
    SignIn();
    messenger_->SetMsgUI(&ui_);
    adaptor_ = messenger_->GetUnreadAdaptorImpl();
  }
  static MarkUnreadItem Mark(const Hux::CStringW& session, const Hux::CStringW& id, int64_t time) {
    MarkUnreadItem item;
    item.sessionId = session;
    item.messageId = id;
    item.serverTime = time;
    return item;
  }
  CKeluMessage* ReceiveFromPeer(const Hux::CStringW& id) {
    messenger_->GetXmppWrapper()->OnIMMessage(FromPeer(id));
    return Data().FindMessage(kPeer, id);
  }

  MarksUI ui_;
  UnreadDataAdaptorImpl* adaptor_ = nullptr;
};

TEST_F(UnreadMarksTest, MarksOfMessagesNotHeldCountOnceTheSessionsMarksAreKnown) {
  Connect();
  CKeluMessage* held = ReceiveFromPeer(u"m-1");
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(adaptor_->GetSessionUnreadCount(kPeer), 1);

  // Marked on this device before any fetch: the marks do not count yet.
  EXPECT_EQ(adaptor_->MarkUnread(Mark(kPeer, u"gone-1", 100)), 1);
  EXPECT_EQ(adaptor_->GetSessionUnreadCount(kPeer), 1);
  EXPECT_EQ(adaptor_->GetSessionMarkedUnreadCount(kPeer), 0);
  EXPECT_EQ(adaptor_->GetMarkedUnreadTotal(), 0);
  EXPECT_EQ(adaptor_->IsSessionDataReady(kPeer), 0);
  adaptor_->SetSessionSynced(kPeer);
  EXPECT_EQ(adaptor_->GetSessionDataState(kPeer), 1);
  EXPECT_EQ(adaptor_->GetSessionUnreadCount(kPeer), 2);
  EXPECT_EQ(adaptor_->GetMarkedUnreadTotal(), 0);  // other sessions are not known yet

  // The server's marks: one of the held message (already counted as unread), one in the session of a
  // contact this device never chatted with.
  Data().AddOrUpdateBuddy(kOther, {}, {}, u"Other", {}, 0, 0, {}, {}, 0, 0);
  ASSERT_EQ(Data().FindSession(kOther), nullptr);
  MarkMessageMgr::MarkRecord record;
  record.kind = 1;
  record.sessions[kPeer] = {Mark(kPeer, u"m-1", held->GetServerTimeMs())};
  record.sessions[kOther] = {Mark(kOther, u"gone-2", 200)};
  ui_.calls.clear();
  EXPECT_EQ(adaptor_->GetMarkMsgMgr()->ApplyMarkRecord(record), 1);
  EXPECT_TRUE(adaptor_->IsReadyForAll());
  ASSERT_FALSE(ui_.calls.empty());
  EXPECT_EQ(ui_.calls.back(), "marks loaded");
  EXPECT_NE(Data().FindSession(kOther), nullptr);
  EXPECT_EQ(adaptor_->GetSessionUnreadCount(kPeer), 2);
  EXPECT_EQ(adaptor_->GetSessionUnreadCount(kOther), 1);
  EXPECT_EQ(adaptor_->GetMarkedUnreadTotal(), 3);
  EXPECT_EQ(adaptor_->IsMessageMarkedUnread(kPeer, u"m-1"), 1);
  EXPECT_EQ(Data().FindSession(kPeer)->IsMessageMarkedUnread(u"m-1"), 1);

  // Removing a session's marks is one change holding all of them.
  EXPECT_EQ(adaptor_->UnmarkAllOfSession(kPeer), 1);
  EXPECT_EQ(adaptor_->GetSessionMarkedUnreadCount(kPeer), 0);
  EXPECT_EQ(adaptor_->GetSessionUnreadCount(kPeer), 1);
  EXPECT_EQ(adaptor_->GetMarkedUnreadTotal(), 1);
  EXPECT_EQ(adaptor_->IsMessageMarkedUnread(kPeer, u"m-1"), 0);
}

// The server names a mark by (session, server time) only. A held message counts once, whichever way its mark
// names it; a mark of a message not held still counts.
TEST_F(UnreadMarksTest, AMarkNamedByTimeOnlyCountsAHeldMessageOnce) {
  Connect();
  CKeluMessage* held = ReceiveFromPeer(u"m-1");
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(adaptor_->GetSessionUnreadCount(kPeer), 1);
  qvx_xmpp::MarkUnreadRecord pushed;
  pushed.code = 1;
  pushed.sessions = {{"peer@kelu.example", std::to_string(held->GetServerTimeMs())}, {"peer@kelu.example", "777"}};
  ASSERT_EQ(messenger_->OnMarkUnreadSessions(pushed), 1);
  ASSERT_TRUE(adaptor_->IsReadyForAll());
  EXPECT_EQ(adaptor_->GetSessionMarkedUnreadCount(kPeer), 2);
  EXPECT_EQ(adaptor_->GetSessionUnreadCount(kPeer), 2);  // m-1 once, the message at 777 once
  EXPECT_EQ(adaptor_->IsMessageMarkedUnread(kPeer, u"m-1"), 1);
}

// The server's record of marked-unread sessions, as the chat client hands it over (a stock server sends none,
// so the client stand-in raises it): a session it names loses its session mark at once and is made when
// missing, and either change tells the UI once; a pair that does not read changes nothing.
TEST_F(UnreadMarksTest, AMarkedSessionsRecordDropsSessionMarksMakesSessionsAndTellsTheUI) {
  Connect();
  ASSERT_NE(ReceiveFromPeer(u"m-1"), nullptr);
  Data().AddOrUpdateBuddy(kOther, {}, {}, u"Other", {}, 0, 0, {}, {}, 0, 0);
  messenger_->OnSessionMarksFetched(0, 1, {kPeer});
  ASSERT_EQ(messenger_->IsSessionMarked(kPeer), 1);
  ASSERT_EQ(Data().FindSession(kOther), nullptr);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pairs;
    bool told;
  };
  const Case cases[] = {
      {"a marked session", {{"peer@kelu.example", "100"}}, true},
      {"no longer marked, held", {{"peer@kelu.example", "101"}}, false},
      {"a session not held", {{"other@kelu.example", "200"}, {"peer@kelu.example", "102"}}, true},
      {"pairs that do not read", {{"", "1"}, {"nobody@kelu.example", "12x"}}, false},
  };
  for (const Case& c : cases) {
    qvx_xmpp::MarkUnreadRecord record;
    record.code = 1;
    record.sessions = c.pairs;
    ui_.calls.clear();
    client_->Queue(
        [record](const hux_test::FakeXmppClient::Sinks& sinks) { sinks.client->OnMarkUnreadSessions(record); });
    messenger_->OnTimer();
    EXPECT_EQ(std::count(ui_.calls.begin(), ui_.calls.end(), "marked sessions changed"), c.told ? 1 : 0) << c.name;
  }
  EXPECT_EQ(messenger_->IsSessionMarked(kPeer), 0);
  // The server's list loses the mark at the next write.
  EXPECT_EQ(Data().RemovedSessionMarks(), std::vector<Hux::CStringW>{kPeer});
  EXPECT_NE(Data().FindSession(kOther), nullptr);
  EXPECT_EQ(Data().FindSession(u"nobody@kelu.example"), nullptr);
  EXPECT_EQ(adaptor_->GetSessionMarkedUnreadCount(kOther), 1);
}

TEST_F(UnreadMarksTest, ASyncRequestResetsTheServiceAtMostEveryTwoMinutesUnlessTheClockWentBack) {
  hux_test::ScopedFakeClock clock;
  MarkMSGMgrImpl* manager = adaptor_->GetMarkMsgMgr();
  auto fetched = [&] {
    bool changed = false;
    manager->GetSyncService()->data()->OnFetchResult(
        0, ns_kelu_syncer::MakeSyncEntity<ns_kelu_syncer::kSyncTypeMarkUnread>({}), changed);
    return manager->IsServiceReady(0);
  };
  struct Step {
    int secondsForward;
    bool resets;
  };
  const Step steps[] = {{0, true}, {60, false}, {59, false}, {2, true}, {-30, true}, {1, false}};
  for (const Step& step : steps) {
    clock.AdvanceWall(Hux::TimeDelta::FromSeconds(step.secondsForward));
    ASSERT_EQ(fetched(), 1);
    adaptor_->SyncMarksIfDue();
    EXPECT_EQ(manager->IsServiceReady(0), step.resets ? 0 : 1) << step.secondsForward;
  }
}

// The server's push of a mark change (through the chat session) makes the next timer fetch the marks again.
TEST_F(UnreadMarksTest, APushedMarkChangeFetchesTheMarksAgain) {
  MarkMSGMgrImpl* manager = adaptor_->GetMarkMsgMgr();
  bool changed = false;
  manager->GetSyncService()->data()->OnFetchResult(
      0, ns_kelu_syncer::MakeSyncEntity<ns_kelu_syncer::kSyncTypeMarkUnread>({}), changed);
  ASSERT_EQ(manager->IsServiceReady(0), 1);
  EXPECT_EQ(messenger_->OnMarkUnreadChanged(Hux::CStringA("changed"), -1), 1);
  EXPECT_EQ(manager->IsServiceReady(0), 0);
}

}  // namespace
}  // namespace messenger_test
