// Every send ends resolved: the server takes it (sent), answers it with an error (failed), or the
// connection drops first (failed, then sent again under the same id after the re-login while the resend
// rules keep it, else given up). A send the store refuses reaches the UI with its reason.

#include <algorithm>

#include "e2e/message_send_record.h"
#include "kelu_data/messenger_db.h"
#include "messenger_fakes.h"
#include "messenger_store/kelu_message.h"
#include "platform/testing/fake_clock.h"
#include "qvx_xmpp/stanza_codec.h"

namespace messenger_test {
namespace {

class SendResolutionTest : public MessengerTest {
 protected:
  void SetUp() override {
    SignIn();
    Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
    Connect();
    ui_.calls.clear();
  }
  // A text to the peer; its local id, and its message id in `id`.
  Hux::CStringW Send(const Hux::CStringW& text, Hux::CStringW* id) {
    Hux::CStringW localId;
    EXPECT_EQ(messenger_->SendTextMessage(kPeer, {}, text, &localId, {}, nullptr), 1);
    CKeluMessage* stored = Data().GetCachedMessage(kPeer, localId);
    *id = stored ? stored->GetMessageId() : Hux::CStringW();
    return localId;
  }
  int StateOf(const Hux::CStringW& localId) {
    CKeluMessage* m = Data().GetCachedMessage(kPeer, localId);
    return m ? m->GetMessageState() : -1;
  }
  void Ack(const Hux::CStringW& id, const Hux::CStringW& error = {}) {
    messenger_->GetXmppWrapper()->OnMessageUpdated(id, id, u"1700000000123", error);
  }
  void LoseConnection() {
    client_->QueueDisconnect(2, 0);
    messenger_->OnTimer();
  }
  // How the server (or the link) answers a send.
  enum class Answer { kAck, kAckThenLateLoss, kBounce, kConnectionLost, kNone };
  void Resolve(const Hux::CStringW& id, Answer answer) {
    switch (answer) {
      case Answer::kAck:
        Ack(id);
        break;
      case Answer::kAckThenLateLoss:
        Ack(id);
        messenger_->OnMessageUpdateText(kPeer, id);
        break;
      case Answer::kBounce:
        Ack(id, u"service-unavailable");
        break;
      case Answer::kConnectionLost:
        LoseConnection();
        break;
      case Answer::kNone:
        break;
    }
  }
  // Ticks for `seconds` in 100 ms steps, as the application does.
  void Run(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      clock_.Advance(Hux::TimeDelta::FromMilliseconds(100));
      messenger_->OnTimer();
    }
  }
  // How often the client put this message id on the wire.
  int TimesSent(const Hux::CStringW& id) {
    int n = 0;
    for (const auto& sent : client_->sent()) n += sent.record.messageId == id ? 1 : 0;
    return n;
  }
  // A text sent while the store refuses writes, held and acknowledged; the store takes writes again. Its id.
  Hux::CStringW HoldAcknowledgedText(const Hux::CStringW& text) {
    env_.db->Fail("AddMessage");
    Hux::CStringW localId;
    EXPECT_EQ(messenger_->SendTextMessage(kPeer, {}, text, &localId, {}, nullptr), 1);
    const Hux::CStringW id = client_->sent().back().record.messageId;
    Ack(id);
    env_.db->Restore("AddMessage");
    EXPECT_EQ(messenger_->HeldSends().size(), 1u);
    return id;
  }
  // The send results the UI heard.
  std::vector<std::string> Results() const {
    std::vector<std::string> sent;
    for (const std::string& call : ui_.calls) {
      if (call.rfind("sent ", 0) == 0) sent.push_back(call);
    }
    return sent;
  }
  std::string Result(const Hux::CStringW& localId, int code) {
    return "sent peer@kelu.example " + U8(localId) + " " + std::to_string(code);
  }

