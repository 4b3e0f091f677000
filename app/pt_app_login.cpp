// Login state and login type; e-mail and SSO sign-in.

#include "app/pt_app.h"
#include "app/pt_app_login_codes.h"
#include "chat_transport/login_domain_filter.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/prop_sections.h"
#include "signin/account_manager.h"
#include "hux/registry.h"
#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"
#include "qv_webservice/web_service_api.h"

namespace {

// Keeps the login state and carries out e-mail and SSO sign-in. The state combines two independent
// connections: 5 is web only, 6 chat only and 7 both, so one can fail without ending the other,
// while 4 is a request under way and 9 the end. A sign-in checks its input, saves the account,
// moves to state 4 and hands the request to the web service; its return value tells only whether
// the request was taken, not whether the user is signed in. The login type is read from the stored
// account, and login time, launch action and SSO domain live in the property store.
constexpr char16_t kKeyLastLoginTime[] = u"com.kelu.client.lastLoginTime";
constexpr char16_t kKeyRememberKelu[] = u"com.kelu.account.rememberKelu";
constexpr char16_t kKeySSODomain[] = u"com.kelu.us.client.sso.domain";
constexpr char16_t kKeyPellwayCountryType[] = u"com.kelu.client.pellway.countryType";
constexpr char16_t kKeyLoginLaunchAction[] = u"com.kelu.client.launchAction";
// The service's web-domain suffix for an installer's SSO host; a setting with this default.
constexpr char16_t kKeyWebDomainSuffix[] = u"com.kelu.client.web.domain.suffix";
constexpr char16_t kDefaultWebDomainSuffix[] = u".kelunet.us";
constexpr char16_t kHttpsPrefix[] = u"https://";
constexpr char16_t kPerInstallKey[] = u"Software\\Corvel\\PerInstall";

kelu_data::IKeluAppPropData* PropData() { return Hux::GetKeluAppPropData(); }

// Login-state values.
constexpr int kStateIdle = 0;
constexpr int kStateRequestSent = 4;
constexpr int kStateWeb = 5;
constexpr int kStateChat = 6;
constexpr int kStateBoth = 7;
constexpr int kStateEnded = 9;

// "ssohost" of the installer: the machine's value first, then the user's.
Hux::CStringW ReadInstallerSSOHost() {
  Hux::CStringW value;
  // A machine value that exists but is empty does not count, and the user's value is tried next.
  if (platform::ReadRegistryString(platform::RegistryRoot::kLocalMachine, kPerInstallKey, u"ssohost", value) &&
      !value.IsEmpty()) {
    return value;
  }
  value.Empty();
  // The result can be ignored: the value was emptied just before, and an empty host means there is
  // none.
  platform::ReadRegistryString(platform::RegistryRoot::kCurrentUser, kPerInstallKey, u"ssohost", value);
  return value;
}

Hux::CStringW WebDomainSuffix() {
  Hux::CStringW suffix;
  if (kelu_data::IKeluAppPropData* props = PropData()) props->ReadText(kKeyWebDomainSuffix, suffix, Hux::kPropSectionKeluChat, 0);
  // Covers a missing store, a missing setting and an empty one alike, so callers never get an
  // empty suffix.
  if (suffix.IsEmpty()) suffix = kDefaultWebDomainSuffix;
  return suffix;
}

}  // namespace

// ---- Login state ----

void CQVPTApp::EnterLoginState4() {
  // A new request does not hide a connection that already exists, so 5, 6 and 7 stay as they are.
  if (loginState_ == kStateWeb || loginState_ == kStateChat || loginState_ == kStateBoth) return;
  loginState_ = kStateRequestSent;
}

void CQVPTApp::EnterLoginStateOnSuccess() {
  if (loginState_ == kStateWeb || loginState_ == kStateBoth) return;
  // The web sign-in joins an active chat: 6 becomes 7. From any other state that gets here, such
  // as 4 or 9, it becomes 5.
  loginState_ = loginState_ == kStateChat ? kStateBoth : kStateWeb;
}

void CQVPTApp::EnterLoginStateOnChatLogin() {
  if (loginState_ == kStateChat || loginState_ == kStateBoth) return;
  // The mirror image for the chat: 5 becomes 7, and 4 or 9 becomes 6.
  loginState_ = loginState_ == kStateWeb ? kStateBoth : kStateChat;
}

