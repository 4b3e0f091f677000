#pragma once
// Incoming invitations and answers, posted as numbered events to the application's invitation handler.

#include "hux/cstring.h"

class IInvitationEventHandler;
class InvitationInfo;

// Events posted to the handler.
constexpr int kInvitationEventCall = 9;
constexpr int kInvitationEventAccepted = 10;
constexpr int kInvitationEventDeclined = 11;
constexpr int kInvitationEventKind4 = 12;

void SetInvitationNotifySink(IInvitationEventHandler* sink);
void ClearInvitationNotifySink();
IInvitationEventHandler* GetInvitationNotifySink();
// 1 for a posted (or skipped) invitation, 2 for kind 4, else 0.
int DispatchInvitationNotification(InvitationInfo* invitation, const Hux::CStringW& senderJid,
                                   const Hux::CStringW& channelText, const Hux::CStringW& displayText);
InvitationInfo* ParseInvitationText(const Hux::CStringW& text);
int HandleInvitationText(const Hux::CStringW& body, const Hux::CStringW& senderJid, const Hux::CStringW& displayText);