  hux_test::ScopedFakeClock clock_;
};

TEST_F(SendResolutionTest, TheServersAnswerOrTheLostConnectionResolvesEachSend) {
  struct Case {
    const char* what;
    Answer answer;
    int state;
    int result;  // what the UI hears after the send's own 0
  };
  const Case cases[] = {
      {"acknowledged", Answer::kAck, kMessageStateSent, 0},
      {"bounced", Answer::kBounce, kMessageStateSendFailed, -1},
      {"connection lost", Answer::kConnectionLost, kMessageStateSendFailed, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.calls.clear();
    if (!messenger_->IsXmppLoggedIn()) Run(5);
    ASSERT_TRUE(messenger_->IsXmppLoggedIn());
    Hux::CStringW id;
    const Hux::CStringW localId = Send(u"hello", &id);
    ASSERT_EQ(StateOf(localId), kMessageStateSending);
    Resolve(id, c.answer);
    EXPECT_EQ(StateOf(localId), c.state);
    std::vector<std::string> heard;
    for (const std::string& call : ui_.calls) {
      if (call.rfind("sent ", 0) == 0) heard.push_back(call);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{Result(localId, 0), Result(localId, c.result)}));
    // Resolved for good: a late answer for the same id changes nothing.
    Ack(id);
    EXPECT_EQ(StateOf(localId), c.state);
  }
}

TEST_F(SendResolutionTest, ABounceIsNeverSentAgain) {
  Hux::CStringW id;
  const Hux::CStringW localId = Send(u"to nobody", &id);
  Ack(id, u"service-unavailable");
  LoseConnection();
  Run(8);
  ASSERT_TRUE(messenger_->IsXmppLoggedIn());
  EXPECT_EQ(TimesSent(id), 1);
  EXPECT_EQ(StateOf(localId), kMessageStateSendFailed);
}

TEST_F(SendResolutionTest, ALostSendGoesOutAgainWithTheSameIdAfterTheRelogin) {
  Hux::CStringW id;
  const Hux::CStringW localId = Send(u"across the drop", &id);
  LoseConnection();
  EXPECT_EQ(StateOf(localId), kMessageStateSendFailed);
  // The back-off's first delay is at most 3 s: the re-login comes well inside the resend window.
  Run(8);
  ASSERT_TRUE(messenger_->IsXmppLoggedIn());
  EXPECT_EQ(TimesSent(id), 2);
  EXPECT_EQ(StateOf(localId), kMessageStateSending);
  ui_.calls.clear();
  Ack(id);
  EXPECT_EQ(StateOf(localId), kMessageStateSent);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{Result(localId, 0)}));
  // Done: no further copy, also when the sent message is queued again (a retry raced the sweep).
  messenger_->ResendQueue().AddMessage(Data().GetCachedMessage(kPeer, localId), CMessageResendQueue::kKindSend);
  Run(20);
  EXPECT_EQ(TimesSent(id), 2);
  EXPECT_TRUE(messenger_->ResendQueue().Entries().empty());
}

TEST_F(SendResolutionTest, ATextWrittenWhileDisconnectedGoesOutAfterTheRelogin) {
  LoseConnection();
  Hux::CStringW id;
  const Hux::CStringW localId = Send(u"written offline", &id);
  EXPECT_EQ(StateOf(localId), kMessageStateSending);
  EXPECT_EQ(TimesSent(id), 0);
  Run(8);
  ASSERT_TRUE(messenger_->IsXmppLoggedIn());
  EXPECT_EQ(TimesSent(id), 1);
  Ack(id);
  EXPECT_EQ(StateOf(localId), kMessageStateSent);
}

// A text that waited for the connection goes out in the tick the re-login succeeds, not at a later sweep that may
// come after its expiry: one re-logged in at 9 s of its age still goes out.
TEST_F(SendResolutionTest, ATextThatWaitedGoesOutAtTheReloginItself) {
  messenger_->GetXmppWrapper()->SetReloginAllowed(0);
  LoseConnection();
  Hux::CStringW id;
  const Hux::CStringW localId = Send(u"waited", &id);
  Run(9);
  ASSERT_FALSE(messenger_->IsXmppLoggedIn());
  messenger_->GetXmppWrapper()->SetReloginAllowed(1);
  for (int i = 0; i < 20 && !messenger_->IsXmppLoggedIn(); ++i) {
    clock_.Advance(Hux::TimeDelta::FromMilliseconds(100));
    messenger_->OnTimer();
  }
  ASSERT_TRUE(messenger_->IsXmppLoggedIn());
  EXPECT_EQ(TimesSent(id), 1);
  Run(3);
  EXPECT_EQ(TimesSent(id), 1);
  Ack(id);
  EXPECT_EQ(StateOf(localId), kMessageStateSent);
}

