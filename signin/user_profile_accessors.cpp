// The profile accessors of the account manager, in table order.

#include "hux/number.h"
#include "hux/random.h"
#include "signin/account_manager.h"

namespace {

// Exactly 0 or 1.
int Bit(int64_t word, int bit) { return static_cast<int>((static_cast<uint64_t>(word) >> bit) & 1u); }

// MakeRandomCode pads to this width, so it must not be smaller than the digit count of the largest
// remainder, or the number of zeros would turn negative.
constexpr int kRandomCodeDigits = 6;
constexpr int kRandomCodeModulus = 99999;

}  // namespace

const Hux::CStringW& CKeluAccountManager::GetProfileText32() { return profileText32_; }
const Hux::CStringW& CKeluAccountManager::GetProfileText33() { return profileText33_; }
const Hux::CStringW& CKeluAccountManager::GetProfileText43() { return profileText43_; }
// Slot 5 wins, and slot 0 stands in while slot 5 is empty. The choice is made anew on each call,
// so a reference held by a caller does not follow a later switch between the two.
const Hux::CStringW& CKeluAccountManager::GetPrimaryKWText() {
  return kwTexts_[5].IsEmpty() ? kwTexts_[0] : kwTexts_[5];
}
const ProfileRecord64& CKeluAccountManager::GetProfileRecord64() { return profileRecord64_; }
const RoomSystemInfo& CKeluAccountManager::GetKWInfoRecord() { return kwInfo_; }
// Derived from the linked string on each call, not stored: whatever text is there counts, and its
// content is not checked.
int CKeluAccountManager::HasGoogleAccessToken() { return GetGoogleLinkedString().IsEmpty() ? 0 : 1; }
// Slot 2 is required, together with slot 5 or slot 1. Slot 0 does not count here although
// GetPrimaryKWText may return it: with just slots 0 and 2 filled there is a primary text, yet the
// answer is 0.
int CKeluAccountManager::HasKWAccount() {
  return !kwTexts_[2].IsEmpty() && (!kwTexts_[5].IsEmpty() || !kwTexts_[1].IsEmpty()) ? 1 : 0;
}
// The names count from one and the array from zero: Text2 is slot 1 and Text5 is slot 4.
const Hux::CStringW& CKeluAccountManager::GetKWText2() { return kwTexts_[1]; }
const Hux::CStringW& CKeluAccountManager::GetKWText3() { return kwTexts_[2]; }
const Hux::CStringW& CKeluAccountManager::GetKWText4() { return kwTexts_[3]; }
const Hux::CStringW& CKeluAccountManager::GetKWText5() { return kwTexts_[4]; }
const Hux::CStringW& CKeluAccountManager::GetProfileText12() { return profileText12_; }
// Bit gives exactly 0 or 1, so the subtraction inverts it within that range. An option word of 0
// therefore answers 1 here, while the plain Set accessors answer 0.
int CKeluAccountManager::IsOption1Bit40Clear() { return 1 - Bit(optionWord1_, 40); }
int CKeluAccountManager::IsOption1Bit43Set() { return Bit(optionWord1_, 43); }
int CKeluAccountManager::IsOption1Bit58Set() { return Bit(optionWord1_, 58); }
const Hux::CStringW& CKeluAccountManager::GetProfileText68() { return profileText68_; }
const Hux::CStringW& CKeluAccountManager::GetProfileText69() { return profileText69_; }
const ProfileBlock74& CKeluAccountManager::GetProfileBlock74() { return profileBlock74_; }
int64_t CKeluAccountManager::GetOptionWord3() { return optionWord3_; }
int64_t CKeluAccountManager::GetOptionWord4() { return optionWord4_; }
const Hux::CStringW& CKeluAccountManager::GetTokenRecordText3() { return tokenRecord_.text3; }

