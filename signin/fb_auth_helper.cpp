/*
 * Drives web sign-in as the sink of a browser container: methods called by the application build a
 * page address and navigate, and the container's callbacks then report where it went. On arrival
 * the address is classified, and the matching page handler reads the token or code from the
 * address, title or cookies and passes it to the application services or posts a UI event. Flags
 * set when a navigation starts decide how later pages are treated, so they are set before the
 * container is told to navigate. Init has to succeed before pages can be opened; address building
 * works without a container.
 */
#include "signin/fb_auth_helper.h"

#include <array>

#include "hux/guid.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "qv_webservice/crypto_service.h"
#include "signin/account_manager.h"
#include "signin/browser_engine_loader.h"
#include "signin/service_addresses.h"
#include "signin/sign_in_pages.h"
#include "signin/signin_app_services.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// Caps how many Google request ids are held at once; at the cap the current id is used again.
constexpr int kMaxPendingRequestIds = 3;
// Capacities leave out the terminator, so the buffers are declared one char larger and their last
// char is set to zero after the call.
constexpr int kCookieCapacity = 2047;
constexpr int kTitleCapacity = 1023;

// The parameter tells the cases apart: 0 is also posted on reaching a login page, while a failed
// navigation, a no-script page or an SSO failure passes a code.
constexpr int kUIEventPageProblem = 15;
// Posted for Facebook's login error page as well as for a real new-window request.
constexpr int kUIEventNewWindow = 16;
constexpr int kUIEventPermissions = 6;
constexpr int kUIEventCodeTaken = 33;
constexpr int kUIEventCodeRefused = 34;
constexpr int kUIEventSignedIn7 = 7;
constexpr int kUIEventSignedIn12 = 12;
constexpr int kUIEventSSOMessage = 49;
constexpr int kNoScriptCode = 12;

}  // namespace

CFBAuthHelper::CFBAuthHelper() = default;

CFBAuthHelper::~CFBAuthHelper() { Uninit(); }

// Repeated calls return the existing container; after a failed creation the pointer is still null,
// so the next call tries again.
IPrsContainer* CFBAuthHelper::Init() {
  if (!container_) container_ = CreatePrsContainer(this);
  return container_;
}

// Clearing the pointer makes a second call harmless, including the one from the destructor, and
// lets Init create a new container later.
void CFBAuthHelper::Uninit() {
  if (!container_) return;
  DestroyPrsContainer(container_);
  container_ = nullptr;
}

// Answers 1 without opening a page, so the result doesn't show that a navigation began.
int CFBAuthHelper::NavigateLoginUrl(const Hux::CStringA&) { return 1; }

// No window system here: the container is asked for its window as a child of the parent; placing it is the
// user interface's.
int CFBAuthHelper::AttachToWindow(uint64_t parent) {
  if (!container_) return 0;
  if (container_->GetContainerWindow() == 0) container_->CreateContainerWindow(parent, 0, 0);
  return 1;
}

void CFBAuthHelper::FitToWindow(uint64_t) {}

uint64_t CFBAuthHelper::GetContainerWindow() { return container_ ? container_->GetContainerWindow() : 0; }

void CFBAuthHelper::CallContainerOp19(intptr_t value) {
  if (container_) container_->Op19(value);
}

void CFBAuthHelper::CallContainerOp24(intptr_t value) {
  if (container_) container_->Op24(value);
}

void CFBAuthHelper::ShowContainer(int) {}

// The event is dropped without notice when there is no application or no UI sink.
void CFBAuthHelper::PostUIEvent(int event, intptr_t param) {
  ISigninAppServices* app = GetSigninAppServices();
  if (app && app->GetUISink()) app->GetUISink()->OnPTAppEvent(event, param);
}

void CFBAuthHelper::Log(const char16_t* name, int code) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->LogMonitorRecord(Hux::CStringW(name), code);
}