TEST_F(SendResolutionTest, ASendTheResendRulesDropIsGivenUpAsFailedAndStaysFailed) {
  client_->ScriptLoginAnswer(1);  // the server stays away
  LoseConnection();
  Hux::CStringW lostId, offlineId;
  const Hux::CStringW lost = Send(u"lost", &lostId);
  ui_.calls.clear();
  Run(12);
  EXPECT_FALSE(messenger_->IsXmppLoggedIn());
  EXPECT_EQ(StateOf(lost), kMessageStateSendFailed);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{Result(lost, CMessageResendQueue::kResultExpired)}));
  EXPECT_TRUE(messenger_->ResendQueue().Entries().empty());

  // Given up for good: the row says failed after a restart, and a later login sends nothing.
  client_->ScriptLoginAnswer(0);
  Run(150);
  ASSERT_TRUE(messenger_->IsXmppLoggedIn());
  EXPECT_EQ(TimesSent(lostId), 0);
  messenger_.reset();
  env_.Restart();
  Make();
  SignIn();
  CKeluMessage* again = Data().GetOrLoadMessage(kPeer, lostId);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetMessageState(), kMessageStateSendFailed);
}

// A send the client refused waits in the queue and is given up; the connection dropped later does not bring
// it back.
TEST_F(SendResolutionTest, AGivenUpSendStaysGivenUpAcrossALaterDrop) {
  client_->SetResult("SendMessage", 3);
  Hux::CStringW id;
  const Hux::CStringW localId = Send(u"refused by the client", &id);
  Run(12);
  EXPECT_EQ(StateOf(localId), kMessageStateSendFailed);
  client_->SetResult("SendMessage", 0);
  LoseConnection();
  Run(8);
  ASSERT_TRUE(messenger_->IsXmppLoggedIn());
  EXPECT_EQ(TimesSent(id), 0);
  EXPECT_EQ(StateOf(localId), kMessageStateSendFailed);
}

TEST_F(SendResolutionTest, ASendTheStoreRefusesTellsTheUIWhy) {
  // Once the roster is in, a jid the store does not know has no chat to hold the message.
  messenger_->GetXmppWrapper()->OnRosterReceived();
  ui_.calls.clear();
  Hux::CStringW localId = u"unchanged";
  EXPECT_EQ(messenger_->SendTextMessage(u"stranger@kelu.example", {}, u"hi", &localId, {}, nullptr), 0);
  EXPECT_TRUE(localId.IsEmpty());
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"sent stranger@kelu.example  " + std::to_string(kSendNoMessage)}));
  EXPECT_TRUE(client_->sent().empty());
}

