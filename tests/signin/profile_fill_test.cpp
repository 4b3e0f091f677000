/*
 * Passes fake login profiles to the account manager and checks the values its getters return, the
 * account written to the in-memory store, and the order of the store calls. UpdateFromLoginProfile
 * fills the manager's cache and then adds or updates the stored account; SaveProfileToStore is
 * tested on an account that already exists. Profile fields are addressed by number, and many
 * getters and account members carry the same number in their names. The login type in field 17
 * steers how names, avatar addresses and keys are derived, so several tests vary it.
 */
#include <gtest/gtest.h>

#include "platform/testing/fake_login_profile.h"
#include "signin/account_manager.h"
#include "signin_fixture.h"

namespace {

using hux_test::FakeLoginProfile;

class ProfileFillTest : public SigninStoresTest {
 protected:
  // Most values repeat their field number, such as u"t5" in field 5 or 13 in field 13, so a getter
  // wired to the wrong field shows up as a mismatch. Keep new values distinct for the same reason.
  // The int64_t values are spelled out because a bare literal would be passed as int.
  static FakeLoginProfile EmailProfile() {
    FakeLoginProfile p;
    p.Set(1, u"Ann L").Set(2, u"uid-1").Set(3, u"ann@x").Set(4, u"http://a/p.png").Set(5, u"t5").Set(6, u"key6");
    p.Set(9, u"tok9").Set(10, u"webA").Set(11, u"webB").Set(12, u"t12").Set(13, 13).Set(14, 14).Set(15, 15);
    p.Set(16, 16).Set(17, kSnsEmail).Set(18, u"t18").Set(19, u"t19").Set(22, u"acct22").Set(23, int64_t{23});
    p.Set(24, u"t24").Set(25, u"Ann").Set(26, u"Lee").Set(27, 27).Set(28, u"t28").Set(29, u"t29");
    p.Set(32, u"t32").Set(33, u"t33").Set(34, u"kw34").Set(35, u"gtok").Set(36, 100).Set(37, u"t37");
    p.Set(40, u"+1555").Set(43, u"t43").Set(44, 1).Set(45, int64_t{0x45}).Set(46, int64_t{0x46});
    p.Set(47, int64_t{47}).Set(48, int64_t{48}).Set(49, int64_t{49}).Set(50, u"t50").Set(52, u"t52");
    p.Set(54, u"kw54").Set(55, u"kw55").Set(56, u"kw56").Set(57, u"kw57").Set(58, u"area").Set(62, u"t62");
    p.Set(72, 119).Set(77, int64_t{77}).Set(78, int64_t{78}).Set(79, u"t79").Set(80, u"kw80").Set(81, u"t81");
    p.Set(84, u"t84").Set(85, 85);
    ProfileRecord64 r64;
    r64.value = 5;
    r64.text = u"r64";
    p.SetRecord64(r64);
    RoomSystemInfo room;
    room.optionWord.Set(int64_t{3});
    p.SetRoomSystemInfo(room);
    p.SetList(65, QV_webservice::WebList(2));
    ProfileItem73 item;
    item.value = 73;
    p.SetList73({item});
    // All 64 bytes are set, so reading index 63 later checks that the block arrives up to its last
    // byte.
    p.SetBlock74(std::vector<uint8_t>(64, 0xAB));
    p.SetNarrowText70("n70");
    return p;
  }

  // The web list passed here has three entries while field 65 has two, so the size check on
  // GetProfileList65 would notice if the two were mixed up.
  void Fill(const IQVXLoginProfile* profile, int& avatarChanged) {
    std::vector<AccountUserItem> scheduleFor(1);
    scheduleFor[0].userId = u"boss";
    manager_.UpdateFromLoginProfile(profile, scheduleFor, QV_webservice::WebList(3), avatarChanged);
  }

