#pragma once
// The web-service module's invitation object and its factory: a call or meeting invitation, or an
// answer to one, as the application's invitation handler reads it. The module parses and validates the
// legacy invitation texts; the fields' meaning beyond the kind and the meeting number is its own.

#include <cstdint>

#include "hux/cstring.h"
#include "hux/export.h"

class HUX_API InvitationInfo {
 public:
  // 1 invitation, 2 and 3 answers, 4 withdrawal, 5 a further answer.
  enum Kind { kInvitation = 1, kAnswer2 = 2, kAnswer3 = 3, kWithdrawal = 4, kAnswer5 = 5 };

  virtual ~InvitationInfo() = default;
  // Parses a legacy invitation text into the intermediate text; nonzero when it looks like one.
  virtual int ParseText(const Hux::CStringW& text, Hux::CStringW& outIntermediate) {
    (void)text;
    (void)outIntermediate;
    return 0;
  }
  // Fills the object from the intermediate text; outValid nonzero when it is a whole invitation.
  virtual void Validate(const Hux::CStringW& intermediate, int& outValid) {
    (void)intermediate;
    outValid = 0;
  }

  int kind = 0;
  Hux::CStringW firstText;
  Hux::CStringW secondText;
  Hux::CStringW mainText;
  Hux::CStringW fourthText;
  int64_t firstValue = 0;   // the record id
  int64_t secondValue = 0;  // the meeting number
  int64_t thirdValue = 0;   // the option word
  int flag = 0;
  int sequence = 0;  // the sender's invitation sequence number
  Hux::CStringW senderJid;
};

namespace QV_webservice {

class HUX_API IInvitationFactory {
 public:
  virtual InvitationInfo* CreateInvitation() = 0;
  virtual void ReleaseInvitation(InvitationInfo* invitation) = 0;

 protected:
  ~IInvitationFactory() = default;
};

}  // namespace QV_webservice
