// Nothing the server handed over is lost by a crash: after a login the messenger catches up from the server's
// archive since the stored catch-up time; what it already stored (also on disk only) is dropped by its id, and
// what the catch-up brings is stored without being announced as new.

#include <map>
#include <string>

#include "fake_clock.h"
#include "kelu_data/messenger_db.h"
#include "messenger_fakes.h"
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

  // The next login, an hour later, starts a margin before the time of the first.
  clock.Advance(Hux::TimeDelta::FromHours(1));
  Restart();
  Connect();
  ASSERT_EQ(client_->CountOf("QueryArchive"), 1);
  EXPECT_EQ(AskedStart(0), static_cast<int64_t>(firstLogin.ToTimeT()) * 1000 - CKeluMessenger::kArchiveCatchUpMarginMs);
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
