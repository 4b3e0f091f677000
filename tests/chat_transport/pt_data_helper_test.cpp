/*
 * Exercises the settings helper and the login filter with no real settings storage and no real
 * waiting. The store fixture installs an in-memory store before a helper is built, because the
 * constructor already reads and writes it; the plain TEST cases run with none installed, so values
 * live only in the helper. In the refresh case ScheduleRefresh counts changes and OnIdle decides
 * whether to act, while a fake clock is moved between the calls. The filter cases each build their
 * own filter and feed it through its setters.
 */
#include "chat_transport/pt_data_helper.h"

#include <gtest/gtest.h>

#include "chat_transport/login_domain_filter.h"
#include "fake_clock.h"
#include "kelu_data/app_prop_data.h"
#include "memory_app_prop_data.h"

namespace {

constexpr const char16_t* kSection = u"KeluChat";

class PTDataHelperStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Hux::HostInstallKeluAppPropData(&store_); }
  // Uninstalls the store before store_ is destroyed with the fixture, so the global pointer never
  // outlives it and the cases without a store can run afterwards in the same process.
  void TearDown() override { Hux::HostInstallKeluAppPropData(nullptr); }
  hux_test::MemoryAppPropData store_;
};

TEST_F(PTDataHelperStoreTest, LoadWithEmptyStoreWritesTheDefaults) {
  CQVPTDataHelper h;  // the constructor loads and writes back what is missing
  EXPECT_EQ(store_.Get(kSection, u"com.kelu.pt.settings.general"), u"2363536");  // 0x241090
  EXPECT_EQ(store_.Get(kSection, u"com.kelu.pt.settings.general.ex"), u"0");
  // The idle default is not written back: the key stays absent while the helper answers 2.
  EXPECT_FALSE(store_.Has(kSection, u"messenger.idle.inminutes"));
  EXPECT_EQ(h.GetIdleMinutes(), 2);
  EXPECT_EQ(h.LoadSettings(), 1);
}

TEST_F(PTDataHelperStoreTest, LoadReadsStoredValues) {
  store_.Set(kSection, u"com.kelu.pt.settings.general", u"5");
  store_.Set(kSection, u"com.kelu.pt.settings.general.ex", u"1");
  store_.Set(kSection, u"messenger.idle.inminutes", u"15");
  CQVPTDataHelper h;  // the constructor loads
  EXPECT_EQ(h.GetGeneralSettings(), 5u);
  EXPECT_EQ(h.GetGeneralSettingsEx(), 1u);
  EXPECT_EQ(h.GetIdleMinutes(), 15);
  EXPECT_EQ(h.LoadSettings(), 1);
}

TEST_F(PTDataHelperStoreTest, SettersSaveTheWord) {
  CQVPTDataHelper h;
  // Clears 0x80 in memory, giving 0x241010, while the store keeps 0x241090. The next saving setter
  // writes the whole word, so this change reaches the store together with bit 28.
  h.SetGeneralBit7(0, 0);  // memory only
  EXPECT_EQ(store_.Get(kSection, u"com.kelu.pt.settings.general"), u"2363536");
  h.SetGeneralBit28(1, 1);
  EXPECT_EQ(store_.Get(kSection, u"com.kelu.pt.settings.general"), u"270798864");  // 0x241010 | 0x10000000
  h.SetGeneralBit19(1);
  EXPECT_EQ(store_.Get(kSection, u"com.kelu.pt.settings.general"), u"271323152");  // | 0x80000
  EXPECT_EQ(h.SaveGeneralSettings(h.GetGeneralSettings(), 1), 1);                  // forced
  // The failure must cover one write only: SetIdleMinutes(9) below has to reach the store.
  store_.FailNext();
  EXPECT_EQ(h.SaveGeneralSettings(1, 0), 0);  // failed write
  h.SetIdleMinutes(9);
  EXPECT_EQ(store_.Get(kSection, u"messenger.idle.inminutes"), u"9");
}