// Takes away the web half only: 7 becomes 6 and 6 stays. Every other state, including 4 and 5,
// ends in 9.
void CQVPTApp::EnterLoginStateAfterFailure() {
  if (loginState_ == kStateChat) return;
  loginState_ = loginState_ == kStateBoth ? kStateChat : kStateEnded;
}

// Takes away the chat half only: 7 becomes 5 and 5 stays, while 6 or 4 ends in 9.
void CQVPTApp::EnterLoginStateOnChatLoss() {
  if (loginState_ == kStateWeb) return;
  loginState_ = loginState_ == kStateBoth ? kStateWeb : kStateEnded;
}

// Ends a request that came to nothing, for example 4, but leaves an existing web or chat
// connection alone.
void CQVPTApp::EnterLoginState9UnlessActive() {
  if (loginState_ == kStateWeb || loginState_ == kStateChat || loginState_ == kStateBoth) return;
  loginState_ = kStateEnded;
}

// Unlike the methods above, this drops web and chat together, whatever the state was.
void CQVPTApp::EnterLoginState9() { loginState_ = kStateEnded; }

// Returns 1 once web or chat is connected. While a request is still under way, in state 4, it
// returns 0.
int CQVPTApp::IsLoggingIn() {
  return loginState_ == kStateWeb || loginState_ == kStateChat || loginState_ == kStateBoth ? 1 : 0;
}

// The range includes 4, which the e-mail and SSO sign-ins set as well, so it is 1 during those
// too.
int CQVPTApp::IsPartnerLoginActive() { return loginState_ >= 2 && loginState_ <= 4 ? 1 : 0; }

int CQVPTApp::IsLoginState8() { return loginState_ == 8 ? 1 : 0; }

int CQVPTApp::MapXmppLoginResult(int code) {
  if (code == 2 || code == 3) return 1;
  if (code == 4) return 9;
  return 0;
}

// ---- Login type ----

int CQVPTApp::GetLoginType() { return accountManager_->GetStoredLoginType(); }

// The type is not written as a setting here; it comes from the account saved later. Emptying a
// launch action such as "join" also means that it no longer holds back ShouldAutoSignIn. The
// second parameter is not used.
void CQVPTApp::SetLoginType(int type, int) {
  accountManager_->ClearDefaultOfType(type);
  kelu_data::IKeluAppPropData* props = PropData();
  if (!props) return;
  Hux::CStringW action;
  if (!props->ReadText(kKeyLoginLaunchAction, action, Hux::kPropSectionKeluChat, 0)) return;
  // Only these launch actions outlive a change of login type.
  if (action == u"start-no-login" || action == u"schdule-no-login" || action == u"get-user-profile") return;
  props->WriteText(kKeyLoginLaunchAction, u"", Hux::kPropSectionKeluChat, 0);
}

// Looks at the Google refresh token alone: an account with only a saved e-mail or SSO token gives
// 0.
int CQVPTApp::HasStoredToken() {
  UserAccountInfo info;
  if (!accountManager_->ReadStoredAccount(info)) return 0;
  return info.googleRefreshToken.IsEmpty() ? 0 : 1;
}

// Removes the accounts of the type that is stored at the moment of the call; nothing is copied to
// the account manager.
void CQVPTApp::SyncLoginTypeToAccountMgr() { accountManager_->RemoveAccountsOfType(GetLoginType()); }

// This and the five queries below read the stored type anew on each call, so they follow a newly
// saved account at once.
int CQVPTApp::IsLoginTypeFacebook() { return GetLoginType() == kSnsFacebook ? 1 : 0; }
int CQVPTApp::IsLoginTypeGoogle() { return GetLoginType() == kSnsGoogle ? 1 : 0; }
int CQVPTApp::IsLoginTypeEmail() { return GetLoginType() == kSnsEmail ? 1 : 0; }
int CQVPTApp::IsLoginTypeSSO() { return GetLoginType() == kSnsSSO ? 1 : 0; }
int CQVPTApp::IsLoginType98() { return GetLoginType() == kSnsPellway ? 1 : 0; }
int CQVPTApp::IsLoginType97() { return GetLoginType() == kSnsDeviceNamed ? 1 : 0; }

// ---- E-mail and SSO sign-in ----

void CQVPTApp::StampLoginTime() {
  kelu_data::IKeluAppPropData* props = PropData();
  if (!props) return;
  const int64_t now = static_cast<int64_t>(Hux::Time::Now().ToTimeT());
  props->WriteInt64(kKeyLastLoginTime, &now, Hux::kPropSectionKeluChat, 0);
}

