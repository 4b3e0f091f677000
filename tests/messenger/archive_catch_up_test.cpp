// Nothing the server handed over is lost by a crash: after a login the messenger catches up from the server's
// archive since the stored catch-up time; what it already stored (also on disk only) is dropped by its id, and
// what the catch-up brings is stored without being announced as new.

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fake_clock.h"
#include "hux/log.h"
#include "kelu_data/messenger_db.h"
#include "messenger_fakes.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"

namespace messenger_test {
namespace {

class ArchiveCatchUpTest : public MessengerTest {
 protected:
  // How often each message id of the peer's session is on disk.
  std::map<std::string, int> StoredIds() {
    std::vector<MessageRow> rows;
    std::map<std::string, int> ids;
    if (Data().Database() && Data().Database()->LoadMessagePage(kPeer, rows, 1000, 0, 0)) {
      for (const auto& row : rows) ++ids[U8(row.message_id)];
    }
    return ids;
  }
  void Restart() {
    messenger_.reset();
    env_.Restart();
    Make();
    SignIn();
  }
  qvx_xmpp::IMMessageParam Archived(const Hux::CStringW& id, int64_t atMs) {
    qvx_xmpp::IMMessageParam r = FromPeer(id, u"from the archive");
    r.serverTimeValue = Hux::FromUtf8(std::to_string(atMs));
    return r;
  }
  static int64_t NowMs() { return static_cast<int64_t>(Hux::Time::Now().ToTimeT()) * 1000; }
  // Signed in and connected, the login's catch-up stored the archive's one message, a-1.
  void CaughtUpToFirst() {
    SignIn();
    ArchiveHolds({u"a-1"});
    Connect();
    messenger_->OnTimer();
    ASSERT_EQ(U8(Data().LoadArchiveLastId()), "a-1");
  }
  // The server's archive holding these ids, each archived now.
  void ArchiveHolds(std::initializer_list<const char16_t*> ids) {
    std::vector<qvx_xmpp::IMMessageParam> archive;
    for (const char16_t* id : ids) archive.push_back(Archived(id, NowMs()));
    client_->SetArchive(archive);
  }
  // Twelve seconds of the messenger's timer, in which a refetch of what the store refused falls due; the
  // archive must be asked once, after `afterId`.
  void ExpectOneAskAfterTwelveSeconds(hux_test::ScopedFakeClock& clock, const char* afterId) {
    const int asked = client_->CountOf("QueryArchive");
    for (int i = 0; i < 120; ++i) {
      clock.Advance(Hux::TimeDelta::FromMilliseconds(100));
      messenger_->OnTimer();
    }
    ASSERT_EQ(client_->CountOf("QueryArchive"), asked + 1);
    EXPECT_EQ(client_->CallsOf("QueryArchive").back().args[2], afterId);
  }
  int64_t AskedStart(size_t index) {
    const auto calls = client_->CallsOf("QueryArchive");
    return index < calls.size() ? std::stoll(calls[index].args[1]) : -1;
  }
};

TEST_F(ArchiveCatchUpTest, HistoryMarkedMessagesAreStoredButNotAnnounced) {
  SignIn();
  struct Case {
    const char16_t* id;
    const char16_t* marker;
    bool announced;
  };
  const Case cases[] = {{u"live-1", u"", true}, {u"hist-1", u"q-7", false}};
  for (const Case& c : cases) {
    ui_.calls.clear();
    CKeluMessage* message = NewMessage(kPeer, kPeer, c.id);
    message->SetHistoryIq(c.marker);
    ASSERT_EQ(messenger_->OnMessageReceived(message, {}, {}, {}, 0), 1);
    ASSERT_NE(Data().FindMessage(kPeer, c.id), nullptr) << U8(c.id);
    EXPECT_EQ(ui_.CountPrefix("new "), c.announced ? 1 : 0) << U8(c.id);
  }
}

TEST_F(ArchiveCatchUpTest, CopyOfAMessageStoredBeforeARestartIsDroppedByItsId) {
  SignIn();
  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, u"m-1"), {}, {}, {}, 0), 1);
  Restart();
  ui_.calls.clear();
  // Nothing of the session is loaded: the copy is found on disk.
  EXPECT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, u"m-1"), {}, {}, {}, 0), 1);
  EXPECT_EQ(StoredIds(), (std::map<std::string, int>{{"m-1", 1}}));
  EXPECT_TRUE(ui_.calls.empty());
}

