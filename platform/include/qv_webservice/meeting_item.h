/*
 * Defines the abstract meeting record that callers fill through setters and read through getters,
 * without seeing how it is stored. The first part is a numbered sequence, 0 to 146, whose order
 * must not change; its named operations are pure, and the gaps are filled by bodies that answer 0.
 * The second part has no numbers and gives each operation a default that answers 0 or an empty
 * value, or drops what it is given. A caller therefore cannot tell a default answer from a stored
 * zero or empty text. Two small structs carry the entries of the tracking-field and call-out
 * server lists.
 */
#pragma once
// The web-service module's meeting item: a meeting to be launched, listed or edited. Created and given
// back through web-service interface 1 (places 0 to 2); its operations are read and set by place.
// Places in order; a place whose role is not known holds a placeholder `OpNN` that answers 0.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "qv_webservice/web_service_records.h"

// One tracking field of a scheduled meeting.
struct TrackingFieldEntry {
  Hux::CStringW id;
  Hux::CStringW trackingField;
  Hux::CStringW trackingValue;
  Hux::CStringW mtValue;
  // Starts at 0, so an entry whose maker leaves it alone counts as not required.
  int required = 0;
};

// One call server of a meeting's call-out lists: the name it registers under and its address (host, or
// host:port).
struct CallOutServerText {
  Hux::CStringW name;
  // The port is optional, so a reader needs a default of its own: "host:5061" carries a port,
  // "host" does not.
  Hux::CStringW address;
};

// Items are obtained, copied, serialised and given back through IWebServiceMeetingAPI
// (CreateMeetingItem, CopyMeetingItem, SerializeMeetingItem, FreeMeetingItem). The named getters
// are const but the OpNN placeholders are not, so a const item, such as the one CopyMeetingItem
// takes, offers only the getters.
class HUX_API MeetingItem {
 public:
  using Value = QV_webservice::Value;