bool CFBAuthHelper::UseDevWebHost() {
  ISigninAppServices* app = GetSigninAppServices();
  if (!app) return false;
  Hux::CStringW domain;
  app->GetWebDomain(domain, 0);
  return domain == Hux::CStringW(service_addresses::kDevWebAddressHttps);
}

// Uses the current Google request id as it stands and makes no new one. OnNavigateComplete depends
// on this, because it rebuilds the address just to compare it with the page reached.
int CFBAuthHelper::BuildLoginURLForLoginType(Hux::CStringA& out) {
  ISigninAppServices* app = GetSigninAppServices();
  if (!app) return 0;
  const OAuthSettings s = LoadOAuthSettings();
  switch (app->GetLoginType()) {
    case kSnsFacebook:
      return BuildFacebookDialogURL(s, Hux::CStringA(s.facebookAppId), Hux::CStringA(s.facebookScope), out);
    case kSnsGoogle:
      return BuildGoogleAuthURL(s, out, currentRequestId_, UseDevWebHost());
    case kSnsSSO:
      return BuildSSOLoginURL(app->GetSSOLoginURL(), out);
    default:
      return 0;
  }
}

int CFBAuthHelper::StartLogin() {
  ISigninAppServices* app = GetSigninAppServices();
  if (app) app->StampLoginTime();
  if (!container_) return 0;
  // Forgetting the failed address lets a retry of the same page be classified, since failedCode_
  // keeps its old value.
  failedURL_.Empty();
  Hux::CStringA url;
  if (!BuildLoginURLForLoginType(url)) return 0;
  if (app) app->SetLastNavURLProperty(Hux::FromUtf8(url));
  // Flags left by an earlier logout or Google sign-in would otherwise suppress the event for
  // unrecognised pages.
  ownNavigation_ = 0;
  googleCodeTaken_ = 0;
  ssoSignInUnderway_ = app && app->GetLoginType() == kSnsSSO ? 1 : 0;
  container_->Navigate(url.c_str(), 1);
  return 1;
}

int CFBAuthHelper::BuildFacebookLoginURL(Hux::CStringA& out) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->StampLoginTime();
  const OAuthSettings s = LoadOAuthSettings();
  return BuildFacebookDialogURL(s, Hux::CStringA(s.facebookAppId), Hux::CStringA(s.facebookScope), out);
}

int CFBAuthHelper::BuildFacebookLogoutURL(Hux::CStringA& out) {
  ISigninAppServices* app = GetSigninAppServices();
  UserAccountInfo account;
  if (!app || !app->AccountManager().ReadStoredAccount(account)) return 0;
  return BuildFacebookLogoutURLForToken(LoadOAuthSettings(), out, account.facebookToken);
}

// Makes a fresh request id while fewer than three are pending. With three held, a fourth call
// builds its address with the third id. If the crypto service is absent or fails, the previous id
// is used, which may be empty.
int CFBAuthHelper::BuildGoogleLoginURL(Hux::CStringA& out) {
  ISigninAppServices* app = GetSigninAppServices();
  if (app) app->StampLoginTime();
  if (static_cast<int>(requestIds_.size()) < kMaxPendingRequestIds) {
    IE2ECryptoService* crypto = app ? app->GetCryptoService() : nullptr;
    Hux::CStringA digest, text;
    if (crypto && crypto->Digest(Hux::HuxGUID().ToStringA(), digest) && crypto->Encode(digest, text)) {
      // These characters have special meaning in a URL query, so "a+b/c=" becomes "a-b-c-". The
      // altered text is what gets stored, and CheckCallbackToken derives its key from that exact
      // text.
      for (char mark : {'+', '/', '='}) text.Replace(mark, '-');
      currentRequestId_ = text;
      requestIds_.push_back(text);
    }
  }
  return BuildGoogleAuthURL(LoadOAuthSettings(), out, currentRequestId_, UseDevWebHost());
}

int CFBAuthHelper::BuildGoogleLogoutURL(Hux::CStringA& out) { return GetGoogleLogoutURL(LoadOAuthSettings(), out); }

