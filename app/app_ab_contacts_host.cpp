/*
 * Answers the address-book helper from the running application. The object keeps no state: the
 * methods that need the application fetch it through GetPTApp() on each call and give a fixed
 * answer when it is null. The pending login name is read from the account store instead, so it
 * does not depend on the application.
 */
#include "app/app_ab_contacts_host.h"

#include "app/pt_app.h"
#include "app/pt_app_facade.h"
#include "kelu_data/account_store.h"
#include "scheduling/notification_mgr.h"

std::unique_ptr<IABContactsAppHost> MakeAppABContactsHost() { return std::make_unique<AppABContactsHost>(); }

void AppABContactsHost::PassPhoneToNotificationMgr(const Hux::CStringW& number) {
  CQVPTApp* app = GetPTApp();
  // An empty number is dropped here, and the application may exist without a notification manager,
  // so both are tested.
  if (app && !number.IsEmpty() && app->NotificationMgr()) app->NotificationMgr()->ResetChannelAccountText(number);
}

// The application offers no address-book meeting invitation of this kind; nothing is sent.
int AppABContactsHost::InviteBuddiesToMeeting(int64_t, const std::vector<Hux::CStringW>&, int64_t, int64_t) {
  return GetPTApp() ? CKeluABContactsHelper::kNotSent : CKeluABContactsHelper::kNoApplication;
}

int AppABContactsHost::SendInvitationToBuddies(const std::vector<Hux::CStringW>& list, const Hux::CStringW& text) {
  CQVPTApp* app = GetPTApp();
  return app ? app->SendInvitationToBuddies(list, text) : CKeluABContactsHelper::kNoApplication;
}

int AppABContactsHost::HasUsableAccount() {
  CQVPTApp* app = GetPTApp();
  return app ? app->HasUsableAccount() : 0;
}

Hux::CStringW AppABContactsHost::GetPendingAccountLoginName() {
  kelu_data::IKeluAccountManager* store = Hux::GetKeluAccountManager();
  UserAccountInfo account;
  // A missing store and a failed read both give an empty name.
  if (!store || !store->ReadPendingAccount(account)) return Hux::CStringW();
  return account.loginName;
}
