/*
 * Declares a meeting item for tests whose typed getters and setters are thin wrappers over one map
 * from place to value. Tests fill places directly with the chainable Set overloads and the
 * application goes through the MeetingItem overrides, and both work on the same slots. Some
 * operations read a different place from the one their setter is named after, so the place numbers
 * in the getters decide what a test has to fill. An absent place reads as empty text, 0 or an
 * empty list.
 */
#pragma once
// A meeting item as a slot bag: values by place. A setter also fills the places its getters read
// (2 -> 19 meeting id, 3 -> 20 and 21 meeting number, 11 -> 29 and 30 option word), so what the
// application sets reads back as the module would answer it. ToText() gives a JSON form that
// LoadFromText (place 1) takes back.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/meeting_item.h"

namespace hux_test {

// A place holds one value at a time, and its type is the type last set: Set(5, 1) followed by
// Set(5, u"x") leaves text. Copying an item copies the whole map, which the fake web service
// relies on when it copies items.
class FakeMeetingItem final : public MeetingItem {
 public:
  using Slot = std::variant<int64_t, Hux::CStringW, std::vector<Hux::CStringW>>;

  FakeMeetingItem() = default;
  // The fake web service casts an item back to this type before deleting it, so that release does
  // not depend on how MeetingItem declares its destructor.
  ~FakeMeetingItem() = default;

  FakeMeetingItem& Set(int place, const Hux::CStringW& text);
  FakeMeetingItem& Set(int place, const char16_t* text) { return Set(place, Hux::CStringW(text)); }
  FakeMeetingItem& Set(int place, int64_t value);
  // Matches an int argument exactly. Without it a literal 0 would convert equally well to int64_t
  // and to a null char16_t pointer, and the call would be ambiguous.
  FakeMeetingItem& Set(int place, int value) { return Set(place, static_cast<int64_t>(value)); }
  FakeMeetingItem& Set(int place, const std::vector<Hux::CStringW>& list);

  // True for a stored 0, an empty text or an empty list as well, which the reading methods cannot
  // tell from an absent place.
  bool Has(int place) const { return slots_.count(place) != 0; }
  Hux::CStringW TextAt(int place) const;
  int64_t NumberAt(int place) const;
  std::vector<Hux::CStringW> ListAt(int place) const;
  // Iterates in ascending order of place. The reference shows later changes and is valid only as
  // long as the item.
  const std::map<int, Slot>& slots() const { return slots_; }

  // {"<place>": text | number | [texts], ...}
  std::string ToText() const;

  // Replaces the whole bag on success, so places that are absent from the text are gone
  // afterwards. On failure it returns 0 and changes nothing.
  int LoadFromText(const Hux::CStringW& text) override;
  void SetMeetingId(const Hux::CStringW& meetingId) override { Set(2, meetingId).Set(19, meetingId); }
  void SetMeetingNumber(int64_t number) override { Set(3, number).Set(20, number).Set(21, number); }
  void SetPassword(const Hux::CStringW& password) override { Set(8, password); }
  void SetOptionWord(int64_t optionWord) override { Set(11, optionWord).Set(29, optionWord).Set(30, optionWord); }
  void SetInvitationTexts(const Hux::CStringW& t1, const Hux::CStringW& caller, const Hux::CStringW& t3,
                          const Hux::CStringW& avatarPath) override {
    // One list in one place, in parameter order: ListAt(15) has caller at index 1 and avatarPath
    // at index 3.
    Set(15, std::vector<Hux::CStringW>{t1, caller, t3, avatarPath});
  }
  Hux::CStringW GetText18() const override { return TextAt(18); }
  // Reads 19, not 2, so a test that fills the bag by hand has to use Set(19, ...) or SetMeetingId.
  // The meeting number and the option word work the same way.
  Hux::CStringW GetMeetingId() const override { return TextAt(19); }
  int64_t GetMeetingNumber() const override { return NumberAt(20); }
  int64_t GetMeetingNumber21() const override { return NumberAt(21); }
  Hux::CStringW GetJoinUrl() const override { return TextAt(26); }
  int64_t GetOptionWordForJoin() const override { return NumberAt(29); }
  int64_t GetOptionWord() const override { return NumberAt(30); }
  // Cut to 32 bits: a stored value outside the int32_t range keeps only its low 32 bits. The other
  // int32_t getters do the same.
  int32_t GetValue36() const override { return static_cast<int32_t>(NumberAt(36)); }
  Hux::CStringW GetText37() const override { return TextAt(37); }
  Hux::CStringW GetText45() const override { return TextAt(45); }
  Hux::CStringW GetText47() const override { return TextAt(47); }
  Hux::CStringW GetText49() const override { return TextAt(49); }
  Hux::CStringW GetText51() const override { return TextAt(51); }
  void SetUserName(const Hux::CStringW& userName) override { Set(54, userName); }
  void SetPanelistKey(const Hux::CStringW& key) override { Set(56, key); }
  void SetWebinarToken(const Hux::CStringW& token) override { Set(58, token); }
  void SetFlag75(int32_t flag) override { Set(75, flag); }
  int32_t GetFlag92() const override { return static_cast<int32_t>(NumberAt(92)); }
  void SetFlag93(int32_t flag) override { Set(93, flag); }
  int64_t GetValue97() const override { return NumberAt(97); }
  Hux::CStringW GetText106() const override { return TextAt(106); }
  int32_t GetFlag112() const override { return static_cast<int32_t>(NumberAt(112)); }
  Hux::CStringW GetText115() const override { return TextAt(115); }
  Hux::CStringW GetText118() const override { return TextAt(118); }
  Hux::CStringW GetText119() const override { return TextAt(119); }
  Hux::CStringW GetText122() const override { return TextAt(122); }
  std::vector<Hux::CStringW> GetHostList138() const override { return ListAt(138); }
  std::vector<Hux::CStringW> GetHostList139() const override { return ListAt(139); }
  void SetText140(const Hux::CStringW& text) override { Set(140, text); }
  void SetBrowserName(const Hux::CStringW& name) override { Set(143, name); }
  void SetLaunchOptions(int64_t options) override { Set(146, options); }

