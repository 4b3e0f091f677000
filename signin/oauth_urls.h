#pragma once
// The login and logout addresses of Facebook, Google and the SSO service, and the texts taken out of the pages
// the sign-in browser lands on. Free functions on 8-bit strings; none keeps state.

#include <cstdint>
#include <string>
#include <string_view>

#include "hux/cstring.h"

// The hosts and OAuth client values of the system: settings, with these defaults. Origins are "https://" and a
// host, no trailing slash. No client secret is built in: without the setting the code exchange carries none.
struct OAuthSettings {
  std::string facebookWebOrigin = "https://www.facebook.example";
  std::string facebookGraphOrigin = "https://graph.facebook.example";
  std::string googleAccountsOrigin = "https://accounts.google.example";
  std::string googleWebOrigin = "https://www.google.example";
  std::string serviceWebHost = "https://www.kchat.example";
  std::string serviceDevWebHost = "https://dev.kchat.example";
  // What follows a customer's SSO subdomain on the SSO result pages.
  std::string serviceWebDomain = "kchat.example";
  // The Facebook logout's return address, held already encoded.
  std::string serviceHomeURLEncoded = "http%3A%2F%2Fwww.kchat.example";
  std::string facebookAppId = "100000000000001";
  std::string facebookScope = "email,public_profile,user_friends";
  std::string googleClientId = "100000000001-0a1b2c3d4e5f6g7h8i9j0k1l2m3n4o5p.apps.googleusercontent.example";
  std::string googleClientSecret;
  // Upper case; what IsGmailAddress looks for after "@".
  std::string googleMailDomain = "GMAIL.EXAMPLE";

  std::string GoogleRedirectURI() const { return serviceWebHost + "/google/oauth"; }
};

// The settings as the application property store gives them (section "KeluChat", keys
// "com.kelu.client.oauth.<name>"); an origin that is not "https://host" keeps its default, so no code or token is
// ever sent over plain http.
OAuthSettings LoadOAuthSettings();
// Tests and the host replace what LoadOAuthSettings answers; null goes back to the store.
void SetOAuthSettingsOverride(const OAuthSettings* settings);

int BuildFacebookDialogURL(const OAuthSettings& s, const Hux::CStringA& appId, const Hux::CStringA& scope,
                           Hux::CStringA& out);
int BuildFacebookLogoutURLForToken(const OAuthSettings& s, Hux::CStringA& out, const Hux::CStringW& token);
// The token's id part and the lifetime (left as the caller set it without "&expires_in=").
int ParseFacebookAccessToken(const Hux::CStringA& url, Hux::CStringA& token, Hux::CStringA& idPart, int32_t& lifetime);
int ParseFacebookUserIdCookie(const Hux::CStringA& cookies, Hux::CStringA& userId);
// `useDevHost`: the application's web domain is the development address.
int BuildGoogleAuthURL(const OAuthSettings& s, Hux::CStringA& out, const Hux::CStringA& requestId, bool useDevHost);
int ParseGoogleApprovalCode(const Hux::CStringA& title, Hux::CStringA& code);
int GetGoogleLogoutURL(const OAuthSettings& s, Hux::CStringA& out);
int IsGoogleAccessDenied(const Hux::CStringA& title);
int ParseSSOToken(const Hux::CStringA& url, Hux::CStringA& token);
// The SSO login page comes from the partner edition's hook 6; 0 when it built none.
int BuildSSOLoginURL(const Hux::CStringW& ignoredBase, Hux::CStringA& out);
// The failure page's code (13 unless the text after "error=" starts with a number) and message.
void ParseSSOFailure(const Hux::CStringA& url, int& code, Hux::CStringW& message, bool& hasError);
