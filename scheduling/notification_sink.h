#pragma once
// Where the notification manager reports invitation results on their way to the user interface.

#include <cstdint>

#include "hux/cstring.h"

class InvitationInfo;

class IKeluNotificationSink {
 public:
  // 1 when the dispatcher posted it as a new invitation.
  virtual int OnCallInvitation(InvitationInfo* invitation, const Hux::CStringW& senderJid, const Hux::CStringW& text,
                               const Hux::CStringW& displayText) = 0;  // 0
  virtual int OnInvitationNotice(InvitationInfo* invitation, const Hux::CStringW& senderJid,
                                 const Hux::CStringW& text) = 0;  // 1
  virtual int OnInvitationNotice2(InvitationInfo* invitation, const Hux::CStringW& senderJid,
                                  const Hux::CStringW& text) = 0;  // 2
  virtual void PassNoticeToMessenger(const Hux::CStringA& a, const Hux::CStringA& b, const Hux::CStringA& c,
                                     const Hux::CStringA& d) = 0;  // 3
  virtual void OnNotificationUIEvent(const Hux::CStringW& text, const Hux::CStringW& calleeJid, int64_t id,
                                     int success) = 0;  // 4

 protected:
  ~IKeluNotificationSink() = default;
};
