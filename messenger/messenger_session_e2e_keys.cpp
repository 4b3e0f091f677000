// Whether a chat session's members need end-to-end keys, and the certificate query that fetches the ones
// missing when they do.

#include <set>
#include <vector>

#include "e2e/msg_e2e_context.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/kelu_group.h"

namespace ns_kelu_messager {

namespace {
constexpr int kE2ERequired = 2;
}  // namespace

void CKeluMessenger::CheckSessionE2EKeys(const Hux::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return;
  const int policy = GetHostPolicyBit60();
  bool needed = policy == kE2ERequired;
  if (!needed) {
    if (CKeluGroup* group = data_.FindGroup(sessionId)) {
      needed = group->GetFlagBit0() != 0;
    } else if (!IsRoomJid(sessionId)) {
      IKeluBuddyExt* buddy = data_.GetBuddy(sessionId, 1);
      needed = buddy && buddy->GetE2EModeWith(policy) == kE2ERequired;
    }
  }
  if (!needed) return;
  // One query per member, however often a member is listed.
  const std::vector<Hux::CStringW> listed = GetGroupMembersForE2E(sessionId);
  const std::set<Hux::CStringW> members(listed.begin(), listed.end());
  if (members.empty()) return;
  // Named by the session, so a second look while the first query runs sends nothing new.
  e2e_.QueryCertsOfUsers(Hux::ToUtf8(sessionId), std::vector<Hux::CStringW>(members.begin(), members.end()), 0);
}

}  // namespace ns_kelu_messager
