/*
 * Exercises the account manager's handling of stored accounts, tokens and small properties against
 * in-memory stores and a clock the test moves. Tests usually put accounts straight into the store,
 * call the manager, then check both the resulting state and the numbered store calls in the order
 * they were made. Those numbers are part of the expectation, so an extra read or a reordered step
 * in the manager fails a test even if the end state is right. Two static functions, for parsing
 * login types and judging token age, are tested with tables of edge cases.
 */
#include <gtest/gtest.h>

#include "hux/string_convert.h"
#include "signin/account_manager.h"
#include "signin_fixture.h"

namespace {

using hux_test::MemoryAccountStore;

// Only exact texts are recognised, and whatever else comes in, including empty text, gives 102.
// Nothing is trimmed or read as a number: " 100" and "00" both fall through to 102. Note that "1"
// gives 2, the same as "2".
TEST(ParseLoginTypeTest, EveryText) {
  struct Case {
    const char16_t* text;
    int32_t type;
  } cases[] = {
      {u"0", 0},      {u"1", 2},      {u"2", 2},          {u"95", 95},   {u"96", 96},   {u"97", 97},
      {u"98", 98},    {u"99", 99},    {u"100", 100},      {u"101", 101}, {u"102", 102}, {u"", 102},
      {u" 100", 102}, {u"100 ", 102}, {u"facebook", 102}, {u"3", 102},   {u"00", 102},  {u"-1", 102},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CKeluAccountManager::ParseLoginType(c.text), c.type) << Hux::ToUtf8String(c.text);
  }
}

// The rows show a 30 second margin for lifetimes above 30: 3600 is valid at 3569 and no longer at
// 3570. A lifetime of 30 or less is used in full, so 30 is still valid at 29. A time before the
// issue time, or a lifetime of zero or less, is not valid.
TEST(TokenValidityTest, Boundaries) {
  const Hux::Time issued = Hux::Time::FromTimeT(1767603600);
  auto at = [&](int64_t seconds) { return issued + Hux::TimeDelta::FromSeconds(seconds); };
  struct Case {
    int64_t elapsed;
    int32_t lifetime;
    int valid;
  } cases[] = {
      {29, 30, 1},     {30, 30, 0},     {0, 30, 1},    {0, 1, 1}, {1, 1, 0},  {30, 31, 0},       {0, 31, 1},
      {3569, 3600, 1}, {3570, 3600, 0}, {-1, 3600, 0}, {0, 0, 0}, {0, -5, 0}, {0, INT32_MAX, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CKeluAccountManager::IsTokenStillValid(at(c.elapsed), u"tok", issued, c.lifetime), c.valid)
        << c.elapsed << "/" << c.lifetime;
  }
  // A sub-second remainder does not make a whole second.
  EXPECT_EQ(CKeluAccountManager::IsTokenStillValid(at(29) + Hux::TimeDelta::FromMilliseconds(999), u"tok", issued, 30),
            1);
  // An empty token or an unset issue time is invalid, however long the lifetime.
  EXPECT_EQ(CKeluAccountManager::IsTokenStillValid(at(1), u"", issued, 3600), 0);
  EXPECT_EQ(CKeluAccountManager::IsTokenStillValid(at(1), u"tok", Hux::Time(), 3600), 0);
}

TEST(StoredAccountHelpersTest, SocialChatJidAndEmptyString) {
  // Empty input stays empty rather than turning into an address without an id.
  EXPECT_TRUE(MakeSocialChatJid(u"").IsEmpty());
  EXPECT_EQ(MakeSocialChatJid(u"42"), u"-42@chat.facebook.com");
  EXPECT_TRUE(ReturnEmptyString(100).IsEmpty());
}

class StoredAccountsTest : public SigninStoresTest {
 protected:
  // GoogleTest builds a new fixture for each test, so values the manager keeps in memory do not
  // carry over from one test to the next.
  CKeluAccountManager manager_;
};

