#pragma once
// The application object's pending invitation.

#include "hux/cstring.h"

struct PendingInvitationRecord {
  // Text 3 was set as the pending messenger jid; such a record is never sent on.
  static constexpr int kKindPendingMessengerJid = 16;

  int kind = 0;
  Hux::CStringW text1;
  Hux::CStringW text2;
  Hux::CStringW text3;
  Hux::CStringW text4;
  Hux::CStringW text5;
  Hux::CStringW text6;
  Hux::CStringW text7;
};
