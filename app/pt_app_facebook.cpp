// Facebook sign-in, the social-network sign-outs and the full logout.

#include "app/app_journal.h"
#include "app/pt_app.h"
#include "chat_transport/login_domain_filter.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/string_convert.h"
#include "meetings/conf_instance_mgr.h"
#include "messenger/messenger.h"
#include "messenger_files/link_crawler_impl.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/ab_contacts_helper.h"
#include "scheduling/notification_mgr.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/account_manager.h"
#include "signin/fb_auth_helper.h"
#include "signin/oauth_urls.h"
#include "messenger_store/vaz_feature_hook.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// Stands in for a lifetime that was delivered as 0.
constexpr int32_t kDefaultTokenLifetime = 3600;
constexpr int kUIEventLoggedOut = 1;
constexpr int kUIEventResetLogin = 8;
constexpr int kLogoutReasonSessionEnded = 99;
constexpr int kPTLoginInfoLoggedOut = 1;

}  // namespace

// A social login has no address to check at this point, so the policy is asked about an empty one.
// Without a data helper there is no policy to ask and the login is not refused.
int CQVPTApp::SocialLoginRefusedByDomainPolicy() {
  return dataHelper_ && !dataHelper_->GetLoginPolicy()->IsEmailAllowed(Hux::CStringW()) ? 1 : 0;
}

// The policy is asked first, so a refused login changes neither the login time nor the login type.
// Answers 1 when a helper is missing and 5 when no stored token can be used; otherwise the auth
// helper's own result.
int CQVPTApp::LoginFacebookWithSavedToken(int flag) {
  if (SocialLoginRefusedByDomainPolicy()) return LoginDomainFilter::kRefusedByDomainPolicy;
  StampLoginTime();
  if (!fbAuthHelper_ || !dataHelper_) return 1;
  SetLoginType(kSnsFacebook);
  UserAccountInfo account;
  if (!accountManager_->ReadStoredAccount(account)) {
    SetLoginState(0);
    return 5;
  }
  if (CKeluAccountManager::IsTokenStillValid(Hux::Time::Now(), account.facebookToken, account.tokenIssueTime,
                                             account.tokenLifetime)) {
    return fbAuthHelper_->LoginWithToken(Hux::ToUtf8(dataHelper_->GetOwnUserIdText()), account.facebookToken);
  }
  // A nonzero flag leaves the stored token and the login state untouched, so the caller can still
  // decide what to do with them.
  if (flag == 0) {
    accountManager_->ClearStoredToken();
    SetLoginState(0);
  }
  return 5;
}

// The caller supplies the user id, so unlike the saved-token login this one works without the data
// helper.
int CQVPTApp::LoginFacebookWithToken(const Hux::CStringA& userId, const Hux::CStringW& token) {
  if (SocialLoginRefusedByDomainPolicy()) return LoginDomainFilter::kRefusedByDomainPolicy;
  StampLoginTime();
  if (!fbAuthHelper_) return 1;
  SetLoginType(kSnsFacebook);
  loggingIn_ = 1;
  return fbAuthHelper_->LoginWithToken(userId, token);
}

// A refusal is reported as 0, the same as a missing web service, and not as the policy code the
// other Facebook logins return. State 4 is entered before the request goes out.
int CQVPTApp::LoginFacebookViaWebService(const Hux::CStringW& token, intptr_t, int flag) {
  if (SocialLoginRefusedByDomainPolicy()) return 0;
  SetLoginType(kSnsFacebook);
  loggingIn_ = flag;
  if (!webService_) return 0;
  EnterLoginState4();
  return webService_->Iface2()->LoginWithFacebookToken(token, u"", u"");
}

int CQVPTApp::PrepareFacebookLogin(void*) {
  SetLoginType(kSnsFacebook);
  return 1;
}

// First half of a read-change-write: callers alter a few fields and pass the record to
// WriteStoredAccount, so the fields they leave alone survive. If nothing can be read they get a
// fresh record of the wanted type.
UserAccountInfo CQVPTApp::AccountForWrite(int32_t loginType) {
  accountManager_->ClearDefaultOfType(loginType);
  UserAccountInfo account;
  if (!accountManager_->ReadStoredAccount(account)) {
    account = UserAccountInfo();
    account.loginType = loginType;
  }
  return account;
}

void CQVPTApp::LoginFacebookWithNewToken(const Hux::CStringW& token, int32_t lifetimeSeconds) {
  UserAccountInfo account = AccountForWrite(kSnsFacebook);
  account.facebookToken = token;
  account.tokenIssueTime = Hux::Time::Now();
  // Only 0 is replaced: 0 is stored as 3600, while 7200 stays 7200.
  account.tokenLifetime = lifetimeSeconds == 0 ? kDefaultTokenLifetime : lifetimeSeconds;
  // Stored before the login starts, so later logins from the stored account find the new token.
  accountManager_->WriteStoredAccount(account, 1);
  LoginFacebookViaWebService(token, 0, 1);
}

