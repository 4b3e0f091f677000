#pragma once
// One meeting invitation sent through the notification channels; the notification manager copies what it keeps.

#include <cstdint>

#include "hux/cstring.h"
#include "hux/time.h"

struct InvitationRecord {
  InvitationRecord(const Hux::CStringW& firstCallee, const Hux::CStringW& inviter, int singleInvitee)
      : firstCallee(firstCallee), inviterName(inviter), singleInvitee(singleInvitee) {}

  void SetMeetingFields(int64_t number, const Hux::CStringW& id, int64_t options, const Hux::CStringW& pwd,
                        int64_t value, const Hux::CStringW& url) {
    meetingNumber = number;
    meetingId = id;
    password = pwd;
    optionWord = options;
    itemValue = value;
    joinUrl = url;
  }

  // The invitation's own id, carried in its record text; 0 unless the sender sets one.
  int64_t id = 0;
  int64_t meetingNumber = 0;
  Hux::CStringW meetingId;
  Hux::CStringW password;
  // 6 for invitations sent from a running meeting.
  int64_t optionWord = 0;
  int64_t itemValue = 0;
  Hux::CStringW firstCallee;
  Hux::CStringW inviterName;
  int singleInvitee = 0;
  Hux::Time created;
  Hux::CStringW secondCallee;
  // The messenger-text channel prefers it to the first callee text when set.
  Hux::CStringW thirdCallee;
  Hux::CStringW joinUrl;
};