TEST_F(ArchiveCatchUpTest, LoginCatchesUpSinceTheStoredTimeAndAdvancesItOnceAnsweredWhole) {
  hux_test::ScopedFakeClock clock;
  SignIn();
  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, u"m-1"), {}, {}, {}, 0), 1);
  Restart();
  ui_.calls.clear();
  // The server handed m-1 and m-2 over before the crash; only m-1 was stored.
  client_->SetArchive({Archived(u"m-1", NowMs() - 2000), Archived(u"m-2", NowMs() - 1000)});
  const Hux::Time firstLogin = clock.Now();
  Connect();
  messenger_->OnTimer();
  // A first catch-up has no stored time: it starts a margin before now.
  ASSERT_EQ(client_->CountOf("QueryArchive"), 1);
  EXPECT_EQ(AskedStart(0), static_cast<int64_t>(firstLogin.ToTimeT()) * 1000 - CKeluMessenger::kArchiveCatchUpMarginMs);
  EXPECT_EQ(StoredIds(), (std::map<std::string, int>{{"m-1", 1}, {"m-2", 1}}));
  EXPECT_EQ(ui_.CountPrefix("new "), 0);
  EXPECT_EQ(Data().LoadArchiveCatchUpTime(), firstLogin);

  EXPECT_EQ(U8(Data().LoadArchiveLastId()), "m-2");

  // The next login, an hour later, asks for what came after the last archive id stored, with no time bound.
  clock.Advance(Hux::TimeDelta::FromHours(1));
  Restart();
  client_->SetArchive({Archived(u"m-1", NowMs() - 2000), Archived(u"m-2", NowMs() - 1000), Archived(u"m-3", NowMs())});
  Connect();
  messenger_->OnTimer();
  ASSERT_EQ(client_->CountOf("QueryArchive"), 1);
  EXPECT_EQ(AskedStart(0), 0);
  EXPECT_EQ(client_->CallsOf("QueryArchive")[0].args[2], "m-2");
  EXPECT_EQ(StoredIds(), (std::map<std::string, int>{{"m-1", 1}, {"m-2", 1}, {"m-3", 1}}));
  EXPECT_EQ(U8(Data().LoadArchiveLastId()), "m-3");

  // An id the server no longer knows (its archive was emptied): the catch-up asks again from the stored time.
  const Hux::Time secondLogin = Data().LoadArchiveCatchUpTime();
  Restart();
  client_->SetArchive({Archived(u"m-4", NowMs())});
  Connect();
  messenger_->OnTimer();
  messenger_->OnTimer();
  const auto calls = client_->CallsOf("QueryArchive");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args[2], "m-3");
  EXPECT_EQ(calls[1].args[2], "");
  EXPECT_EQ(AskedStart(1), static_cast<int64_t>(secondLogin.ToTimeT()) * 1000 - CKeluMessenger::kArchiveCatchUpMarginMs);
  EXPECT_EQ(StoredIds().count("m-4"), 1u);
  EXPECT_EQ(U8(Data().LoadArchiveLastId()), "m-4");
}