  // A placeholder keeps the later operations at their numbers, and its body spares a concrete item
  // from defining it. Removing Op4 to Op7, for example, would pull SetPassword from 8 down to 4.
  // When a role becomes known, replace the placeholder on its own line and do not add a new one
  // beside it.
  virtual Value Op0() { return 0; }  // 0
  // Loads the item from a text (its own serialised form or a schedule-parameter text); nonzero when loaded.
  virtual int LoadFromText(const Hux::CStringW& text) = 0;        // 1
  // The id is a text and separate from the number set at 3; setting one is not declared to change
  // the other, so a caller that has both sets both.
  virtual void SetMeetingId(const Hux::CStringW& meetingId) = 0;  // 2
  // Needs 64 bits: a ten-digit number such as 9000000000 is already beyond the 2147483647 an
  // int32_t can hold.
  virtual void SetMeetingNumber(int64_t number) = 0;              // 3
  virtual Value Op4() { return 0; }                               // 4
  virtual Value Op5() { return 0; }                               // 5
  virtual Value Op6() { return 0; }                               // 6
  virtual Value Op7() { return 0; }                               // 7
  virtual void SetPassword(const Hux::CStringW& password) = 0;    // 8
  virtual Value Op9() { return 0; }                               // 9
  virtual Value Op10() { return 0; }                              // 10
  // Two getters answer an option word, the plain one at 30 and the one for joining at 29. An
  // implementer has to decide what each returns after this call.
  virtual void SetOptionWord(int64_t optionWord) = 0;             // 11
  virtual Value Op12() { return 0; }                              // 12
  virtual Value Op13() { return 0; }                              // 13
  virtual Value Op14() { return 0; }                              // 14
  // All four texts have the same type, so swapped arguments compile without a warning; the caller
  // comes second and the avatar path last.
  virtual void SetInvitationTexts(const Hux::CStringW& t1, const Hux::CStringW& caller, const Hux::CStringW& t3,
                                  const Hux::CStringW& avatarPath) = 0;  // 15
  virtual Value Op16() { return 0; }                                     // 16
  virtual Value Op17() { return 0; }                                     // 17
  virtual Hux::CStringW GetText18() const = 0;                           // 18
  virtual Hux::CStringW GetMeetingId() const = 0;                        // 19
  virtual int64_t GetMeetingNumber() const = 0;                          // 20
  // Same type as the number at 20, so the compiler will not notice one being used for the other.
  // Choose by place.
  virtual int64_t GetMeetingNumber21() const = 0;                        // 21
  virtual Value Op22() { return 0; }                                     // 22
  virtual Value Op23() { return 0; }                                     // 23
  virtual Value Op24() { return 0; }                                     // 24
  virtual Value Op25() { return 0; }                                     // 25
  virtual Hux::CStringW GetJoinUrl() const = 0;                          // 26
  virtual Value Op27() { return 0; }                                     // 27
  virtual Value Op28() { return 0; }                                     // 28
  // Kept apart from GetOptionWord at 30, so code that joins a meeting should not replace one by
  // the other: the two may differ.
  virtual int64_t GetOptionWordForJoin() const = 0;                      // 29
  virtual int64_t GetOptionWord() const = 0;                             // 30
  virtual Value Op31() { return 0; }                                     // 31
  virtual Value Op32() { return 0; }                                     // 32
  virtual Value Op33() { return 0; }                                     // 33
  virtual Value Op34() { return 0; }                                     // 34
  virtual Value Op35() { return 0; }                                     // 35
  virtual int32_t GetValue36() const = 0;                                // 36
  virtual Hux::CStringW GetText37() const = 0;                           // 37
  virtual Value Op38() { return 0; }                                     // 38
  virtual Value Op39() { return 0; }                                     // 39
  virtual Value Op40() { return 0; }                                     // 40
  virtual Value Op41() { return 0; }                                     // 41
  virtual Value Op42() { return 0; }                                     // 42
  virtual Value Op43() { return 0; }                                     // 43
  virtual Value Op44() { return 0; }                                     // 44
  virtual Hux::CStringW GetText45() const = 0;                           // 45
  virtual Value Op46() { return 0; }                                     // 46
  virtual Hux::CStringW GetText47() const = 0;                           // 47
  virtual Value Op48() { return 0; }                                     // 48
  virtual Hux::CStringW GetText49() const = 0;                           // 49
  virtual Value Op50() { return 0; }                                     // 50
  virtual Hux::CStringW GetText51() const = 0;                           // 51
  virtual Value Op52() { return 0; }                                     // 52
  virtual Value Op53() { return 0; }                                     // 53
  virtual void SetUserName(const Hux::CStringW& userName) = 0;           // 54
  virtual Value Op55() { return 0; }                                     // 55
  virtual void SetPanelistKey(const Hux::CStringW& key) = 0;             // 56
  virtual Value Op57() { return 0; }                                     // 57
  virtual void SetWebinarToken(const Hux::CStringW& token) = 0;          // 58
  virtual Value Op59() { return 0; }                                     // 59
  virtual Value Op60() { return 0; }                                     // 60
  virtual Value Op61() { return 0; }                                     // 61
  virtual Value Op62() { return 0; }                                     // 62
  virtual Value Op63() { return 0; }                                     // 63
  virtual Value Op64() { return 0; }                                     // 64
  virtual Value Op65() { return 0; }                                     // 65
  virtual Value Op66() { return 0; }                                     // 66
  virtual Value Op67() { return 0; }                                     // 67
  virtual Value Op68() { return 0; }                                     // 68
  virtual Value Op69() { return 0; }                                     // 69
  virtual Value Op70() { return 0; }                                     // 70
  virtual Value Op71() { return 0; }                                     // 71
  virtual Value Op72() { return 0; }                                     // 72
  virtual Value Op73() { return 0; }                                     // 73
  virtual Value Op74() { return 0; }                                     // 74
  // Write-only through this interface: no getter for flag 75 is declared, so a caller that needs
  // the value later must remember it.
  virtual void SetFlag75(int32_t flag) = 0;                              // 75
  virtual Value Op76() { return 0; }                                     // 76
  virtual Value Op77() { return 0; }                                     // 77
  virtual Value Op78() { return 0; }                                     // 78
  virtual Value Op79() { return 0; }                                     // 79
  virtual Value Op80() { return 0; }                                     // 80
  virtual Value Op81() { return 0; }                                     // 81
  virtual Value Op82() { return 0; }                                     // 82
  virtual Value Op83() { return 0; }                                     // 83
  virtual Value Op84() { return 0; }                                     // 84
  virtual Value Op85() { return 0; }                                     // 85
  virtual Value Op86() { return 0; }                                     // 86
  virtual Value Op87() { return 0; }                                     // 87
  virtual Value Op88() { return 0; }                                     // 88
  virtual Value Op89() { return 0; }                                     // 89
  virtual Value Op90() { return 0; }                                     // 90
  virtual Value Op91() { return 0; }                                     // 91
  virtual int32_t GetFlag92() const = 0;                                 // 92
  // A neighbour of GetFlag92 by place only; nothing here ties the flag written at 93 to the one
  // read at 92.
  virtual void SetFlag93(int32_t flag) = 0;                              // 93
  virtual Value Op94() { return 0; }                                     // 94
  virtual Value Op95() { return 0; }                                     // 95
  virtual Value Op96() { return 0; }                                     // 96
  virtual int64_t GetValue97() const = 0;                                // 97
  virtual Value Op98() { return 0; }                                     // 98
  virtual Value Op99() { return 0; }                                     // 99
  virtual Value Op100() { return 0; }                                    // 100
  virtual Value Op101() { return 0; }                                    // 101
  virtual Value Op102() { return 0; }                                    // 102
  virtual Value Op103() { return 0; }                                    // 103
  virtual Value Op104() { return 0; }                                    // 104
  virtual Value Op105() { return 0; }                                    // 105
  virtual Hux::CStringW GetText106() const = 0;                          // 106
  virtual Value Op107() { return 0; }                                    // 107
  virtual Value Op108() { return 0; }                                    // 108
  virtual Value Op109() { return 0; }                                    // 109
  virtual Value Op110() { return 0; }                                    // 110
  virtual Value Op111() { return 0; }                                    // 111
  virtual int32_t GetFlag112() const = 0;                                // 112
  virtual Value Op113() { return 0; }                                    // 113
  virtual Value Op114() { return 0; }                                    // 114
  virtual Hux::CStringW GetText115() const = 0;                          // 115
  virtual Value Op116() { return 0; }                                    // 116
  virtual Value Op117() { return 0; }                                    // 117
  virtual Hux::CStringW GetText118() const = 0;                          // 118
  virtual Hux::CStringW GetText119() const = 0;                          // 119
  virtual Value Op120() { return 0; }                                    // 120
  virtual Value Op121() { return 0; }                                    // 121
  virtual Hux::CStringW GetText122() const = 0;                          // 122
  virtual Value Op123() { return 0; }                                    // 123
  virtual Value Op124() { return 0; }                                    // 124
  virtual Value Op125() { return 0; }                                    // 125
  virtual Value Op126() { return 0; }                                    // 126
  virtual Value Op127() { return 0; }                                    // 127
  virtual Value Op128() { return 0; }                                    // 128
  virtual Value Op129() { return 0; }                                    // 129
  virtual Value Op130() { return 0; }                                    // 130
  virtual Value Op131() { return 0; }                                    // 131
  virtual Value Op132() { return 0; }                                    // 132
  virtual Value Op133() { return 0; }                                    // 133
  virtual Value Op134() { return 0; }                                    // 134
  virtual Value Op135() { return 0; }                                    // 135
  virtual Value Op136() { return 0; }                                    // 136
  virtual Value Op137() { return 0; }                                    // 137
  // Every call returns a new vector. Keep it in a local before iterating, since begin() from one
  // call and end() from another belong to different vectors. The list at 139 works the same way.
  virtual std::vector<Hux::CStringW> GetHostList138() const = 0;         // 138
  virtual std::vector<Hux::CStringW> GetHostList139() const = 0;         // 139
  virtual void SetText140(const Hux::CStringW& text) = 0;                // 140
  virtual Value Op141() { return 0; }                                    // 141
  virtual Value Op142() { return 0; }                                    // 142
  virtual void SetBrowserName(const Hux::CStringW& name) = 0;            // 143
  virtual Value Op144() { return 0; }                                    // 144
  virtual Value Op145() { return 0; }                                    // 145
  // The last operation with a number. Inserting anything above it shifts the numbers that follow,
  // so additions belong after the numbered part.
  virtual void SetLaunchOptions(int64_t options) = 0;                    // 146

