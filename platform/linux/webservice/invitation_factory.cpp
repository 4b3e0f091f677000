/*
 * Creates and deletes invitations and counts the live ones; a failed allocation returns null and
 * leaves the count alone.
 */
#include "qv_webservice/invitation_factory.h"

#include <new>

namespace QV_webservice {

InvitationInfo* CInvitationFactory::CreateInvitation() {
  auto* invitation = new (std::nothrow) InvitationInfo();
  if (invitation) ++live_;
  return invitation;
}

void CInvitationFactory::ReleaseInvitation(InvitationInfo* invitation) {
  if (!invitation) return;
  delete invitation;
  --live_;
}

}  // namespace QV_webservice
