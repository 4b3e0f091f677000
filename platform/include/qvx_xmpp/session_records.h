#pragma once
// Value records the XMPP session and the group-chat manager exchange with the XMPP client: login,
// rooms and members, roster entries, presences kept before the roster, private-storage requests.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"

namespace qvx_xmpp {

struct LoginParam {
  LoginParam() = default;
  LoginParam(const Hux::CStringW& host_, int32_t port_, const Hux::CStringW& user_, const Hux::CStringW& password_,
             int64_t clientCode_)
      : host(host_), port(port_), user(user_), password(password_), clientCode(clientCode_) {}

  void SetResourcePart(const Hux::CStringW& resource_, int64_t reservedValue_, int32_t presence_,
                       const Hux::CStringW& statusText_) {
    resource = resource_;
    reservedValue = reservedValue_;
    presence = presence_;
    statusText = statusText_;
  }

  Hux::CStringW host;
  int32_t port = 0;
  Hux::CStringW user;
  Hux::CStringW password;
  int64_t clientCode = 0;
  Hux::CStringW resource;
  int64_t reservedValue = 0;
  int32_t presence = 0;
  Hux::CStringW statusText;
  Hux::CStringW clientText1;
  Hux::CStringW clientText2;
  Hux::CStringW clientText3;
  int32_t loginFlag = 0;
  Hux::CStringW groupNames;  // joined by ";"
  Hux::CStringW reservedTexts[3];
  int32_t hostValue = 0;
  int32_t resourceConflict = 0;
  uint8_t reservedFlag = 0;
  std::vector<Hux::CStringW> reservedList1;
  std::vector<Hux::CStringW> reservedList2;
  std::string reservedText;
};

struct RoomItemParam {
  void Assign(const RoomItemParam& other) { *this = other; }
  bool operator==(const RoomItemParam&) const = default;

  Hux::CStringW name;
  Hux::CStringW roomJid;
  Hux::CStringW version;  // decimal; "-1" when not known
  int64_t options = 0;
  Hux::CStringW versionRange;  // two versions joined by ":"
  Hux::CStringW sourceText;
  Hux::CStringW nextPageMarker;
  int64_t reservedValue = 0;
  Hux::CStringW reservedText;
};

struct RoomMemberParam {
  static constexpr int32_t kRoleDefault = 50;
  static constexpr int32_t kRoleOwner = 10;
  static constexpr int32_t kRoleSpecial = 60;

  bool IsOwner() const { return role == kRoleOwner; }
  bool IsSpecial() const { return role == kRoleSpecial; }
  bool operator==(const RoomMemberParam&) const = default;

  Hux::CStringW jid;
  Hux::CStringW text;
  Hux::CStringW firstName;
  Hux::CStringW email;
  Hux::CStringW newJid;
  Hux::CStringW buddyText1;
  Hux::CStringW buddyText2;
  int32_t role = kRoleDefault;
  int32_t newMember = 0;
  int32_t removed = 0;
  int32_t reserved = 0;
};

struct RoomInfoParam {
  const Hux::CStringW& GetRoomJid() const { return room.roomJid; }
  const Hux::CStringW& GetRoomName() const { return room.name; }

  Hux::CStringW requestId;
  int32_t resultCode = 0;
  Hux::CStringW actorJid;
  Hux::Time time;
  Hux::CStringW stamp;
  Hux::CStringW receiptText;
  RoomItemParam room;
  std::vector<RoomMemberParam> members;
};

struct RosterItemParam {
  bool operator==(const RosterItemParam&) const = default;

  int32_t value = 0;
  Hux::CStringW name;  // the roster code puts a name here
  Hux::CStringW jid;   // and a jid or id here
  Hux::CStringW text3;
  Hux::CStringW text4;
  Hux::CStringW text5;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
};

struct PresenceResourceRecord {
  Hux::CStringW resource;
  Hux::CStringW statusText;
  int32_t state = 0;
  Hux::CStringW secondText;
  // What a server may say of the peer's devices: "1" when it is on a mobile device, and its device flags as a
  // decimal number (bit 0 mobile, bit 1 pad). Empty when the server says nothing of them.
  Hux::CStringW mobileText{};
  Hux::CStringW deviceFlags{};
};

struct BuddyPresenceRecord {
  Hux::CStringW jid;
  int32_t value = 0;
  int64_t value2 = -1;
  std::vector<PresenceResourceRecord> resources;
};

struct PrivateStoreRequest {
  static constexpr int32_t kNone = -1;
  static constexpr int32_t kStore = 0;
  static constexpr int32_t kFetch = 1;

  int32_t kind = kNone;
  Hux::CStringW requestId;
  int32_t reserved = 0;
  Hux::CStringW key;
  std::vector<Hux::CStringW> values;
  int32_t count = 0;
};

struct GiphyTriplet {
  Hux::CStringW url;
  int64_t size = 0;
};

// What the client hands back for a private-storage fetch: one group per fetched element, each with
// the entry maps of its entries and its element values (UTF-8 texts).
using PrivateStoreValueMap = std::map<std::string, std::string>;
struct PrivateStoreFetchedGroup {
  std::vector<PrivateStoreValueMap> items;
  PrivateStoreValueMap values;
};
struct PrivateStoreFetchResult {
  std::vector<PrivateStoreFetchedGroup> groups;
};

}  // namespace qvx_xmpp