  CKeluAccountManager manager_;
};

TEST_F(ProfileFillTest, EmailProfileFillsCacheAndStoredAccount) {
  FakeLoginProfile p = EmailProfile();
  // Starts at a value the call never reports, so the 1 below proves that the flag was written.
  int avatarChanged = 7;
  Fill(&p, avatarChanged);
  EXPECT_EQ(avatarChanged, 1);
  EXPECT_EQ(manager_.IsProfileLoaded(), 1);
  // The store calls in order, by number. Call 1 drops out when the same profile is filled again
  // further down, so it belongs to an account the store does not hold yet.
  ASSERT_EQ(accounts_.Places(), (std::vector<int>{7, 1, 5, 6}));
  EXPECT_EQ(accounts_.calls()[1].loginType, kSnsEmail);
  EXPECT_EQ(accounts_.calls()[1].key, u"key6");
  EXPECT_EQ(accounts_.calls()[2].flag, 1);
  EXPECT_EQ(accounts_.calls()[3].loginType, kSnsEmail);
  // The last call names the account by login type only; the key from field 6 is not passed again.
  EXPECT_TRUE(accounts_.calls()[3].key.IsEmpty());

  ASSERT_EQ(accounts_.accounts().size(), 1u);
  const UserAccountInfo& a = accounts_.accounts()[0];
  EXPECT_EQ(a.loginType, kSnsEmail);
  EXPECT_EQ(a.keyText, u"key6");
  EXPECT_EQ(a.displayName, u"Ann L");
  EXPECT_EQ(a.userId, u"uid-1");
  EXPECT_EQ(a.accountText12, u"t12");
  EXPECT_EQ(a.accountValue13, 13);
  EXPECT_EQ(a.accountValue14, 14);
  EXPECT_EQ(a.accountValue15, 15);
  EXPECT_EQ(a.accountValue16, 16);
  EXPECT_EQ(a.accountText5, u"t5");
  EXPECT_EQ(a.accountText18, u"t18");
  EXPECT_EQ(a.webTokenA, u"webA");
  EXPECT_EQ(a.webTokenB, u"webB");
  EXPECT_EQ(a.firstName, u"Ann");
  EXPECT_EQ(a.lastName, u"Lee");
  EXPECT_EQ(a.accountValue27, 27);
  EXPECT_EQ(a.nameText, u"t28");
  EXPECT_EQ(a.loginName, u"ann@x");
  EXPECT_EQ(a.emailToken, u"tok9");
  EXPECT_EQ(a.smallAvatarURL, u"http://a/p.png");
  // The address in field 4 has no query, so the large picture is derived from it by appending
  // "?type=large", while the small one keeps the address as received.
  EXPECT_EQ(a.largeAvatarURL, u"http://a/p.png?type=large");

  EXPECT_EQ(manager_.GetAccountText(), u"acct22");
  EXPECT_EQ(manager_.GetProfileValue23(), 23);
  EXPECT_EQ(manager_.GetTokenRecordText1(), u"t29");
  EXPECT_EQ(manager_.GetProfileText40(), u"+1555");
  EXPECT_EQ(manager_.GetProfileText32(), u"t32");
  EXPECT_EQ(manager_.GetPrimaryKWText(), u"kw80");
  EXPECT_EQ(manager_.GetKWText2(), u"kw54");
  EXPECT_EQ(manager_.GetKWText5(), u"kw57");
  EXPECT_EQ(manager_.GetCalendarLinkString(), u"gtok");
  // Field 36 is a lifetime in seconds, stored as a point in time: 100 becomes now plus 100
  // seconds. The exact comparison relies on the fixture's clock standing still between the fill
  // and this line.
  EXPECT_EQ(manager_.GetGoogleTokenExpiry(), clock_.Now() + Hux::TimeDelta::FromSeconds(100));
  EXPECT_EQ(manager_.GetProfileRecord64().text, u"r64");
  EXPECT_EQ(manager_.GetKWInfoRecord().optionWord.Value(), 3);
  EXPECT_EQ(manager_.GetProfileFlag44(), 1);
  EXPECT_EQ(manager_.GetOptionWord1(), 0x45);
  EXPECT_EQ(manager_.GetOptionWord2(), 0x46);
  EXPECT_EQ(manager_.GetOptionWord5(), 47);
  EXPECT_EQ(manager_.GetOptionWord7(), 49);
  // Option words do not follow the field order: words 1 and 2 come from fields 45 and 46, words 5
  // and 7 from 47 and 49, but words 3 and 4 from 77 and 78.
  EXPECT_EQ(manager_.GetOptionWord3(), 77);
  EXPECT_EQ(manager_.GetOptionWord4(), 78);
  EXPECT_EQ(manager_.GetTokenRecordText3(), u"t79");
  EXPECT_EQ(manager_.GetProfileText24(), u"t24");
  EXPECT_EQ(manager_.GetProfileText58(), u"area");
  EXPECT_EQ(manager_.GetProfileValue72(), 119);
  // Whole minutes, rounded down: 119 / 60 gives 1.
  EXPECT_EQ(manager_.GetProfileValue72Minutes(), 1);
  EXPECT_EQ(manager_.GetProfileBlock74()[63], 0xAB);
  EXPECT_EQ(manager_.GetProfileText84(), u"t84");
  EXPECT_EQ(manager_.GetProfileValue85(), 85);
  EXPECT_EQ(manager_.GetProfileList65().size(), 2u);
  EXPECT_EQ(manager_.GetProfileList73Count(), 1);
  ProfileItem73 item;
  EXPECT_EQ(manager_.GetProfileList73Item(0, item), 1);
  EXPECT_EQ(item.value, 73);
  Hux::CStringA narrow;
  manager_.GetProfileNarrowText70(narrow);
  EXPECT_EQ(narrow, "n70");
  EXPECT_EQ(manager_.GetScheduleForUserCount(), 1);
  AccountUserItem boss;
  EXPECT_EQ(manager_.GetScheduleForUser(0, boss), 1);
  EXPECT_EQ(boss.userId, u"boss");
  // Index 1 is one past the only entry; the getter answers 0 for it.
  EXPECT_EQ(manager_.GetScheduleForUser(1, boss), 0);
  EXPECT_EQ(manager_.GetDisplayName(0), u"Ann L");
  EXPECT_EQ(manager_.GetUserId(), u"uid-1");
  EXPECT_EQ(manager_.HasUsableStoredAccount(), 1);

  // The same profile again: the account is found current, the avatar did not change.
  accounts_.ClearCalls();
  // The flag still holds 1 from the first fill, so the 0 below shows that it is written on every
  // successful fill, not just when the avatar changes.
  Fill(&p, avatarChanged);
  EXPECT_EQ(avatarChanged, 0);
  EXPECT_EQ(accounts_.Places(), (std::vector<int>{7, 5, 6}));
  EXPECT_EQ(accounts_.accounts().size(), 1u);
}

TEST_F(ProfileFillTest, AvatarSplitAndKeysByLoginType) {
  struct Case {
    int32_t type;
    const char16_t* url;
    const char16_t* small;
    const char16_t* large;
  } cases[] = {
      {kSnsFacebook, u"http://fb/p?type=large", u"http://fb/p", u"http://fb/p?type=large"},
      {kSnsEmail, u"http://a/p", u"http://a/p", u"http://a/p?type=large"},
      {kSnsEmail, u"http://a/p?s=1", u"http://a/p?s=1", u"http://a/p?s=1"},
      {kSnsSSO, u"", u"", u""},
      {kSnsGoogle, u"http://g/p", u"http://g/p", u"http://g/p"},
  };
  for (const Case& c : cases) {
    // A new store each turn keeps accounts()[0] the account of this row, and makes any non-empty
    // address count as a change.
    hux_test::MemoryAccountStore store;
    Hux::HostInstallKeluAccountManager(&store);
    FakeLoginProfile p;
    p.Set(17, c.type).Set(4, c.url).Set(6, u"42").Set(3, u"e@x").Set(2, u"u");
    int changed = 0;
    CKeluAccountManager m;
    m.UpdateFromLoginProfile(&p, {}, {}, changed);
    ASSERT_EQ(store.accounts().size(), 1u);
    const UserAccountInfo& a = store.accounts()[0];
    EXPECT_EQ(a.smallAvatarURL, c.small) << c.type;
    EXPECT_EQ(a.largeAvatarURL, c.large) << c.type;
    EXPECT_EQ(changed, c.url[0] ? 1 : 0) << c.type;
    if (c.type == kSnsFacebook) {
      // Built from the key in field 6: "-", then 42, then the chat domain.
      EXPECT_EQ(a.socialChatId, u"-42@chat.facebook.com");
    }
    if (c.type == kSnsGoogle) {
      EXPECT_EQ(a.google.email, u"e@x");
    }
  }
}

TEST_F(ProfileFillTest, PellwayKeepsDisplayNameAndSsoKeepsEmptyToken) {
  UserAccountInfo a = Account(kSnsPellway, u"", u"u");
  // For this login type the stored name wins over field 1, while the token from field 9 is still
  // taken over.
  a.displayName = u"Kept";
  accounts_.Put(a, true);
  FakeLoginProfile p;
  p.Set(17, kSnsPellway).Set(1, u"New").Set(2, u"u").Set(3, u"e@x").Set(9, u"tok");
  int changed = 0;
  manager_.UpdateFromLoginProfile(&p, {}, {}, changed);
  UserAccountInfo stored;
  ASSERT_EQ(manager_.ReadStoredAccount(stored), 1);
  EXPECT_EQ(stored.displayName, u"Kept");
  EXPECT_EQ(stored.emailToken, u"tok");

  UserAccountInfo s = Account(kSnsSSO, u"s@x", u"u2");
  s.ssoToken = u"old";
  accounts_.Put(s, true);
  FakeLoginProfile sso;
  // No token field is set here, so the fill has nothing to offer and must not overwrite the stored
  // "old" with an empty text. Fields 2 and 3 repeat the values given to the stored account.
  sso.Set(17, kSnsSSO).Set(2, u"u2").Set(3, u"s@x");
  manager_.UpdateFromLoginProfile(&sso, {}, {}, changed);
  ASSERT_EQ(manager_.ReadStoredAccount(stored), 1);
  EXPECT_EQ(stored.ssoToken, u"old");
}

TEST_F(ProfileFillTest, NullProfileOrNoStore) {
  int changed = 5;
  manager_.UpdateFromLoginProfile(nullptr, {}, {}, changed);
  // The loaded flag is set even for a null profile, so it tells that an update has run, not that
  // there is data behind the getters.
  EXPECT_EQ(manager_.IsProfileLoaded(), 1);
  // The output flag is not written on this path, so a caller has to initialise it.
  EXPECT_EQ(changed, 5);
  EXPECT_TRUE(accounts_.calls().empty());
  manager_.SaveProfileToStore(nullptr);
  EXPECT_TRUE(accounts_.calls().empty());

  // Without a store the cache is still filled, as acct22 shows, but the avatar flag keeps its 5
  // because there is no stored account to compare with.
  Hux::HostInstallKeluAccountManager(nullptr);
  FakeLoginProfile p = EmailProfile();
  manager_.UpdateFromLoginProfile(&p, {}, {}, changed);
  EXPECT_EQ(changed, 5);
  EXPECT_EQ(manager_.GetAccountText(), u"acct22");
  EXPECT_TRUE(accounts_.calls().empty());
}

TEST_F(ProfileFillTest, FetchedProfileSavedToStore) {
  UserAccountInfo a = Account(kSnsFacebook, u"", u"u");
  a.socialChatId = u"-1@c";
  accounts_.Put(a, true);
  FakeLoginProfile p;
  p.Set(17, kSnsFacebook).Set(1, u"Disp").Set(25, u"F").Set(26, u"L").Set(46, int64_t{0x40});
  p.Set(4, u"http://fb/x?type=large").SetList(65, QV_webservice::WebList(4));
  // Clears the log after the setup, so that Places() lists only what SaveProfileToStore does.
  accounts_.ClearCalls();
  manager_.SaveProfileToStore(&p);
  // Same sequence as a repeated fill, but without the closing call 6.
  EXPECT_EQ(accounts_.Places(), (std::vector<int>{7, 5}));
  const UserAccountInfo& s = accounts_.accounts()[0];
  EXPECT_EQ(s.displayName, u"Disp");
  EXPECT_EQ(s.firstName, u"F");
  EXPECT_EQ(s.smallAvatarURL, u"http://fb/x");
  // The getter returns the masked bit itself, not 0 or 1: field 46 holds 0x40, which is bit 6, so
  // the result is 64. Callers should test for non-zero rather than compare with 1.
  EXPECT_EQ(manager_.GetOption2Bit6Mask(), 64);
  // Saving refreshes the manager's cached list too, not just the stored account.
  EXPECT_EQ(manager_.GetProfileList65().size(), 4u);
}

TEST_F(ProfileFillTest, SetAvatarWithEmptyUrlKeepsFile) {
  accounts_.Put(Account(kSnsEmail, u"a@x", u"u"), true);
  // An empty address must leave both sizes empty, rather than turn the large one into a bare
  // "?type=large". The file path is stored regardless.
  manager_.SetAvatar(u"", u"/tmp/none.png");
  const UserAccountInfo& s = accounts_.accounts()[0];
  EXPECT_TRUE(s.smallAvatarURL.IsEmpty());
  EXPECT_TRUE(s.largeAvatarURL.IsEmpty());
  EXPECT_EQ(s.avatarFile, u"/tmp/none.png");
  manager_.SetAvatar(u"http://a/q?x=1", u"");
  EXPECT_EQ(accounts_.accounts()[0].largeAvatarURL, u"http://a/q?x=1?type=large");
}

}  // namespace
