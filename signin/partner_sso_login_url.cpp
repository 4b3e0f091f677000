/*
 * Builds the SSO login URL from the stored domain, and serves it and a new login helper through
 * numbered hooks whose argument slots hold pointers cast to integers.
 */
#include "signin/partner_sso_login_url.h"

#include <memory>

#include "hux/prop_sections.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "signin/fb_auth_helper_vaz.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {

constexpr char kSamlLogin[] = "saml/login?from=client";

}  // namespace

void BuildPartnerSSOLoginURL(Hux::CStringA& url, const Hux::CStringW& language, int& result) {
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  Hux::CStringW domain;
  if (!store || !store->ReadText(u"com.kelu.us.client.sso.domain", domain, Hux::kPropSectionKeluChat, 0) ||
      domain.IsEmpty()) {
    return;
  }
  url = Hux::WideToUtf8(domain);
  // A stored value that already holds the login path is kept as it stands, with no language added;
  // otherwise "host" with language "en" becomes "host/saml/login?from=client&_lang_=en".
  if (url.Find(kSamlLogin) < 0) {
    if (!url.view().ends_with('/')) url += "/";
    url += kSamlLogin;
    if (!language.IsEmpty()) url += Hux::CStringA("&_lang_=") + Hux::A2URL(Hux::WideToUtf8(language));
  }
  result = 1;
}

void RunSignInHelperHook(int hookId, int argCount, const intptr_t* args) {
  if (!args) return;
  if (hookId == 6 && argCount == 2) {
    auto* url = reinterpret_cast<Hux::CStringA*>(args[0]);
    auto* result = reinterpret_cast<int*>(args[1]);
    if (url && result) BuildPartnerSSOLoginURL(*url, VazLanguageText(), *result);
  }
  if (hookId == 5 && argCount == 1) {
    auto* place = reinterpret_cast<std::unique_ptr<CFBAuthHelper>*>(args[0]);
    // The caller's unique_ptr takes ownership, and a helper it already held is destroyed here.
    if (place) place->reset(new KELU_VAZ_FEATURE::CFBAuthHelperVaz());
  }
}
