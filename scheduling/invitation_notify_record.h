#pragma once
// An incoming invitation or answer as the application's invitation handler receives it.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"

class InvitationInfo;

struct InvitationNotifyRecord {
  Hux::CStringW firstText;
  // The caller's id.
  Hux::CStringW secondText;
  // The meeting id.
  Hux::CStringW mainText;
  // The password.
  Hux::CStringW fourthText;
  int64_t firstValue = 0;
  // The meeting number.
  int64_t secondValue = 0;
  int64_t thirdValue = 0;
  Hux::CStringW senderJid;
  Hux::CStringW channelText;
  Hux::CStringW displayText;
  // The first text again, only when the flag is set.
  Hux::CStringW firstTextCopy;
  int flag = 0;
  std::vector<Hux::CStringW> list;
  Hux::Time time;

  // Copies the invitation object's texts and values; the sender, channel and display texts are the caller's.
  void FillFromInvitation(const InvitationInfo& invitation, const Hux::CStringW& sender, const Hux::CStringW& channel,
                          const Hux::CStringW& display);
};
