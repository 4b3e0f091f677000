/*
 * Each test builds a ProfileAmendment, lets the manager apply it and compares three results: the
 * returned ProfileChangeFlags, the manager's cached getters and the accounts_ store with its call
 * log. Option changes apply whoever the amendment's record names, but the profile record itself
 * counts only for the signed-in user, uid-1 here, or for kMagicUserId. Some lists are replaced
 * only when the amendment carries their flag bit, so those tests apply the same amendment without
 * and then with the flag.
 */
#include <gtest/gtest.h>

#include "signin/account_manager.h"
#include "signin_fixture.h"

namespace {

class AmendmentTest : public SigninStoresTest {
 protected:
  // Seeds one signed-in Google account whose old email and avatar let a test see a change. The
  // call log is emptied last, so a test that reads it sees only what its amendment caused.
  void SetUp() override {
    SigninStoresTest::SetUp();
    UserAccountInfo a = Account(kSnsGoogle, u"", u"uid-1");
    a.google.email = u"old@g";
    a.smallAvatarURL = a.largeAvatarURL = u"http://g/old";
    accounts_.Put(a, true);
    accounts_.ClearCalls();
  }

  // The type picks the option word, the mask picks the bits, and set tells whether they are set
  // (1) or cleared (0). Types 1, 2, 4 and 5 reach option words 1 to 4, while type 3 reaches the
  // word in the KW info record.
  static OptionChangeItem Change(int32_t type, uint64_t mask, int32_t set) { return {type, mask, set}; }

  // The userId in the record decides whether the profile part is applied at all.
  static ProfileAmendment ForUser(const char16_t* userId) {
    ProfileAmendment amendment;
    UserProfileRecord record;
    record.userId = userId;
    amendment.profile.Set(record);
    return amendment;
  }

  ProfileChangeFlags Apply(const ProfileAmendment& amendment) {
    ProfileChangeFlags result;
    manager_.ApplyProfileAmendment(amendment, result);
    return result;
  }

