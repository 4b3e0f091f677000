/*
 * Splits a web address into its parts and decides from them which known sign-in page, if any, a
 * browser is on. ParseURL runs first in the address checks, and a failed parse ends them with a
 * negative or empty answer; ParamValue instead works on query or fragment text already split off.
 * Known service pages are matched through OnOrigin or OnSSODomain against OAuthSettings, so an
 * unset origin or domain matches nothing. No state is kept between calls.
 */
#include "signin/sign_in_pages.h"

namespace {

// Folds only A to Z, so the result does not depend on the locale and other bytes pass unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  // The size test must come first: without it the unsigned subtraction would wrap for a text
  // shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The host of a configured origin ("https://host"); empty when the origin is not https.
std::string OriginHost(const std::string& origin) {
  ParsedURL p;
  // An origin configured with a port also yields an empty host, which OnOrigin treats as matching
  // nothing.
  if (!ParseURL(origin, p) || p.scheme != "https" || !p.port.empty()) return std::string();
  return p.host;
}

bool OnOrigin(const ParsedURL& p, const std::string& origin) {
  const std::string host = OriginHost(origin);
  return !host.empty() && p.scheme == "https" && p.port.empty() && p.host == host;
}

// The path is `want` or starts with it followed by "/".
bool PathIs(const ParsedURL& p, std::string_view want) {
  if (p.path == want) return true;
  // For "/saml/login", "/saml/login/x" passes but "/saml/loginx" does not, because the character
  // after the match must be a slash.
  return p.path.size() > want.size() && p.path.compare(0, want.size(), want) == 0 && p.path[want.size()] == '/';
}

// `name=` begins the text or follows a '&'.
bool HasParam(std::string_view text, std::string_view name) {
  size_t pos = 0;
  while ((pos = text.find(name, pos)) != std::string_view::npos) {
    // In "xtoken=1&token=2" the name "token" is found at 1, rejected because 'x' precedes it, then
    // accepted at 9 after the '&'. The size test keeps substr from being given a start past the
    // end, which would throw. An empty value, as in "token=", still counts.
    if ((pos == 0 || text[pos - 1] == '&') && pos + name.size() < text.size() + 1 &&
        text.substr(pos + name.size(), 1) == "=") {
      return true;
    }
    ++pos;
  }
  return false;
}

bool HasParam(const ParsedURL& p, std::string_view name) {
  return HasParam(p.query, name) || HasParam(p.fragment, name);
}

bool OnSSODomain(const ParsedURL& p, const std::string& domain) {
  const std::string d = Lower(domain);
  if (d.empty() || p.scheme != "https" || !p.port.empty()) return false;
  // The added dot keeps the match on a label boundary: for "a.example", "x.a.example" passes and
  // "xa.example" fails.
  return p.host == d || EndsWith(p.host, "." + d);
}

bool IsFacebookRedirect(const ParsedURL& p, const OAuthSettings& s) {
  return OnOrigin(p, s.facebookWebOrigin) && p.path == "/connect/login_success.html";
}

}  // namespace

bool ParseURL(std::string_view text, ParsedURL& out) {
  out = ParsedURL();
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  for (size_t i = 0; i < sep; ++i) {
    const char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
          c == '.')) {
      return false;
    }
  }
  out.scheme = Lower(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  const size_t end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  // User info, a backslash or a bracketed host never name a sign-in page; browsers read them in ways a plain
  // split would not.
  if (authority.empty() || authority.find_first_of("@\\[]") != std::string_view::npos) return false;
  // Leaves only printable ASCII without '%', so hosts can be compared byte by byte once lowered.
  for (char c : authority) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F || c == '%') return false;
  }
  const size_t colon = authority.find(':');
  out.host = Lower(authority.substr(0, colon));
  if (colon != std::string_view::npos) out.port = std::string(authority.substr(colon + 1));
  if (out.host.empty()) return false;
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // The fragment is cut off before the query is looked for, so a '?' after the '#' stays in the
  // fragment: "/a#b?c" has the fragment "b?c" and no query.
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    out.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    out.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.find('\\') != std::string_view::npos) return false;
  out.path = std::string(rest);
  return true;
}