// A text the store refuses after it went out is a sent text: the send answers success (no local id yet), the
// server's answer is kept on the held copy, and the timer writes it once the store takes writes again, with the
// state the answer gave. One refused before it could go out fails and never goes out.
TEST_F(SendResolutionTest, ASentTextTheStoreRefusesIsStoredLaterWithItsAnswer) {
  struct Case {
    const char* what;
    Answer answer;
    int state;                  // once stored
    std::vector<int> results;   // what the UI hears once it is stored
    int timesSent;              // after a re-login
  };
  const Case cases[] = {
      {"acknowledged while held", Answer::kAck, kMessageStateSent, {0}, 1},
      {"bounced while held", Answer::kBounce, kMessageStateSendFailed, {0, -1}, 1},
      {"connection lost while held: out again", Answer::kConnectionLost, kMessageStateSending, {0, -1}, 2},
      {"no answer yet", Answer::kNone, kMessageStateSending, {0}, 1},
      {"acknowledged, then a late loss report", Answer::kAckThenLateLoss, kMessageStateSent, {0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!messenger_->IsXmppLoggedIn()) Run(5);
    ASSERT_TRUE(messenger_->IsXmppLoggedIn());
    ui_.calls.clear();
    env_.db->Fail("AddMessage");
    Hux::CStringW localId = u"unchanged";
    EXPECT_EQ(messenger_->SendTextMessage(kPeer, {}, Hux::FromUtf8(c.what), &localId, {}, nullptr), 1);
    EXPECT_TRUE(localId.IsEmpty());
    ASSERT_FALSE(client_->sent().empty());
    const Hux::CStringW id = client_->sent().back().record.messageId;
    EXPECT_EQ(messenger_->HeldSends().size(), 1u);
    Resolve(id, c.answer);
    auto results = [&] {
      std::vector<std::string> sent;
      for (const std::string& call : ui_.calls) {
        if (call.rfind("sent ", 0) == 0) sent.push_back(call);
      }
      return sent;
    };
    Run(3);  // the store still refuses: it stays held, and the UI hears no result
    EXPECT_EQ(messenger_->HeldSends().size(), 1u);
    EXPECT_EQ(results(), std::vector<std::string>{});
    env_.db->Restore("AddMessage");
    Run(3);
    EXPECT_TRUE(messenger_->HeldSends().empty());
    CKeluMessage* stored = Data().GetOrLoadMessage(kPeer, id);
    ASSERT_NE(stored, nullptr);
    std::vector<std::string> heard;
    for (int code : c.results) heard.push_back(Result(stored->GetLocalId(), code));
    EXPECT_EQ(results(), heard);
    Run(8);
    // A later case may meet the stand-in's own drop; it logs in again by itself.
    for (int i = 0; i < 60 && !messenger_->IsXmppLoggedIn(); ++i) Run(1);
    ASSERT_TRUE(messenger_->IsXmppLoggedIn());
    EXPECT_EQ(TimesSent(id), c.timesSent);
    EXPECT_EQ(StateOf(stored->GetLocalId()), c.state);
    // On disk once, with that state.
    MessageRow row;
    ASSERT_TRUE(Data().Database()->LoadMessage(kPeer, id, row));
    EXPECT_EQ(row.state, c.state);
    EXPECT_EQ(row.body, Hux::FromUtf8(c.what));
    // The server's time came with its answer while the text was held.
    if (c.state == kMessageStateSent) {
      EXPECT_EQ(row.server_time, 1700000000123);
    }
  }
}

// A held text is written again every 2 s, not at every tick of a full disk; a clock set back does not make it
// wait out the hours it went back.
TEST_F(SendResolutionTest, HeldTextsAreWrittenAfterTheRetryTimeOrAtOnceWhenTheClockWentBack) {
  struct Case {
    const char* what;
    Hux::TimeDelta step;  // from the hold to the next tick
    bool storedThen;
  };
  const Case cases[] = {
      {"the next tick", Hux::TimeDelta::FromMilliseconds(100), false},
      {"2 s later", Hux::TimeDelta::FromSeconds(2), true},
      {"the clock set back an hour", Hux::TimeDelta::FromSeconds(-3600), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!messenger_->IsXmppLoggedIn()) Run(5);
    ASSERT_TRUE(messenger_->IsXmppLoggedIn());
    const Hux::CStringW id = HoldAcknowledgedText(Hux::FromUtf8(c.what));
    clock_.SetNow(clock_.Now() + c.step);
    messenger_->OnTimer();
    EXPECT_EQ(messenger_->HeldSends().empty(), c.storedThen);
    Run(3);
    EXPECT_TRUE(messenger_->HeldSends().empty());
    EXPECT_EQ(StateOf(Data().GetOrLoadMessage(kPeer, id)->GetLocalId()), kMessageStateSent);
  }
}

// The server's archive handed the account's own copy over while the text was held: that copy stands, and the held
// one leaves without a second write.
TEST_F(SendResolutionTest, AHeldTextWhoseOwnCopyWasStoredMeanwhileIsNotWrittenAgain) {
  const Hux::CStringW id = HoldAcknowledgedText(u"copied");
  qvx_xmpp::IMMessageParam copy = FromPeer(id, u"copied");
  copy.from = kMe;
  copy.to = kPeer;
  copy.realTo = kPeer;
  messenger_->GetXmppWrapper()->OnIMMessage(copy);
  ASSERT_NE(Data().FindMessage(kPeer, id), nullptr);
  const int adds = env_.db->CallCount("AddMessage");
  Run(3);
  EXPECT_TRUE(messenger_->HeldSends().empty());
  EXPECT_EQ(env_.db->CallCount("AddMessage"), adds);
}

// A text still held at the sign-out gets one last write, so the store keeps it though the retry time had not come.
TEST_F(SendResolutionTest, TheSignOutWritesHeldTextsOnceMore) {
  const Hux::CStringW id = HoldAcknowledgedText(u"kept at the sign-out");
  messenger_->SignOut();
  CKeluMessage* again = LoadedAfterRestart(id);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetMessageState(), kMessageStateSent);
}