// Callers must have checked container_, which is used here without a test. The own-navigation mark
// stays set until StartLogin clears it, so unrecognised pages reached meanwhile raise no event.
int CFBAuthHelper::NavigateOwn(const Hux::CStringA& url) {
  if (ISigninAppServices* app = GetSigninAppServices()) app->SetLastNavURLProperty(Hux::FromUtf8(url));
  ownNavigation_ = 1;
  container_->Navigate(url.c_str(), 1);
  return 1;
}

int CFBAuthHelper::LogoutFacebook(const Hux::CStringW& token) {
  if (!container_ || token.IsEmpty()) return 0;
  failedURL_.Empty();
  Hux::CStringA url;
  if (!BuildFacebookLogoutURLForToken(LoadOAuthSettings(), url, token)) return 0;
  return NavigateOwn(url);
}

int CFBAuthHelper::LogoutGoogle(const Hux::CStringW&) {
  if (!container_) return 0;
  failedURL_.Empty();
  Hux::CStringA url;
  if (!GetGoogleLogoutURL(LoadOAuthSettings(), url)) return 0;
  return NavigateOwn(url);
}

int CFBAuthHelper::NavigateTo(const Hux::CStringW& url) {
  if (!container_) return 0;
  // An empty address counts as success and leaves the current page and all flags untouched.
  if (url.IsEmpty()) return 1;
  failedURL_.Empty();
  const Hux::CStringA page = Hux::ToUtf8(url);
  // Opening an SSO login page this way counts as asking for a sign-in, so its result page will be
  // accepted; any other address cancels a pending one.
  ssoSignInUnderway_ = IsSSOLoginPage(page.view(), LoadOAuthSettings()) ? 1 : 0;
  return NavigateOwn(page);
}

int CFBAuthHelper::IsOwnRequestId(const Hux::CStringA& id) {
  if (id.IsEmpty()) return 0;
  if (id == currentRequestId_) return 1;
  for (const Hux::CStringA& own : requestIds_) {
    if (own == id) return 1;
  }
  return 0;
}

// Tries the pending ids from newest to oldest until one decrypts the value. The key comes from the
// digest of the id and the IV from the digest of that whole digest, before it is cut to 32 bytes.
// out is written only on success.
int CFBAuthHelper::CheckCallbackToken(const Hux::CStringA& value, Hux::CStringA& out) {
  ISigninAppServices* app = GetSigninAppServices();
  IE2ECryptoService* crypto = app ? app->GetCryptoService() : nullptr;
  if (currentRequestId_.IsEmpty() || !crypto) return 0;
  Hux::CStringA raw;
  if (!crypto->Decode(value, raw)) return 0;
  for (auto it = requestIds_.rbegin(); it != requestIds_.rend(); ++it) {
    Hux::CStringA key, iv, clear;
    if (!crypto->Digest(*it, key) || !crypto->Digest(key, iv)) continue;
    // The digest is wider than a cipher block: the key and the IV are its leading bytes.
    if (crypto->Decrypt(raw, key.Left(32), iv.Left(16), clear, 0)) {
      out = clear;
      return 1;
    }
  }
  return 0;
}

int CFBAuthHelper::LoginWithToken(const Hux::CStringA&, const Hux::CStringW& token) {
  ISigninAppServices* app = GetSigninAppServices();
  if (!app) return 1;
  if (token.IsEmpty()) return 5;
  if (!app->HasUsableAccount()) app->LoginFacebookViaWebService(token, 0, 1);
  return 0;
}

void CFBAuthHelper::OnBeforeNavigate(const char* url, intptr_t) {
  if (url && IsFacebookLoginErrorPage(url, LoadOAuthSettings())) PostUIEvent(kUIEventNewWindow, 0);
}

