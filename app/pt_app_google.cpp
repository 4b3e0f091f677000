// Google sign-in (OAuth code exchange, token refresh) and the stored-account re-login of every login type.

#include "meetings/crash_report.h"
#include "app/pt_app.h"
#include "chat_transport/login_domain_filter.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/string_convert.h"
#include "hux/vcard_file.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"
#include "signin/fb_auth_helper.h"
#include "signin/oauth_urls.h"
#include "messenger_store/vaz_feature_hook.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int kGoogleBusy = 5003;
constexpr int kGoogleAccountGone = 112;
constexpr int kProfileWithoutEmail = 1001;
// Upper limit in seconds for a stored Google token's lifetime, and the value used when none is
// delivered.
constexpr uint32_t kMaxTokenLifetime = 3600;
constexpr int kUIEventGoogleGaveUp = 35;

// In these three states a failed token request must not throw the login state back to 0.
bool SessionUp(int state) { return state == 5 || state == 6 || state == 7; }

Hux::CStringW W(const std::string& text) { return Hux::FromUtf8(text); }

}  // namespace

// 0 means the request could not be made. The request id is dropped, so a caller learns only
// whether the refresh was started, not its outcome.
int CQVPTApp::RequestGoogleTokenRefresh(const Hux::CStringW& refreshToken, const Hux::CStringW& clientId,
                                        const Hux::CStringW& clientSecret, const Hux::CStringW& grantType) {
  QV_webservice::IKeluGoogleAPI* google = webService_ ? webService_->GetGoogleAPI() : nullptr;
  if (!google) return 0;
  Hux::CStringW requestId;
  return google->RefreshToken(refreshToken, clientId, clientSecret, grantType, requestId);
}

// Exchanges a sign-in code for tokens, in spite of its name.
int CQVPTApp::CallMessengerWebAPIOp1(const Hux::CStringW& code, const Hux::CStringW& clientId,
                                     const Hux::CStringW& clientSecret, const Hux::CStringW& redirect,
                                     const Hux::CStringW& grantType) {
  QV_webservice::IKeluGoogleAPI* google = webService_ ? webService_->GetGoogleAPI() : nullptr;
  if (!google) return 0;
  Hux::CStringW requestId;
  return google->ExchangeAuthCode(code, clientId, clientSecret, redirect, grantType, requestId);
}

void CQVPTApp::LoginGoogleWithAccessToken(const Hux::CStringW& email, const Hux::CStringW& accessToken,
                                          const Hux::CStringW& extra) {
  if (!webService_ || accessToken.IsEmpty()) return;
  Hux::CStringW out;
  // State 4 is entered only once the web service has taken the request, so a rejected call leaves
  // the login state alone.
  if (webService_->Iface2()->LoginWithGoogleToken(accessToken, email, extra, out)) EnterLoginState4();
}

// Tries the cheapest way first: a stored access token that is still valid, then a refresh, then
// giving up. Answers 0 when signed in or under way, 4 when the user has to sign in again, and 7
// when the refresh could not be started.
int CQVPTApp::LoginGoogle(int flag) {
  if (SocialLoginRefusedByDomainPolicy()) return LoginDomainFilter::kRefusedByDomainPolicy;
  StampLoginTime();
  accountManager_->ClearDefaultOfType(kSnsGoogle);
  UserAccountInfo account;
  if (!accountManager_->ReadStoredAccount(account)) account = UserAccountInfo();
  const Hux::CStringW email = account.google.email;
  if (!accountManager_->GetGoogleOAuthNewFlag()) {
    if (flag == 0) {
      SetLoginState(0);
      return 4;
    }
    // Without the new-OAuth flag the stored refresh token is discarded, so the code below can use
    // only a still valid access token and otherwise ends with 4.
    if (!account.googleRefreshToken.IsEmpty()) {
      account.googleRefreshToken.Empty();
      accountManager_->WriteStoredAccount(account, 1);
    }
  }
  if (CKeluAccountManager::IsTokenStillValid(Hux::Time::Now(), account.googleToken, account.tokenIssueTime,
                                             account.tokenLifetime)) {
    // With a usable account there is nothing to log in to, and the answer is still 0.
    if (!HasUsableAccount()) LoginGoogleWithAccessToken(email, account.googleToken, Hux::CStringW());
    return 0;
  }
  if (account.googleRefreshToken.IsEmpty()) {
    SetLoginState(0);
    return 4;
  }
  const OAuthSettings s = LoadOAuthSettings();
  if (RequestGoogleTokenRefresh(account.googleRefreshToken, W(s.googleClientId), W(s.googleClientSecret),
                                Hux::CStringW(u"refresh_token"))) {
    // State 2 stands while the refresh is under way.
    SetLoginState(2);
    return 0;
  }
  SetLoginState(0);
  return 7;
}