// What never went out when the user quits ends failed in the store and the UI, once, and never goes out later: a
// text written while the link was down, and one lost with it and queued. One handed to the server and not yet
// answered is not among them.
TEST_F(SendResolutionTest, TextsThatNeverWentOutAreGivenUpOnceAndStayUnsent) {
  Hux::CStringW lostId, offlineId;
  const Hux::CStringW lost = Send(u"lost with the link", &lostId);
  EXPECT_TRUE(messenger_->UnsentMessages().empty());  // in flight
  client_->ScriptLoginAnswer(1);  // the server stays away
  LoseConnection();
  const Hux::CStringW offline = Send(u"written offline", &offlineId);
  EXPECT_EQ(messenger_->UnsentMessages().size(), 2u);
  ui_.calls.clear();
  EXPECT_EQ(messenger_->GiveUpUnsentMessages(), 2u);
  EXPECT_EQ(StateOf(lost), kMessageStateSendFailed);
  EXPECT_EQ(StateOf(offline), kMessageStateSendFailed);
  std::vector<std::string> heard = Results();
  std::sort(heard.begin(), heard.end());
  std::vector<std::string> expected{Result(lost, CMessageResendQueue::kResultExpired),
                                    Result(offline, CMessageResendQueue::kResultExpired)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(heard, expected);
  EXPECT_TRUE(messenger_->UnsentMessages().empty());
  EXPECT_EQ(messenger_->GiveUpUnsentMessages(), 0u);
  MessageRow row;
  ASSERT_TRUE(Data().Database()->LoadMessage(kPeer, offlineId, row));
  EXPECT_EQ(row.state, kMessageStateSendFailed);
  // The server back: neither goes out.
  client_->ScriptLoginAnswer(0);
  Run(150);
  ASSERT_TRUE(messenger_->IsXmppLoggedIn());
  EXPECT_EQ(TimesSent(lostId), 1);
  EXPECT_EQ(TimesSent(offlineId), 0);
}

// A failure the UI hears is of a message that ended, or of one still queued to go out again: a text lost with the
// link is queued when the UI hears its -1, and no longer when it hears its 5003, so the UI can tell which failures
// to show as final.
TEST_F(SendResolutionTest, TheUIHearsWhetherAFailedTextIsStillQueuedToGoOutAgain) {
  struct QueueWatchingUI : RecordingUI {
    void OnMessageSendResult(const Hux::CStringW& s, const Hux::CStringW& id, int32_t r) override {
      if (r != 0) heard.push_back(std::to_string(r) + (queue->IsQueued(s, id) ? " queued" : " ended"));
    }
    const CMessageResendQueue* queue = nullptr;
    std::vector<std::string> heard;
  } ui;
  ui.queue = &messenger_->ResendQueue();
  messenger_->SetMsgUI(&ui);
  Hux::CStringW id;
  Send(u"lost with the link", &id);
  client_->ScriptLoginAnswer(1);  // the server stays away
  LoseConnection();
  Run(12);
  EXPECT_EQ(ui.heard, (std::vector<std::string>{"-1 queued", "5003 ended"}));
  messenger_->SetMsgUI(&ui_);
}

// The UI hears once that the store refuses writes, however many it refuses, and once that it takes them again,
// when what it refused is stored.
TEST_F(SendResolutionTest, TheUIHearsOnceThatTheStoreRefusesWritesAndOnceThatItTakesThemAgain) {
  env_.db->Fail("AddMessage");
  Hux::CStringW localId;
  ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"one", &localId, {}, nullptr), 1);
  ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"two", &localId, {}, nullptr), 1);
  Run(3);
  EXPECT_EQ(ui_.storeChanges, std::vector<std::string>{"0 0"});
  env_.db->Restore("AddMessage");
  Run(3);
  EXPECT_TRUE(messenger_->HeldSends().empty());
  EXPECT_EQ(ui_.storeChanges, (std::vector<std::string>{"0 0", "1 0"}));
  ASSERT_EQ(messenger_->SendTextMessage(kPeer, {}, u"three", &localId, {}, nullptr), 1);
  Run(3);
  EXPECT_EQ(ui_.storeChanges.size(), 2u);
}

