#pragma once
// Profile records exchanged with the web-service module: the user's profile as the server sends
// it, and a change of that profile (pushed or answered). Members are named by their place in
// declaration order, counted from 1, where no meaning is fixed.

#include <array>
#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/optional_field.h"
#include "qv_webservice/web_service_records.h"

using OptionalText = QV_webservice::OptionalField<Hux::CStringW>;
using OptionalInt32 = QV_webservice::OptionalField<int32_t>;
using OptionalInt64 = QV_webservice::OptionalField<int64_t>;

// An item of a delayed profile amendment; filled by the crypto service's parser and read only by the
// web-service module, which this module carries through unchanged.
struct AmendmentItem {
  int32_t kind = 0;
  Hux::CStringW name;
  Hux::CStringW value;
};

// The user id that stands for the signed-in user.
inline constexpr const char16_t* kMagicUserId = u"_magic_uid_";

struct ProfileTextTriple {
  OptionalText text1, text2, text3;
};

// An item of the list of member 47.
struct ProfileItem47 {
  std::array<int32_t, 5> values{};
  OptionalInt32 value6;
  int32_t value7 = 0;
  OptionalText text;
};

struct ProfileRecord47 {
  OptionalInt64 value;
  OptionalText text;
  std::vector<ProfileItem47> items;
};

// Member 52: four optional 16-byte parts of the 64-byte block of login-profile operation 74.
using ProfileBlockPart = std::array<uint8_t, 16>;
struct ProfileBlockRecord {
  std::array<QV_webservice::OptionalField<ProfileBlockPart>, 4> parts;
};

struct ProfileRecord53 {
  OptionalInt32 value1, value2;
  OptionalText text1, text2, text3;
};

struct ProfileItem54 {
  OptionalText text;
  OptionalInt32 value;
};

// The user's profile as the web-service module sends it.
struct UserProfileRecord {
  Hux::CStringW userId;                                         // 1 ("_magic_uid_": the signed-in user)
  OptionalText displayName;                                     // 2
  OptionalText text3;                                           // 3
  OptionalText email;                                           // 4
  OptionalText avatarUrl;                                       // 5
  OptionalText text6;                                           // 6
  OptionalInt32 value7;                                         // 7
  OptionalText text8;                                           // 8
  OptionalInt32 value9;                                         // 9
  OptionalInt32 value10;                                        // 10
  OptionalInt32 accountType;                                    // 11
  OptionalInt32 value12;                                        // 12
  OptionalInt64 value13;                                        // 13
  OptionalText text14;                                          // 14
  OptionalText firstName;                                       // 15
  OptionalText lastName;                                        // 16
  OptionalInt32 value17;                                        // 17
  OptionalText text18;                                          // 18
  OptionalText text19;                                          // 19
  OptionalInt32 value20;                                        // 20
  OptionalText messengerJid;                                    // 21
  OptionalText xmppUserId;                                      // 22
  OptionalText text23, text24, text25, text26, text27, text28;  // 23-28
  OptionalInt32 flag29;                                         // 29
  OptionalInt64 value30;                                        // 30
  OptionalText text31, text32, text33, text34;                  // 31-34
  std::vector<ProfileTextTriple> list35;                        // 35
  OptionalText googleAccessToken;                               // 36
  OptionalText text37, text38, text39, text40, text41;          // 37-41
  QV_webservice::OptionalField<OptionalText> text42;            // 42
  OptionalText text43;                                          // 43
  OptionalInt32 value44;                                        // 44
  OptionalText text45;                                          // 45
  OptionalInt64 value46;                                        // 46
  QV_webservice::OptionalField<ProfileRecord47> record47;       // 47
  OptionalText text48;                                          // 48
  QV_webservice::OptionalField<RoomSystemInfo> roomSystem;      // 49
  OptionalText text50, text51;                                  // 50-51
  QV_webservice::OptionalField<ProfileBlockRecord> block52;     // 52
  QV_webservice::OptionalField<ProfileRecord53> record53;       // 53
  std::vector<ProfileItem54> list54;                            // 54
  OptionalInt64 value55, value56;                               // 55-56
  OptionalText text57, text58;                                  // 57-58
  OptionalInt32 googleTokenLifetime;                            // 59: seconds
  OptionalInt64 value60, value61, value62;                      // 60-62
};

// Not filled or read by this module; the web-service module fixes its meaning.
struct AmendmentDetailRecord {
  std::array<OptionalText, 46> texts;
  std::array<OptionalInt64, 31> values;
  QV_webservice::OptionalField<QV_webservice::WebListEntry> other1;
  QV_webservice::OptionalField<QV_webservice::WebListEntry> other2;
};

// A change of one of the account's option words.
struct OptionChangeItem {
  int32_t changeType = 0;  // 1, 2, 4, 5: option words 1 to 4; 3: the room-system option word
  uint64_t mask = 0;
  int32_t set = 0;  // nonzero: OR the mask in; else clear its bits
};

// An entry of a new schedule-for list.
struct ScheduleForEntry {
  Hux::CStringW text1;
  OptionalText text2, text3, text4, text5;
  OptionalInt64 value;
};

// Bits of the amendment's flags word.
constexpr int64_t kAmendmentReplacesRecord47Items = 0x08;
constexpr int64_t kAmendmentReplacesScheduleFor = 0x10;

struct ProfileAmendment {
  Hux::CStringW text;                                          // 1
  int32_t value2 = 0;                                          // 2
  int32_t value3 = 0;                                          // 3
  QV_webservice::OptionalField<UserProfileRecord> profile;     // 4
  std::vector<AmendmentItem> items;                            // 5
  OptionalInt64 flags;                                         // 6
  std::vector<OptionChangeItem> optionChanges;                 // 7
  QV_webservice::OptionalField<AmendmentDetailRecord> detail;  // 8
  std::vector<ScheduleForEntry> scheduleFor;                   // 9
};

// A delayed profile amendment: bounds of the random delay in seconds and the items to send when due.
struct DelayedAmendment {
  int32_t minDelaySeconds = 0;
  int32_t maxDelaySeconds = 0;
  std::vector<AmendmentItem> items;
};

struct RemoteControlTextRecord {
  OptionalText text1, text2, text3;
  OptionalInt64 value;
};

// Kind of a remote-control push that carries a delayed profile amendment.
constexpr int32_t kRemoteControlDelayedAmendment = 5;

// A "RemoteControlRequestProto" server push as the crypto service parses it.
struct RemoteControlRequestInfo {
  Hux::CStringW text;
  int32_t kind = -1;
  QV_webservice::OptionalField<uint8_t> byte1;
  QV_webservice::OptionalField<uint8_t> byte2;
  QV_webservice::OptionalField<RemoteControlTextRecord> record;
  QV_webservice::OptionalField<OptionalText> text2;
  QV_webservice::OptionalField<DelayedAmendment> delayedAmendment;  // read for kind 5
  QV_webservice::OptionalField<uint8_t> byte3;
};
