/*
 * Supplies a user profile whose answers a test controls through plain public fields. A few getters
 * pass those fields on, by reference or as a copy, and SetProfileText50 is the one method that
 * writes a field. The remaining getters give fixed empty or zero answers and do not look at the
 * fields, so related getters are not kept consistent with each other: setting optionWord1 changes
 * GetOptionWord1 but none of the bit queries. No call order is needed; a field may be changed at
 * any time between calls.
 */
#pragma once
// A signed-in user's profile with the values the meeting manager reads set by the test; every other value is
// empty or 0.

#include "signin/user_profile.h"

// Every method is marked override, so a changed signature in IQVXPTUserProfile fails to compile
// here instead of leaving a method that is never called.
class FakeUserProfile final : public IQVXPTUserProfile {
 public:
  // Starts non-empty, as does loginName, so a test gets an identified user without any setup.
  // Tests that compare host ids put their own value here.
  Hux::CStringW userId = u"uid-1";
  Hux::CStringW loginName = u"ann@example.com";
  // Raw bits as returned by GetOptionWord1. A test sets a bit directly, for example int64_t{1} <<
  // 19 for the always-use-PMI setting.
  int64_t optionWord1 = 0;
  int flag44 = 0;
  // Read through GetProfileValue23, whose name does not show the link.
  int64_t pmiNumber = 0;
  // The only field that code under test can change through the interface, so a test can also read
  // back what was written.
  Hux::CStringW text50;
  // Returned by GetPrimaryKWText; the two calendar ids below come out of GetKWText2 and
  // GetKWText3.
  Hux::CStringW roomName;
  Hux::CStringW roomCalendarId;
  Hux::CStringW fallbackCalendarId;