// The sign-out ends what never went out, so the UI hears it before the next start lists it failed.
TEST_F(SendResolutionTest, TheSignOutGivesUpWhatNeverWentOut) {
  client_->ScriptLoginAnswer(1);
  LoseConnection();
  Hux::CStringW id;
  const Hux::CStringW offline = Send(u"written offline", &id);
  ui_.calls.clear();
  messenger_->SignOut();
  EXPECT_EQ(Results(), (std::vector<std::string>{Result(offline, CMessageResendQueue::kResultExpired)}));
}

// A stop without a sign-out (the application ends) also ends what never went out: failed on disk, heard once.
TEST_F(SendResolutionTest, TheStopGivesUpWhatNeverWentOut) {
  client_->ScriptLoginAnswer(1);
  LoseConnection();
  Hux::CStringW id;
  const Hux::CStringW offline = Send(u"written offline", &id);
  ui_.calls.clear();
  messenger_->Stop();
  EXPECT_EQ(Results(), (std::vector<std::string>{Result(offline, CMessageResendQueue::kResultExpired)}));
  MessageRow row;
  ASSERT_TRUE(Data().Database()->LoadMessage(kPeer, id, row));
  EXPECT_EQ(row.state, kMessageStateSendFailed);
  EXPECT_TRUE(messenger_->UnsentMessages().empty());
}

// The archive's copy of a text the account sent settles it sent, whatever was said before, and the UI hears it
// once; a copy under the same id from someone else settles nothing.
TEST_F(SendResolutionTest, OnlyTheAccountsOwnCopySettlesAFailedText) {
  Hux::CStringW id;
  const Hux::CStringW localId = Send(u"delivered, then the link went", &id);
  client_->ScriptLoginAnswer(1);
  LoseConnection();
  Run(12);  // given up
  ASSERT_EQ(StateOf(localId), kMessageStateSendFailed);
  client_->ScriptLoginAnswer(0);
  Run(150);
  ASSERT_TRUE(messenger_->IsXmppLoggedIn());
  ui_.calls.clear();
  messenger_->GetXmppWrapper()->OnIMMessage(FromPeer(id, u"not yours"));
  EXPECT_EQ(StateOf(localId), kMessageStateSendFailed);
  qvx_xmpp::IMMessageParam own = FromPeer(id, u"delivered, then the link went");
  own.from = kMe;
  own.to = kPeer;
  own.realTo = kPeer;
  messenger_->GetXmppWrapper()->OnIMMessage(own);
  messenger_->GetXmppWrapper()->OnIMMessage(own);
  EXPECT_EQ(StateOf(localId), kMessageStateSent);
  EXPECT_EQ(Results(), (std::vector<std::string>{Result(localId, 0)}));
  MessageRow row;
  ASSERT_TRUE(Data().Database()->LoadMessage(kPeer, id, row));
  EXPECT_EQ(row.state, kMessageStateSent);
}