// Live messages move the stored archive id once the login's catch-up stored everything, never past a message the
// store refused: that one is logged and fetched again from the archive by the timer, and then stored once.
TEST_F(ArchiveCatchUpTest, LiveArchiveIdsAdvanceTheCatchUpOnlyPastStoredMessages) {
  hux_test::ScopedFakeClock clock;
  CaughtUpToFirst();
  auto live = [&](const char16_t* id) {
    qvx_xmpp::IMMessageParam r = FromPeer(id, u"live");
    r.archiveId = id;
    client_->Queue([r](const hux_test::FakeXmppClient::Sinks& sinks) { sinks.im->OnIMMessage(r); });
    messenger_->OnTimer();
  };
  live(u"a-2");
  EXPECT_EQ(U8(Data().LoadArchiveLastId()), "a-2");

  // The store refuses a-3: logged, not counted as stored, and the id stays before it while a-4 is stored.
  env_.db->Fail("AddMessage");
  Hux::SetLogCapture(true);
  live(u"a-3");
  env_.db->Restore("AddMessage");
  live(u"a-4");
  const std::string logged = Hux::TakeCapturedLog();
  Hux::SetLogCapture(false);
  EXPECT_NE(logged.find("a-3"), std::string::npos) << logged;
  EXPECT_EQ(StoredIds(), (std::map<std::string, int>{{"a-1", 1}, {"a-2", 1}, {"a-4", 1}}));
  EXPECT_EQ(U8(Data().LoadArchiveLastId()), "a-2");

  // The timer asks the archive again after a-2: a-3 is stored once, a-4 stays single, the id moves on.
  ArchiveHolds({u"a-1", u"a-2", u"a-3", u"a-4"});
  const int asked = client_->CountOf("QueryArchive");
  ExpectOneAskAfterTwelveSeconds(clock, "a-2");
  EXPECT_EQ(StoredIds(), (std::map<std::string, int>{{"a-1", 1}, {"a-2", 1}, {"a-3", 1}, {"a-4", 1}}));
  EXPECT_EQ(U8(Data().LoadArchiveLastId()), "a-4");
  // Nothing waits any more: no further catch-up before a-4 (a later login's asks after it).
  for (int i = 0; i < 150; ++i) {
    clock.Advance(Hux::TimeDelta::FromMilliseconds(100));
    messenger_->OnTimer();
  }
  const auto calls = client_->CallsOf("QueryArchive");
  for (size_t i = asked + 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].args[2], "a-4");
}

// The messages of one drain of the stream share one commit; their receipts and archive positions wait for it.
// When that commit fails none is acknowledged, the store forgets them, and the archive is asked again after the
// last stored id: each is then stored once.
TEST_F(ArchiveCatchUpTest, ADrainsMessagesShareOneCommitAndAFailedOneAcknowledgesNoneAndFetchesThemAgain) {
  hux_test::ScopedFakeClock clock;
  CaughtUpToFirst();
  // Receipts sent while the drain's messages were handled, and once it ended.
  auto drain = [&](std::vector<const char16_t*> ids) {
    std::vector<qvx_xmpp::IMMessageParam> records;
    for (const char16_t* id : ids) {
      records.push_back(FromPeer(id, u"live"));
      records.back().archiveId = id;
    }
    const int before = client_->CountOf("SendReceipt");
    int inside = -1;
    client_->Queue([&, records](const hux_test::FakeXmppClient::Sinks& sinks) {
      sinks.im->OnInboundBurstBegin();
      for (const auto& r : records) sinks.im->OnIMMessage(r);
      inside = client_->CountOf("SendReceipt") - before;
      sinks.im->OnInboundBurstEnd();
    });
    messenger_->OnTimer();
    return std::make_pair(inside, client_->CountOf("SendReceipt") - before);
  };
  EXPECT_EQ(drain({u"a-2", u"a-3"}), std::make_pair(0, 2));
  EXPECT_EQ(StoredIds(), (std::map<std::string, int>{{"a-1", 1}, {"a-2", 1}, {"a-3", 1}}));
  EXPECT_EQ(U8(Data().LoadArchiveLastId()), "a-3");

  env_.db->FailOutermostCommit(true);
  Hux::SetLogCapture(true);
  EXPECT_EQ(drain({u"a-4", u"a-5"}), std::make_pair(0, 0));
  Hux::TakeCapturedLog();
  Hux::SetLogCapture(false);
  env_.db->FailOutermostCommit(false);
  EXPECT_EQ(Data().FindMessage(kPeer, u"a-4"), nullptr);
  EXPECT_EQ(StoredIds(), (std::map<std::string, int>{{"a-1", 1}, {"a-2", 1}, {"a-3", 1}}));
  EXPECT_EQ(U8(Data().LoadArchiveLastId()), "a-3");

  ArchiveHolds({u"a-1", u"a-2", u"a-3", u"a-4", u"a-5"});
  ExpectOneAskAfterTwelveSeconds(clock, "a-3");
  EXPECT_EQ(StoredIds(),
            (std::map<std::string, int>{{"a-1", 1}, {"a-2", 1}, {"a-3", 1}, {"a-4", 1}, {"a-5", 1}}));
  EXPECT_EQ(U8(Data().LoadArchiveLastId()), "a-5");
}

