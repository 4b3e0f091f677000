/*
 * Serves a login profile whose contents a test fills in beforehand. Most getters are one-line
 * overrides that pass a fixed place number to TextAt or NumberAt, which share one map of slots.
 * Lists, records and the byte block have storage of their own and are handed out as pointers into
 * this object, null until set. The profile must therefore outlive whoever holds such a pointer.
 */
#pragma once
// A login profile as a slot bag: each operation answers the value set for its place (empty text or 0
// when none was set).

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/login_profile.h"

namespace hux_test {

// The place number is the only link between a setter and a getter: Set(9, ...) is what
// GetLoginToken answers. A wrong number raises no error; the getter simply goes on answering empty
// text or 0.
class FakeLoginProfile final : public IQVXLoginProfile {
 public:
  FakeLoginProfile() = default;
  ~FakeLoginProfile() = default;

  // Text and numbers share the slots, so a place holds whichever was set last. The returned
  // reference allows Set(2, u"a").Set(7, 1).
  FakeLoginProfile& Set(int place, const Hux::CStringW& text);
  FakeLoginProfile& Set(int place, const char16_t* text) { return Set(place, Hux::CStringW(text)); }
  FakeLoginProfile& Set(int place, int64_t value);
  // Plain int needs its own overload: a literal 0 would convert equally well to a null char16_t
  // pointer and to int64_t, and the call would be ambiguous.
  FakeLoginProfile& Set(int place, int value) { return Set(place, static_cast<int64_t>(value)); }
  // Lists of places 53, 61 and 65.
  FakeLoginProfile& SetList(int place, const QV_webservice::WebList& list);
  // Stored apart from the slots: Set(64, ...) does not affect GetProfileRecord64. The same goes
  // for the other setters below that take no place.
  FakeLoginProfile& SetRecord64(const ProfileRecord64& record);
  FakeLoginProfile& SetRoomSystemInfo(const RoomSystemInfo& info);
  // An empty list still counts as set: GetProfileList73 then returns a pointer to an empty vector,
  // not null.
  FakeLoginProfile& SetList73(const std::vector<ProfileItem73>& list);
  // 64 bytes; shorter input is padded with zeros.
  FakeLoginProfile& SetBlock74(const std::vector<uint8_t>& bytes);
  FakeLoginProfile& SetPolicyRecord(const QV_webservice::WebListEntry& record);
  FakeLoginProfile& SetNarrowText70(const Hux::CStringA& text);

  // Public, so a test can also read a place directly, in either form, without knowing its getter.
  Hux::CStringW TextAt(int place) const;
  int64_t NumberAt(int place) const;

