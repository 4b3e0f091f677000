// The notification filter's decision on a received message, over notification states set by the test.

#include <string>

#include "messenger_fakes.h"
#include "messenger_store/kelu_message.h"
#include "sync/message_filter_impl.h"
#include "sync/notification_setting_mgr_impl.h"

namespace messenger_test {
namespace {

// Answers the state queries from plain fields, so a case can switch a state on without a clock or
// stored settings. Every field starts at 0, which means nothing is set.
class SetSettings : public ns_im_notification::NotificationSettingMgrImpl {
 public:
  int IsInDndPeriod() override { return dndPeriod; }
  int IsSnoozeActive() override { return snooze; }
  int IsDndNowActive() override { return dndNow; }
  int IsInCall() override { return inCall; }
  // Nothing stored for the in-call option reads as set.
  int GetInCallOptionValue() override { return 1; }
  int snooze = 0;
  int dndPeriod = 0;
  int dndNow = 0;
  int inCall = 0;
};

TEST_F(MessengerTest, ReceivedMessageCarriesTheFiltersDecision) {
  SignIn();
  // Without the application's setting manager there is no filter and no decision.
  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, u"f-0"), {}, {}, {}, 0), 1);
  EXPECT_EQ(Data().FindMessage(kPeer, u"f-0")->GetNotifyDecision(), 0);
  EXPECT_EQ(messenger_->MessageFilterIfCreated(), nullptr);

  SetSettings settings;
  // Set only after the first message, because the checks above need a host without a manager: no
  // filter exists then, and the decision stays 0.
  host_.settings = &settings;
  struct Case {
    const char* what;
    int snooze, dndPeriod, dndNow, inCall;
    const char16_t* from;
    int decision;
  };
  // Decision 1 means no state holds the message back, 2 means one does. With dndPeriod and dndNow
  // both 1 the result is 1 again, and the user's own message gets 0 even with snooze at 1.
  const Case cases[] = {
      {"nothing set", 0, 0, 0, 0, kPeer, 1},
      {"snooze", 1, 0, 0, 0, kPeer, 2},
      {"do-not-disturb period", 0, 1, 0, 0, kPeer, 2},
      {"period suspended for now", 0, 1, 1, 0, kPeer, 1},
      {"in a call", 0, 0, 0, 1, kPeer, 2},
      {"own message from another device", 1, 0, 0, 0, kMe, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    // All four are rewritten each round since the object is shared; a snooze left from the second
    // row would spoil the later rows that expect 1.
    settings.snooze = c.snooze;
    settings.dndPeriod = c.dndPeriod;
    settings.dndNow = c.dndNow;
    settings.inCall = c.inCall;
    const Hux::CStringW id = Hux::FromUtf8("f-" + std::to_string(++n));
    ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, c.from, id), {}, {}, {}, 0), 1) << c.what;
    CKeluMessage* stored = Data().FindMessage(kPeer, id);
    ASSERT_NE(stored, nullptr) << c.what;
    EXPECT_EQ(stored->GetNotifyDecision(), c.decision) << c.what;
  }
  ASSERT_NE(messenger_->MessageFilterIfCreated(), nullptr);
  EXPECT_EQ(messenger_->MessageFilterIfCreated()->Check(nullptr), 2);
}

}  // namespace
}  // namespace messenger_test