TEST_F(StoredAccountsTest, RemoveAccountsOfTypeRemovesEachByItsKey) {
  accounts_.Put(Account(kSnsEmail, u"a@x", u"1"), false);
  accounts_.Put(Account(kSnsEmail, u"b@x", u"2"), false);
  accounts_.Put(Account(kSnsEmail, u"c@x", u"3"), true);
  accounts_.Put(Account(kSnsSSO, u"d@x", u"4"), false);
  manager_.RemoveAccountsOfType(kSnsEmail);
  ASSERT_EQ(accounts_.Places(), (std::vector<int>{2, 4, 4, 4}));
  const char16_t* keys[] = {u"a@x", u"b@x", u"c@x"};
  // Call 0 is the listing, so the removals sit at 1 to 3 and their keys at i - 1.
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(accounts_.calls()[i].loginType, kSnsEmail);
    EXPECT_EQ(accounts_.calls()[i].key, keys[i - 1]);
  }
  ASSERT_EQ(accounts_.accounts().size(), 1u);
  EXPECT_EQ(accounts_.accounts()[0].loginType, kSnsSSO);
  // The current account c@x was among those removed, and the remaining SSO account does not take
  // its place.
  EXPECT_FALSE(accounts_.HasCurrent());
}

TEST_F(StoredAccountsTest, NoStoreAnswersNothingStored) {
  Hux::HostInstallKeluAccountManager(nullptr);
  UserAccountInfo info;
  EXPECT_EQ(manager_.ReadStoredAccount(info), 0);
  EXPECT_EQ(manager_.GetStoredLoginType(), kSnsNone);
  EXPECT_EQ(manager_.HasUsableStoredAccount(), 0);
  EXPECT_EQ(manager_.SetStoredTokenForLoginType(u"t"), 0);
  manager_.RemoveAccountsOfType(kSnsEmail);
  manager_.ForgetStoredLogin();
  manager_.ClearStoredToken();
  EXPECT_EQ(manager_.GetLoginType(), kSnsNone);
  // The fixture's store still exists but is no longer installed, so an empty log shows that the
  // manager did not hold on to it.
  EXPECT_TRUE(accounts_.calls().empty());
}

// Each Put makes its account current, so each check judges the newest one. A user id alone is not
// enough, as the first account shows, and an e-mail account without one is refused too; with id
// "7" it is accepted.
TEST_F(StoredAccountsTest, UsableStoredAccount) {
  EXPECT_EQ(manager_.HasUsableStoredAccount(), 0);
  accounts_.Put(Account(kSnsNeverUsable, u"", u"9"), true);
  EXPECT_EQ(manager_.HasUsableStoredAccount(), 0);
  accounts_.Put(Account(kSnsEmail, u"a@x", u""), true);
  EXPECT_EQ(manager_.HasUsableStoredAccount(), 0);
  accounts_.Put(Account(kSnsEmail, u"b@x", u"7"), true);
  EXPECT_EQ(manager_.HasUsableStoredAccount(), 1);
  EXPECT_EQ(manager_.GetStoredLoginType(), kSnsEmail);
}

// The login type decides which field takes the token: ssoToken for SSO, emailToken for the e-mail
// and never-usable types. Facebook and Google accounts take it in neither field and the call
// answers 0, although the account is still written back.
TEST_F(StoredAccountsTest, TokenForLoginType) {
  struct Case {
    int32_t type;
    int answer;
    const char16_t* emailToken;
    const char16_t* ssoToken;
  } cases[] = {{kSnsEmail, 1, u"T", u""},
               {kSnsNeverUsable, 1, u"T", u""},
               {kSnsSSO, 1, u"", u"T"},
               {kSnsFacebook, 0, u"", u""},
               {kSnsGoogle, 0, u"", u""}};
  for (const Case& c : cases) {
    // A new store for each row keeps the call log and accounts()[0] free of the previous row's
    // data.
    MemoryAccountStore store;
    Hux::HostInstallKeluAccountManager(&store);
    UserAccountInfo a = Account(c.type, u"n@x", u"1");
    a.socialChatId = u"-1@c";
    store.Put(a, true);
    EXPECT_EQ(manager_.SetStoredTokenForLoginType(u"T"), c.answer) << c.type;
    // Written back in every case.
    ASSERT_EQ(store.Places(), (std::vector<int>{7, 5})) << c.type;
    EXPECT_EQ(store.calls()[1].flag, 1);
    EXPECT_EQ(store.accounts()[0].emailToken, c.emailToken) << c.type;
    EXPECT_EQ(store.accounts()[0].ssoToken, c.ssoToken) << c.type;
  }
}