  // Used by the meeting instance; their places are not known, so they follow the known ones.
  virtual Hux::CStringW GetPassword() const { return Hux::CStringW(); }
  // The defaults from here on ignore their argument without any sign to the caller. An override
  // must repeat the parameter type exactly: a version taking int instead of int64_t would be a
  // separate function, and calls through MeetingItem would still end here. Marking it override
  // makes the compiler catch this.
  virtual void SetOptionWord2(int64_t) {}
  virtual void SetIdentityOptionWord(int64_t) {}
  // Goes with GetPostMeetingUrl, and the defaults agree: 0 here and an empty text there. A class
  // that overrides one should override both, or a caller may be told there is a URL and then
  // receive none.
  virtual int HasPostMeetingUrl() const { return 0; }
  virtual Hux::CStringW GetPostMeetingUrl() const { return Hux::CStringW(); }
  // Set when a confirmed leave is to report no meeting number.
  virtual int GetLeaveFlag() const { return 0; }
  // Invitations sent when the meeting starts.
  virtual int GetInvitationFlag() const { return 0; }
  // A 64-bit value, unlike the int flag above it, so do not pass it through an int.
  virtual int64_t GetInvitationOption() const { return 0; }
  // Nonzero when a reconnect after the meeting dropped should wait longer than usual.
  virtual int WantsExtraReconnectDelay() const { return 0; }