// A peer's message under the id of a text the account has sent and the server has not answered yet leaves that
// text in flight: the server's answer still settles it, once.
TEST_F(SendResolutionTest, AnotherSendersCopyUnderThePendingTextsIdLeavesItInFlight) {
  Hux::CStringW id;
  const Hux::CStringW localId = Send(u"on its way", &id);
  ASSERT_EQ(StateOf(localId), kMessageStateSending);
  ui_.calls.clear();
  messenger_->GetXmppWrapper()->OnIMMessage(FromPeer(id, u"same id, another sender"));
  EXPECT_EQ(StateOf(localId), kMessageStateSending);
  Ack(id);
  EXPECT_EQ(StateOf(localId), kMessageStateSent);
  EXPECT_EQ(Results(), (std::vector<std::string>{Result(localId, 0)}));
}

// Two outages: texts written in the first go out at its re-login; the server takes one and the link drops before
// its answer; the second outage outlasts the resend expiry, so both are given up. The next login's catch-up
// brings the account's own copy of the one that went out: it ends sent, the UI hears that once, and neither goes
// out again; the one the server never took stays failed.
TEST_F(SendResolutionTest, ATextGivenUpAfterItWentOutEndsSentByTheArchiveCopyAtTheNextLogin) {
  // Away while the re-login is held back; back at once when it is allowed.
  auto away = [&] {
    messenger_->GetXmppWrapper()->SetReloginAllowed(0);
    LoseConnection();
  };
  auto reconnect = [&] {
    messenger_->GetXmppWrapper()->SetReloginAllowed(1);
    for (int i = 0; i < 1500 && !messenger_->IsXmppLoggedIn(); ++i) {
      clock_.Advance(Hux::TimeDelta::FromMilliseconds(100));
      messenger_->OnTimer();
    }
    ASSERT_TRUE(messenger_->IsXmppLoggedIn());
    messenger_->OnTimer();  // the catch-up's answer
  };
  away();
  Hux::CStringW tookId, lostId;
  const Hux::CStringW took = Send(u"taken by the server", &tookId);
  const Hux::CStringW lost = Send(u"never reached it", &lostId);
  Run(3);
  reconnect();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(TimesSent(tookId), 1);
  ASSERT_EQ(TimesSent(lostId), 1);
  const int64_t tookAtMs = static_cast<int64_t>(clock_.Now().ToTimeT()) * 1000;
  // The link goes before either answer; the server stays away past the expiry.
  away();
  Run(15);
  ASSERT_EQ(StateOf(took), kMessageStateSendFailed);
  ASSERT_EQ(StateOf(lost), kMessageStateSendFailed);
  qvx_xmpp::IMMessageParam own = FromPeer(tookId, u"taken by the server");
  own.from = kMe;
  own.to = kPeer;
  own.realTo = kPeer;
  own.serverTimeValue = Hux::FromUtf8(std::to_string(tookAtMs));
  client_->SetArchive({own});
  ui_.calls.clear();
  reconnect();
  ASSERT_FALSE(HasFatalFailure());
  Run(15);
  EXPECT_EQ(StateOf(took), kMessageStateSent);
  EXPECT_EQ(StateOf(lost), kMessageStateSendFailed);
  EXPECT_EQ(Results(), (std::vector<std::string>{Result(took, 0)}));
  EXPECT_EQ(TimesSent(tookId), 1);
  EXPECT_EQ(TimesSent(lostId), 1);
  MessageRow row;
  ASSERT_TRUE(Data().Database()->LoadMessage(kPeer, tookId, row));
  EXPECT_EQ(row.state, kMessageStateSent);
}