// Serves stored email accounts too, in spite of its name; every remaining login type gets 9. The
// answer 1 means that the account, the chat manager or the data helper is missing.
int CQVPTApp::LoginGoogleWithSavedToken() {
  UserAccountInfo account;
  if (!accountManager_->ReadStoredAccount(account)) return 1;
  if (!ptXmppMgr_ || !dataHelper_) return 1;
  if (account.loginType == kSnsGoogle) {
    if (!accountManager_->GetGoogleOAuthNewFlag()) {
      accountManager_->RemoveStoredAccountIfType(kSnsGoogle);
      SetLoginState(0);
      return 9;
    }
    if (CKeluAccountManager::IsTokenStillValid(Hux::Time::Now(), account.googleToken, account.tokenIssueTime,
                                               account.tokenLifetime)) {
      // A valid token needs no request here; the success code 0 is only mapped to the caller's
      // terms.
      return MapXmppLoginResult(0);
    }
    if (account.googleRefreshToken.IsEmpty()) {
      ResetGoogleSignIn();
      return 9;
    }
    const OAuthSettings s = LoadOAuthSettings();
    return RequestGoogleTokenRefresh(account.googleRefreshToken, W(s.googleClientId), W(s.googleClientSecret),
                                     Hux::CStringW(u"refresh_token"))
               ? 0
               : 9;
  }
  if (account.loginType == kSnsEmail) {
    // A password login needs both texts; if either is missing the saved email token is tried.
    if (account.loginName.IsEmpty() || account.password.IsEmpty()) return LoginWithSavedEmailToken();
    return LoginWithEmail(account.loginName, account.password, 1);
  }
  return 9;
}

int CQVPTApp::LoginGoogleWithAuthCode(const Hux::CStringW& code, int flag) {
  if (SocialLoginRefusedByDomainPolicy()) return LoginDomainFilter::kRefusedByDomainPolicy;
  StampLoginTime();
  // Set before the exchange because LoginGoogle and the refresh paths discard stored Google
  // credentials while this flag is missing.
  accountManager_->SetGoogleOAuthNewFlag();
  if (!ptXmppMgr_) return 1;
  SetLoginType(kSnsGoogle);
  loggingIn_ = 1;
  Hux::CStringW exchanged = code;
  if (flag && fbAuthHelper_) {
    Hux::CStringA clear;
    // The exchange needs the clear code that the check writes out, not the text that came with the
    // callback. A failed check ends the login with 6000 before any request is made.
    if (!fbAuthHelper_->CheckCallbackToken(Hux::ToUtf8(code), clear)) return 6000;
    exchanged = Hux::FromUtf8(clear);
  }
  const OAuthSettings s = LoadOAuthSettings();
  CallMessengerWebAPIOp1(exchanged, W(s.googleClientId), W(s.googleClientSecret), W(s.GoogleRedirectURI()),
                         Hux::CStringW(u"authorization_code"));
  return 0;
}

int CQVPTApp::RefreshGoogleToken() {
  RefreshGoogleTokenNow();
  return 0;
}

int CQVPTApp::IsGmailAddress(const Hux::CStringW& text) {
  if (text.IsEmpty()) return 0;
  Hux::CStringW upper = text;
  upper.MakeUpper();
  Hux::CStringW domain = W(LoadOAuthSettings().googleMailDomain);
  domain.MakeUpper();
  return upper.Find((Hux::CStringW(u"@") + domain).c_str()) >= 0 ? 1 : 0;
}