TEST(PTDataHelperRefreshTest, ChangesCoalesceIntoOneRefresh) {
  hux_test::ScopedFakeClock clock;
  CQVPTDataHelper h;
  h.OnIdle();
  EXPECT_EQ(h.GetRefreshCount(), 0);
  // Right after construction a burst is refreshed once the 16th change is counted.
  for (int i = 0; i < 15; ++i) h.ScheduleRefresh(0);
  h.OnIdle();
  EXPECT_EQ(h.GetRefreshCount(), 0);
  h.ScheduleRefresh(0);
  h.OnIdle();
  EXPECT_EQ(h.GetRefreshCount(), 1);
  // From then on only the delay counts.
  for (int i = 0; i < 20; ++i) h.ScheduleRefresh(0);
  h.OnIdle();
  // The delay has to be exceeded, not just reached: at exactly 1000 ms the count stays 1, and one
  // more millisecond lets OnIdle refresh.
  clock.Advance(Hux::TimeDelta::FromMilliseconds(1000));
  h.OnIdle();
  EXPECT_EQ(h.GetRefreshCount(), 1);
  clock.Advance(Hux::TimeDelta::FromMilliseconds(1));
  h.OnIdle();
  EXPECT_EQ(h.GetRefreshCount(), 2);
  // A clock moved back refreshes at once.
  h.ScheduleRefresh(0);
  clock.AdvanceWall(Hux::TimeDelta::FromSeconds(-5));
  h.OnIdle();
  EXPECT_EQ(h.GetRefreshCount(), 3);
}

TEST(PTDataHelperTest, DefaultsWithoutStore) {
  CQVPTDataHelper h;
  EXPECT_EQ(h.GetGeneralSettings(), 0x241090u);
  EXPECT_EQ(h.GetGeneralSettingsEx(), 0u);
  EXPECT_EQ(h.GetIdleMinutes(), 2);
  EXPECT_EQ(h.Reserved0(), -1);
  EXPECT_EQ(h.GetGeneralBit4(), 1);
  EXPECT_EQ(h.GetGeneralBit21(), 1);
  EXPECT_EQ(h.GetGeneralBit0(), 0);
  ASSERT_NE(h.GetOwnItem(), nullptr);
  EXPECT_TRUE(h.GetOwnJid().IsEmpty());
}

TEST(PTDataHelperTest, BitSettersChangeTheWord) {
  struct Case {
    void (CQVPTDataHelper::*set)(int, int);
    uint32_t mask;
    bool inverted;
  };
  // Bits 7 and 12 are already set in the default 0x241090, so for them only the clearing step
  // changes the word, for example to 0x241010 for bit 7. The other six start clear.
  const Case cases[] = {
      {&CQVPTDataHelper::SetGeneralBit7, 0x80, false},      {&CQVPTDataHelper::SetGeneralBit8Inverted, 0x100, true},
      {&CQVPTDataHelper::SetGeneralBit10, 0x400, false},    {&CQVPTDataHelper::SetGeneralBit11, 0x800, false},
      {&CQVPTDataHelper::SetGeneralBit12, 0x1000, false},   {&CQVPTDataHelper::SetGeneralBit15Inverted, 0x8000, true},
      {&CQVPTDataHelper::SetGeneralBit22, 0x400000, false}, {&CQVPTDataHelper::SetGeneralBit28, 0x10000000, false},
  };
  for (const Case& c : cases) {
    for (int save : {0, 1}) {
      CQVPTDataHelper h;
      uint32_t before = h.GetGeneralSettings();
      (h.*c.set)(c.inverted ? 0 : 1, save);
      EXPECT_EQ(h.GetGeneralSettings(), before | c.mask) << std::hex << c.mask << " save " << save;
      (h.*c.set)(c.inverted ? 7 : 0, save);
      EXPECT_EQ(h.GetGeneralSettings(), before & ~c.mask) << std::hex << c.mask << " save " << save;
    }
  }
}

TEST(PTDataHelperTest, SettingHelperSlotsSetAndGetTheirBits) {
  CQVPTDataHelper h;
  IQVPTSettingHelper& s = h;
  s.SetGeneralSettings(0);
  s.SetGeneralBit19(1);
  s.SetGeneralBit25(1);
  s.SetGeneralBit14(1);
  EXPECT_EQ(s.GetGeneralSettings(), 0x80000u | 0x2000000u | 0x4000u);
  EXPECT_EQ(s.GetGeneralBit19(), 1);
  EXPECT_EQ(s.GetGeneralBit25(), 1);
  s.SetGeneralBit19(0);
  EXPECT_EQ(s.GetGeneralBit19(), 0);
  s.SetGeneralSettingsEx(1);
  EXPECT_EQ(s.GetGeneralExBit0(), 1);
  EXPECT_EQ(s.GetLoginPolicy(), h.GetLoginPolicy());
}