// Room messages are in the room's archive, not the account's: one the store refused is read again from its room,
// after the room's last stored archive id, which never moves past the refused message (a later one stored
// meanwhile leaves it); each is then stored once and the id moves on.
TEST_F(ArchiveCatchUpTest, ARoomMessageTheStoreRefusedIsReadAgainFromItsRoomAfterTheLastStoredId) {
  hux_test::ScopedFakeClock clock;
  SignIn();
  Connect();
  CKeluGroup* group = Data().CreateGroup(kRoom, kPeer, u"Team", 0, 0, {});
  ASSERT_NE(group, nullptr);
  group->SetMembers({kMe, kPeer});
  auto room = [&](const char16_t* id) {
    qvx_xmpp::IMMessageParam r = FromPeer(id, u"in the room");
    r.type = qvx_xmpp::kMessageTypeRoom;
    r.sessionJid = kRoom;
    r.archiveId = Hux::CStringW(u"arch-") + id;
    client_->Queue([r](const hux_test::FakeXmppClient::Sinks& sinks) { sinks.im->OnIMMessage(r); });
    messenger_->OnTimer();
  };
  auto run = [&](int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      clock.Advance(Hux::TimeDelta::FromMilliseconds(100));
      messenger_->OnTimer();
    }
  };
  auto stored = [&]() {
    std::vector<MessageRow> rows;
    std::map<std::string, int> ids;
    if (Data().Database()->LoadMessagePage(kRoom, rows, 1000, 0, 0)) {
      for (const auto& row : rows) ++ids[U8(row.message_id)];
    }
    return ids;
  };
  room(u"r-1");
  run(1);
  EXPECT_EQ(U8(Data().LoadRoomArchiveLastId(kRoom)), "arch-r-1");

  env_.db->Fail("AddMessage");
  room(u"r-2");
  env_.db->Restore("AddMessage");
  room(u"r-3");
  run(1);
  EXPECT_EQ(stored(), (std::map<std::string, int>{{"r-1", 1}, {"r-3", 1}}));
  EXPECT_EQ(U8(Data().LoadRoomArchiveLastId(kRoom)), "arch-r-1");
  EXPECT_EQ(client_->CountOf("CatchUpRoom"), 0);
  // Not the account's archive: it holds no room message.
  const int accountQueries = client_->CountOf("QueryArchive");

  run(10);
  ASSERT_EQ(client_->CountOf("CatchUpRoom"), 1);
  EXPECT_EQ(client_->CallsOf("CatchUpRoom")[0].args[0], U8(kRoom));
  EXPECT_EQ(client_->CallsOf("CatchUpRoom")[0].args[2], "arch-r-1");
  EXPECT_EQ(client_->CountOf("QueryArchive"), accountQueries);
  // The read brings both again: r-2 is stored, r-3 is a copy, and the id moves past both.
  room(u"r-2");
  room(u"r-3");
  run(1);
  EXPECT_EQ(stored(), (std::map<std::string, int>{{"r-1", 1}, {"r-2", 1}, {"r-3", 1}}));
  EXPECT_EQ(U8(Data().LoadRoomArchiveLastId(kRoom)), "arch-r-3");
  // Nothing waits any more.
  run(30);
  EXPECT_EQ(client_->CountOf("CatchUpRoom"), 1);
}

