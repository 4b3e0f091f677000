// The end-to-end context's activity watch and its answers while the crypto service has no cipher operations.

#include <gtest/gtest.h>

#include "e2e/messenger_e2e_sink.h"
#include "e2e/msg_e2e_context.h"
#include "platform/testing/fake_clock.h"
#include "qv_webservice/crypto_service.h"

namespace {

using Hux::TimeDelta;
using ns_kelu_messager::CMSGE2EContext;

class Crypto : public IE2ECryptoService {};

class Sink : public ns_kelu_messager::IMessengerE2ESink {
 public:
  int HasE2EPolicyText() override { return 1; }
};

TEST(E2EContextTest, IdleIntervalIsOverOnceItPassedOrTheClockWentBack) {
  hux_test::ScopedFakeClock clock;
  CMSGE2EContext e2e;
  const Hux::Time start = Hux::Time::Now();
  // Never signed in: no activity to measure from.
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(60)));
  e2e.Init(u"me@kelu.example", u"KeluChat_pc", {}, {}, {}, 0);
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(60)));  // the watch is off

  e2e.Init(u"me@kelu.example", u"KeluChat_pc", {}, {}, {}, 5);
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromSeconds(299)));
  EXPECT_TRUE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(5)));
  // The period restarted at the check.
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(9)));
  // A clock set back is due at once, and restarts the period from there.
  EXPECT_TRUE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(4)));
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(8)));
  // Activity (a send) restarts it too; a null time stamps now.
  e2e.SetLastActiveTime(start + TimeDelta::FromMinutes(30));
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(34)));
  clock.Advance(TimeDelta::FromMinutes(40));
  e2e.StampActive();
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(44)));
  EXPECT_TRUE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(45)));
}

TEST(E2EContextTest, NeverReadyAndProtectsNothingUntilStopForgetsTheServices) {
  Crypto crypto;
  Sink sink;
  CMSGE2EContext e2e;
  EXPECT_EQ(e2e.Init(u"me@kelu.example", {}, {}, {}, {}, 1), 0);  // no crypto service
  e2e.Setup(&crypto, &sink);
  EXPECT_EQ(e2e.SetTrustedCAList({}), 1);
  EXPECT_EQ(e2e.Init({}, {}, {}, {}, {}, 0), 1);  // signed out
  e2e.Init(u"me@kelu.example", u"KeluChat_pc", u"sid", u"guid", u"device", 1);
  std::string out = "kept";
  // Nothing may reach the store in a form that could not be read back.
  EXPECT_EQ(e2e.Protect("secret", &out, 0), 0);
  EXPECT_EQ(e2e.Unprotect("secret", &out, 0), 0);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(e2e.LoadMyCert(), 0);
  EXPECT_EQ(e2e.IsReady(), 0);
  EXPECT_EQ(e2e.DecryptMessageBody(u"peer@kelu.example", u"peer@kelu.example", {}, nullptr, 1),
            ns_kelu_messager::kE2ENotReady);
  e2e.Stop();
  EXPECT_FALSE(e2e.HasCryptoService());
  EXPECT_FALSE(e2e.HasSink());
  EXPECT_EQ(e2e.DecryptMessageBody(u"peer@kelu.example", u"peer@kelu.example", {}, nullptr, 1),
            ns_kelu_messager::kE2EBadInput);
}

}  // namespace