void CFBAuthHelper::OnNavigateError(const char* url, int code, intptr_t) {
  ISigninAppServices* app = GetSigninAppServices();
  if (!url || !app) return;
  // Recorded for any failed page, even one the UI isn't told about, so that OnNavigateComplete can
  // recognise the same address.
  failedURL_ = Hux::CStringA(url);
  failedCode_ = code;
  const OAuthSettings s = LoadOAuthSettings();
  Hux::CStringA dialog;
  BuildFacebookDialogURL(s, Hux::CStringA(s.facebookAppId), Hux::CStringA(s.facebookScope), dialog);
  // For Facebook only a failure of the login dialog itself reaches the UI; for Google and SSO any
  // failed page does. Both are logged.
  if (IsSamePage(url, dialog.view()) || app->IsLoginTypeGoogle() || app->IsLoginTypeSSO()) {
    PostUIEvent(kUIEventPageProblem, code);
  }
  Log(u"NavigationFail", code);
}

int CFBAuthHelper::OnNewWindow() {
  ISigninAppServices* app = GetSigninAppServices();
  if (!app || !app->GetUISink()) return 0;
  // Calls the sink directly because the container needs its answer, which PostUIEvent discards.
  return app->GetUISink()->OnPTAppEvent(kUIEventNewWindow, 0);
}

Hux::CMessageLoop* CFBAuthHelper::GetMessageLoop() {
  ISigninAppServices* app = GetSigninAppServices();
  return app ? app->GetMessageLoop() : nullptr;
}

void CFBAuthHelper::OnNavigateComplete(const char* url) {
  ISigninAppServices* app = GetSigninAppServices();
  if (!url || !app) return;
  const Hux::CStringA landed(url);
  Hux::CStringA login;
  // An empty login address stands for having no login page to compare with.
  if (!BuildLoginURLForLoginType(login)) login.Empty();
  // A completion for the address that just failed is only logged, so the page shown in its place
  // isn't taken for a sign-in result. The comparison ignores case.
  if (failedCode_ != 0 && landed.CompareNoCase(failedURL_) == 0) {
    Log(u"pageerror", failedCode_);
    return;
  }
  switch (ClassifySignInPage(landed.view(), LoadOAuthSettings(), login.view())) {
    case SignInPage::kFacebookToken:
      OnFacebookTokenPage(url);
      break;
    case SignInPage::kGoogleNoScript:
      PostUIEvent(kUIEventPageProblem, kNoScriptCode);
      Log(u"noscript", failedCode_);
      break;
    case SignInPage::kGoogleApproval:
      OnGoogleApprovalPage();
      break;
    case SignInPage::kSSOSuccess:
      OnSSOSuccessPage(landed);
      break;
    case SignInPage::kSSOFailure:
      OnSSOFailurePage(landed);
      break;
    case SignInPage::kFacebookLogin:
    case SignInPage::kOwnLoginPage:
      PostUIEvent(kUIEventPageProblem, 0);
      break;
    case SignInPage::kFacebookGraphToken:
      OnFacebookTokenPage(nullptr);
      break;
    case SignInPage::kFacebookPermissions:
      PostUIEvent(kUIEventPermissions, 0);
      break;
    case SignInPage::kFacebookLoginError:
      PostUIEvent(kUIEventNewWindow, 0);
      break;
    case SignInPage::kOther:
      // An unrecognised page is reported only during a login: not after a logout or requested
      // page, nor once a Google code has been taken.
      if (!ownNavigation_ && !googleCodeTaken_ && app->GetUISink() && !app->IsLoginState8()) {
        PostUIEvent(kUIEventPageProblem, 0);
      }
      break;
  }
}