TEST_F(SendResolutionTest, ATextTheStoreRefusesBeforeItWentOutFailsAndNeverGoesOut) {
  LoseConnection();
  env_.db->Fail("AddMessage");
  ui_.calls.clear();
  Hux::CStringW localId;
  EXPECT_EQ(messenger_->SendTextMessage(kPeer, {}, u"offline, refused", &localId, {}, nullptr), 0);
  EXPECT_TRUE(localId.IsEmpty());
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{Result({}, kSendRefused)}));
  EXPECT_TRUE(messenger_->HeldSends().empty());
  env_.db->Restore("AddMessage");
  Run(8);
  ASSERT_TRUE(messenger_->IsXmppLoggedIn());
  EXPECT_TRUE(client_->sent().empty());
}

// XML has no place for C0 controls (but tab, LF, CR), U+FFFE, U+FFFF or a lone surrogate: the wire carries
// U+FFFD, and so does the sender's stored copy, which is what the receiver stores.
TEST_F(SendResolutionTest, TheStoredCopyIsTheTextThatWentOnTheWire) {
  Hux::CStringW written(u"a\u0001b\tc\uFFFEd");
  written += Hux::CStringW(std::u16string(1, static_cast<char16_t>(0xD800)));
  const Hux::CStringW carried(u"a\uFFFDb\tc\uFFFDd\uFFFD");
  Hux::CStringW id;
  const Hux::CStringW localId = Send(written, &id);
  ASSERT_EQ(client_->sent().size(), 1u);
  qvx_xmpp::IMMessageParam received;
  ASSERT_EQ(qvx_xmpp::StanzaCodec::Decode(client_->sent()[0].stanza, &received), qvx_xmpp::StanzaError::kNone);
  EXPECT_EQ(received.body, carried);
  CKeluMessage* stored = Data().GetCachedMessage(kPeer, localId);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetBodyText(), carried);
  EXPECT_EQ(StoredBodyAfterRestart(id), carried);
}

// The notification manager's invitations go out as chat messages the store does not hold: their fate goes
// to the manager instead (0 taken, 10 lost or refused), and a stored message's never does.
class RecordingChannelListener : public INOSChannelListener {
 public:
  void OnInvitationMessage(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                           const Hux::CStringA&) override {}
  void OnType2Message(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringA&) override {}
  void OnType3Message(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringA&) override {}
  void OnChannelEvent(const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&) override {}
  void OnSendResult(int code, const Hux::CStringW& sessionId, const Hux::CStringW& requestId) override {
    results.push_back(std::to_string(code) + " " + U8(sessionId) + " " + U8(requestId));
  }
  void OnChannelReady(int, int) override {}
  int NextSequence() override { return 0; }
  std::vector<std::string> results;
};

TEST_F(SendResolutionTest, AStanzaThatIsNoStoredMessageResolvesAtTheNotificationManager) {
  RecordingChannelListener listener;
  messenger_->Init(&host_, 1, &listener, nullptr, nullptr);
  auto sendInvitation = [&](const Hux::CStringW& id) {
    CKeluMessage invitation(kPeer, nullptr, nullptr);
    invitation.SetMessageId(id);
    invitation.SetBodyText(u"invitation");
    return messenger_->GetXmppWrapper()->SendMessage(&invitation, &Data());
  };
  ASSERT_EQ(sendInvitation(u"inv-1"), 0);
  ASSERT_EQ(sendInvitation(u"inv-2"), 0);
  ASSERT_EQ(sendInvitation(u"inv-3"), 0);
  Hux::CStringW id;
  const Hux::CStringW localId = Send(u"a stored text", &id);

  Ack(u"inv-1");
  Ack(u"inv-2", u"service-unavailable");
  Ack(id);
  LoseConnection();
  EXPECT_EQ(listener.results, (std::vector<std::string>{"0 peer@kelu.example inv-1", "10 peer@kelu.example inv-2",
                                                        "10 peer@kelu.example inv-3"}));
  EXPECT_EQ(StateOf(localId), kMessageStateSent);
}

}  // namespace
}  // namespace messenger_test