// Starts no login: it only tells whether the current login is Google and its stored address is in
// the Google mail domain.
int CQVPTApp::ReloginGoogle() {
  if (GetLoginType() != kSnsGoogle) return 0;
  UserAccountInfo account;
  accountManager_->ReadStoredAccount(account);
  return IsGmailAddress(account.google.email);
}

// Renews the web login for whatever type is stored, not just Google. A login the policy forbids is
// left as it is without a message, while missing credentials go through ResetGoogleSignIn, which
// tells the UI.
void CQVPTApp::RefreshGoogleTokenNow() {
  if (!dataHelper_ || !webService_) return;
  UserAccountInfo account;
  if (!accountManager_->ReadStoredAccount(account)) return;
  // The filter belongs to the data helper, which is why that was tested above.
  LoginDomainFilter* filter = dataHelper_->GetLoginPolicy();
  switch (account.loginType) {
    case kSnsFacebook:
      if (filter->IsFacebookDisabled() || SocialLoginRefusedByDomainPolicy()) return;
      if (account.facebookToken.IsEmpty()) {
        ResetGoogleSignIn();
      } else {
        // The last 0 clears loggingIn_; a login with a newly obtained token passes 1 instead.
        LoginFacebookViaWebService(account.facebookToken, 0, 0);
      }
      return;
    case kSnsGoogle: {
      if (filter->IsGoogleDisabled() || SocialLoginRefusedByDomainPolicy()) return;
      // Without the new-OAuth flag the account is removed, and the user has to go through the code
      // exchange again.
      if (!accountManager_->GetGoogleOAuthNewFlag()) {
        accountManager_->RemoveStoredAccountIfType(kSnsGoogle);
        ResetGoogleSignIn();
        return;
      }
      if (CKeluAccountManager::IsTokenStillValid(Hux::Time::Now(), account.googleToken, account.tokenIssueTime,
                                                 account.tokenLifetime)) {
        EnterLoginState4();
        Hux::CStringW out;
        webService_->Iface2()->LoginWithGoogleToken(account.googleToken, account.google.email, Hux::CStringW(), out);
        return;
      }
      if (account.googleRefreshToken.IsEmpty()) {
        ResetGoogleSignIn();
        return;
      }
      const OAuthSettings s = LoadOAuthSettings();
      // The state is looked at only after the request was taken. A login in state 6 or 7 keeps its
      // state during the refresh; any other, including 5, moves to 2.
      if (RequestGoogleTokenRefresh(account.googleRefreshToken, W(s.googleClientId), W(s.googleClientSecret),
                                    Hux::CStringW(u"refresh_token")) &&
          GetLoginState() != 6 && GetLoginState() != 7) {
        SetLoginState(2);
      }
      return;
    }
    case kSnsEmail:
      if (!filter->IsEmailAllowed(account.loginName)) return;
      // Name and password are preferred; the email token serves only when one of them is missing.
      if (account.loginName.IsEmpty() || account.password.IsEmpty()) {
        if (account.emailToken.IsEmpty()) {
          ResetGoogleSignIn();
        } else {
          EnterLoginState4();
          webService_->Iface2()->LoginWithEmailToken(account.emailToken, u"", u"");
        }
      } else {
        EnterLoginState4();
        webService_->Iface2()->LoginWithEmail(account.loginName, account.password, u"", u"", u"");
      }
      return;
    case kSnsSSO:
      if (account.ssoToken.IsEmpty()) {
        ResetGoogleSignIn();
      } else {
        EnterLoginState4();
        webService_->Iface2()->LoginWithSSOToken(account.ssoToken, u"");
      }
      return;
    case kSnsPellway:
      // This type has no request of its own here: a customized edition handles it in its hook, and
      // otherwise nothing happens.
      if (IsVazCustomized()) RunVazFeatureHook(10, this);
      return;
    default:
      return;
  }
}

// At most two retries of a busy answer: the third gives up.
static void GoogleBusyRule(CQVPTApp& app, unsigned int& counter) {
  // Counts 1 and 2 arm another delayed sign-in; count 3 ends the login, tells the UI and starts
  // again from 0. The caller's counter is changed in place.
  ++counter;
  if (counter > 2) {
    app.EnterLoginState9UnlessActive();
    if (app.GetUISink()) app.GetUISink()->OnPTAppEvent(kUIEventGoogleGaveUp, 0);
    counter = 0;
  } else {
    app.ArmDelayedGoogleSignIn();
  }
}