// The device screen name is preferred for the kSnsDeviceNamed login type alone; when it is empty
// the first name is used, as for other types. A failed read gives an empty text, the same as an
// empty first name.
Hux::CStringW CKeluAccountManager::GetShortName() {
  UserAccountInfo info;
  if (!ReadStoredAccount(info)) return Hux::CStringW();
  if (info.loginType == kSnsDeviceNamed) {
    Hux::CStringW device = GetDeviceScreenName();
    if (!device.IsEmpty()) return device;
  }
  return info.firstName;
}
// The account getters return by value because info is a local: a reference into it would dangle
// after the return.
Hux::CStringW CKeluAccountManager::GetUserId() {
  UserAccountInfo info;
  return ReadStoredAccount(info) ? info.userId : Hux::CStringW();
}
Hux::CStringW CKeluAccountManager::GetAccountText12() {
  UserAccountInfo info;
  return ReadStoredAccount(info) ? info.accountText12 : Hux::CStringW();
}
// A result of 0 means either that no account could be read or that the stored value is itself 0.
int CKeluAccountManager::GetAccountType() {
  UserAccountInfo info;
  return ReadStoredAccount(info) ? info.accountValue15 : 0;
}
Hux::CStringW CKeluAccountManager::GetLoginName() {
  UserAccountInfo info;
  return ReadStoredAccount(info) ? info.loginName : Hux::CStringW();
}
Hux::CStringW CKeluAccountManager::GetLargeAvatarUrl() {
  UserAccountInfo info;
  return ReadStoredAccount(info) ? info.largeAvatarURL : Hux::CStringW();
}
Hux::CStringW CKeluAccountManager::GetSmallAvatarUrl() {
  UserAccountInfo info;
  return ReadStoredAccount(info) ? info.smallAvatarURL : Hux::CStringW();
}
Hux::CStringW CKeluAccountManager::GetLocalAvatarFile() {
  UserAccountInfo info;
  return ReadStoredAccount(info) ? info.avatarFile : Hux::CStringW();
}
Hux::CStringW CKeluAccountManager::GetLoginKey() {
  UserAccountInfo info;
  return ReadStoredAccount(info) ? info.LoginKey() : Hux::CStringW();
}
int CKeluAccountManager::GetLoginType() { return GetStoredLoginType(); }
Hux::CStringW CKeluAccountManager::GetFirstName() {
  UserAccountInfo info;
  return ReadStoredAccount(info) ? info.firstName : Hux::CStringW();
}
Hux::CStringW CKeluAccountManager::GetLastName() {
  UserAccountInfo info;
  return ReadStoredAccount(info) ? info.lastName : Hux::CStringW();
}
Hux::CStringW CKeluAccountManager::GetTokenRecordText1() { return tokenRecord_.text1; }
int64_t CKeluAccountManager::GetProfileValue23() { return profileValue23_; }
// Both name parts come from one read and so from the same record, which separate calls of
// GetFirstName and GetLastName do not ensure.
Hux::CStringW CKeluAccountManager::GetDisplayName(int /*ignored*/) {
  UserAccountInfo info;
  if (!ReadStoredAccount(info)) return Hux::CStringW();
  if (!info.displayName.IsEmpty()) return info.displayName;
  // Taking the one-sided cases first keeps a stray space out of the result: Ann and Lee give "Ann
  // Lee", Ann alone gives "Ann", and two empty parts give an empty text.
  if (info.firstName.IsEmpty()) return info.lastName;
  if (info.lastName.IsEmpty()) return info.firstName;
  return info.firstName + u" " + info.lastName;
}
Hux::CStringW CKeluAccountManager::GetLocalAvatarPath(int /*ignored*/) { return GetLocalAvatarFile(); }
int CKeluAccountManager::GetProfileFlag44() { return profileFlag44_; }
int CKeluAccountManager::IsOption1Bit24Clear() { return 1 - Bit(optionWord1_, 24); }
int CKeluAccountManager::IsOption1Bit25Set() { return Bit(optionWord1_, 25); }
int CKeluAccountManager::IsOption2Bit31Set() { return Bit(optionWord2_, 31); }
int CKeluAccountManager::IsOption1Bit42Set() { return Bit(optionWord1_, 42); }
int64_t CKeluAccountManager::GetOptionWord1() { return optionWord1_; }
int64_t CKeluAccountManager::GetOptionWord2() { return optionWord2_; }
int64_t CKeluAccountManager::GetOptionWord5() { return optionWord5_; }
int64_t CKeluAccountManager::GetOptionWord6() { return optionWord6_; }
int64_t CKeluAccountManager::GetOptionWord7() { return optionWord7_; }
// Leaves the bit in its place, so the result is 64 or 0; a caller must compare it with zero, not
// with 1.
int64_t CKeluAccountManager::GetOption2Bit6Mask() { return optionWord2_ & 64; }
const QV_webservice::WebList& CKeluAccountManager::GetProfileList65() { return profileList65_; }
const Hux::CStringW& CKeluAccountManager::GetProfileText24() { return profileText24_; }
const Hux::CStringW& CKeluAccountManager::GetProfileText50() { return profileText50_; }
const Hux::CStringW& CKeluAccountManager::SetProfileText50(const Hux::CStringW& text) {
  profileText50_ = text;
  return profileText50_;
}
// Bit 34 counts just while bit 25 is set too; bit 34 alone answers 0.
int CKeluAccountManager::IsOption1Bit34WithBit25() { return IsOption1Bit25Set() ? Bit(optionWord1_, 34) : 0; }
int CKeluAccountManager::IsOption1Bit33Set() { return Bit(optionWord1_, 33); }
int CKeluAccountManager::IsOption1Bit22Set() { return Bit(optionWord1_, 22); }
int CKeluAccountManager::IsOption1Bit23Set() { return Bit(optionWord1_, 23); }
int CKeluAccountManager::IsOption1Bit26Set() { return Bit(optionWord1_, 26); }

