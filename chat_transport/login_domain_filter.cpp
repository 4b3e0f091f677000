/*
 * Turns an ampersand-separated list into lower-case "@domain" entries and tests e-mail addresses
 * and login types against them and two switches.
 */
#include "chat_transport/login_domain_filter.h"

void LoginDomainFilter::SetDomains(const Hux::CStringW& text) {
  domainText_ = text;
  domainText_.MakeLower();
  domains_.clear();
  if (text.IsEmpty()) return;
  const Hux::CStringW& lower = domainText_;
  int start = 0;
  while (start <= lower.GetLength()) {
    int amp = lower.Find(u'&', start);
    int end = amp < 0 ? lower.GetLength() : amp;
    Hux::CStringW item = lower.Mid(start, end - start);
    item.Trim();
    // "A.com& @b.org &x" gives "@a.com" and "@b.org"; "x" is too short to keep.
    if (item.GetLength() > 2) domains_.insert(item[0] == u'@' ? item : Hux::CStringW(u"@") + item);
    if (amp < 0) break;
    start = amp + 1;
  }
}

int LoginDomainFilter::IsEmailAllowed(const Hux::CStringW& address) const {
  // An empty list means no restriction, so even an empty address passes.
  if (domains_.empty()) return 1;
  if (address.IsEmpty()) return 0;
  Hux::CStringW a = address;
  a.Trim();
  a.MakeLower();
  int at = a.ReverseFind(u'@');
  if (at < 0) return 0;
  return domains_.count(a.Mid(at)) ? 1 : 0;
}

int LoginDomainFilter::CheckSocialLogin(const Hux::CStringW& loginType, int& code) const {
  if (loginType.IsEmpty()) return 0;
  int refusal = 0;
  if (loginType == u"0") {
    if (facebookDisabled_) refusal = kFacebookDisabled;
  } else if (loginType == u"1" || loginType == u"2") {
    if (googleDisabled_) refusal = kGoogleDisabled;
  }
  if (!refusal) return 1;
  // With Google off, the code is 6002 without domains and 6001 with them.
  code = domains_.empty() ? refusal : kRefusedByDomainPolicy;
  return 0;
}