// The first matching pair wins and its value is returned as written, without percent decoding.
// Only the first '=' splits a pair, so "name=a=b" gives "a=b". When nothing matches, `value` keeps
// what it held.
bool ParamValue(std::string_view component, std::string_view name, std::string& value) {
  size_t start = 0;
  while (start <= component.size()) {
    size_t end = component.find('&', start);
    if (end == std::string_view::npos) end = component.size();
    const std::string_view pair = component.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
      value = std::string(pair.substr(eq + 1));
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool IsSSOLoginPage(std::string_view url, const OAuthSettings& s) {
  ParsedURL p;
  return ParseURL(url, p) && OnSSODomain(p, s.serviceWebDomain) && PathIs(p, "/saml/login");
}

// Text that does not parse gives an empty string, not the raw text, which could still hold a
// token.
std::string PageAddressForRecord(std::string_view text) {
  ParsedURL p;
  if (!ParseURL(text, p)) return std::string();
  std::string out = p.scheme + "://" + p.host;
  if (!p.port.empty()) out += ":" + p.port;
  return out + p.path;
}

bool IsSamePage(std::string_view a, std::string_view b) {
  ParsedURL pa, pb;
  if (!ParseURL(a, pa) || !ParseURL(b, pb)) return false;
  auto path = [](const std::string& p) { return p.empty() ? std::string("/") : p; };
  return pa.scheme == pb.scheme && pa.host == pb.host && pa.port == pb.port && path(pa.path) == path(pb.path);
}

bool IsFacebookLoginErrorPage(std::string_view url, const OAuthSettings& s) {
  ParsedURL p;
  return ParseURL(url, p) && IsFacebookRedirect(p, s) && HasParam(p, "error_reason");
}

// The order of tests decides overlaps. A redirect page with both an access token and an error
// reason is kFacebookToken, while IsFacebookLoginErrorPage still answers true for it. Facebook's
// "/login.php" is kFacebookLogin even when `loginURL` names that same page.
SignInPage ClassifySignInPage(std::string_view url, const OAuthSettings& s, std::string_view loginURL) {
  ParsedURL p;
  if (!ParseURL(url, p)) return SignInPage::kOther;
  if (IsFacebookRedirect(p, s) && HasParam(p, "access_token")) return SignInPage::kFacebookToken;
  if (OnOrigin(p, s.googleAccountsOrigin) && PathIs(p, "/o/noscript")) return SignInPage::kGoogleNoScript;
  if (OnOrigin(p, s.googleAccountsOrigin) && PathIs(p, "/o/oauth2/approval")) return SignInPage::kGoogleApproval;
  if (OnSSODomain(p, s.serviceWebDomain) && p.path == "/saml/client_success" && HasParam(p.query, "token")) {
    return SignInPage::kSSOSuccess;
  }
  if (OnSSODomain(p, s.serviceWebDomain) && p.path == "/saml/client_failure" && HasParam(p.query, "error")) {
    return SignInPage::kSSOFailure;
  }
  if (OnOrigin(p, s.facebookWebOrigin) && p.path == "/login.php") return SignInPage::kFacebookLogin;
  if (!loginURL.empty() && IsSamePage(url, loginURL)) return SignInPage::kOwnLoginPage;
  if (OnOrigin(p, s.facebookGraphOrigin) && p.path == "/v2.8/oauth/access_token") {
    return SignInPage::kFacebookGraphToken;
  }
  if (OnOrigin(p, s.facebookWebOrigin) && p.path == "/v2.8/dialog/permissions.request") {
    return SignInPage::kFacebookPermissions;
  }
  if (IsFacebookRedirect(p, s) && HasParam(p, "error_reason")) return SignInPage::kFacebookLoginError;
  return SignInPage::kOther;
}