int CQVPTApp::LoginWithEmail(const Hux::CStringW& email, const Hux::CStringW& password, int remember) {
  // Comes before the login time and the logging-in mark, so a refused domain leaves both
  // unchanged.
  if (dataHelper_ && !dataHelper_->GetLoginPolicy()->IsEmailAllowed(email)) return kLoginRefusedDomain;
  Hux::CStringW trimmed = email;
  trimmed.Trim();
  loggingIn_ = 1;
  StampLoginTime();
  if (!webService_) return kLoginNoWebService;
  if (trimmed.IsEmpty()) return kLoginEmptyInput;
  if (kelu_data::IKeluAppPropData* props = PropData()) {
    // Any non-zero value is stored as 1.
    const int flag = remember ? 1 : 0;
    props->WriteFlag(kKeyRememberKelu, &flag, Hux::kPropSectionKeluChat, 0);
  }
  kelu_data::IKeluAccountManager* store = Hux::GetKeluAccountManager();
  if (store && !password.IsEmpty()) {
    // The stored e-mail account of that address; its saved token stands in for the password.
    std::vector<UserAccountInfo> accounts;
    if (store->ListAccounts(kSnsEmail, accounts)) {
      for (const UserAccountInfo& account : accounts) {
        // The first account with this login key decides. If its token does not match, the loop
        // stops and the normal password sign-in follows.
        if (account.LoginKey() != trimmed) continue;
        if (!account.emailToken.IsEmpty() && password.CompareNoCase(account.emailToken.c_str()) == 0) {
          // The saved-token sign-in reads the current account: make it the one typed.
          accountManager_->SaveAccount(account, 1);
          return LoginWithSavedEmailToken();
        }
        break;
      }
    }
  }
  // Set before the request goes out, so that its answer finds the state at 4.
  EnterLoginState4();
  UserAccountInfo record;
  record.loginType = kSnsEmail;
  record.loginName = trimmed;
  record.password = password;
  // Saved as the current account before the request, because GetLoginType and the saved-token
  // sign-ins read the account from there.
  accountManager_->SaveAccount(record, 1);
  return webService_->Iface2()->LoginWithEmail(trimmed, password, u"", u"", u"") == 1 ? kLoginQueued
                                                                                      : kLoginRequestRefused;
}

int CQVPTApp::LoginWithSavedEmailToken() {
  if (!webService_) return kLoginNoWebService;
  SetLoginType(kSnsEmail);
  UserAccountInfo info;
  if (!accountManager_->ReadStoredAccount(info) || info.emailToken.IsEmpty()) return kLoginNoSavedToken;
  // The policy is tested against the stored login name, since this method can be called without a
  // typed address.
  if (dataHelper_ && !dataHelper_->GetLoginPolicy()->IsEmailAllowed(info.loginName)) return kLoginRefusedDomain;
  // Reached only after every check has passed, so a missing token or a refused domain leaves the
  // login state as it was.
  EnterLoginState4();
  return webService_->Iface2()->LoginWithEmailToken(info.emailToken, u"", u"") == 1 ? kLoginQueued
                                                                                     : kLoginRequestRefused;
}

// The saved record holds just the login type and the token, because no login name is known at this
// point.
int CQVPTApp::LoginSSOWithToken(const Hux::CStringW& token) {
  StampLoginTime();
  if (!webService_) return kLoginNoWebService;
  if (token.IsEmpty()) return kLoginEmptyInput;
  SetLoginType(kSnsSSO);
  loggingIn_ = 1;
  UserAccountInfo record;
  record.loginType = kSnsSSO;
  record.ssoToken = token;
  accountManager_->SaveAccount(record, 1);
  EnterLoginState4();
  return webService_->Iface2()->LoginWithSSOToken(token, u"") == 1 ? kLoginQueued : kLoginRequestRefused;
}

// Works like LoginWithSavedEmailToken, but stamps the login time itself, where the e-mail version
// leaves that to LoginWithEmail.
int CQVPTApp::LoginSSOWithSavedToken() {
  StampLoginTime();
  if (!webService_) return kLoginNoWebService;
  SetLoginType(kSnsSSO);
  UserAccountInfo info;
  if (!accountManager_->ReadStoredAccount(info) || info.ssoToken.IsEmpty()) return kLoginNoSavedToken;
  if (dataHelper_ && !dataHelper_->GetLoginPolicy()->IsEmailAllowed(info.loginName)) return kLoginRefusedDomain;
  EnterLoginState4();
  return webService_->Iface2()->LoginWithSSOToken(info.ssoToken, u"") == 1 ? kLoginQueued : kLoginRequestRefused;
}