// The code is appended to out, so a caller that wants the code alone has to pass an empty string.
int CKeluAccountManager::MakeRandomCode(Hux::CStringW& out) {
  // The cast to unsigned comes before the remainder; a negative remainder would put a minus sign
  // among the digits.
  const int n = static_cast<int>(static_cast<uint32_t>(k_rand()) % kRandomCodeModulus);
  const Hux::CStringW digits = Hux::IntToStringW(n);
  // The zeros go in before the digits: n = 42 has two digits, so four zeros precede them and the
  // code is 000042.
  out += Hux::CStringW(u'0', kRandomCodeDigits - digits.GetLength());
  out += digits;
  return 1;
}

int CKeluAccountManager::IsOption1Bit35Set() { return Bit(optionWord1_, 35); }
int CKeluAccountManager::IsOption1Bit36Set() { return Bit(optionWord1_, 36); }
int CKeluAccountManager::IsOption1Bit37Set() { return Bit(optionWord1_, 37); }
int CKeluAccountManager::IsOption1Bit38Set() { return Bit(optionWord1_, 38); }
int CKeluAccountManager::IsOption1Bit19Set() { return Bit(optionWord1_, 19); }
const Hux::CStringW& CKeluAccountManager::GetProfileText52() { return profileText52_; }
const QV_webservice::WebList& CKeluAccountManager::GetProfileListC() { return profileListC_; }
const QV_webservice::WebList& CKeluAccountManager::SetProfileListC(const QV_webservice::WebList& list) {
  profileListC_ = list;
  return profileListC_;
}
const QV_webservice::WebList& CKeluAccountManager::GetProfileListD() { return profileListD_; }
const QV_webservice::WebList& CKeluAccountManager::SetProfileListD(const QV_webservice::WebList& list) {
  profileListD_ = list;
  return profileListD_;
}
const Hux::CStringW& CKeluAccountManager::GetProfileText58() { return profileText58_; }
const Hux::CStringW& CKeluAccountManager::GetProfileText62() { return profileText62_; }
int CKeluAccountManager::GetProfileValue72() { return profileValue72_; }
// Whole division drops the rest: 150 gives 2 and 59 gives 0.
int CKeluAccountManager::GetProfileValue72Minutes() { return profileValue72_ / 60; }
int CKeluAccountManager::GetProfileList73Count() { return static_cast<int>(profileList73_.size()); }
int CKeluAccountManager::GetProfileList73Item(int index, ProfileItem73& item) {
  // The negative test must precede the cast to size_t below, which would turn -1 into a huge
  // index. A refused index leaves item as it was.
  if (index < 0 || index >= GetProfileList73Count()) return 0;
  item = profileList73_[static_cast<size_t>(index)];
  return 1;
}
// The answer is 1 even when the copied text is empty, so callers must test the text itself.
int CKeluAccountManager::GetProfileNarrowText70(Hux::CStringA& text) {
  text = profileNarrowText70_;
  return 1;
}
// Bit 39 of the second word overrides the first word: once it is set the answer is 0 whatever bit
// 51 holds. Otherwise a clear bit 51 answers 1.
int CKeluAccountManager::IsOption1Bit51ClearUnlessOption2Bit39() {
  return Bit(optionWord2_, 39) ? 0 : 1 - Bit(optionWord1_, 51);
}
int CKeluAccountManager::IsOption1Bit28SetUnlessOption2Bit39() {
  return Bit(optionWord2_, 39) ? 0 : Bit(optionWord1_, 28);
}
int CKeluAccountManager::IsOption1Bit5Set() { return Bit(optionWord1_, 5); }
int CKeluAccountManager::IsOption1Bit30Set() { return Bit(optionWord1_, 30); }
const Hux::CStringW& CKeluAccountManager::GetProfileText81() { return profileText81_; }
int CKeluAccountManager::IsOption2Bit45Set() { return Bit(optionWord2_, 45); }
// Bit 63 is the sign bit of the signed word; Bit shifts an unsigned copy, so no sign extension
// takes part.
int CKeluAccountManager::IsOption1Bit63Set() { return Bit(optionWord1_, 63); }
int CKeluAccountManager::IsOption2Bit53Clear() { return 1 - Bit(optionWord2_, 53); }
Hux::CStringW CKeluAccountManager::GetProfileText40() { return profileText40_; }
const Hux::CStringW& CKeluAccountManager::GetProfileText84() { return profileText84_; }
int CKeluAccountManager::GetProfileValue85() { return profileValue85_; }
int CKeluAccountManager::IsOption1Bit48Set() { return Bit(optionWord1_, 48); }
int CKeluAccountManager::IsOption1Bit49Set() { return Bit(optionWord1_, 49); }
int CKeluAccountManager::IsOption2Bit18Set() { return Bit(optionWord2_, 18); }
int CKeluAccountManager::IsOption2Bit19Clear() { return 1 - Bit(optionWord2_, 19); }
int CKeluAccountManager::IsOption2Bit21Set() { return Bit(optionWord2_, 21); }
const Hux::CStringW& CKeluAccountManager::SetProfileText58(const Hux::CStringW& text) {
  profileText58_ = text;
  return profileText58_;
}
