/*
 * Keeps a list of SSO domains in memory, fills it from the property store and renews it from the
 * web service. Init has to come first, because it supplies the service that RequestSSODomainList
 * needs and the listener that is told of results. A result is matched by request id, compared with
 * the held entries and written back as differences.
 */
#include "signin/user_service.h"

#include <map>

#include "kelu_data/app_prop_data.h"
#include "qv_webservice/web_service_api.h"

namespace {

constexpr char16_t kSSOListSection[] = u"ksection.pt.user.ssolist";
constexpr char16_t kEmptyDescription[] =
    u">>STR_EMPTY_DESCRIPTION_PLACEHOLDER>>SSODOSTR_KSECTION_SSO_DOMAIN_LISTMAIN_NAME_.xxx====";

void WriteEntry(kelu_data::IKeluAppPropData* store, const SSODomainEntry& e) {
  // Removed domains are written with an empty text, so an empty description needs a placeholder of
  // its own; Init turns it back into an empty text.
  const Hux::CStringW value = e.description.IsEmpty() ? Hux::CStringW(kEmptyDescription) : e.description;
  store->WriteText(e.domain.c_str(), value.c_str(), kSSOListSection, 0);
}

}  // namespace

void CKeluUserService::Init(ISSODomainListListener* listener, QV_webservice::IQVWebServiceAPI* ws) {
  listener_ = listener;
  ws_ = ws;
  // A repeated Init still replaces the listener and the service, but must not append the stored
  // entries a second time.
  if (state_ != kNoList) return;
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  kelu_data::PropSection section;
  if (!store || !store->ReadSection(section, kSSOListSection)) return;
  for (const auto& [domain, value] : section) {
    entries_.push_back({domain, value == kEmptyDescription ? Hux::CStringW() : value});
  }
  if (!entries_.empty()) state_ = kLoaded;
}

int CKeluUserService::GetSSODomainList(std::vector<SSODomainEntry>& out) {
  out = entries_;
  return state_;
}

int CKeluUserService::RequestSSODomainList() {
  QV_webservice::IWebServicePartnerIface* partner = ws_ ? ws_->IfacePartner() : nullptr;
  if (!partner) return 0;
  if (!pendingRequestId_.IsEmpty()) return 1;
  if (!partner->RequestPartnerList(u"ssodomain", Hux::CStringW(), pendingRequestId_)) return 0;
  state_ = kPending;
  return 1;
}

int CKeluUserService::OnSSODomainListResult(const Hux::CStringW& requestId, int resultCode,
                                            const QV_webservice::WebList* list) {
  if (pendingRequestId_.IsEmpty() || requestId != pendingRequestId_) return 0;
  if (resultCode != 0) {
    pendingRequestId_.Empty();
    // A failed renewal keeps the old entries, and the state goes back to what they warrant.
    state_ = entries_.empty() ? kNoList : kLoaded;
    if (listener_) listener_->OnSSODomainList(resultCode, entries_);
    return 1;
  }
  state_ = kLoaded;
  std::map<Hux::CStringW, SSODomainEntry> held;
  for (const SSODomainEntry& e : entries_) held[e.domain] = e;
  entries_.clear();
  std::vector<SSODomainEntry> added, changed;
  if (list) {
    for (const QV_webservice::WebListEntry& item : *list) {
      SSODomainEntry e;
      if (!item.texts.empty()) e.domain = item.texts[0];
      if (item.texts.size() > 1) e.description = item.texts[1];
      entries_.push_back(e);
      auto it = held.find(e.domain);
      if (it == held.end()) {
        added.push_back(e);
      } else {
        if (it->second.description != e.description) changed.push_back(e);
        // What is left in held after the loop is exactly the domains the new list lacks.
        held.erase(it);
      }
    }
  }
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  // Without a store the new list still takes effect in memory and reaches the listener.
  if (store && (!added.empty() || !changed.empty() || !held.empty())) {
    for (const SSODomainEntry& e : added) WriteEntry(store, e);
    for (const auto& [domain, e] : held) store->WriteText(domain.c_str(), u"", kSSOListSection, 0);
    for (const SSODomainEntry& e : changed) WriteEntry(store, e);
  }
  if (listener_) listener_->OnSSODomainList(0, entries_);
  return 1;
}