TEST(PTDataHelperTest, SaveGeneralSettingsSkipsUnchangedWordWithoutForce) {
  CQVPTDataHelper h;
  // An unchanged word returns 0 just as a failed write does, so 0 alone does not tell a caller
  // whether the word changed.
  EXPECT_EQ(h.SaveGeneralSettings(h.GetGeneralSettings(), 0), 0);
  // No property store: the word changes in memory, the write reports failure.
  EXPECT_EQ(h.SaveGeneralSettings(0x1, 0), 0);
  EXPECT_EQ(h.GetGeneralSettings(), 0x1u);
}

TEST(PTDataHelperTest, ApplyLoginSwitchesReadsADecimalNumber) {
  struct Case {
    const char16_t* text;
    int facebook, google;
  };
  // The value 4 is the Facebook switch and 2 the Google one, so 6 turns on both. Text that is not
  // wholly a decimal number gives 0, so "6x" is not read as 6.
  const Case cases[] = {{u"", 0, 0}, {u"6x", 0, 0}, {u"0x6", 0, 0}, {u"4", 1, 0}, {u"2", 0, 1}, {u"6", 1, 1}};
  for (const Case& c : cases) {
    CQVPTDataHelper h;
    h.ApplyLoginSwitches(c.text);
    EXPECT_EQ(h.GetFacebookSwitch(), c.facebook);
    EXPECT_EQ(h.GetGoogleSwitch(), c.google);
    // The switches are not the sign-in policy flags.
    EXPECT_EQ(h.GetLoginPolicy()->IsFacebookDisabled(), 0);
  }
}

TEST(PTDataHelperTest, ScheduleRefreshCountsUnlessSkipped) {
  CQVPTDataHelper h;
  h.ScheduleRefresh(1);
  EXPECT_EQ(h.GetPendingChanges(), 0);
  h.ScheduleRefresh(0);
  h.ScheduleRefresh(0);
  EXPECT_EQ(h.GetPendingChanges(), 2);
}

TEST(LoginDomainFilterTest, SetDomainsNormalisesItems) {
  LoginDomainFilter f;
  // Items are split at &, trimmed, lowercased and given a leading @ if they lack one. The empty
  // item, "ab" and "@x" are dropped, so six pieces leave three.
  f.SetDomains(u"  Example.COM & @corp.org&ab&@x&&ok.io ");
  std::set<Hux::CStringW> expected = {u"@example.com", u"@corp.org", u"@ok.io"};
  EXPECT_EQ(f.GetDomains(), expected);
  f.SetDomains(u"");
  EXPECT_TRUE(f.GetDomains().empty());
}

TEST(LoginDomainFilterTest, IsEmailAllowed) {
  LoginDomainFilter f;
  EXPECT_EQ(f.IsEmailAllowed(u""), 1);  // no list: everything passes
  f.SetDomains(u"example.com");
  struct Case {
    const char16_t* address;
    int allowed;
  };
  const Case cases[] = {{u"a@example.com", 1},   {u"  A@Example.COM ", 1}, {u"a@sub.example.com", 0},
                        {u"a@b@example.com", 1}, {u"example.com", 0},      {u"", 0}};
  for (const Case& c : cases) EXPECT_EQ(f.IsEmailAllowed(c.address), c.allowed);
}

TEST(LoginDomainFilterTest, CheckSocialLogin) {
  LoginDomainFilter f;
  int code = -1;
  EXPECT_EQ(f.CheckSocialLogin(u"", code), 0);
  // An empty type is refused without touching code, so a caller cannot rely on code after every 0.
  EXPECT_EQ(code, -1);
  EXPECT_EQ(f.CheckSocialLogin(u"0", code), 1);
  f.SetFacebookDisabled(1);
  EXPECT_EQ(f.CheckSocialLogin(u"0", code), 0);
  EXPECT_EQ(code, 6003);
  EXPECT_EQ(f.CheckSocialLogin(u"2", code), 1);
  f.SetGoogleDisabled(1);
  for (const char16_t* type : {u"1", u"2"}) {
    code = 0;
    EXPECT_EQ(f.CheckSocialLogin(type, code), 0);
    EXPECT_EQ(code, 6002);
  }
  EXPECT_EQ(f.CheckSocialLogin(u"100", code), 1);
  f.SetDomains(u"example.com");
  // Facebook is still disabled here, yet the code is 6001 and not 6003: the refusal for a domain
  // list takes precedence over the one for the provider.
  EXPECT_EQ(f.CheckSocialLogin(u"0", code), 0);
  EXPECT_EQ(code, 6001);
}

}  // namespace