void CQVPTApp::SetFacebookChatId(const Hux::CStringW& userId) {
  UserAccountInfo account = AccountForWrite(kSnsFacebook);
  account.socialChatId = MakeSocialChatJid(userId);
  accountManager_->WriteStoredAccount(account, 1);
}

// Mode 1 clears the stored token; any other mode also signs out of the outside account and forgets
// the stored login. Local services are stopped first, the web logout follows, and the UI is told
// last, when the state it may query has been reset.
int CQVPTApp::Logout(int mode, int reason) {
  // Cleared before anything else so that neither flag still describes a login in progress while
  // the steps below run.
  tokenRefreshKeepRetrying_ = 0;
  loggingIn_ = 0;
  AppJournal("logout: forget phone registration");
  if (abContactsHelper_) abContactsHelper_->SetPhoneNumberInfo(Hux::CStringW(), Hux::CStringW(), 0);
  AppJournal("logout: sign out notification channels");
  if (notificationMgr_) notificationMgr_->OnLogout();
  AppJournal("logout: clear pre-scheduled pool");
  confInstanceMgr_->ClearPreScheduledPool();
  if (linkCrawler_) {
    AppJournal("logout: cancel link requests");
    linkCrawler_->CancelAll();
  }
  AppJournal("logout: messenger sign-out");
  messenger_->SignOut();
  AppJournal("logout: login state 9");
  EnterLoginState9();
  tokenRefreshNextTime_ = Hux::Time();
  // Stays 1 when there is no web service to log out from.
  int answer = 1;
  if (webService_) {
    AppJournal("logout: web logout");
    answer = webService_->Iface2()->Logout(u"", u"");
  }
  AppJournal("logout: tell meeting processes");
  confInstanceMgr_->BroadcastPTLoginInfo(kPTLoginInfoLoggedOut, 0, 0, Hux::CStringW(), 0);
  if (mode == 1) {
    AppJournal("logout: clear stored token");
    accountManager_->ClearStoredToken();
  } else {
    AppJournal("logout: forget stored login");
    // Has to come before ForgetStoredLogin, because it reads the login type and tokens from the
    // stored account.
    SignOutFromAuthHelper();
    accountManager_->ForgetStoredLogin();
  }
  AppJournal(mode == 1 ? "logout: recreate data helper 2" : "logout: recreate data helper 1");
  RecreateDataHelper(mode == 1 ? 2 : 1);  // mode 1 of the helper forgets the stored login once more
  if (meetingMgr_) {
    AppJournal("logout: reset meeting manager");
    meetingMgr_->ResetForLogout();
  }
  // Reason 99 gives the UI a 1, every other reason a 0.
  const int param = reason == kLogoutReasonSessionEnded ? 1 : 0;
  AppJournal(param ? "logout: UI event 1 (1)" : "logout: UI event 1 (0)");
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventLoggedOut, param);
  return answer;
}

void CQVPTApp::SignOutThirdParty(int flag) {
  if (!dataHelper_) return;
  // Runs before the record is changed below and before the data helper is replaced.
  if (flag) SignOutFromAuthHelper();
  if (GetLoginType() == kSnsFacebook) {
    UserAccountInfo account;
    if (accountManager_->ReadStoredAccount(account)) {
      // The token text stays in the record; only its lifetime is set to zero.
      account.tokenLifetime = 0;
      accountManager_->WriteStoredAccount(account, 1);
    }
  }
  RecreateDataHelper(2);
}

void CQVPTApp::SignOutFromAuthHelper() {
  // This edition never signs out of the outside accounts in the browser.
  if (IsVazEdition() || !fbAuthHelper_) return;
  // The stored account, not the current login type, decides which service is signed out. Types
  // other than the three below need no outside step.
  UserAccountInfo account;
  if (!accountManager_->ReadStoredAccount(account)) return;
  if (account.loginType == kSnsGoogle) {
    fbAuthHelper_->LogoutGoogle(account.googleRefreshToken);
  } else if (account.loginType == kSnsFacebook) {
    fbAuthHelper_->LogoutFacebook(account.facebookToken);
  } else if (account.loginType == kSnsSSO) {
    // SSO has no token call here; opening its sign-out address does the work.
    fbAuthHelper_->NavigateTo(GetSSOSignOutAddress());
  }
}

void CQVPTApp::ClearGoogleAccount(int flag) {
  if (!flag) return;
  accountManager_->RemoveStoredAccountIfType(kSnsGoogle);
  // Applies whether or not a Google account was stored.
  SetLoginType(kSnsNone);
}

// Used for Facebook, email and SSO logins as well when their stored credentials are missing. The
// outside account is not signed out, and the UI event is sent even if there was no data helper to
// recreate.
void CQVPTApp::ResetGoogleSignIn() {
  SignOutThirdParty(0);
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventResetLogin, 3);
}