  // The meeting manager's operations have no known place; the bag keeps them from place 200 on.
  Hux::CStringW GetPassword() const override { return TextAt(8); }
  Hux::CStringW GetTopic() const override { return TextAt(kTopic); }
  void SetTopic(const Hux::CStringW& topic) override { Set(kTopic, topic); }
  int64_t GetOriginalMeetingNumber() const override { return NumberAt(kOriginalNumber); }
  void SetOriginalMeetingNumber(int64_t number) override { Set(kOriginalNumber, number); }
  // The number text follows the number unless it was set on its own.
  Hux::CStringW GetMeetingNumberText() const override { return Has(kNumberText) ? TextAt(kNumberText) : TextAt(20); }
  void SetMeetingNumberText(const Hux::CStringW& text) override { Set(kNumberText, text); }
  Hux::CStringW GetHostId() const override { return TextAt(kHostId); }
  void SetScheduleFor(const Hux::CStringW& userId) override { Set(kScheduleFor, userId); }
  // Kept apart from the password itself: SetPassword does not change this flag, and this flag does
  // not change what GetPassword returns.
  void SetHasPassword(int flag) override { Set(kHasPassword, flag); }
  Hux::CStringW GetInvitationEmail() const override { return TextAt(kInvitationEmail); }
  Hux::CStringW GetDescription() const override { return TextAt(kDescription); }
  int32_t GetDuration() const override { return static_cast<int32_t>(NumberAt(kDuration)); }
  void SetDuration(int32_t minutes) override { Set(kDuration, minutes); }
  int64_t GetStartTime() const override { return NumberAt(kStartTime); }
  void SetStartTime(int64_t seconds) override { Set(kStartTime, seconds); }
  int32_t GetMeetingType() const override { return static_cast<int32_t>(NumberAt(kMeetingType)); }
  void SetMeetingType(int32_t type) override { Set(kMeetingType, type); }
  // There is no matching setter, so a test turns it on with Set(kIsPMI, 1). GetOrderFlag is filled
  // the same way through kOrderFlag.
  int IsPMIMeeting() const override { return Flag(kIsPMI); }
  int IsUsePMI() const override { return Flag(kUsePMI); }
  void SetUsePMI(int flag) override { Set(kUsePMI, flag); }
  int GetOrderFlag() const override { return Flag(kOrderFlag); }
  int GetEnableJBH() const override { return Flag(kJBH); }
  void SetEnableJBH(int flag) override { Set(kJBH, flag); }
  int IsHostVideoOff() const override { return Flag(kHostVideoOff); }
  void SetHostVideoOff(int flag) override { Set(kHostVideoOff, flag); }
  int IsParticipantsVideoOff() const override { return Flag(kParticipantsVideoOff); }
  void SetParticipantsVideoOff(int flag) override { Set(kParticipantsVideoOff, flag); }
  int IsVoIPOff() const override { return Flag(kVoIPOff); }
  void SetVoIPOff(int flag) override { Set(kVoIPOff, flag); }
  int IsTelephonyOff() const override { return Flag(kTelephonyOff); }
  void SetTelephonyOff(int flag) override { Set(kTelephonyOff, flag); }
  int IsThirdPartyAudio() const override { return Flag(kThirdPartyAudio); }
  void SetThirdPartyAudio(int flag) override { Set(kThirdPartyAudio, flag); }
  Hux::CStringW GetThirdPartyAudioText() const override { return TextAt(kThirdPartyAudioText); }
  void SetThirdPartyAudioText(const Hux::CStringW& text) override { Set(kThirdPartyAudioText, text); }
  int IsSignedInUsersOnly() const override { return Flag(kSignedInOnly); }
  void SetSignedInUsersOnly(int flag) override { Set(kSignedInOnly, flag); }
  Hux::CStringW GetRestrictJoinDomains() const override { return TextAt(kRestrictDomains); }
  void SetRestrictJoinDomains(const Hux::CStringW& text) override { Set(kRestrictDomains, text); }
  void SetAlternateHosts(const std::vector<AccountUserItem>& hosts) override;
  // Independent of SetAlternateHosts, which stores the emails only and leaves this flag as it was.
  void SetHasAlternateHosts(int flag) override { Set(kHasAlternateHosts, flag); }
  void SetTrackingFields(const std::vector<TrackingFieldEntry>& fields) override;
  void SetAutoRecordingMtgLevelFirst(int flag) override { Set(kAutoRecordingFirst, flag); }
  void SetAutoRecordingLocal(int flag) override { Set(kAutoRecordingLocal, flag); }
  void SetAutoRecordingCloud(int flag) override { Set(kAutoRecordingCloud, flag); }
  void SetMuteOnEntry(int flag) override { Set(kMuteOnEntry, flag); }
  Hux::CStringW GetMeetingWebUrl() const override { return TextAt(kWebUrl); }
  void ClearScheduleMark(int value) override { Set(kScheduleMark, value); }
  void SetCloneMark(int value) override { Set(kCloneMark, value); }
  // Separate from the primary servers at kCallOutPrimary: SetServers on that place does not fill
  // this list, so both places need setting when they should agree.
  std::vector<Hux::CStringW> GetCallOutServerList() const override { return ListAt(kCallOutList); }
  std::vector<CallOutServerText> GetCallOutPrimaryServers() const override { return ServersAt(kCallOutPrimary); }
  std::vector<CallOutServerText> GetCallOutSecondaryServers() const override { return ServersAt(kCallOutSecondary); }
  // A server list kept as name, address, name, address ...
  FakeMeetingItem& SetServers(int place, const std::vector<CallOutServerText>& servers);

