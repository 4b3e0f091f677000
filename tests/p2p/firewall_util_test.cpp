/*
 * Drives ShouldRunP2PTests through a fake firewall policy, in-memory properties and a clock held
 * at kNow. The fixture puts the fakes in place before each test and takes them out afterwards. The
 * fake's rules decide whether the answer is 1, while the stored failure flag and prompt time
 * decide whether an elevated launch is recorded. The last test has no fixture, so it asks with
 * none of these fakes installed.
 */
#include "maintenance/firewall_util.h"

#include <gtest/gtest.h>

#include "hux/number.h"
#include "hux/prop_sections.h"
#include "kelu_data/app_prop_data.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/memory_app_prop_data.h"

namespace {

constexpr char16_t kFailed[] = u"com.client.p2p.tried_and_failed";
constexpr char16_t kPromptTime[] = u"client.prev_fw_exception.prompttime";
constexpr time_t kNow = 1800000000;

class FakeFirewall : public IFirewallPolicy {
 public:
  bool Open() override { return open; }
  bool ReadRules(std::vector<FirewallRule>& out) override {
    out = rules;
    return true;
  }
  int LaunchElevated(const Hux::CStringW& path, const Hux::CStringW& parameters) override {
    launches.push_back(path + u" " + parameters);
    return 42;
  }
  int IsUserAdmin() override { return 0; }

  bool open = true;
  std::vector<FirewallRule> rules;
  std::vector<Hux::CStringW> launches;
};

class FirewallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetFirewallPolicy(&firewall_);
    Hux::HostInstallKeluAppPropData(&props_);
    clock_.SetTimeT(kNow);
  }
  // DestroyFirewallUtil matters here because a firewall object that failed to open is kept for
  // later calls; without it, the next test would inherit that failure.
  void TearDown() override {
    Hux::HostInstallKeluAppPropData(nullptr);
    SetFirewallPolicy(previous_);
    DestroyFirewallUtil();
  }
  // Stores a failure and the prompt time that goes with it, in seconds as decimal text. 239 hours
  // ago gives 1800000000 - 860400 = 1799139600; a negative argument puts the time ahead of the
  // clock.
  void FailedBefore(int64_t hoursAgo) {
    props_.Set(Hux::kPropSectionKeluChat, kFailed, u"1");
    std::string t = std::to_string(kNow - hoursAgo * 3600);
    props_.Set(Hux::kPropSectionKeluChat, kPromptTime, std::u16string(t.begin(), t.end()).c_str());
  }

  FakeFirewall firewall_;
  hux_test::MemoryAppPropData props_;
  hux_test::ScopedFakeClock clock_;
  IFirewallPolicy* previous_ = nullptr;
};

TEST_F(FirewallTest, OnlyAnEnabledAllowRuleForTheProgramCounts) {
  const Hux::CStringW program = P2PProgramPath();
  struct Case {
    const char* name;
    FirewallRule rule;
    int allowed;
  } cases[] = {
      {"enabled allow rule", {program, 1, true}, 1},
      {"disabled allow rule", {program, 1, false}, 0},
      {"enabled block rule", {program, 0, true}, 0},
      {"another program", {program + u"x", 1, true}, 0},
  };
  for (const Case& c : cases) {
    firewall_.rules = {c.rule};
    EXPECT_EQ(ShouldRunP2PTests(0), c.allowed) << c.name;
  }
  EXPECT_TRUE(firewall_.launches.empty());
}

// A launch sets the prompt time to now and the failure flag to "0", so each case has to store its
// failure afresh.
TEST_F(FirewallTest, TheInstallerStartsAtMostOnceIn240Hours) {
  struct Case {
    const char* name;
    int64_t hoursAgo;
    bool prompts;
  } cases[] = {{"239 hours", 239, false}, {"240 hours", 240, true}, {"in the future", -5, true}};
  for (const Case& c : cases) {
    firewall_.launches.clear();
    FailedBefore(c.hoursAgo);
    EXPECT_EQ(ShouldRunP2PTests(0), 0) << c.name;
    EXPECT_EQ(firewall_.launches.size(), c.prompts ? 1u : 0u) << c.name;
    int64_t stored = 0;
    ASSERT_TRUE(Hux::StringToInt64(props_.Get(Hux::kPropSectionKeluChat, kPromptTime), &stored));
    EXPECT_EQ(stored, c.prompts ? kNow : kNow - c.hoursAgo * 3600) << c.name;
    EXPECT_EQ(props_.Get(Hux::kPropSectionKeluChat, kFailed), c.prompts ? u"0" : u"1") << c.name;
  }
  // The list still holds the launch of the last case; the -1 makes an empty list fail here instead
  // of being indexed.
  EXPECT_NE(firewall_.launches.empty() ? -1 : firewall_.launches[0].Find(u"Bexler.exe /addfwexception --bin_home="),
            -1);
}

// 1000 hours is well past the 240-hour wait, so the argument 1 and then the cleared flag are what
// hold the launch back.
TEST_F(FirewallTest, NoInstallerWhenLaunchedToMeetOrWithoutAFailure) {
  FailedBefore(1000);
  EXPECT_EQ(ShouldRunP2PTests(1), 0);
  props_.Set(Hux::kPropSectionKeluChat, kFailed, u"0");
  EXPECT_EQ(ShouldRunP2PTests(0), 0);
  EXPECT_TRUE(firewall_.launches.empty());
}

TEST_F(FirewallTest, AnUnusableFirewallFailsEveryCheckOfTheProcess) {
  FailedBefore(1000);
  firewall_.open = false;
  EXPECT_EQ(ShouldRunP2PTests(0), 0);
  firewall_.open = true;
  firewall_.rules = {{P2PProgramPath(), 1, true}};
  EXPECT_EQ(ShouldRunP2PTests(0), 0);  // the unusable object stays
  EXPECT_TRUE(firewall_.launches.empty());
  DestroyFirewallUtil();
  EXPECT_EQ(ShouldRunP2PTests(0), 1);
}

TEST(FirewallSystemTest, ThisSystemAllowsTheProgram) { EXPECT_EQ(ShouldRunP2PTests(0), 1); }

}  // namespace
