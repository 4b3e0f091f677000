#include "scheduling/invitation_dispatch.h"

namespace {
IInvitationEventHandler* g_sink = nullptr;
}

void SetInvitationNotifySink(IInvitationEventHandler* sink) { g_sink = sink; }
void ClearInvitationNotifySink() { g_sink = nullptr; }
IInvitationEventHandler* GetInvitationNotifySink() { return g_sink; }

// Reading the invitation object lands with the web-service module's invitation factory.
int DispatchInvitationNotification(InvitationInfo* invitation, const Hux::CStringW&, const Hux::CStringW&,
                                   const Hux::CStringW&) {
  if (!g_sink || !invitation) return 0;
  return 0;
}

InvitationInfo* ParseInvitationText(const Hux::CStringW&) { return nullptr; }

// No invitation text parses until the invitation factory exists, so nothing is dispatched.
int HandleInvitationText(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) { return 0; }