// The logged number tells which step stopped: 4 no address, 3 no token parsed, 2 cookies not read,
// 1 no user id in the cookies.
void CFBAuthHelper::OnFacebookTokenPage(const char* url) {
  ISigninAppServices* app = GetSigninAppServices();
  if (!app || !app->GetDataHelper()) return;
  if (!url) {
    Log(u"pharseToken", 4);
    return;
  }
  Hux::CStringA token, idPart;
  int32_t lifetime = 0;
  if (!ParseFacebookAccessToken(Hux::CStringA(url), token, idPart, lifetime)) {
    Log(u"pharseToken", 3);
    return;
  }
  // The login starts before the cookies are read, so a cookie failure costs only the chat id.
  app->LoginFacebookWithNewToken(Hux::FromUtf8(idPart), lifetime);
  if (!container_) return;
  std::array<char, kCookieCapacity + 1> cookies{};
  if (container_->GetCookies(nullptr, cookies.data(), kCookieCapacity) != 0) {
    Log(u"pharseToken", 2);
    return;
  }
  cookies.back() = '\0';
  Hux::CStringA userId;
  if (ParseFacebookUserIdCookie(Hux::CStringA(cookies.data()), userId)) {
    app->SetFacebookChatId(Hux::FromUtf8(userId));
  } else {
    Log(u"pharseToken", 1);
  }
}

void CFBAuthHelper::OnGoogleApprovalPage() {
  ISigninAppServices* app = GetSigninAppServices();
  if (!container_ || !app) return;
  std::array<char, kTitleCapacity + 1> buffer{};
  container_->GetTitle(buffer.data(), kTitleCapacity);
  buffer.back() = '\0';
  const Hux::CStringA title(buffer.data());
  if (IsGoogleAccessDenied(title)) {
    PostUIEvent(kUIEventCodeRefused, 0);
    return;
  }
  Hux::CStringA code;
  // An approval page whose title holds no code is left alone, with no event and no change of
  // state.
  if (!ParseGoogleApprovalCode(title, code)) return;
  PostUIEvent(kUIEventCodeTaken, 0);
  googleCodeTaken_ = 1;
  // The code comes from the current client: the account it yields must not be dropped as an old client's.
  app->AccountManager().SetGoogleOAuthNewFlag();
  const OAuthSettings s = LoadOAuthSettings();
  app->CallMessengerWebAPIOp1(Hux::FromUtf8(code), Hux::FromUtf8(s.googleClientId), Hux::FromUtf8(s.googleClientSecret),
                              Hux::FromUtf8(s.GoogleRedirectURI()), Hux::CStringW(u"authorization_code"));
}

void CFBAuthHelper::OnSSOSuccessPage(const Hux::CStringA& url) {
  ISigninAppServices* app = GetSigninAppServices();
  // A result page this client did not ask for would sign the user in to someone else's account.
  const int asked = ssoSignInUnderway_;
  // Cleared before any check, so one request accepts at most one result page; a second is refused
  // until a new SSO sign-in is opened.
  ssoSignInUnderway_ = 0;
  Hux::CStringA token;
  if (!asked || !app || url.IsEmpty() || !ParseSSOToken(url, token)) {
    PostUIEvent(kUIEventCodeRefused, 0);
    return;
  }
  PostUIEvent(kUIEventCodeTaken, 0);
  PostUIEvent(kUIEventSignedIn7, 0);
  PostUIEvent(kUIEventSignedIn12, 0);
  // The SSO login answers 0 when it was sent; any other answer means the token was not taken.
  if (app->LoginSSOWithToken(Hux::FromUtf8(token)) != 0) PostUIEvent(kUIEventCodeRefused, 0);
}

void CFBAuthHelper::OnSSOFailurePage(const Hux::CStringA& url) {
  ssoSignInUnderway_ = 0;
  // Stays 13 unless the parser replaces it, so the UI gets a non-zero code even when the address
  // carries none.
  int code = 13;
  Hux::CStringW message;
  bool hasError = false;
  ParseSSOFailure(url, code, message, hasError);
  PostUIEvent(kUIEventPageProblem, code);
  // The parameter points into the local message string, so the sink must copy the text before
  // returning if it wants to keep it.
  if (hasError) PostUIEvent(kUIEventSSOMessage, reinterpret_cast<intptr_t>(message.c_str()));
}