TEST_F(StoredAccountsTest, ClearStoredTokenRemovesNamelessEmailAccount) {
  manager_.SetStoredNameText(u"unused");  // nothing stored: nothing written
  accounts_.Put(Account(kSnsEmail, u"other@x", u"2"), false);
  UserAccountInfo a = Account(kSnsEmail, u"", u"1");
  accounts_.Put(a, true);
  // Drops the calls logged so far, so that the expected sequence covers only ClearStoredToken.
  accounts_.ClearCalls();
  manager_.ClearStoredToken();
  ASSERT_EQ(accounts_.Places(), (std::vector<int>{7, 4}));
  // The removal is made with an empty login name, which must match only the nameless account and
  // not act as a wildcard for the type.
  EXPECT_EQ(accounts_.calls()[1].loginType, kSnsEmail);
  // The other saved e-mail account stays.
  ASSERT_EQ(accounts_.accounts().size(), 1u);
  EXPECT_EQ(accounts_.accounts()[0].loginName, u"other@x");
}

TEST_F(StoredAccountsTest, ClearStoredTokenResetsTokenFields) {
  UserAccountInfo a = Account(kSnsEmail, u"a@x", u"1");
  a.displayName = u"Ann";
  a.accountText5 = a.accountText12 = a.accountText18 = u"t";
  // None of these equals its reset value, so a field that was skipped would show. The resets are
  // not all zero: accountValue13 goes to -1 and accountValue16 to 1.
  a.accountValue13 = 5, a.accountValue14 = 6, a.accountValue15 = 7, a.accountValue16 = 8;
  a.webTokenA = u"wa";
  a.webTokenB = u"wb";
  a.password = u"pw";
  accounts_.Put(a, true);
  accounts_.ClearCalls();
  manager_.ClearStoredToken();
  ASSERT_EQ(accounts_.Places(), (std::vector<int>{7, 5}));
  // Flag 0 saves the fields without setting the current mark anew.
  EXPECT_EQ(accounts_.calls()[1].flag, 0);
  const UserAccountInfo& s = accounts_.accounts()[0];
  EXPECT_TRUE(s.displayName.IsEmpty());
  EXPECT_TRUE(s.accountText5.IsEmpty() && s.accountText12.IsEmpty() && s.accountText18.IsEmpty());
  EXPECT_EQ(s.accountValue13, -1);
  EXPECT_EQ(s.accountValue14, 0);
  EXPECT_EQ(s.accountValue15, 0);
  EXPECT_EQ(s.accountValue16, 1);
  EXPECT_TRUE(s.webTokenA.IsEmpty() && s.webTokenB.IsEmpty());
  EXPECT_EQ(s.loginName, u"a@x");
  EXPECT_EQ(s.password, u"pw");
}

TEST_F(StoredAccountsTest, ForgetStoredLoginRemovesOnlyCurrentAndClearsJid) {
  // Both accounts have the same type, so a removal that went by type alone would lose b@x as well.
  accounts_.Put(Account(kSnsSSO, u"b@x", u"2"), false);
  accounts_.Put(Account(kSnsSSO, u"a@x", u"1"), true);
  manager_.SetMessengerJid(u"me@chat", u"xu");
  accounts_.ClearCalls();
  manager_.ForgetStoredLogin();
  EXPECT_TRUE(manager_.GetMessengerJid().IsEmpty());
  EXPECT_TRUE(manager_.GetXmppUserId().IsEmpty());
  // The property section follows the current account's type, "101" for this SSO account. The jid
  // therefore has to be cleared while the account is still stored, which is why its read comes
  // first in the sequence below.
  EXPECT_EQ(props_.Get(u"101", u"messenger.activeJID"), u"");
  // 7 (section of the jid write), 7 (read current), 4, 6.
  ASSERT_EQ(accounts_.Places(), (std::vector<int>{7, 7, 4, 6}));
  EXPECT_EQ(accounts_.calls()[2].loginType, kSnsSSO);
  EXPECT_EQ(accounts_.calls()[2].key, u"a@x");
  EXPECT_EQ(accounts_.calls()[3].loginType, kSnsNone);
  EXPECT_FALSE(accounts_.HasCurrent());
  ASSERT_EQ(accounts_.accounts().size(), 1u);
  EXPECT_EQ(accounts_.accounts()[0].loginName, u"b@x");
}

