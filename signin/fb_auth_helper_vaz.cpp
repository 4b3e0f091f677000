/*
 * Starts a browser sign-in and reports a page error when the browser lands on the address that had
 * failed. NavigateLoginUrl empties the remembered address, RecordNavigateError fills it, and
 * OnNavigateComplete compares against it before handing on to the base class.
 */
#include "signin/fb_auth_helper_vaz.h"

#include "hux/string_convert.h"
#include "signin/sign_in_pages.h"
#include "signin/signin_app_services.h"

namespace KELU_VAZ_FEATURE {

int CFBAuthHelperVaz::NavigateLoginUrl(const Hux::CStringA& url) {
  ISigninAppServices* app = GetSigninAppServices();
  if (app) app->StampLoginTime();
  if (!container_) return 0;
  // Emptying the address is what disarms the last failure; failedCode_ keeps its old value.
  failedURL_.Empty();
  if (app) app->SetLastNavURLProperty(Hux::FromUtf8(url));
  // Set before Navigate, so the flags already describe the new page.
  ownNavigation_ = 0;
  googleCodeTaken_ = 0;
  ssoSignInUnderway_ = IsSSOLoginPage(url.view(), LoadOAuthSettings()) ? 1 : 0;
  container_->Navigate(url.c_str(), 1);
  return 1;
}

void CFBAuthHelperVaz::RecordNavigateError(const char* url, int code) {
  if (url && GetSigninAppServices()) {
    failedURL_ = Hux::CStringA(url);
    failedCode_ = code;
  }
  CFBAuthHelper::OnNavigateError(url, code, 0);
}

// The failed page is reported here and again by the stock handling, which then ignores it.
void CFBAuthHelperVaz::OnNavigateComplete(const char* url) {
  if (url && GetSigninAppServices()) {
    Hux::CStringA login;
    BuildLoginURLForLoginType(login);
    if (failedCode_ != 0 && Hux::CStringA(url).CompareNoCase(failedURL_) == 0) Log(u"pageerror", failedCode_);
  }
  CFBAuthHelper::OnNavigateComplete(url);
}

}  // namespace KELU_VAZ_FEATURE
