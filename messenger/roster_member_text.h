#pragma once
// The member records of a contact-group change as the XMPP session hands them over: one text of jids
// separated by ";". Empty pieces are skipped.

#include <vector>

#include "hux/cstring.h"
#include "messenger/roster_records.h"

namespace ns_kelu_messager {

std::vector<GroupMemberRecord> ParseRosterMemberText(const Hux::CStringW& text);

}  // namespace ns_kelu_messager
