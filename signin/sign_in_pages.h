#pragma once
// Which sign-in page the browser landed on. Pages are told apart by their parsed address: the scheme and the
// host compared whole, the path exactly (or as a whole leading segment), never by a prefix or a "contains"
// test on the raw text, so a look-alike host or a query that merely mentions a page is just another page.

#include <string>
#include <string_view>

#include "signin/oauth_urls.h"

struct ParsedURL {
  std::string scheme;  // lower case
  std::string host;    // lower case, without user info and port
  std::string port;
  std::string path;
  std::string query;
  std::string fragment;
};

// False for text that is not "scheme://authority..." (then `out` is unspecified).
bool ParseURL(std::string_view text, ParsedURL& out);
// The value of the parameter `name` in a query or fragment text ("a=1&name=value&b=2"): the whole pair name
// is compared, the value ends at the next '&'. False when the pair is missing.
bool ParamValue(std::string_view component, std::string_view name, std::string& value);
// The scheme, host and path only: what may be recorded of a page (queries and fragments carry tokens).
std::string PageAddressForRecord(std::string_view text);

enum class SignInPage {
  kOther = 0,
  kFacebookToken,  // the Facebook redirect page with an access token
  kGoogleNoScript,
  kGoogleApproval,
  kSSOSuccess,
  kSSOFailure,
  kFacebookLogin,  // Facebook's own login page
  kOwnLoginPage,   // the login page the helper opened
  kFacebookGraphToken,
  kFacebookPermissions,
  kFacebookLoginError,  // the Facebook redirect page with an error reason
};

// `loginURL`: the login page for the current login type, empty when there is none.
SignInPage ClassifySignInPage(std::string_view url, const OAuthSettings& s, std::string_view loginURL);
// The Facebook redirect page reporting an error (checked before every navigation).
bool IsFacebookLoginErrorPage(std::string_view url, const OAuthSettings& s);
// The SSO login page on the service's SSO domain (where an SSO sign-in from this client starts).
bool IsSSOLoginPage(std::string_view url, const OAuthSettings& s);
// Same scheme, host, port and path.
bool IsSamePage(std::string_view a, std::string_view b);