  // Places of the bag for the operations above.
  static constexpr int kTopic = 200, kOriginalNumber = 201, kNumberText = 202, kHostId = 203, kScheduleFor = 204,
                       kHasPassword = 205, kInvitationEmail = 206, kDescription = 207, kDuration = 208,
                       kStartTime = 209, kMeetingType = 210, kIsPMI = 211, kUsePMI = 212, kOrderFlag = 213,
                       kJBH = 214, kHostVideoOff = 215, kParticipantsVideoOff = 216, kVoIPOff = 217,
                       kTelephonyOff = 218, kThirdPartyAudio = 219, kThirdPartyAudioText = 220, kSignedInOnly = 221,
                       kRestrictDomains = 222, kAlternateHosts = 223, kHasAlternateHosts = 224,
                       kTrackingFields = 225, kAutoRecordingFirst = 226, kAutoRecordingLocal = 227,
                       kAutoRecordingCloud = 228, kMuteOnEntry = 229, kWebUrl = 230, kScheduleMark = 231,
                       kCloneMark = 232, kCallOutList = 233, kCallOutPrimary = 234, kCallOutSecondary = 235;

 private:
  // Reduces a stored value to 0 or 1, so 5 and -1 both read as 1. Through NumberAt the text "1"
  // also counts as set, while text that is no number reads as 0.
  int Flag(int place) const { return NumberAt(place) != 0 ? 1 : 0; }
  std::vector<CallOutServerText> ServersAt(int place) const;

  std::map<int, Slot> slots_;
};

}  // namespace hux_test