TEST_F(ArchiveCatchUpTest, TheCatchUpTimeStaysUnlessTheArchiveAnsweredWholeAndEverythingWasStored) {
  hux_test::ScopedFakeClock clock;
  SignIn();
  Connect();
  messenger_->OnTimer();
  const Hux::Time caughtUp = Data().LoadArchiveCatchUpTime();
  ASSERT_EQ(caughtUp, clock.Now());
  clock.Advance(Hux::TimeDelta::FromHours(1));

  // Another request's end, and a failed catch-up, leave the time as it was.
  ASSERT_EQ(messenger_->StartArchiveCatchUp(), 1);
  const Hux::CStringW failing = messenger_->ArchiveCatchUpRequest();
  messenger_->OnHistorySyncProgress(u"other", qvx_xmpp::kArchiveComplete, {});
  EXPECT_EQ(messenger_->ArchiveCatchUpRequest(), failing);
  messenger_->OnHistorySyncProgress(failing, qvx_xmpp::kArchiveFailed, {});
  EXPECT_EQ(Data().LoadArchiveCatchUpTime(), caughtUp);

  // Pages left: the catch-up continues after the last archived message, from the same start.
  ASSERT_EQ(messenger_->StartArchiveCatchUp(), 1);
  messenger_->OnHistorySyncProgress(messenger_->ArchiveCatchUpRequest(), qvx_xmpp::kArchiveMore, {u"a-1", u"a-100"});
  auto calls = client_->CallsOf("QueryArchive");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].args[2], "a-100");
  EXPECT_EQ(calls[3].args[1], calls[2].args[1]);
  EXPECT_EQ(Data().LoadArchiveCatchUpTime(), caughtUp);

  // A message the store refused meanwhile keeps the time, so the next login asks again.
  const Hux::CStringW continued = messenger_->ArchiveCatchUpRequest();
  ASSERT_FALSE(continued.IsEmpty());
  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(u"", kPeer, u"no-session"), {}, {}, {}, 0), 0);
  messenger_->OnHistorySyncProgress(continued, qvx_xmpp::kArchiveComplete, {});
  EXPECT_EQ(Data().LoadArchiveCatchUpTime(), caughtUp);

  // Answered whole with everything stored: the time the query was asked.
  const Hux::Time asked = clock.Now();
  ASSERT_EQ(messenger_->StartArchiveCatchUp(), 1);
  clock.Advance(Hux::TimeDelta::FromMinutes(1));
  messenger_->OnHistorySyncProgress(messenger_->ArchiveCatchUpRequest(), qvx_xmpp::kArchiveComplete, {});
  EXPECT_EQ(Data().LoadArchiveCatchUpTime(), asked);

  // A server that never says "complete" cannot keep the catch-up going.
  clock.Advance(Hux::TimeDelta::FromHours(1));
  ASSERT_EQ(messenger_->StartArchiveCatchUp(), 1);
  const int before = client_->CountOf("QueryArchive");
  for (int i = 0; i < 50 && !messenger_->ArchiveCatchUpRequest().IsEmpty(); ++i) {
    messenger_->OnHistorySyncProgress(messenger_->ArchiveCatchUpRequest(), qvx_xmpp::kArchiveMore, {u"a", u"b"});
  }
  EXPECT_EQ(client_->CountOf("QueryArchive") - before, CKeluMessenger::kArchiveCatchUpRequests - 1);
  EXPECT_TRUE(messenger_->ArchiveCatchUpRequest().IsEmpty());
  EXPECT_EQ(Data().LoadArchiveCatchUpTime(), asked);

  // Sign-out forgets a catch-up still running: its answer is no other account's.
  ASSERT_EQ(messenger_->StartArchiveCatchUp(), 1);
  messenger_->SignOut();
  EXPECT_TRUE(messenger_->ArchiveCatchUpRequest().IsEmpty());
}

}  // namespace
}  // namespace messenger_test
