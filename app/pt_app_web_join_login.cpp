// The sign-in values a launch record brings from a browser sign-in: the domain policy, storing them as the
// current account and starting the sign-in of their login type.

#include "app/pt_app.h"
#include "chat_transport/login_domain_filter.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "kelu_data/account_store.h"
#include "meetings/conf_instance_mgr.h"
#include "signin/account_manager.h"
#include "signin/user_profile.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// Lifetime of a token a browser sign-in hands over.
constexpr int32_t kLaunchTokenLifetimeSeconds = 3600;
// Both refusals, by login type and by email, use this kind; the second argument of OnLoginRefused
// tells them apart.
constexpr int kLoginRefusedKind = 1;
constexpr int kUIEventLoggedIn7 = 7;
constexpr int kUIEventLoggedIn12 = 12;
constexpr int kPTLoginInfoAccountChanged = 2;
constexpr char kEmailParam[] = "email";

const Hux::CStringW& LaunchText(const LaunchParameters& record, int index) { return record.texts[index]; }

bool CarriesSignInValues(const LaunchParameters& record) {
  return !LaunchText(record, kLaunchLoginTypeText).IsEmpty() && !LaunchText(record, kLaunchToken).IsEmpty();
}

}  // namespace

// Checks the login type first and the email second, and tells the UI about whichever fails.
// Without a data helper there is no policy to ask, so the launch passes. outEmail is written only
// when the parameters hold an email entry, so a caller may get 1 and still have an empty email.
int CQVPTApp::CheckLaunchLoginAllowed(const LaunchParameters& record, const LaunchParamMap& params,
                                      Hux::CStringW& outEmail) {
  CQVPTDataHelper* helper = GetPTDataHelper();
  if (!helper) return 1;
  const LoginDomainFilter* filter = helper->GetLoginPolicy();
  int code = 0;
  if (!filter->CheckSocialLogin(LaunchText(record, kLaunchLoginTypeText), code)) {
    if (uiSink_) uiSink_->OnLoginRefused(kLoginRefusedKind, code);
    return 0;
  }
  auto entry = params.find(Hux::CStringA(kEmailParam));
  if (entry == params.end()) return 1;
  outEmail = Hux::Utf8ToWide(entry->second);
  if (!filter->IsEmailAllowed(outEmail)) {
    if (uiSink_) uiSink_->OnLoginRefused(kLoginRefusedKind, LoginDomainFilter::kRefusedByDomainPolicy);
    return 0;
  }
  return 1;
}

// Returns 1 once the account has been written and announced, even if the login call did not start.
// Every return of 0 comes before Logout, so the current session is then untouched;
// ScheduleWithLogin answers that 0 with its own UI event.
int CQVPTApp::SignInFromLaunchRecord(const LaunchParameters& record, const Hux::CStringW& email) {
  if (!CarriesSignInValues(record)) return 0;
  const Hux::CStringW& userId = LaunchText(record, kLaunchUserId);
  // A record for the user who is already signed in must not log that user out and in again.
  if (HasUsableAccount()) {
    IQVXPTUserProfile* profile = GetConfUserProfile();
    if (profile && profile->GetUserId() == userId) return 0;
  }
  if (!GetPTDataHelper()) return 0;

  const Hux::CStringW& typeText = LaunchText(record, kLaunchLoginTypeText);
  const Hux::CStringW& token = LaunchText(record, kLaunchToken);
  UserAccountInfo account;
  account.loginType = CKeluAccountManager::ParseLoginType(typeText);
  account.keyText = LaunchText(record, kLaunchUserName);
  account.displayName = LaunchText(record, kLaunchSessionId);
  // An unrecognised type has to stop here, because the next step ends the current session.
  if (account.loginType == kSnsNone) return 0;

  Logout(1, account.loginType);

  bool signInKind = true;
  bool started = false;
  // The branches compare the raw text, not the parsed loginType. The login calls are not handed
  // the token, so each branch saves the account before it starts the login.
  if (typeText == u"0") {
    account.facebookToken = token;
    account.socialChatId = MakeSocialChatJid(LaunchText(record, kLaunchSessionId));
    account.tokenIssueTime = Hux::Time::Now();
    account.tokenLifetime = kLaunchTokenLifetimeSeconds;
    account.avatarFile = CallerAvatarPath(account.loginType, account.socialChatId);
    accountManager_->SaveAccount(account, 1);
    started = LoginFacebookWithSavedToken(0) == 0;
  } else if (typeText == u"2" || typeText == u"1") {
    account.googleToken = token;
    account.tokenIssueTime = Hux::Time::Now();
    account.tokenLifetime = kLaunchTokenLifetimeSeconds;
    UserAccountInfo first;
    // The record brings no refresh token. It is taken over from the first stored Google account,
    // but only if that account's display name equals the record's session text; otherwise another
    // person's refresh token could be attached.
    if (accountManager_->ReadFirstAccountOfType(kSnsGoogle, first) &&
        first.displayName == LaunchText(record, kLaunchSessionId)) {
      account.googleRefreshToken = first.googleRefreshToken;
      account.google.email = first.google.email;
    }
    accountManager_->SaveAccount(account, 1);
    started = LoginGoogle(1) == 0;
  } else if (typeText == u"100") {
    account.emailToken = token;
    account.loginName = email;
    accountManager_->SaveAccount(account, 1);
    started = LoginWithSavedEmailToken() == 0;
  } else if (typeText == u"101") {
    account.ssoToken = token;
    accountManager_->SaveAccount(account, 1);
    started = LoginSSOWithSavedToken() == 0;
  } else {
    // Any other recognised type is only stored: no login call is made and the UI events below are
    // skipped.
    account.emailToken = token;
    account.loginName = email;
    accountManager_->SaveAccount(account, 1);
    signInKind = false;
  }

  if (signInKind) {
    // A login call that returned 0 counts as started and raises both UI events; a failed one, or a
    // missing sink, takes the other path.
    if (uiSink_ && started) {
      uiSink_->OnPTAppEvent(kUIEventLoggedIn7, 0);
      uiSink_->OnPTAppEvent(kUIEventLoggedIn12, 0);
    } else {
      RequestMeetingLaunchedEvents();
    }
  }

  // The user id is set after the SaveAccount calls, so only WriteStoredAccount receives it.
  account.userId = userId;
  accountManager_->WriteStoredAccount(account, 1);
  confInstanceMgr_->BroadcastPTLoginInfo(kPTLoginInfoAccountChanged, 0, 0, Hux::CStringW(), 0);
  return 1;
}

// Unlike SignInFromLaunchRecord, this neither logs out nor starts a login. StartWithLogin picks it
// for a join or start action whose type parses to kSnsNeverUsable.
void CQVPTApp::StoreLaunchAccountWithoutSignIn(const LaunchParameters& record) {
  UserAccountInfo account;
  account.loginType = kSnsNeverUsable;
  account.keyText = LaunchText(record, kLaunchUserName);
  account.displayName = LaunchText(record, kLaunchSessionId);
  account.userId = LaunchText(record, kLaunchUserId);
  account.emailToken = LaunchText(record, kLaunchToken);
  accountManager_->WriteStoredAccount(account, 1);
  confInstanceMgr_->BroadcastPTLoginInfo(kPTLoginInfoAccountChanged, 0, 0, Hux::CStringW(), 0);
}