void CQVPTApp::HandleGoogleTokenRefreshed(int errorCode, const Hux::CStringW& accessToken,
                                          const Hux::CStringW& refreshToken, uint32_t lifetimeSeconds) {
  // An empty token counts as a failure even with error code 0.
  if (errorCode != 0 || accessToken.IsEmpty()) {
    if (!SessionUp(GetLoginState())) SetLoginState(0);
    // Only this code also brings the account manager's login type into line; other errors just
    // reset the sign-in.
    if (errorCode == kGoogleAccountGone) SyncLoginTypeToAccountMgr();
    ResetGoogleSignIn();
    return;
  }
  UserAccountInfo account = AccountForWrite(kSnsGoogle);
  account.googleToken = accessToken;
  account.googleRefreshToken = refreshToken;
  account.tokenIssueTime = Hux::Time::Now();
  // Values up to 3600 are kept and larger ones cut: 3599 stays, 7200 becomes 3600. Comparing while
  // still unsigned keeps a huge value from turning negative in the cast.
  account.tokenLifetime =
      static_cast<int32_t>(lifetimeSeconds <= kMaxTokenLifetime ? lifetimeSeconds : kMaxTokenLifetime);
  accountManager_->WriteStoredAccount(account, 1);
  LoginGoogleWithAccessToken(account.google.email, accessToken, Hux::CStringW());
}

void CQVPTApp::HandleGoogleAccessToken(int errorCode, const Hux::CStringW& accessToken) {
  // A delivered token is accepted whatever the error code says, so the code matters only when the
  // token is empty.
  if (!accessToken.IsEmpty()) {
    UserAccountInfo account = AccountForWrite(kSnsGoogle);
    account.googleToken = accessToken;
    account.tokenIssueTime = Hux::Time::Now();
    // This answer brings no lifetime, so the full 3600 seconds are assumed from now.
    account.tokenLifetime = static_cast<int32_t>(kMaxTokenLifetime);
    googleErrorCount_ = 0;
    accountManager_->WriteStoredAccount(account, 1);
    // Must follow the write, since RefreshGoogleTokenNow takes the token from the stored account
    // and not from this call.
    if (!HasUsableAccount()) RefreshGoogleTokenNow();
    return;
  }
  if (errorCode == kGoogleBusy) {
    GoogleBusyRule(*this, googleErrorCount_);
    return;
  }
  if (!SessionUp(GetLoginState())) SetLoginState(0);
  // Done for every error that gets here, whereas HandleGoogleTokenRefreshed does it for one code
  // only.
  SyncLoginTypeToAccountMgr();
  ResetGoogleSignIn();
}

void CQVPTApp::HandleGoogleUserProfile(int errorCode, const GoogleAccountInfo* profile) {
  // Working on a copy lets a null profile be treated as an empty one below.
  const GoogleAccountInfo record = profile ? *profile : GoogleAccountInfo();
  // The login needs the address, so a success without one is turned into error 1001 and takes the
  // failure path.
  if (errorCode == 0 && record.email.IsEmpty()) errorCode = kProfileWithoutEmail;
  UserAccountInfo account = AccountForWrite(kSnsGoogle);
  account.google = record;
  account.avatarFile = Hux::KLGetVCardFileName(kSnsGoogle, record.email, 0);
  accountManager_->WriteStoredAccount(account, 1);
  AddCrashReportProperty(Hux::CStringW(u"Google Mail"), record.email, 0);
  if (errorCode == kGoogleBusy) {
    // Shares its counter with HandleGoogleAccessToken, so busy answers from both requests add up
    // towards the limit.
    GoogleBusyRule(*this, googleErrorCount_);
    return;
  }
  if (errorCode != 0) {
    if (!SessionUp(GetLoginState())) SetLoginState(0);
    if (errorCode == kGoogleAccountGone) SyncLoginTypeToAccountMgr();
    ResetGoogleSignIn();
    return;
  }
  if (dataHelper_) {
    // The profile carries no token; the one used here was already in the stored account.
    LoginGoogleWithAccessToken(record.email, account.googleToken, Hux::CStringW());
    googleErrorCount_ = 0;
  }
}
