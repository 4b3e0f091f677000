// The server's acknowledgement of a sent chat message, as the XMPP client reports it: the message turns
// sent once, keeps the server's time and stays sent after a restart.

#include "maintenance/metrics_cache.h"
#include "maintenance/metrics_cache_collector.h"
#include "messenger_fakes.h"
#include "messenger_store/kelu_message.h"

namespace messenger_test {
namespace {

class SendAckTest : public MessengerTest {
 protected:
  // Signed in and connected with a chat open to the peer; a text sent, still "sending".
  Hux::CStringW SendOne(Hux::CStringW* localId) {
    SignIn();
    Data().AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
    Connect();
    EXPECT_EQ(messenger_->SendTextMessage(kPeer, {}, u"hello", localId, {}, nullptr), 1);
    EXPECT_EQ(client_->sent().size(), 1u);
    ui_.calls.clear();
    return client_->sent().empty() ? Hux::CStringW() : client_->sent()[0].record.messageId;
  }
  void Ack(const Hux::CStringW& stanzaId, const Hux::CStringW& value) {
    messenger_->GetXmppWrapper()->OnMessageUpdated(stanzaId, u"t-1700000000123", value, {});
  }
};

TEST_F(SendAckTest, AcknowledgementTurnsTheMessageSentOnceAndARestartKeepsIt) {
  Hux::CStringW localId;
  const Hux::CStringW id = SendOne(&localId);
  MetricsCacheCollector metrics;
  messenger_->SetMetricsCollector(&metrics);
  EXPECT_EQ(metrics.LiveCache().Get(MetricsCounter::kImSent), 0u);
  CKeluMessage* stored = Data().GetCachedMessage(kPeer, localId);
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->GetMessageState(), kMessageStateSending);

  Ack(id, u"1700000000123");
  EXPECT_EQ(stored->GetMessageState(), kMessageStateSent);
  EXPECT_EQ(stored->GetServerTimeText(), Hux::CStringW(u"t-1700000000123"));
  EXPECT_EQ(stored->GetServerTimeValue(), 1700000000123);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"sent peer@kelu.example " + U8(localId) + " 0"}));
  EXPECT_EQ(metrics.LiveCache().Get(MetricsCounter::kImSent), 1u);
  // The send is no longer pending: the same acknowledgement again reports nothing and counts nothing.
  Ack(id, u"1700000000999");
  EXPECT_EQ(ui_.calls.size(), 1u);
  EXPECT_EQ(stored->GetServerTimeValue(), 1700000000123);
  EXPECT_EQ(metrics.LiveCache().Get(MetricsCounter::kImSent), 1u);
  messenger_->SetMetricsCollector(nullptr);

  messenger_.reset();
  env_.Restart();
  Make();
  SignIn();
  CKeluMessage* again = Data().GetOrLoadMessage(kPeer, id);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetMessageState(), kMessageStateSent);
}

TEST_F(SendAckTest, UnknownEmptyOrOddAcknowledgementsChangeNothingWrong) {
  Hux::CStringW localId;
  const Hux::CStringW id = SendOne(&localId);
  CKeluMessage* stored = Data().GetCachedMessage(kPeer, localId);
  ASSERT_NE(stored, nullptr);
  const int64_t before = stored->GetServerTimeValue();

  Ack({}, u"1");
  Ack(u"not-" + id, u"1");
  EXPECT_EQ(stored->GetMessageState(), kMessageStateSending);
  EXPECT_TRUE(ui_.calls.empty());

  // A server time that is not a number keeps the time the message had; the text is kept as it came.
  Ack(id, u"soon");
  EXPECT_EQ(stored->GetMessageState(), kMessageStateSent);
  EXPECT_EQ(stored->GetServerTimeText(), Hux::CStringW(u"t-1700000000123"));
  EXPECT_EQ(stored->GetServerTimeValue(), before);
}

}  // namespace
}  // namespace messenger_test