  const Hux::CStringW& GetProfileText32() override {
    // The method returns a reference, so the empty text must outlive the call; a local or
    // temporary would dangle. The same pattern serves the other fixed reference getters.
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  const Hux::CStringW& GetProfileText33() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  const Hux::CStringW& GetProfileText43() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  // Returns the field itself, so a caller that holds on to the reference sees later changes by the
  // test.
  const Hux::CStringW& GetPrimaryKWText() override {
    return roomName;
  }
  const ProfileRecord64& GetProfileRecord64() override {
    // The braces value-initialize the record, so plain number members without an initializer of
    // their own are zero rather than indeterminate.
    static const ProfileRecord64 kEmpty{};
    return kEmpty;
  }
  const RoomSystemInfo& GetKWInfoRecord() override {
    static const RoomSystemInfo kEmpty{};
    return kEmpty;
  }
  int HasGoogleAccessToken() override {
    return 0;
  }
  // Stays 0 even when a test fills roomName or the calendar ids; code that asks this first will
  // not see them as an account.
  int HasKWAccount() override {
    return 0;
  }
  const Hux::CStringW& GetKWText2() override {
    return roomCalendarId;
  }
  const Hux::CStringW& GetKWText3() override {
    return fallbackCalendarId;
  }
  const Hux::CStringW& GetKWText4() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  const Hux::CStringW& GetKWText5() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  const Hux::CStringW& GetProfileText12() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  // Does not look at optionWord1: the answer is 0 even while bit 40 of that word is 0. A test that
  // depends on this query has to change the method, not the field.
  int IsOption1Bit40Clear() override {
    return 0;
  }
  int IsOption1Bit43Set() override {
    return 0;
  }
  int IsOption1Bit58Set() override {
    return 0;
  }
  const Hux::CStringW& GetProfileText68() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  const Hux::CStringW& GetProfileText69() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  const ProfileBlock74& GetProfileBlock74() override {
    static const ProfileBlock74 kEmpty{};
    return kEmpty;
  }
  int64_t GetOptionWord3() override {
    return 0;
  }
  int64_t GetOptionWord4() override {
    return 0;
  }
  const Hux::CStringW& GetTokenRecordText3() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  Hux::CStringW GetShortName() override {
    return Hux::CStringW();
  }
  // Returns a copy, so a text fetched earlier keeps its value when the test sets another userId.
  Hux::CStringW GetUserId() override {
    return userId;
  }
  Hux::CStringW GetAccountText12() override {
    return Hux::CStringW();
  }
  int GetAccountType() override {
    return 0;
  }
  Hux::CStringW GetLoginName() override {
    return loginName;
  }
  Hux::CStringW GetLargeAvatarUrl() override {
    return Hux::CStringW();
  }
  Hux::CStringW GetSmallAvatarUrl() override {
    return Hux::CStringW();
  }
  Hux::CStringW GetLocalAvatarFile() override {
    return Hux::CStringW();
  }
  Hux::CStringW GetLoginKey() override {
    return Hux::CStringW();
  }
  int GetLoginType() override {
    return 0;
  }
  Hux::CStringW GetFirstName() override {
    return Hux::CStringW();
  }
  Hux::CStringW GetLastName() override {
    return Hux::CStringW();
  }
  Hux::CStringW GetTokenRecordText1() override {
    return Hux::CStringW();
  }
  int64_t GetProfileValue23() override {
    return pmiNumber;
  }
  // The argument is ignored: each value of it gets the same empty name.
  Hux::CStringW GetDisplayName(int) override {
    return Hux::CStringW();
  }
  Hux::CStringW GetLocalAvatarPath(int) override {
    return Hux::CStringW();
  }
  int GetProfileFlag44() override {
    return flag44;
  }
  int IsOption1Bit24Clear() override {
    return 0;
  }
  int IsOption1Bit25Set() override {
    return 0;
  }
  int IsOption2Bit31Set() override {
    return 0;
  }
  int IsOption1Bit42Set() override {
    return 0;
  }
  int64_t GetOptionWord1() override {
    return optionWord1;
  }
  int64_t GetOptionWord2() override {
    return 0;
  }
  int64_t GetOptionWord5() override {
    return 0;
  }
  int64_t GetOptionWord6() override {
    return 0;
  }
  int64_t GetOptionWord7() override {
    return 0;
  }
  int64_t GetOption2Bit6Mask() override {
    return 0;
  }
  const QV_webservice::WebList& GetProfileList65() override {
    static const QV_webservice::WebList kEmpty{};
    return kEmpty;
  }
  const Hux::CStringW& GetProfileText24() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  const Hux::CStringW& GetProfileText50() override {
    return text50;
  }
  // Stores the text and returns the stored field, not the argument, so the reference stays good
  // after the caller's text is gone and GetProfileText50 gives the same value from then on.
  const Hux::CStringW& SetProfileText50(const Hux::CStringW& text) override {
    text50 = text;
    return text50;
  }
  int IsOption1Bit34WithBit25() override {
    return 0;
  }
  int IsOption1Bit33Set() override {
    return 0;
  }
  int IsOption1Bit22Set() override {
    return 0;
  }
  int IsOption1Bit23Set() override {
    return 0;
  }
  int IsOption1Bit26Set() override {
    return 0;
  }
  // Returns 0 and leaves the caller's text untouched, so whatever it held before the call is still
  // there.
  int MakeRandomCode(Hux::CStringW&) override {
    return 0;
  }
  int IsOption1Bit35Set() override {
    return 0;
  }
  int IsOption1Bit36Set() override {
    return 0;
  }
  int IsOption1Bit37Set() override {
    return 0;
  }
  int IsOption1Bit38Set() override {
    return 0;
  }
  int IsOption1Bit19Set() override {
    return 0;
  }
  const Hux::CStringW& GetProfileText52() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  const QV_webservice::WebList& GetProfileListC() override {
    static const QV_webservice::WebList kEmpty{};
    return kEmpty;
  }
  // Drops the list it is given. The answer is empty and a later GetProfileListC is empty too, so
  // nothing can be read back, unlike with SetProfileText50. List D behaves the same way.
  const QV_webservice::WebList& SetProfileListC(const QV_webservice::WebList&) override {
    static const QV_webservice::WebList kEmpty{};
    return kEmpty;
  }
  const QV_webservice::WebList& GetProfileListD() override {
    static const QV_webservice::WebList kEmpty{};
    return kEmpty;
  }
  const QV_webservice::WebList& SetProfileListD(const QV_webservice::WebList&) override {
    static const QV_webservice::WebList kEmpty{};
    return kEmpty;
  }
  const Hux::CStringW& GetProfileText58() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  const Hux::CStringW& GetProfileText62() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  int GetProfileValue72() override {
    return 0;
  }
  int GetProfileValue72Minutes() override {
    return 0;
  }
  // Agrees with GetProfileList73Item, which returns 0 and fills nothing: a loop bounded by this
  // count never asks for an item.
  int GetProfileList73Count() override {
    return 0;
  }
  int GetProfileList73Item(int, ProfileItem73&) override {
    return 0;
  }
  int GetProfileNarrowText70(Hux::CStringA&) override {
    return 0;
  }
  // A fixed 0 for the combined condition; neither option word is consulted.
  int IsOption1Bit51ClearUnlessOption2Bit39() override {
    return 0;
  }
  int IsOption1Bit28SetUnlessOption2Bit39() override {
    return 0;
  }
  int IsOption1Bit5Set() override {
    return 0;
  }
  int IsOption1Bit30Set() override {
    return 0;
  }
  const Hux::CStringW& GetProfileText81() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  int IsOption2Bit45Set() override {
    return 0;
  }
  int IsOption1Bit63Set() override {
    return 0;
  }
  int IsOption2Bit53Clear() override {
    return 0;
  }
  Hux::CStringW GetProfileText40() override {
    return Hux::CStringW();
  }
  const Hux::CStringW& GetProfileText84() override {
    static const Hux::CStringW kEmpty{};
    return kEmpty;
  }
  int GetProfileValue85() override {
    return 0;
  }
};
