#pragma once
// One contact group of a group-member sync batch, as the messenger hands it to the data store, and the change
// set the store makes of it for the user interface. The texts keep their places in the batch; only the
// fields named here are read.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// Member operations.
constexpr int32_t kMemberSyncAdd = 0;
constexpr int32_t kMemberSyncAddToo = 1;
constexpr int32_t kMemberSyncRemove = 2;
constexpr int32_t kMemberSyncVCardChanged = 3;

struct MemberSyncRecord {
  Hux::CStringW jid;
  Hux::CStringW text2;  // names the buddy when both name texts are empty
  Hux::CStringW email;  // third text
  Hux::CStringW firstName;
  Hux::CStringW lastName;
  int32_t contactType = 0;
  int32_t secondState = 0;
  int32_t operation = kMemberSyncAdd;
  Hux::CStringW extraText;
  Hux::CStringW phone;
};

struct GroupSyncRecord {
  int32_t builtIn = 0;  // 0 for a custom group
  Hux::CStringW text1;  // the group's extra when the fifth text gives none
  Hux::CStringW name;
  Hux::CStringW rosterGroupText;  // "key##type##name", or "Favorites" for a built-in group
  Hux::CStringW text4;            // not read
  Hux::CStringW nameAndExtra;     // "name:extra"
  uint32_t flags = 0;             // bit 0 hidden
  int32_t replace = 0;            // the members listed replace the group's
  std::vector<MemberSyncRecord> members;
};

// What one record changed: members applied, by operation.
struct GroupSyncChange {
  Hux::CStringW groupId;  // the group's row id text
  std::vector<MemberSyncRecord> added;
  std::vector<MemberSyncRecord> removed;
  std::vector<MemberSyncRecord> updated;
};

}  // namespace ns_kelu_messager