// A refused domain and a missing web service both give 0; otherwise the web service's own result
// is returned. The text it fills in is dropped.
int CQVPTApp::RegisterWithEmail(intptr_t kind, const Hux::CStringW& email, intptr_t a, intptr_t b, intptr_t c,
                                intptr_t d) {
  if (dataHelper_ && !dataHelper_->GetLoginPolicy()->IsEmailAllowed(email)) return 0;
  SetLoginType(kSnsEmail);
  if (!webService_) return 0;
  Hux::CStringW out;
  return webService_->Iface2()->RegisterWithEmail(kind, email, a, b, c, d, out);
}

void CQVPTApp::GetLastAccountStrings(Hux::CStringW& outToken, Hux::CStringW& outEmail) {
  kelu_data::IKeluAccountManager* store = Hux::GetKeluAccountManager();
  if (!store) return;
  std::vector<UserAccountInfo> accounts;
  if (!store->ListAccounts(kSnsEmail, accounts)) return;
  for (const UserAccountInfo& account : accounts) {
    // Each pass overwrites the one before, so the last listed account wins and both texts come
    // from the same account. With no account the caller's texts stay unchanged.
    outToken = account.emailToken;
    outEmail = account.loginName;
  }
}

int CQVPTApp::ClearLastLoginTime() {
  kelu_data::IKeluAppPropData* props = PropData();
  if (!props) return 0;
  // The key is kept with an empty text, which ShouldAutoSignIn treats like no earlier sign-in.
  props->WriteText(kKeyLastLoginTime, u"", Hux::kPropSectionKeluChat, 0);
  // Also empties most launch actions. Without a property store this is not reached and 0 is
  // returned.
  SetLoginType(kSnsNone);
  return 1;
}

Hux::CStringW CQVPTApp::GetSSOLoginURL() {
  kelu_data::IKeluAppPropData* props = PropData();
  if (!props) return Hux::CStringW();
  Hux::CStringW stored;
  props->ReadText(kKeySSODomain, stored, Hux::kPropSectionKeluChat, 0);
  // A stored domain is returned just as it is, because SetSSODomain has already trimmed, lowered
  // and prefixed it.
  if (!stored.IsEmpty()) return stored;
  Hux::CStringW host = ReadInstallerSSOHost();
  // Tested before anything is added, because prefix and suffix alone would look like a usable
  // address.
  if (host.IsEmpty()) return Hux::CStringW();
  host.Trim();
  if (host.Find(kHttpsPrefix) < 0) host = Hux::CStringW(kHttpsPrefix) + host;
  const Hux::CStringW suffix = WebDomainSuffix();
  // An installer value of "Acme" gets the suffix, while one that already contains it is left
  // alone. Lowering comes last and so covers the suffix from the setting too.
  if (host.Find(suffix.c_str()) < 0) host += suffix;
  host.MakeLower();
  return host;
}

void CQVPTApp::SetSSODomain(const Hux::CStringW& text) {
  kelu_data::IKeluAppPropData* props = PropData();
  if (!props) return;
  Hux::CStringW domain = text;
  domain.Trim();
  // Must precede the prefix test, which is an exact comparison and would miss a prefix typed in
  // capitals.
  domain.MakeLower();
  const Hux::CStringW prefix(kHttpsPrefix);
  if (domain.GetLength() < prefix.GetLength() || domain.Left(prefix.GetLength()) != prefix) domain = prefix + domain;
  props->WriteText(kKeySSODomain, domain.c_str(), Hux::kPropSectionKeluChat, 0);
}

// The two texts and the return value are independent: without such an account the texts stay as
// the caller passed them, and the country type is still read.
intptr_t CQVPTApp::GetPellwayAccountInfo(Hux::CStringW& outText1, Hux::CStringW& outText2) {
  UserAccountInfo info;
  if (accountManager_->ReadFirstAccountOfType(kSnsPellway, info)) {
    outText1 = info.partnerAccountText;
    outText2 = info.partnerAccountText2;
  }
  kelu_data::IKeluAppPropData* props = PropData();
  int countryType = -1;
  // A failed read sets -1 again in case the variable was changed, so -1 reliably means that no
  // country type is known.
  if (props && !props->ReadFlag(kKeyPellwayCountryType, countryType, Hux::kPropSectionKeluChat, 0)) countryType = -1;
  return countryType;
}
