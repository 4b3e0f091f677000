// History handed back by the XMPP client is stored without the live road's side effects, once; parked
// encrypted messages that wait 7 whole seconds or more are shown as "no key now".

#include <string>

#include "fake_clock.h"
#include "messenger/history_request_tracker.h"
#include "messenger_fakes.h"
#include "messenger_store/kelu_message.h"

namespace messenger_test {
namespace {

qvx_xmpp::HistoryBatchParam Batch(const char* request, const char* id, int type = 1) {
  qvx_xmpp::HistoryBatchParam b;
  b.code = qvx_xmpp::HistoryBatchParam::kHistory;
  b.requestId = request;
  b.messageId = id;
  b.requestType = type;
  return b;
}

class HistoryStoreTest : public MessengerTest {
 protected:
  CKeluMessage* History(const Hux::CStringW& from, const Hux::CStringW& id, const char* serverTime) {
    CKeluMessage* m = NewMessage(kPeer, from, id);
    m->SetServerTimeText(Hux::FromUtf8(serverTime));
    return m;
  }
  void Track(const char* request, const char* id, int last) {
    XMSMessageParam_s p;
    p.kind = 1;
    p.requestId = Hux::CStringA(request);
    p.stanza = Hux::CStringA(("<message id='" + std::string(id) + "'/>").c_str());
    p.session = kPeer;
    p.last = last;
    messenger_->HistoryTracker()->DecorateStanza(p);
  }
};

TEST_F(HistoryStoreTest, StoredOnceWithoutAnnouncementAndTheTrackerHearsEveryPath) {
  SignIn();
  KnowPeer();
  Track("r1", "m-1", 0);
  Track("r1", "m-2", 0);
  Track("r1", "m-3", 1);
  ui_.calls.clear();
  EXPECT_EQ(messenger_->OnHistoryMessageReceived(History(kPeer, u"m-1", "0"), {}, {}, {}, Batch("r1", "m-1")), 1);
  // The copy fed again stores nothing new and gives the held message its server time.
  EXPECT_EQ(
      messenger_->OnHistoryMessageReceived(History(kPeer, u"m-1", "1700000000500"), {}, {}, {}, Batch("r1", "m-1")), 1);
  EXPECT_EQ(Data().FindMessage(kPeer, u"m-1")->GetServerTimeMs(), 1700000000500);
  // A held message with a server time keeps it.
  EXPECT_EQ(
      messenger_->OnHistoryMessageReceived(History(kPeer, u"m-1", "1800000000000"), {}, {}, {}, Batch("r1", "m-1")), 1);
  EXPECT_EQ(Data().FindMessage(kPeer, u"m-1")->GetServerTimeMs(), 1700000000500);
  // The user's own message is stored read; the payload entry is skipped; the last one completes the session.
  EXPECT_EQ(messenger_->OnHistoryMessageReceived(History(kMe, u"m-3", "1"), {}, {}, {}, Batch("r1", "m-3")), 1);
  EXPECT_EQ(Data().FindMessage(kPeer, u"m-3")->GetReadValue(), 1);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"query 100000200 r1 peer@kelu.example [ m-1 m-2 m-3 ]"}));
  EXPECT_EQ(ui_.CountPrefix("new "), 0);
}

TEST_F(HistoryStoreTest, SkippedLastEntryCompletesItsSession) {
  SignIn();
  KnowPeer();
  Track("r2", "m-1", 0);
  Track("r2", "m-2", 1);
  ui_.calls.clear();
  EXPECT_EQ(messenger_->OnHistoryMessageSkipped(Batch("r2", "m-2")), 1);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"query 100000200 r2 peer@kelu.example [ m-1 m-2 ]"}));
}

TEST_F(HistoryStoreTest, MessageWithoutSessionIsFreedAndStillTold) {
  SignIn();
  KnowPeer();
  Track("r3", "m-1", 1);
  ui_.calls.clear();
  auto* m = new CKeluMessage(Hux::CStringW(), nullptr, nullptr);
  m->SetMessageId(u"m-1");
  EXPECT_EQ(messenger_->OnHistoryMessageReceived(m, {}, {}, {}, Batch("r3", "m-1")), 0);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"query 100000200 r3 peer@kelu.example [ m-1 ]"}));
}

TEST_F(HistoryStoreTest, SweepTurnsRecordsParkedSevenSecondsIntoNoKeyNow) {
  hux_test::ScopedFakeClock clock;
  clock.SetTimeT(1000000);
  SignIn();
  KnowPeer();
  struct Parked {
    const char16_t* id;
    int state;
    int agoSeconds;
  };
  // In parking order; the third was parked 6 s ago and stops the sweep before the older fourth.
  const Parked parked[] = {{u"m-1", 3, 9}, {u"m-2", 13, 7}, {u"m-5", 2, 7}, {u"m-3", 3, 6}, {u"m-4", 3, 10}};
  auto& records = messenger_->ParkedMessages().List();
  for (const Parked& p : parked) {
    ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, p.id), {}, {}, {}, 0), 1);
    CKeluMessage* m = Data().FindMessage(kPeer, p.id);
    m->SetState(p.state);
    messenger_->ParkedMessages().Park(
        {Hux::Time::Now() - Hux::TimeDelta::FromSeconds(p.agoSeconds), Hux::CStringW(kPeer), u"key-1", p.id});
  }
  ui_.calls.clear();
  messenger_->SweepParkedMessages(Hux::Time::Now());
  auto state = [&](const char16_t* id) { return Data().FindMessage(kPeer, id)->GetMessageState(); };
  EXPECT_EQ(state(u"m-1"), 11);
  EXPECT_EQ(state(u"m-2"), 11);
  EXPECT_EQ(state(u"m-5"), 2);
  EXPECT_EQ(state(u"m-3"), 3);
  EXPECT_EQ(state(u"m-4"), 3);
  EXPECT_EQ(ui_.CountPrefix("e2emsg peer@kelu.example "), 2);
  EXPECT_EQ(records.size(), 2u);
  // A second later the sixth-second record is due, and the older one behind it too.
  clock.Advance(Hux::TimeDelta::FromSeconds(1));
  messenger_->OnTimer();
  EXPECT_EQ(state(u"m-3"), 11);
  EXPECT_EQ(state(u"m-4"), 11);
  EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace messenger_test