TEST_F(StoredAccountsTest, MessengerJidWrittenOncePerChange) {
  accounts_.Put(Account(kSnsEmail, u"a@x", u"1"), true);
  manager_.SetMessengerJid(u"me@chat", u"");
  // The jid is unchanged, so it is not written again, but the new XMPP user id is still taken over
  // and sets the stamp tested below.
  manager_.SetMessengerJid(u"me@chat", u"xu");
  int writes = 0;
  for (const auto& c : props_.calls()) writes += c.operation == "WriteText" && c.key == u"messenger.activeJID";
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(props_.Get(u"100", u"messenger.activeJID"), u"me@chat");
  EXPECT_EQ(manager_.GetXmppUserId(), u"xu");

  // The stamp is set only with an XMPP user id and is a day old after 1440 minutes.
  EXPECT_EQ(manager_.IsStampOlderThanADay(), 0);
  clock_.AdvanceWall(Hux::TimeDelta::FromMinutes(1439));
  EXPECT_EQ(manager_.IsStampOlderThanADay(), 0);
  clock_.AdvanceWall(Hux::TimeDelta::FromMinutes(1));
  EXPECT_EQ(manager_.IsStampOlderThanADay(), 1);
}

TEST_F(StoredAccountsTest, DeviceScreenNameAndGoogleFlag) {
  EXPECT_EQ(manager_.GetGoogleOAuthNewFlag(), 0);
  props_.Set(u"KeluChat", u"com.kelu.account.gg.oauth.new", u"1");
  EXPECT_EQ(manager_.GetGoogleOAuthNewFlag(), 0);  // read once per process
  // A second manager sees the changed property, so the value read first is kept by each manager
  // object.
  CKeluAccountManager other;
  EXPECT_EQ(other.GetGoogleOAuthNewFlag(), 1);
  manager_.SetGoogleOAuthNewFlag();
  EXPECT_EQ(manager_.GetGoogleOAuthNewFlag(), 1);

  manager_.SetDeviceScreenName(u"Room 1");
  EXPECT_EQ(props_.Get(u"KeluChat", u"com.kelu.client.user.device.screenname"), u"Room 1");
  // Emptying the stored property does not affect the getter, which answers from the manager's own
  // copy. That copy is also updated when no property store is installed, as "Room 2" shows.
  props_.Set(u"KeluChat", u"com.kelu.client.user.device.screenname", u"");
  EXPECT_EQ(manager_.GetDeviceScreenName(), u"Room 1");
  Hux::HostInstallKeluAppPropData(nullptr);
  manager_.SetDeviceScreenName(u"Room 2");
  EXPECT_EQ(manager_.GetDeviceScreenName(), u"Room 2");
}

TEST_F(StoredAccountsTest, SaveAccountMakesDefault) {
  UserAccountInfo a = Account(kSnsEmail, u"a@x", u"1");
  manager_.SaveAccount(a, 1);
  EXPECT_EQ(accounts_.GetDefaultKey(kSnsEmail), u"a@x");
  // Clears only the default key; the account stays stored and can still be read as the first of
  // its type.
  manager_.ClearDefaultOfType(kSnsEmail);
  EXPECT_TRUE(accounts_.GetDefaultKey(kSnsEmail).IsEmpty());
  UserAccountInfo first;
  EXPECT_EQ(manager_.ReadFirstAccountOfType(kSnsEmail, first), 1);
  EXPECT_EQ(first.loginName, u"a@x");
  EXPECT_EQ(manager_.ReadFirstAccountOfType(kSnsSSO, first), 0);
  // A type that differs from the stored account's leaves it alone; the matching call below removes
  // it by its login name.
  manager_.RemoveStoredAccountIfType(kSnsSSO);
  EXPECT_EQ(accounts_.accounts().size(), 1u);
  manager_.RemoveStoredAccountIfType(kSnsEmail);
  EXPECT_TRUE(accounts_.accounts().empty());
  EXPECT_EQ(accounts_.calls().back().key, u"a@x");
}

}  // namespace