  // The Op getters read the same number slots and cast to the interface's Value type. An unset
  // place gives 0, and so does text that is not a number.
  Value Op0() const override { return static_cast<Value>(NumberAt(0)); }
  Hux::CStringW GetDisplayName() const override { return TextAt(1); }
  Hux::CStringW GetUserId() const override { return TextAt(2); }
  Hux::CStringW GetEmail() const override { return TextAt(3); }
  Hux::CStringW GetAvatarUrl() const override { return TextAt(4); }
  Hux::CStringW GetAccountText5() const override { return TextAt(5); }
  Hux::CStringW GetKeyText() const override { return TextAt(6); }
  // 32-bit getters go through Int, so a value set as text is parsed here too: Set(7, u"2") makes
  // this answer 2.
  int32_t GetUserType() const override { return Int(7); }
  Hux::CStringW GetSettingsText() const override { return TextAt(8); }
  Hux::CStringW GetLoginToken() const override { return TextAt(9); }
  Hux::CStringW GetWebTokenA() const override { return TextAt(10); }
  Hux::CStringW GetWebTokenB() const override { return TextAt(11); }
  Hux::CStringW GetAccountText12() const override { return TextAt(12); }
  int32_t GetAccountValue13() const override { return Int(13); }
  int32_t GetAccountValue14() const override { return Int(14); }
  int32_t GetAccountType() const override { return Int(15); }
  int32_t GetAccountValue16() const override { return Int(16); }
  int32_t GetLoginType() const override { return Int(17); }
  Hux::CStringW GetAccountText18() const override { return TextAt(18); }
  Hux::CStringW GetProfileText19() const override { return TextAt(19); }
  Value Op20() const override { return static_cast<Value>(NumberAt(20)); }
  Value Op21() const override { return static_cast<Value>(NumberAt(21)); }
  Hux::CStringW GetAccountText22() const override { return TextAt(22); }
  int64_t GetProfileValue23() const override { return NumberAt(23); }
  Hux::CStringW GetProfileText24() const override { return TextAt(24); }
  Hux::CStringW GetFirstName() const override { return TextAt(25); }
  Hux::CStringW GetLastName() const override { return TextAt(26); }
  int32_t GetAccountValue27() const override { return Int(27); }
  Hux::CStringW GetNameText() const override { return TextAt(28); }
  Hux::CStringW GetTokenText29() const override { return TextAt(29); }
  Hux::CStringW GetMessengerJid() const override { return TextAt(30); }
  Hux::CStringW GetXmppUserId() const override { return TextAt(31); }
  Hux::CStringW GetProfileText32() const override { return TextAt(32); }
  Hux::CStringW GetProfileText33() const override { return TextAt(33); }
  Hux::CStringW GetProfileText34() const override { return TextAt(34); }
  Hux::CStringW GetGoogleAccessToken() const override { return TextAt(35); }
  int32_t GetGoogleTokenLifetime() const override { return Int(36); }
  Hux::CStringW GetProfileText37() const override { return TextAt(37); }
  Hux::CStringW GetProfileText38() const override { return TextAt(38); }
  Hux::CStringW GetProfileText39() const override { return TextAt(39); }
  Hux::CStringW GetRegisteredPhone() const override { return TextAt(40); }
  Hux::CStringW GetPhoneCountryCode() const override { return TextAt(41); }
  Hux::CStringW GetPhoneText42() const override { return TextAt(42); }
  Hux::CStringW GetProfileText43() const override { return TextAt(43); }
  int32_t GetProfileFlag44() const override { return Int(44); }
  // Option words do not sit at places matching their own numbers: words 1 and 2 are at 45 and 46,
  // words 5 to 7 at 47 to 49, and words 3 and 4 at 77 and 78. They keep all 64 bits, as they skip
  // Int.
  int64_t GetOptionWord1() const override { return NumberAt(45); }
  int64_t GetOptionWord2() const override { return NumberAt(46); }
  int64_t GetOptionWord5() const override { return NumberAt(47); }
  int64_t GetOptionWord6() const override { return NumberAt(48); }
  int64_t GetOptionWord7() const override { return NumberAt(49); }
  Hux::CStringW GetProfileText50() const override { return TextAt(50); }
  Value Op51() const override { return static_cast<Value>(NumberAt(51)); }
  Hux::CStringW GetProfileText52() const override { return TextAt(52); }
  // Reads only what SetList stored. Text or a number put at 53 with Set leaves this null, and
  // callers see null, not an empty list, when nothing was set.
  const QV_webservice::WebList* GetProfileList53() const override { return ListAt(53); }
  Hux::CStringW GetKwText54() const override { return TextAt(54); }
  Hux::CStringW GetKwText55() const override { return TextAt(55); }
  Hux::CStringW GetKwText56() const override { return TextAt(56); }
  Hux::CStringW GetKwText57() const override { return TextAt(57); }
  Hux::CStringW GetCallInAreaCode() const override { return TextAt(58); }
  Value Op59() const override { return static_cast<Value>(NumberAt(59)); }
  Value Op60() const override { return static_cast<Value>(NumberAt(60)); }
  const QV_webservice::WebList* GetProfileList61() const override { return ListAt(61); }
  Hux::CStringW GetProfileText62() const override { return TextAt(62); }
  int32_t GetProfileValue63() const override { return Int(63); }
  // Null means never set, which differs from a record set with default contents. Setting the
  // record again overwrites it in place, so a pointer already handed out shows the new contents.
  const ProfileRecord64* GetProfileRecord64() const override { return record64_ ? &*record64_ : nullptr; }
  const QV_webservice::WebList* GetProfileList65() const override { return ListAt(65); }
  Value Op66() const override { return static_cast<Value>(NumberAt(66)); }
  const RoomSystemInfo* GetRoomSystemInfo() const override { return room_ ? &*room_ : nullptr; }
  Hux::CStringW GetProfileText68() const override { return TextAt(68); }
  Hux::CStringW GetProfileText69() const override { return TextAt(69); }
  // Assigns in any case, so whatever the caller had in out is replaced, by empty text when none
  // was set.
  void ReadNarrowText70(Hux::CStringA& out) const override { out = narrow70_; }
  Value Op71() const override { return static_cast<Value>(NumberAt(71)); }
  int32_t GetProfileValue72() const override { return Int(72); }
  const std::vector<ProfileItem73>* GetProfileList73() const override { return list73_ ? &*list73_ : nullptr; }
  // A bare pointer without a length: SetBlock74 sizes the block to kProfileBlock74Size, so a
  // reader may rely on that many bytes. Another SetBlock74 swaps the buffer, and pointers taken
  // before it must not be used again.
  const uint8_t* GetProfileBlock74() const override { return block74_ ? block74_->data() : nullptr; }
  // Filled by SetPolicyRecord alone; no place number leads to it.
  const QV_webservice::WebListEntry* GetPolicyRecord() const override { return policy_ ? &*policy_ : nullptr; }
  Value Op76() const override { return static_cast<Value>(NumberAt(76)); }
  // Words 3 and 4 follow at places 77 and 78, away from the others above.
  int64_t GetOptionWord3() const override { return NumberAt(77); }
  int64_t GetOptionWord4() const override { return NumberAt(78); }
  Hux::CStringW GetTokenText79() const override { return TextAt(79); }
  Hux::CStringW GetKwText80() const override { return TextAt(80); }
  Hux::CStringW GetProfileText81() const override { return TextAt(81); }
  Value Op82() const override { return static_cast<Value>(NumberAt(82)); }
  Value Op83() const override { return static_cast<Value>(NumberAt(83)); }
  Hux::CStringW GetProfileText84() const override { return TextAt(84); }
  int32_t GetProfileValue85() const override { return Int(85); }

 private:
  // Keeps the low 32 bits: 4294967297 set at a place reads as 1 here, while NumberAt gives it
  // whole.
  int32_t Int(int place) const { return static_cast<int32_t>(NumberAt(place)); }
  const QV_webservice::WebList* ListAt(int place) const;

  // Each place holds either a number or text, and TextAt and NumberAt convert when asked for the
  // other kind. A place without an entry is unset, so lookups use find and do not create one.
  std::map<int, std::variant<int64_t, Hux::CStringW>> slots_;
  std::map<int, QV_webservice::WebList> lists_;
  // Optionals keep "not set" apart from "set but empty"; the getters turn the first into null.
  std::optional<ProfileRecord64> record64_;
  std::optional<RoomSystemInfo> room_;
  std::optional<std::vector<ProfileItem73>> list73_;
  std::optional<std::vector<uint8_t>> block74_;
  std::optional<QV_webservice::WebListEntry> policy_;
  // Needs no optional, since ReadNarrowText70 has no way to report that nothing was set.
  Hux::CStringA narrow70_;
};

}  // namespace hux_test
