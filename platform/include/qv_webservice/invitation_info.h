#pragma once
// The web-service module's invitation object and its factory: a call or meeting invitation, or an
// answer to one, as the application's invitation handler reads it. A legacy chat text is an invitation when
// it is a channel message record's line as the record builds it (beginning ";;"); its fields go to the
// object: type 0 to kind 1 (2 to 5 keep their number), id, meeting number and value to the three values,
// text 1 (the sender's identity) to the second text, text 2 (the sender's client GUID) to the first, text 4
// (the meeting text) to the main text, and flag and sequence; the display name the chat gives instead.

#include <cstdint>

#include "hux/cstring.h"
#include "hux/export.h"

class HUX_API InvitationInfo {
 public:
  // 1 invitation, 2 and 3 answers, 4 withdrawal, 5 a further answer.
  enum Kind { kInvitation = 1, kAnswer2 = 2, kAnswer3 = 3, kWithdrawal = 4, kAnswer5 = 5 };

  virtual ~InvitationInfo() = default;
  // Takes the record line out of a legacy invitation text (blanks around it dropped) into the intermediate
  // text; nonzero when the text is one.
  virtual int ParseText(const Hux::CStringW& text, Hux::CStringW& outIntermediate);
  // Fills the object from the intermediate text; outValid nonzero when it is a whole record of a known kind
  // (the object is left as it was otherwise).
  virtual void Validate(const Hux::CStringW& intermediate, int& outValid);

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
