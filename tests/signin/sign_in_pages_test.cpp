/*
 * Covers how sign-in pages are recognised from their address, how the Facebook and Google
 * addresses are built, and how tokens, codes and errors are picked out of addresses, cookies and
 * titles. The larger tests run a table of inputs and stream the input into the failure message.
 * Output arguments often start with a recognisable value, which tells a call that leaves them
 * alone from one that overwrites them.
 */
#include "signin/sign_in_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/string_convert.h"
#include "signin/oauth_urls.h"

namespace {

const OAuthSettings kPageSettings;
// Passed as the caller's own login page. The row with ?other=1 matches it although its query
// differs, so the query plays no part in that comparison.
const char kGoogleLoginPage[] = "https://accounts.google.example/o/oauth2/v2/auth?response_type=code&client_id=1";

// The table can only hold if scheme, host, port and path are compared separately. A plain text
// search would accept the row that carries .kchat.example/saml/client_success inside the query of
// another host.
TEST(SignInPagesTest, PagesAreRecognisedByParsedAddressOnly) {
  using P = SignInPage;
  struct Case {
    const char* url;
    SignInPage page;
  };
  // Host names match in either letter case, and the Facebook token may stand in the fragment or
  // the query. Path and name matches end on a boundary: approval/v2 is accepted but approvalx is
  // not, and my_access_token is not access_token. An error_reason counts even when its value is
  // empty. In the row with the backslash a browser reads it as a slash and goes to evil.example,
  // while splitting at the @ would give the Facebook host.
  const std::vector<Case> cases = {
      {"https://www.facebook.example/connect/login_success.html#access_token=T&expires_in=60", P::kFacebookToken},
      {"https://WWW.Facebook.Example/connect/login_success.html?access_token=T", P::kFacebookToken},
      // Look-alike hosts, another scheme, a port, user info, another path: not the token page.
      {"https://www.facebook.example.evil.example/connect/login_success.html#access_token=T", P::kOther},
      {"https://evil.example/www.facebook.example/connect/login_success.html#access_token=T", P::kOther},
      {"http://www.facebook.example/connect/login_success.html#access_token=T", P::kOther},
      {"https://www.facebook.example:8443/connect/login_success.html#access_token=T", P::kOther},
      {"https://www.facebook.example@evil.example/connect/login_success.html#access_token=T", P::kOther},
      {"https://evil.example\\@www.facebook.example/connect/login_success.html#access_token=T", P::kOther},
      {"https://www.facebook.example/other.html#access_token=T", P::kOther},
      {"https://www.facebook.example/connect/login_success.html#my_access_token=T", P::kOther},
      {"https://accounts.google.example/o/noscript", P::kGoogleNoScript},
      {"https://accounts.google.example/o/oauth2/approval/v2?as=1", P::kGoogleApproval},
      {"https://accounts.google.example/o/oauth2/approvalx", P::kOther},
      {"https://accounts.google.example.evil.example/o/oauth2/approval", P::kOther},
      // SSO result pages: the configured domain or a subdomain of it, and the exact path.
      {"https://acme.kchat.example/saml/client_success?token=abc", P::kSSOSuccess},
      {"https://kchat.example/saml/client_success?token=abc", P::kSSOSuccess},
      {"https://evilkchat.example/saml/client_success?token=abc", P::kOther},
      {"https://acme.kchat.example.evil.example/saml/client_success?token=abc", P::kOther},
      {"https://evil.example/x?u=.kchat.example/saml/client_success?token=abc", P::kOther},
      {"https://acme.kchat.example/saml/client_success#token=abc", P::kOther},
      {"https://acme.kchat.example/saml/client_failure?error=1001", P::kSSOFailure},
      {"https://www.facebook.example/login.php?skip_api_login=1", P::kFacebookLogin},
      {"https://accounts.google.example/o/oauth2/v2/auth?other=1", P::kOwnLoginPage},
      {"https://graph.facebook.example/v2.8/oauth/access_token?x=1", P::kFacebookGraphToken},
      {"https://www.facebook.example/v2.8/dialog/permissions.request?x", P::kFacebookPermissions},
      {"https://www.facebook.example/connect/login_success.html?error_reason=user_denied", P::kFacebookLoginError},
      {"https://www.facebook.example/connect/login_success.html?x=login_success&error_reason=", P::kFacebookLoginError},
      {"not a url", P::kOther},
      {"", P::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifySignInPage(c.url, kPageSettings, kGoogleLoginPage), c.page) << c.url;
  }
  // Without an own login page to compare with, the same Google address is just another page.
  EXPECT_EQ(ClassifySignInPage("https://accounts.google.example/o/oauth2/v2/auth", kPageSettings, ""),
            SignInPage::kOther);
}

TEST(SignInPagesTest, RecordedPageAddressesKeepNoQueryOrFragment) {
  // Tokens travel in the query or the fragment, so the recorded address stops before the first of
  // them. A port is kept, and text that is no address gives an empty result, which keeps its token
  // out as well.
  EXPECT_EQ(PageAddressForRecord("https://www.facebook.example/logout.php?access_token=SECRET&next=x#frag"),
            "https://www.facebook.example/logout.php");
  EXPECT_EQ(PageAddressForRecord("https://h.example:81#access_token=S"), "https://h.example:81");
  EXPECT_EQ(PageAddressForRecord("garbage?access_token=S"), "");
}

TEST(OAuthURLsTest, FacebookDialogAndLogoutAddresses) {
  // The stale text shows that a refused build empties the output, so the caller is not left with
  // an earlier address.
  Hux::CStringA url("stale");
  EXPECT_EQ(BuildFacebookDialogURL(kPageSettings, "123456789012345", "", url), 0);
  EXPECT_TRUE(url.IsEmpty());
  EXPECT_EQ(BuildFacebookDialogURL(kPageSettings, "", "email", url), 0);
  ASSERT_EQ(BuildFacebookDialogURL(kPageSettings, "123456789012345", "email,public_profile", url), 1);
  // The redirect address and the scope stand here unescaped, with their colons, slashes and comma,
  // unlike the values in the logout address below.
  EXPECT_EQ(url.str(),
            "https://www.facebook.example/v2.8/dialog/oauth?client_id=123456789012345&redirect_uri="
            "https://www.facebook.example/connect/login_success.html&scope=email,public_profile&display=popup"
            "&response_type=token");
  EXPECT_EQ(BuildFacebookLogoutURLForToken(kPageSettings, url, u""), 0);
  // The token is outside text: it cannot add a parameter of its own.
  ASSERT_EQ(BuildFacebookLogoutURLForToken(kPageSettings, url, u"ab&next=https://evil"), 1);
  // The & of the token has become %26 and its = has become %3D, so the whole token stays one value
  // and the only real next parameter is the one added after it.
  EXPECT_EQ(url.str(),
            "https://www.facebook.example/logout.php?access_token=ab%26next%3Dhttps%3A%2F%2Fevil"
            "&next=http%3A%2F%2Fwww.kchat.example");
}

TEST(OAuthURLsTest, GoogleAuthorizationAddressEncodesRedirectAndStateWhole) {
  Hux::CStringA url;
  ASSERT_EQ(BuildGoogleAuthURL(kPageSettings, url, "r-1", false), 1);
  const std::string head =
      "https://accounts.google.example/o/oauth2/v2/auth?response_type=code&access_type=offline"
      "&prompt=consent&scope=profile+email&client_id=" +
      kPageSettings.googleClientId + "&redirect_uri=";
  // The state is itself an address with a query. Its ? is written as %3F and its = as %3D, which
  // keeps reqId inside the state instead of making it a parameter of the outer address.
  EXPECT_EQ(url.str(), head +
                           "https%3A%2F%2Fwww.kchat.example%2Fgoogle%2Foauth&state="
                           "https%3A%2F%2Fwww.kchat.example%2Fgoogle%2Foauth%2Fclient%3FreqId%3Dr-1");
  ASSERT_EQ(BuildGoogleAuthURL(kPageSettings, url, "", true), 1);
  EXPECT_EQ(url.str(), head +
                           "https%3A%2F%2Fwww.kchat.example%2Fgoogle%2Foauth&state="
                           "https%3A%2F%2Fdev.kchat.example%2Fgoogle%2Foauth%2Fclient");
  ASSERT_EQ(GetGoogleLogoutURL(kPageSettings, url), 1);
  EXPECT_EQ(url.str(), "https://www.google.example/accounts/Logout");
}

TEST(OAuthURLsTest, FacebookTokenPageParts) {
  // The idPart is what stands between the first and the last %7C of the token: A%7CB%7CC%7CD gives
  // B%7CC. With fewer than two separators, as in A%7CB, it is the whole token. Both texts come
  // back still escaped.
  struct Case {
    const char* url;
    int ok;
    const char* token;
    const char* idPart;
    int32_t lifetime;  // the caller's value is 777
  };
  // The value 4294967396 is 2^32 + 100 and would pass as 100 seconds if it were cut to 32 bits,
  // whereas 2147483647 is the largest int32_t and is accepted. An empty expires_in counts as
  // absent and keeps 777, but an unreadable one gives 0. Where query and fragment both hold a
  // token, the query wins.
  const std::vector<Case> cases = {
      {"https://f/x#access_token=AAA&expires_in=5183", 1, "AAA", "AAA", 5183},
      {"https://f/x#access_token=AAA", 1, "AAA", "AAA", 777},
      {"https://f/x#access_token=A%7CMID%7CZ&expires_in=60", 1, "A%7CMID%7CZ", "MID", 60},
      {"https://f/x#access_token=A%7CB%7CC%7CD", 1, "A%7CB%7CC%7CD", "B%7CC", 777},
      {"https://f/x#access_token=A%7CB", 1, "A%7CB", "A%7CB", 777},
      // Lifetimes that are not a number, negative or too large fall back to the default (0).
      {"https://f/x#access_token=T&expires_in=abc", 1, "T", "T", 0},
      {"https://f/x#access_token=T&expires_in=-5", 1, "T", "T", 0},
      {"https://f/x#access_token=T&expires_in=4294967396", 1, "T", "T", 0},
      {"https://f/x#access_token=T&expires_in=2147483647", 1, "T", "T", 2147483647},
      {"https://f/x#access_token=T&expires_in=", 1, "T", "T", 777},
      // Each value is its own parameter's, wherever the pair stands and whatever follows it.
      {"https://f/x#a=1&expires_in=5&access_token=T", 1, "T", "T", 5},
      {"https://f/x#access_token=T&data_access_expiration_time=9&expires_in=60", 1, "T", "T", 60},
      {"https://f/x?access_token=Q&expires_in=7#access_token=F", 1, "Q", "Q", 7},
      {"https://f/x?xaccess_token=A#access_token=B", 1, "B", "B", 777},
      {"https://f/x#token=T", 0, "", "", 777},
      {"https://f/x#access_token=", 0, "", "", 777},
      {"https://f/x#my_access_token=T", 0, "", "", 777},
  };
  for (const Case& c : cases) {
    Hux::CStringA token, idPart;
    // Set again for each row, since a lifetime that is absent must leave the caller's value alone
    // even when the parse succeeds.
    int32_t lifetime = 777;
    EXPECT_EQ(ParseFacebookAccessToken(c.url, token, idPart, lifetime), c.ok) << c.url;
    EXPECT_EQ(token.str(), c.token) << c.url;
    EXPECT_EQ(idPart.str(), c.idPart) << c.url;
    EXPECT_EQ(lifetime, c.lifetime) << c.url;
  }
}

TEST(OAuthURLsTest, CookieTitleAndSSOTexts) {
  // The same text is used for all calls below, so each check also depends on what the earlier
  // calls left in it.
  Hux::CStringA out("kept");
  EXPECT_EQ(ParseFacebookUserIdCookie("", out), 0);
  EXPECT_EQ(ParseFacebookUserIdCookie("xs=1; datr=2", out), 0);
  EXPECT_EQ(out.str(), "kept");
  // Only the pair named c_user, not one whose name ends in it.
  EXPECT_EQ(ParseFacebookUserIdCookie("presence_c_user=9; c_user=42; xs=1", out), 1);
  EXPECT_EQ(out.str(), "42");
  EXPECT_EQ(ParseFacebookUserIdCookie("c_user=7", out), 1);
  EXPECT_EQ(out.str(), "7");
  EXPECT_EQ(ParseFacebookUserIdCookie("my_c_user=9", out), 0);

  // The word before the blank is not part of the parameters, and code is found although it comes
  // second. Its slash is returned unchanged.
  EXPECT_EQ(ParseGoogleApprovalCode("Success state=x&code=4/AB", out), 1);
  EXPECT_EQ(out.str(), "4/AB");
  EXPECT_EQ(ParseGoogleApprovalCode("Success", out), 0);
  EXPECT_EQ(IsGoogleAccessDenied("Denied error=access_denied&state=x"), 1);
  EXPECT_EQ(IsGoogleAccessDenied("Success code=1"), 0);

  // The message joins the error and errorMessage values with an & and leaves percent escapes as
  // they are. The code is 13 both when error is not a number and when it is absent, and hasError
  // tells these two apart.
  struct Failure {
    const char* url;
    int code;
    const char* message;
    bool hasError;
  };
  for (const Failure& f : std::vector<Failure>{
           {"https://a.kchat.example/saml/client_failure?error=1001&errorMessage=Bad%20user", 1001, "1001&Bad%20user",
            true},
           {"https://a.kchat.example/saml/client_failure?error=abc", 13, "abc", true},
           {"https://a.kchat.example/saml/client_failure?x=1", 13, "", false},
       }) {
    // Starting from 0 shows that the fallback 13 is written by the call itself.
    int code = 0;
    Hux::CStringW message;
    bool hasError = false;
    ParseSSOFailure(f.url, code, message, hasError);
    EXPECT_EQ(code, f.code) << f.url;
    EXPECT_EQ(Hux::Utf16ToUtf8(message.view()), f.message) << f.url;
    EXPECT_EQ(hasError, f.hasError) << f.url;
  }
  // The SSO token is the query's "token" value: not a longer name ending in it, never the fragment.
  for (const auto& [url, token] : std::vector<std::pair<std::string, std::string>>{
           {"https://a.kchat.example/saml/client_success?token=t1", "t1"},
           {"https://a.kchat.example/saml/client_success?xtoken=A&token=B", "B"},
           {"https://a.kchat.example/saml/client_success?token=B&lang=en", "B"},
           {"https://a.kchat.example/saml/client_success?token=B#frag&token=C", "B"},
           {"https://a.kchat.example/saml/client_success?xtoken=A#token=C", ""},
           {"https://a.kchat.example/saml/client_success?token=", ""},
           {"", ""},
       }) {
    // An empty expected token stands for a refused call, which answers 0 and leaves "kept" in
    // place; an empty token value is refused like a missing one.
    Hux::CStringA got("kept");
    EXPECT_EQ(ParseSSOToken(Hux::CStringA(url.c_str()), got), token.empty() ? 0 : 1) << url;
    EXPECT_EQ(got.str(), token.empty() ? "kept" : token) << url;
  }
}

}  // namespace
