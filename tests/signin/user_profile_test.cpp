/*
 * Checks the option bits, names and stored values that CKeluAccountManager answers through
 * IQVXPTUserProfile. SetWords loads two 64-bit option words through the manager, and the getters
 * are then read on the interface reference or on the manager itself. The name test writes accounts
 * to the fixture's accounts_ store and expects the profile to show them, so both have to work on
 * the same data. The last test covers texts and lists, including what an empty list answers.
 */
#include <gtest/gtest.h>

#include "signin/account_manager.h"
#include "signin_fixture.h"

namespace {

class UserProfileTest : public SigninStoresTest {
 protected:
  // SetOptionWords takes four 32-bit halves, the low half of each word first. Bit 40 of word 1
  // therefore travels as bit 8 of the second argument.
  void SetWords(uint64_t word1, uint64_t word2) {
    manager_.SetOptionWords(static_cast<uint32_t>(word1), static_cast<uint32_t>(word1 >> 32),
                            static_cast<uint32_t>(word2), static_cast<uint32_t>(word2 >> 32));
  }
  // The operand has to be 64 bits wide, since the tests shift by up to 61 and shifting a 32-bit
  // int that far is undefined.
  static uint64_t B(int bit) { return uint64_t{1} << bit; }

  CKeluAccountManager manager_;
  // Refers to the same object, so what manager_ is given shows in the next profile_ call. manager_
  // must stay declared first, because members are initialised in declaration order.
  IQVXPTUserProfile& profile_ = manager_;
};

TEST_F(UserProfileTest, OptionBitsWithWordsClear) {
  EXPECT_EQ(profile_.IsOption1Bit40Clear(), 1);
  EXPECT_EQ(profile_.IsOption1Bit24Clear(), 1);
  EXPECT_EQ(profile_.IsOption1Bit51ClearUnlessOption2Bit39(), 1);
  EXPECT_EQ(profile_.IsOption2Bit53Clear(), 1);
  EXPECT_EQ(manager_.IsOption2Bit19Clear(), 1);
  EXPECT_EQ(profile_.IsOption1Bit34WithBit25(), 0);
  int (IQVXPTUserProfile::*setTests[])() = {
      &IQVXPTUserProfile::IsOption1Bit43Set,
      &IQVXPTUserProfile::IsOption1Bit58Set,
      &IQVXPTUserProfile::IsOption1Bit25Set,
      &IQVXPTUserProfile::IsOption2Bit31Set,
      &IQVXPTUserProfile::IsOption1Bit42Set,
      &IQVXPTUserProfile::IsOption1Bit33Set,
      &IQVXPTUserProfile::IsOption1Bit22Set,
      &IQVXPTUserProfile::IsOption1Bit23Set,
      &IQVXPTUserProfile::IsOption1Bit26Set,
      &IQVXPTUserProfile::IsOption1Bit35Set,
      &IQVXPTUserProfile::IsOption1Bit36Set,
      &IQVXPTUserProfile::IsOption1Bit37Set,
      &IQVXPTUserProfile::IsOption1Bit38Set,
      &IQVXPTUserProfile::IsOption1Bit19Set,
      &IQVXPTUserProfile::IsOption1Bit28SetUnlessOption2Bit39,
      &IQVXPTUserProfile::IsOption1Bit5Set,
      &IQVXPTUserProfile::IsOption1Bit30Set,
      &IQVXPTUserProfile::IsOption2Bit45Set,
      &IQVXPTUserProfile::IsOption1Bit63Set,
  };
  for (auto test : setTests) EXPECT_EQ((profile_.*test)(), 0);
  EXPECT_EQ(profile_.GetOption2Bit6Mask(), 0);
}

TEST_F(UserProfileTest, OptionBitsAnswerExactlyOne) {
  // Sets everything except bit 39 of word 2, which would force the two guarded tests to 0.
  // Expecting exactly 1 also catches a getter that returns the bit in place: bit 28 would give
  // 268435456.
  SetWords(~uint64_t{0}, ~uint64_t{0} & ~B(39));
  struct Case {
    int (IQVXPTUserProfile::*test)();
    int expected;
  } cases[] = {
      {&IQVXPTUserProfile::IsOption1Bit40Clear, 0},
      {&IQVXPTUserProfile::IsOption1Bit43Set, 1},
      {&IQVXPTUserProfile::IsOption1Bit63Set, 1},
      {&IQVXPTUserProfile::IsOption1Bit34WithBit25, 1},
      {&IQVXPTUserProfile::IsOption2Bit53Clear, 0},
      {&IQVXPTUserProfile::IsOption1Bit28SetUnlessOption2Bit39, 1},
      {&IQVXPTUserProfile::IsOption1Bit51ClearUnlessOption2Bit39, 0},
  };
  for (const Case& c : cases) EXPECT_EQ((profile_.*c.test)(), c.expected);
  // This getter does keep the bit in place, so bit 6 answers 64.
  EXPECT_EQ(profile_.GetOption2Bit6Mask(), 64);
  EXPECT_EQ(manager_.IsOption1Bit48Set(), 1);
  EXPECT_EQ(manager_.IsOption2Bit21Set(), 1);

  // Bit 39 of word 2 turns both guarded tests off whatever word 1 holds.
  SetWords(B(28), B(39));
  EXPECT_EQ(profile_.IsOption1Bit28SetUnlessOption2Bit39(), 0);
  EXPECT_EQ(profile_.IsOption1Bit51ClearUnlessOption2Bit39(), 0);
  SetWords(B(34), 0);
  EXPECT_EQ(profile_.IsOption1Bit34WithBit25(), 0);
  SetWords(B(34) | B(25), 0);
  EXPECT_EQ(profile_.IsOption1Bit34WithBit25(), 1);
  EXPECT_EQ(profile_.GetOptionWord1(), static_cast<int64_t>(B(34) | B(25)));

  // These getters answer with codes, and the mapping differs by bit: bit 60 gives 2 when set and 0
  // when clear, bit 61 gives 1 when set and 2 when clear. Bit 14 of word 2 is clear here and gives
  // 1.
  SetWords(B(60) | B(61), B(9) | B(52));
  EXPECT_EQ(manager_.GetOption1Bit60Value(), 2);
  EXPECT_EQ(manager_.GetOption1Bit61Value(), 1);
  EXPECT_EQ(manager_.GetOption2Bit9Value(), 2);
  EXPECT_EQ(manager_.GetOption2Bit14Value(), 1);
  EXPECT_EQ(manager_.GetOption2Bit52Value(), 2);
  SetWords(0, 0);
  EXPECT_EQ(manager_.GetOption1Bit60Value(), 0);
  EXPECT_EQ(manager_.GetOption1Bit61Value(), 2);
}

TEST_F(UserProfileTest, DisplayAndShortName) {
  EXPECT_TRUE(profile_.GetDisplayName(0).IsEmpty());
  EXPECT_EQ(profile_.GetLoginType(), kSnsNone);
  EXPECT_EQ(profile_.GetAccountType(), 0);
  UserAccountInfo a = Account(kSnsDeviceNamed, u"", u"1");
  a.firstName = u"Ann";
  a.lastName = u"Lee";
  accounts_.Put(a, true);
  EXPECT_EQ(profile_.GetDisplayName(0), u"Ann Lee");
  EXPECT_EQ(profile_.GetShortName(), u"Ann");
  // For this account the device screen name takes precedence over the first name.
  manager_.SetDeviceScreenName(u"Room");
  EXPECT_EQ(profile_.GetShortName(), u"Room");
  // Without a first name the last name stands alone, with no leading blank.
  a.firstName.Empty();
  accounts_.Put(a, true);
  EXPECT_EQ(profile_.GetDisplayName(0), u"Lee");
  // A display name of its own wins over the joined first and last name.
  a.displayName = u"Boss";
  accounts_.Put(a, true);
  EXPECT_EQ(profile_.GetDisplayName(0), u"Boss");
}

TEST_F(UserProfileTest, ValuesListsAndSetters) {
  EXPECT_EQ(profile_.GetProfileList73Count(), 0);
  ProfileItem73 item;
  // The 9 is a marker: a failed lookup, at index 0 of an empty list or below zero, must leave the
  // caller's item as it was.
  item.value = 9;
  EXPECT_EQ(profile_.GetProfileList73Item(0, item), 0);
  EXPECT_EQ(profile_.GetProfileList73Item(-1, item), 0);
  EXPECT_EQ(item.value, 9);
  // Comparing addresses shows that the setter returns the stored text itself and not a copy.
  EXPECT_EQ(&profile_.SetProfileText50(u"t50"), &profile_.GetProfileText50());
  EXPECT_EQ(manager_.SetProfileText58(u"t58"), u"t58");
  QV_webservice::WebList list(2);
  EXPECT_EQ(profile_.SetProfileListC(list).size(), 2u);
  EXPECT_EQ(profile_.GetProfileListD().size(), 0u);
  // The call succeeds with an empty stored text, so the old content must be overwritten.
  Hux::CStringA narrow = "x";
  EXPECT_EQ(profile_.GetProfileNarrowText70(narrow), 1);
  EXPECT_TRUE(narrow.IsEmpty());
}

}  // namespace