  // Read and written by the meeting manager (listing, scheduling, editing, describing and exporting).
  virtual Hux::CStringW GetTopic() const { return Hux::CStringW(); }
  virtual void SetTopic(const Hux::CStringW&) {}
  // A third number beside those at 20 and 21. The default 0 is not a possible meeting number by
  // the rule of IsMeetingNumberText, which wants more than 0, so it can be read as no original
  // number.
  virtual int64_t GetOriginalMeetingNumber() const { return 0; }
  virtual void SetOriginalMeetingNumber(int64_t) {}
  virtual Hux::CStringW GetMeetingNumberText() const { return Hux::CStringW(); }
  // The text form has storage of its own as far as the interface goes: setting it is not declared
  // to update SetMeetingNumber, so code changing the number must keep both in step.
  virtual void SetMeetingNumberText(const Hux::CStringW&) {}
  virtual Hux::CStringW GetHostId() const { return Hux::CStringW(); }
  virtual void SetScheduleFor(const Hux::CStringW&) {}
  // Separate from SetPassword at 8. A caller that sets or removes a password has to set this flag
  // to match.
  virtual void SetHasPassword(int) {}
  virtual Hux::CStringW GetInvitationEmail() const { return Hux::CStringW(); }
  virtual Hux::CStringW GetDescription() const { return Hux::CStringW(); }
  // The unit differs from that of GetStartTime, so convert before adding: a start of 1000 and a
  // duration of 30 end at 1000 + 30 * 60 = 2800.
  virtual int32_t GetDuration() const { return 0; }  // minutes
  virtual void SetDuration(int32_t) {}
  // The default 0 is also a real time, the start of 1970, so look at GetMeetingType first; type 3
  // has no fixed time to show.
  virtual int64_t GetStartTime() const { return 0; }  // seconds since 1970
  virtual void SetStartTime(int64_t) {}
  // 2 a meeting with a start time, 3 a recurring meeting without a fixed time.
  virtual int32_t GetMeetingType() const { return 0; }
  // The default getter's 0 is neither of the two listed types, so a reader should have a branch
  // for other values.
  virtual void SetMeetingType(int32_t) {}
  virtual int IsPMIMeeting() const { return 0; }
  // A different question from IsPMIMeeting, and the one that SetUsePMI writes; IsPMIMeeting has no
  // setter here.
  virtual int IsUsePMI() const { return 0; }
  virtual void SetUsePMI(int) {}
  virtual int GetOrderFlag() const { return 0; }
  virtual int GetEnableJBH() const { return 0; }
  virtual void SetEnableJBH(int) {}
  // This flag and the other Off flags below are negative: nonzero means off, so the default 0
  // reads as on. GetEnableJBH runs the other way, its 0 meaning not enabled. Invert when copying
  // to or from a setting phrased positively.
  virtual int IsHostVideoOff() const { return 0; }
  virtual void SetHostVideoOff(int) {}
  virtual int IsParticipantsVideoOff() const { return 0; }
  virtual void SetParticipantsVideoOff(int) {}
  virtual int IsVoIPOff() const { return 0; }
  virtual void SetVoIPOff(int) {}
  virtual int IsTelephonyOff() const { return 0; }
  virtual void SetTelephonyOff(int) {}
  // Flag and text are separate operations, so a caller switching third-party audio on supplies the
  // text through SetThirdPartyAudioText as well.
  virtual int IsThirdPartyAudio() const { return 0; }
  virtual void SetThirdPartyAudio(int) {}
  virtual Hux::CStringW GetThirdPartyAudioText() const { return Hux::CStringW(); }
  virtual void SetThirdPartyAudioText(const Hux::CStringW&) {}
  virtual int IsSignedInUsersOnly() const { return 0; }
  virtual void SetSignedInUsersOnly(int) {}
  // One text holds all the domains, and it is set apart from the signed-in-users flag; neither
  // setter is declared to change the other.
  virtual Hux::CStringW GetRestrictJoinDomains() const { return Hux::CStringW(); }
  virtual void SetRestrictJoinDomains(const Hux::CStringW&) {}
  virtual void SetAlternateHosts(const std::vector<AccountUserItem>&) {}
  // Has to agree with the list given to SetAlternateHosts. For an empty list that means 0, because
  // the two are set by separate calls and cannot be read back here.
  virtual void SetHasAlternateHosts(int) {}
  // Takes the whole list at once; there is no call to add a single entry and no getter, so build
  // the full vector first.
  virtual void SetTrackingFields(const std::vector<TrackingFieldEntry>&) {}
  // Three independent ints describe automatic recording, so nothing in the interface stops local
  // and cloud from both being set; the caller has to choose the combination.
  virtual void SetAutoRecordingMtgLevelFirst(int) {}
  virtual void SetAutoRecordingLocal(int) {}
  virtual void SetAutoRecordingCloud(int) {}
  virtual void SetMuteOnEntry(int) {}
  virtual Hux::CStringW GetMeetingWebUrl() const { return Hux::CStringW(); }
  virtual void ClearScheduleMark(int) {}
  virtual void SetCloneMark(int) {}

  // Call-out servers of the meeting, as the service lists them: the list shown to the user, and the primary
  // and secondary lists the call-out client connects to.
  virtual std::vector<Hux::CStringW> GetCallOutServerList() const { return {}; }
  // The default empty list means no servers, so a caller must not take the first entry without
  // checking. Names and addresses come as pairs, unlike the plain texts of GetCallOutServerList.
  virtual std::vector<CallOutServerText> GetCallOutPrimaryServers() const { return {}; }
  virtual std::vector<CallOutServerText> GetCallOutSecondaryServers() const { return {}; }

 protected:
  // Protected, so an item cannot be deleted through a MeetingItem pointer. It goes back through
  // FreeMeetingItem, which belongs to the same interface that creates it.
  ~MeetingItem() = default;
};

