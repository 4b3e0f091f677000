#pragma once
// The roster records the messenger's roster callbacks apply, as the chat server describes a contact and a
// contact-group member.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// A contact of the roster: its jid, roster group texts, name, two values and two texts.
struct RosterItemRecord {
  Hux::CStringW jid;
  std::vector<Hux::CStringW> groups;
  Hux::CStringW name;
  int32_t contactType = 0;
  int32_t secondState = 0;
  Hux::CStringW extraText1;
  Hux::CStringW phone;
};

// A member of a contact group: seven texts (jid first, first and last name fourth and fifth) and three values.
struct GroupMemberRecord {
  Hux::CStringW jid;
  Hux::CStringW text2;
  Hux::CStringW text3;
  Hux::CStringW firstName;
  Hux::CStringW lastName;
  Hux::CStringW text6;
  Hux::CStringW text7;
  int32_t values[3] = {0, 0, 0};
};

// A group's member changes as the UI hears of them after a group sync.
struct GroupBuddyChangeSet {
  Hux::CStringW groupId;
  std::vector<Hux::CStringW> added;
  std::vector<Hux::CStringW> removed;
  std::vector<Hux::CStringW> updated;
};

}  // namespace ns_kelu_messager
