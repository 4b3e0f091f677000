// Addresses and titles of the pages the sign-in browser lands on: the page rules never read outside the text,
// a recognised page really is on the provider's host, and nothing recorded of a page keeps its query.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "signin/oauth_urls.h"
#include "signin/sign_in_pages.h"

namespace {

// The size test comes first because the subtraction would wrap round for a text shorter than the
// tail.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  // Without a line break cut is npos, so the whole input becomes the address and the title stays
  // empty.
  const std::string url = input.substr(0, cut);
  const std::string title = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  static const OAuthSettings s;

  ParsedURL p;
  const bool parsed = ParseURL(url, p);
  const SignInPage page = ClassifySignInPage(url, s, "https://www.facebook.example/v2.8/dialog/oauth?client_id=1");
  // kOwnLoginPage is left out with kOther, so neither has to pass the https and host tests below.
  if (page != SignInPage::kOther && page != SignInPage::kOwnLoginPage) {
    if (!parsed || p.scheme != "https") std::abort();
    const bool known = p.host == "www.facebook.example" || p.host == "graph.facebook.example" ||
                       p.host == "accounts.google.example" || p.host == s.serviceWebDomain ||
                       EndsWith(p.host, "." + s.serviceWebDomain);
    if (!known) std::abort();
  }
  const std::string recorded = PageAddressForRecord(url);
  if (recorded.find_first_of("?#") != std::string::npos) std::abort();
  IsFacebookLoginErrorPage(url, s);

  Hux::CStringA token, idPart, text;
  // An odd start value: a parser that leaves the lifetime alone still passes the test below, while
  // anything under -7 aborts.
  int32_t lifetime = -7;
  if (ParseFacebookAccessToken(Hux::CStringA(url), token, idPart, lifetime)) {
    if (idPart.GetLength() > token.GetLength() || lifetime < -7) std::abort();
  }
  // The answers of these parsers are ignored; the calls are here to expose crashes and bad reads.
  ParseFacebookUserIdCookie(Hux::CStringA(title), text);
  ParseGoogleApprovalCode(Hux::CStringA(title), text);
  IsGoogleAccessDenied(Hux::CStringA(title));
  ParseSSOToken(Hux::CStringA(url), text);
  int code = 0;
  Hux::CStringW message;
  bool hasError = false;
  ParseSSOFailure(Hux::CStringA(url), code, message, hasError);
  return 0;
}
