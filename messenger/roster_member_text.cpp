#include "messenger/roster_member_text.h"

namespace ns_kelu_messager {

std::vector<GroupMemberRecord> ParseRosterMemberText(const Hux::CStringW& text) {
  std::vector<GroupMemberRecord> members;
  int start = 0;
  while (start <= text.GetLength()) {
    int end = text.Find(u';', start);
    if (end < 0) end = text.GetLength();
    GroupMemberRecord member;
    member.jid = text.Mid(start, end - start);
    if (!member.jid.IsEmpty()) members.push_back(member);
    start = end + 1;
  }
  return members;
}

}  // namespace ns_kelu_messager