  CKeluAccountManager manager_;
};

TEST_F(AmendmentTest, OptionChangesOnly) {
  ProfileAmendment amendment;
  // Changes are applied in list order: type 1 first sets 0x3, then clears 0x1, which leaves 0x2 in
  // word 1. Type 6 leaves the four words alone.
  amendment.optionChanges = {Change(1, 0x3, 1), Change(2, 0x10, 1), Change(4, 0x5, 1),
                             Change(5, 0x8, 1), Change(1, 0x1, 0),  Change(6, 0xFF, 1)};
  ProfileChangeFlags r = Apply(amendment);
  EXPECT_EQ(r.optionsChanged, 1);
  EXPECT_EQ(r.avatarChanged, 0);
  EXPECT_EQ(r.kwInfoChanged, 0);
  EXPECT_EQ(manager_.GetOptionWord1(), 0x2);
  EXPECT_EQ(manager_.GetOptionWord2(), 0x10);
  EXPECT_EQ(manager_.GetOptionWord3(), 0x5);
  EXPECT_EQ(manager_.GetOptionWord4(), 0x8);
  EXPECT_TRUE(accounts_.calls().empty());

  // The top bit is set and cleared without a sign problem.
  amendment.optionChanges = {Change(1, uint64_t{1} << 63, 1)};
  Apply(amendment);
  EXPECT_EQ(manager_.IsOption1Bit63Set(), 1);

  ProfileAmendment kw;
  // Setting 0x30 and clearing 0x10 leaves 0x20. This word is not one of the manager's four, and
  // changing it leaves optionsChanged at 0.
  kw.optionChanges = {Change(3, 0x30, 1), Change(3, 0x10, 0)};
  r = Apply(kw);
  EXPECT_EQ(r.optionsChanged, 0);
  ASSERT_TRUE(manager_.GetKWInfoRecord().optionWord.HasValue());
  EXPECT_EQ(manager_.GetKWInfoRecord().optionWord.Value(), 0x20);
}

TEST_F(AmendmentTest, ScheduleForListRebuiltOnlyWithItsFlag) {
  ProfileAmendment amendment;
  ScheduleForEntry entry;
  entry.text1 = u"u-9";
  entry.text2.Set(Hux::CStringW(u"e@9"));
  // The 64-bit value is split into halves for the user item: 0x100000002 gives valueLow 2 and
  // valueHigh 1.
  entry.value.Set(int64_t{0x100000002});
  amendment.scheduleFor = {entry};
  Apply(amendment);
  EXPECT_EQ(manager_.GetScheduleForUserCount(), 0);
  amendment.flags.Set(kAmendmentReplacesScheduleFor);
  Apply(amendment);
  ASSERT_EQ(manager_.GetScheduleForUserCount(), 1);
  AccountUserItem item;
  manager_.GetScheduleForUser(0, item);
  EXPECT_EQ(item.userId, u"u-9");
  EXPECT_EQ(item.email, u"e@9");
  EXPECT_TRUE(item.text3.IsEmpty());
  EXPECT_EQ(item.valueLow, 2u);
  EXPECT_EQ(item.valueHigh, 1u);
}

// uid-1 is signed in, so nothing from the uid-2 record reaches the cache or the stored account.
// The option change in the same amendment still goes through and sets optionsChanged.
TEST_F(AmendmentTest, OtherUsersRecordIsNotApplied) {
  ProfileAmendment amendment = ForUser(u"uid-2");
  amendment.profile.MutableValue().firstName.Set(Hux::CStringW(u"Eve"));
  amendment.profile.MutableValue().text23.Set(Hux::CStringW(u"x"));
  amendment.optionChanges = {Change(2, 0x4, 1)};
  ProfileChangeFlags r = Apply(amendment);
  EXPECT_EQ(r.optionsChanged, 1);
  EXPECT_EQ(manager_.GetOptionWord2(), 0x4);
  EXPECT_TRUE(manager_.GetProfileText32().IsEmpty());
  EXPECT_TRUE(accounts_.accounts()[0].firstName.IsEmpty());
}

TEST_F(AmendmentTest, MagicUidAppliesToSignedInUser) {
  ProfileAmendment amendment = ForUser(kMagicUserId);
  // The record's fields go two ways. The names, email, avatar and account type are written to the
  // stored account; the others checked below end up in the manager's cached profile or its KW info
  // record.
  UserProfileRecord& rec = amendment.profile.MutableValue();
  rec.displayName.Set(Hux::CStringW(u"Disp"));
  rec.email.Set(Hux::CStringW(u"new@g"));
  rec.avatarUrl.Set(Hux::CStringW(u"http://g/new"));
  rec.firstName.Set(Hux::CStringW(u"Ann"));
  rec.accountType.Set(3);
  // This value comes back from GetProfileValue23 and does not touch the stored accountValue13,
  // which stays at -1.
  rec.value13.Set(int64_t{99});
  rec.text14.Set(Hux::CStringW(u"t14"));
  rec.messengerJid.Set(Hux::CStringW(u"me@chat"));
  rec.xmppUserId.Set(Hux::CStringW(u"xu"));
  rec.text23.Set(Hux::CStringW(u"t23"));
  rec.flag29.Set(1);
  rec.text40.Set(Hux::CStringW(u"area"));
  ProfileBlockRecord block;
  ProfileBlockPart part;
  part.fill(0x11);
  // Parts are laid end to end in blocks of 16 bytes. With only part 1 set, byte 16 reads 0x11,
  // while byte 0 of part 0 and byte 32 of part 2 stay 0.
  block.parts[1].Set(part);
  rec.block52.Set(block);
  SIPPhoneStatusRecord phone;
  phone.text1.Set(Hux::CStringW(u"p1"));
  RoomSystemInfo room;
  room.phoneStatus.Set(phone);
  rec.roomSystem.Set(room);

  ProfileChangeFlags r = Apply(amendment);
  // The amendment holds no optionChanges, so it is the record's own fields that raise this flag.
  EXPECT_EQ(r.optionsChanged, 1);
  EXPECT_EQ(r.avatarChanged, 1);
  EXPECT_EQ(r.kwInfoChanged, 0);
  // One call at place 5 means that all the account fields are written together.
  ASSERT_EQ(accounts_.Places(), (std::vector<int>{7, 7, 7, 5}));  // id check, read, jid section, write
  const UserAccountInfo& s = accounts_.accounts()[0];
  EXPECT_EQ(s.displayName, u"Disp");
  EXPECT_EQ(s.loginName, u"new@g");
  EXPECT_EQ(s.google.email, u"new@g");
  // A single avatarUrl fills both the large and the small address.
  EXPECT_EQ(s.largeAvatarURL, u"http://g/new");
  EXPECT_EQ(s.smallAvatarURL, u"http://g/new");
  EXPECT_EQ(s.firstName, u"Ann");
  EXPECT_EQ(s.accountValue15, 3);
  EXPECT_EQ(s.accountValue13, -1);  // absent: kept
  EXPECT_EQ(manager_.GetProfileValue23(), 99);
  EXPECT_EQ(manager_.GetProfileText24(), u"t14");
  EXPECT_EQ(manager_.GetMessengerJid(), u"me@chat");
  EXPECT_EQ(manager_.GetXmppUserId(), u"xu");
  EXPECT_EQ(manager_.GetProfileText32(), u"t23");
  EXPECT_EQ(manager_.GetProfileFlag44(), 1);
  EXPECT_EQ(manager_.GetProfileText58(), u"area");
  EXPECT_EQ(manager_.GetProfileBlock74()[0], 0);
  EXPECT_EQ(manager_.GetProfileBlock74()[16], 0x11);
  EXPECT_EQ(manager_.GetProfileBlock74()[32], 0);
  ASSERT_TRUE(manager_.GetKWInfoRecord().phoneStatus.HasValue());
  EXPECT_EQ(manager_.GetKWInfoRecord().phoneStatus.Value().text1.Value(), u"p1");

  // A room record without an inner record empties ours; texts that change set kwInfoChanged.
  ProfileAmendment second = ForUser(u"uid-1");
  second.profile.MutableValue().roomSystem.Set(RoomSystemInfo());
  second.profile.MutableValue().text58.Set(Hux::CStringW(u"kw"));
  r = Apply(second);
  EXPECT_EQ(r.kwInfoChanged, 1);
  EXPECT_EQ(r.avatarChanged, 0);
  EXPECT_FALSE(manager_.GetKWInfoRecord().phoneStatus.HasValue());
  EXPECT_EQ(manager_.GetPrimaryKWText(), u"kw");
  // Applying the same text a second time changes nothing, so the flag stays 0.
  r = Apply(second);
  EXPECT_EQ(r.kwInfoChanged, 0);
}

TEST_F(AmendmentTest, Record47ItemsReplacedOnlyWithItsFlag) {
  ProfileAmendment amendment = ForUser(u"uid-1");
  ProfileRecord47 r47;
  r47.text.Set(Hux::CStringW(u"r47"));
  ProfileItem47 item;
  // The five values fill slots 0 to 4 and value7 goes to slot 6. Slot 5 has no source and reads 0.
  item.values = {1, 2, 3, 4, 5};
  item.value7 = 7;
  item.text.Set(Hux::CStringW(u"it"));
  r47.items = {item};
  amendment.profile.MutableValue().record47.Set(r47);
  Apply(amendment);
  // The record's text is taken without the flag; only its items wait for it.
  EXPECT_EQ(manager_.GetProfileRecord64().text, u"r47");
  EXPECT_TRUE(manager_.GetProfileRecord64().items.empty());
  amendment.flags.Set(kAmendmentReplacesRecord47Items);
  Apply(amendment);
  ASSERT_EQ(manager_.GetProfileRecord64().items.size(), 1u);
  const ProfileItem64& got = manager_.GetProfileRecord64().items[0];
  EXPECT_EQ(got.values[4], 5);
  EXPECT_EQ(got.values[5], 0);
  EXPECT_EQ(got.values[6], 7);
  EXPECT_EQ(got.text, u"it");
}

TEST_F(AmendmentTest, GoogleTokenFromAmendmentAndLinkedString) {
  ProfileAmendment amendment = ForUser(u"uid-1");
  amendment.profile.MutableValue().googleAccessToken.Set(Hux::CStringW(u"g2"));
  ProfileChangeFlags r = Apply(amendment);
  EXPECT_EQ(r.kwInfoChanged, 1);
  // An amendment brings a token without a lifetime, so the default of 3300 seconds applies.
  EXPECT_EQ(manager_.GetGoogleTokenExpiry(), clock_.Now() + Hux::TimeDelta::FromSeconds(3300));
  EXPECT_EQ(manager_.GetGoogleLinkedString(), u"g2");
  EXPECT_EQ(manager_.HasGoogleAccessToken(), 1);

  // Without a cached token: the stored Google account's token, only with bit 4 of option word 4.
  manager_.ClearProfileCache();
  UserAccountInfo a = accounts_.accounts()[0];
  a.googleToken = u"stored";
  accounts_.Put(a, true);
  EXPECT_TRUE(manager_.GetGoogleLinkedString().IsEmpty());
  ProfileAmendment bit;
  // Type 5 reaches option word 4, and 0x10 is its bit 4, which opens the way to the stored token.
  bit.optionChanges = {Change(5, 0x10, 1)};
  Apply(bit);
  EXPECT_EQ(manager_.GetGoogleLinkedString(), u"stored");
}

}  // namespace
