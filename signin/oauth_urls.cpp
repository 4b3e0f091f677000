/*
 * Builds login and logout addresses and picks tokens, codes, user ids and errors out of the URLs,
 * titles and cookies a sign-in yields. LoadOAuthSettings supplies the hosts and client values that
 * callers pass to the builders. On a 0 answer the out values differ: BuildFacebookDialogURL has
 * emptied its own, while the Facebook logout builder and the cookie, approval code and SSO token
 * parsers leave theirs as they were.
 */
#include "signin/oauth_urls.h"

#include <limits>
#include <optional>

#include "hux/app_context.h"
#include "hux/number.h"
#include "hux/prop_sections.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "signin/sign_in_pages.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {

// An empty optional means the property store is asked; a held value takes its place.
std::optional<OAuthSettings>& Override() {
  static std::optional<OAuthSettings> settings;
  return settings;
}

// "https://" and a host name: letters, digits, '-' and '.', nothing after it.
bool IsHttpsOrigin(const std::string& value) {
  constexpr std::string_view kScheme = "https://";
  if (value.size() <= kScheme.size() || value.compare(0, kScheme.size(), kScheme) != 0) return false;
  for (size_t i = kScheme.size(); i < value.size(); ++i) {
    const char c = value[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

void ReadSetting(kelu_data::IKeluAppPropData* props, const char16_t* key, std::string& value, bool origin) {
  Hux::CStringW text;
  // An absent and an empty setting alike keep what value holds, so the store cannot blank a
  // default.
  if (!props->ReadText(key, text, Hux::kPropSectionKeluChat, 0) || text.IsEmpty()) return;
  std::string read = Hux::Utf16ToUtf8(text.view());
  if (origin && !IsHttpsOrigin(read)) return;
  value = std::move(read);
}

int SetOut(Hux::CStringA& out, std::string value) {
  out = Hux::CStringA(std::move(value));
  return 1;
}

}  // namespace

// Reads the store anew at each call. An override comes back whole, without the origin test.
// facebookScope and serviceHomeURLEncoded are not read from the store and keep their defaults.
OAuthSettings LoadOAuthSettings() {
  if (Override()) return *Override();
  OAuthSettings s;
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  if (!props) return s;
  ReadSetting(props, u"com.kelu.client.oauth.facebookWebOrigin", s.facebookWebOrigin, true);
  ReadSetting(props, u"com.kelu.client.oauth.facebookGraphOrigin", s.facebookGraphOrigin, true);
  ReadSetting(props, u"com.kelu.client.oauth.googleAccountsOrigin", s.googleAccountsOrigin, true);
  ReadSetting(props, u"com.kelu.client.oauth.googleWebOrigin", s.googleWebOrigin, true);
  ReadSetting(props, u"com.kelu.client.oauth.serviceWebHost", s.serviceWebHost, true);
  ReadSetting(props, u"com.kelu.client.oauth.serviceDevWebHost", s.serviceDevWebHost, true);
  ReadSetting(props, u"com.kelu.client.oauth.serviceWebDomain", s.serviceWebDomain, false);
  ReadSetting(props, u"com.kelu.client.oauth.facebookAppId", s.facebookAppId, false);
  ReadSetting(props, u"com.kelu.client.oauth.googleClientId", s.googleClientId, false);
  ReadSetting(props, u"com.kelu.client.oauth.googleClientSecret", s.googleClientSecret, false);
  ReadSetting(props, u"com.kelu.client.oauth.googleMailDomain", s.googleMailDomain, false);
  return s;
}

void SetOAuthSettingsOverride(const OAuthSettings* settings) {
  if (settings) {
    Override() = *settings;
  } else {
    Override().reset();
  }
}

// appId and scope go in as given, so the caller must pass text already fit for a query. The login
// result page sits on the same origin as the dialog.
int BuildFacebookDialogURL(const OAuthSettings& s, const Hux::CStringA& appId, const Hux::CStringA& scope,
                           Hux::CStringA& out) {
  out.Empty();
  if (appId.IsEmpty() || scope.IsEmpty()) return 0;
  return SetOut(out, s.facebookWebOrigin + "/v2.8/dialog/oauth?client_id=" + appId.str() +
                         "&redirect_uri=" + s.facebookWebOrigin + "/connect/login_success.html" +
                         "&scope=" + scope.str() + "&display=popup" + "&response_type=token");
}

// The return address is appended as held: encoding it again would turn its "%3A" into "%253A".
int BuildFacebookLogoutURLForToken(const OAuthSettings& s, Hux::CStringA& out, const Hux::CStringW& token) {
  if (token.IsEmpty()) return 0;
  // The token is outside text: encoded, so it cannot add parameters of its own.
  return SetOut(out, s.facebookWebOrigin + "/logout.php?access_token=" +
                         Hux::UrlEncode(Hux::Utf16ToUtf8(token.view())) + "&next=" + s.serviceHomeURLEncoded);
}

int ParseFacebookAccessToken(const Hux::CStringA& url, Hux::CStringA& token, Hux::CStringA& idPart, int32_t& lifetime) {
  // idPart is cleared even when the call fails; token and lifetime are written only once a
  // non-empty token is found.
  idPart.Empty();
  // The token is the value of its own parameter, in the query or else the fragment the page was recognised by.
  ParsedURL p;
  if (!ParseURL(url.view(), p)) return 0;
  std::string value;
  // Remembers which part gave the token, so expires_in is read from that same part.
  const std::string* from = &p.query;
  if (!ParamValue(p.query, "access_token", value)) {
    from = &p.fragment;
    if (!ParamValue(p.fragment, "access_token", value)) return 0;
  }
  if (value.empty()) return 0;
  std::string expiry;
  // Without a value the caller's lifetime stands. "5184000" gives 5184000; "3000000000" is above
  // 2147483647 and gives 0.
  if (ParamValue(*from, "expires_in", expiry) && !expiry.empty()) {
    lifetime = 0;
    // A lifetime that is negative or does not fit stays 0 (the default) rather than wrapping.
    int64_t seconds = 0;
    if (Hux::StringToInt64(expiry.c_str(), &seconds) && seconds >= 0 &&
        seconds <= std::numeric_limits<int32_t>::max()) {
      lifetime = static_cast<int32_t>(seconds);
    }
  }
  token = Hux::CStringA(value);
  // The id part lies between the first and the last "%7C": "100%7Cabc-42%7Cxyz" gives "abc-42".
  // With one separator or none, the whole token serves as the id part.
  constexpr std::string_view kSep = "%7C";
  const size_t f = value.find(kSep);
  const size_t l = value.rfind(kSep);
  if (f != std::string::npos && l != f) {
    idPart = Hux::CStringA(value.substr(f + kSep.size(), l - f - kSep.size()));
  } else {
    idPart = token;
  }
  return 1;
}

int ParseFacebookUserIdCookie(const Hux::CStringA& cookies, Hux::CStringA& userId) {
  constexpr std::string_view kName = "c_user=";
  const std::string& c = cookies.str();
  // The pair named c_user, not a longer name ending in it.
  size_t pos = 0;
  // In "xc_user=1; c_user=42" the first match has 'x' before it and is passed over; the second has
  // a space and then ';' before it, so the id is "42".
  while ((pos = c.find(kName, pos)) != std::string::npos) {
    size_t before = pos;
    while (before > 0 && c[before - 1] == ' ') --before;
    if (before == 0 || c[before - 1] == ';') break;
    pos += kName.size();
  }
  if (pos == std::string::npos) return 0;
  const size_t start = pos + kName.size();
  // The last pair has no ';' and runs to the end. An empty value still counts as found.
  const size_t end = c.find(';', start);
  return SetOut(userId, c.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

int BuildGoogleAuthURL(const OAuthSettings& s, Hux::CStringA& out, const Hux::CStringA& requestId, bool useDevHost) {
  out.Empty();
  std::string url = s.googleAccountsOrigin + "/o/oauth2/v2/auth" + "?" + "response_type=code" + "&" +
                    "access_type=offline" + "&" + "prompt=consent" + "&" + "scope=" + "profile+email" + "&" +
                    "client_id=" + s.googleClientId + "&" + "redirect_uri=";
  // Only the state follows useDevHost; the redirect address stays on serviceWebHost. The state is
  // encoded as a whole, so its "?reqId=" stays inside that one parameter.
  std::string state = (useDevHost ? s.serviceDevWebHost : s.serviceWebHost) + "/google/oauth/client";
  if (!requestId.IsEmpty()) state += "?reqId=" + requestId.str();
  url += Hux::UrlEncode(s.GoogleRedirectURI()) + "&state=" + Hux::UrlEncode(state);
  return SetOut(out, std::move(url));
}

int ParseGoogleApprovalCode(const Hux::CStringA& title, Hux::CStringA& code) {
  // Takes everything after the first "code=" to the end of the title, so "Success code=4/abc"
  // gives "4/abc".
  const int pos = title.Find("code=");
  if (pos < 0) return 0;
  code = title.Mid(pos + 5);
  return 1;
}

int GetGoogleLogoutURL(const OAuthSettings& s, Hux::CStringA& out) {
  return SetOut(out, s.googleWebOrigin + "/accounts/Logout");
}

int IsGoogleAccessDenied(const Hux::CStringA& title) { return title.Find("Denied error=access_denied") >= 0 ? 1 : 0; }

int ParseSSOToken(const Hux::CStringA& url, Hux::CStringA& token) {
  // The value of the query's own "token" pair: never a longer name ending in it, never the fragment.
  ParsedURL p;
  std::string value;
  if (!ParseURL(url.view(), p) || !ParamValue(p.query, "token", value) || value.empty()) return 0;
  token = Hux::CStringA(value);
  return 1;
}

// The hook writes both the address and the result through the pointers. Outside the extended
// edition nothing runs: out stays as it was and the answer is 0.
int BuildSSOLoginURL(const Hux::CStringW&, Hux::CStringA& out) {
  int result = 0;
  if (IsVazExtended()) RunVazFeatureHook(6, &out, &result);
  return result;
}

void ParseSSOFailure(const Hux::CStringA& url, int& code, Hux::CStringW& message, bool& hasError) {
  code = 13;
  message.Empty();
  hasError = false;
  const int pos = url.Find("error=");
  if (pos < 0) return;
  hasError = true;
  const Hux::CStringA rest = url.Mid(pos + 6);
  Hux::CStringA codeText = rest;
  Hux::CStringA text = rest;
  // "error=5&errorMessage=Bad" gives code 5 and the message "5&Bad": the message keeps the code in
  // front. Without the separator the whole rest serves as both.
  const int sep = rest.Find("&errorMessage=");
  if (sep >= 0) {
    codeText = rest.Left(sep);
    text = codeText + "&" + rest.Mid(sep + 14);
  }
  int32_t value = 0;
  if (Hux::StringToInt(codeText.c_str(), &value)) code = value;
  message = Hux::FromUtf8(text);
}
