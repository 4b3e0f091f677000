#pragma once
// The address-book helper's view of the running application (GetPTApp()): the forwarders answer 11 and the
// other questions nothing while the application is not there. Every helper gets one (MakeAppABContactsHost),
// made before or after the application itself.

#include "scheduling/ab_contacts_helper.h"

class AppABContactsHost : public IABContactsAppHost {
 public:
  void PassPhoneToNotificationMgr(const Hux::CStringW& number) override;
  int InviteBuddiesToMeeting(int64_t a, const std::vector<Hux::CStringW>& list, int64_t c, int64_t d) override;
  int SendInvitationToBuddies(const std::vector<Hux::CStringW>& list, const Hux::CStringW& text) override;
  int HasUsableAccount() override;
  Hux::CStringW GetPendingAccountLoginName() override;
};
