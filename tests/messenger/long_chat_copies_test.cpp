// One long chat: every copy of a stored message, live or from the archive, old or new in the chat, is
// dropped by its id; what the archive brings new is stored once, in its time's place.

#include <map>
#include <string>

#include "fake_clock.h"
#include "kelu_data/messenger_db.h"
#include "messenger_fakes.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"

namespace messenger_test {
namespace {

class LongChatCopiesTest : public MessengerTest {
 protected:
  std::map<std::string, int> StoredIds() {
    std::vector<MessageRow> rows;
    std::map<std::string, int> ids;
    if (Data().Database() && Data().Database()->LoadMessagePage(kPeer, rows, 100000, 0, 0)) {
      for (const auto& row : rows) ++ids[U8(row.message_id)];
    }
    return ids;
  }
  static Hux::CStringW Live(int i) { return Hux::FromUtf8("live-" + std::to_string(i)); }
  static int64_t Ms(Hux::Time t) { return (t.ToInternalValue() - Hux::Time::kTimeTToMicrosecondsOffset) / 1000; }
};

TEST_F(LongChatCopiesTest, CopiesAreDroppedAndNewHistoryLandsInItsPlace) {
  hux_test::ScopedFakeClock clock;
  SignIn();
  constexpr int kCount = 200;
  std::vector<Hux::Time> times(kCount + 1);
  for (int i = 1; i <= kCount; ++i) {
    times[i] = clock.Now();
    CKeluMessage* m = NewMessage(kPeer, kPeer, Live(i));
    m->SetContentType(0);                               // a text message, as the session lists it
    if (i != 150) m->SetServerTimeValue(Ms(times[i]));  // one came without its server time
    ASSERT_EQ(messenger_->OnMessageReceived(m, {}, {}, {}, 0), 1) << i;
    clock.Advance(Hux::TimeDelta::FromSeconds(1));
  }
  ASSERT_EQ(StoredIds().size(), static_cast<size_t>(kCount));

  // Live copies, the oldest, the one without a time and the newest: dropped, nothing announced.
  ui_.calls.clear();
  for (int i : {1, 150, kCount})
    EXPECT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, Live(i)), {}, {}, {}, 0), 1);
  EXPECT_EQ(ui_.CountPrefix("new "), 0);

  // The archive: copies and one new message from between 10 and 11.
  auto archived = [&](const Hux::CStringW& id, Hux::Time at) {
    qvx_xmpp::IMMessageParam r = FromPeer(id, u"from the archive");
    r.serverTimeText = Hux::CStringW();
    r.serverTimeValue = Hux::FromUtf8(std::to_string(Ms(at)));
    r.time = at;
    return r;
  };
  const Hux::Time between = times[10] + Hux::TimeDelta::FromMilliseconds(500);
  client_->SetArchive({archived(Live(2), times[2]), archived(u"hist-new", between), archived(Live(150), times[150]),
                       archived(Live(kCount), times[kCount])});
  Connect();
  messenger_->OnTimer();

  std::map<std::string, int> stored = StoredIds();
  EXPECT_EQ(stored.size(), static_cast<size_t>(kCount + 1));
  for (const auto& [id, n] : stored) EXPECT_EQ(n, 1) << id;
  EXPECT_EQ(stored.count("hist-new"), 1u);
  EXPECT_EQ(ui_.CountPrefix("new "), 0);

  // Found by its server time too; the one that came without keeps none.
  CKeluMessage* byTime = Data().FindMessageByServerTime(kPeer, Ms(times[100]));
  ASSERT_NE(byTime, nullptr);
  EXPECT_EQ(byTime->GetMessageId(), Live(100));
  EXPECT_EQ(Data().FindMessageByServerTime(kPeer, Ms(times[150])), nullptr);

  CKeluChatSession* session = Data().FindSession(kPeer);
  ASSERT_NE(session, nullptr);
  std::vector<Hux::CStringW> order;
  for (const auto& localId : session->GetLoadedIds()) {
    CKeluMessage* m = session->GetCachedMessage(localId);
    if (m) order.push_back(m->GetMessageId());
  }
  auto at = std::find(order.begin(), order.end(), Hux::CStringW(u"hist-new"));
  ASSERT_NE(at, order.end());
  ASSERT_NE(at, order.begin());
  EXPECT_EQ(*(at - 1), Live(10));
  EXPECT_EQ(*(at + 1), Live(11));
}

}  // namespace
}  // namespace messenger_test
