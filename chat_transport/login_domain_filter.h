#pragma once
// The sign-in policy: allowed e-mail domains and the switches that turn Facebook or Google sign-in off.

#include <set>

#include "hux/cstring.h"

class LoginDomainFilter {
 public:
  static constexpr int kRefusedByDomainPolicy = 6001;
  static constexpr int kGoogleDisabled = 6002;
  static constexpr int kFacebookDisabled = 6003;

  void SetDomains(const Hux::CStringW& text);
  int IsEmailAllowed(const Hux::CStringW& address) const;
  // 1 allowed, 0 refused (code written for a refused known type).
  int CheckSocialLogin(const Hux::CStringW& loginType, int& code) const;

  void SetGoogleDisabled(int flag) { googleDisabled_ = flag ? 1 : 0; }
  void SetFacebookDisabled(int flag) { facebookDisabled_ = flag ? 1 : 0; }
  int IsGoogleDisabled() const { return googleDisabled_; }
  int IsFacebookDisabled() const { return facebookDisabled_; }

  const Hux::CStringW& GetDomainText() const { return domainText_; }
  const std::set<Hux::CStringW>& GetDomains() const { return domains_; }

 private:
  Hux::CStringW domainText_;
  std::set<Hux::CStringW> domains_;
  int googleDisabled_ = 0;
  int facebookDisabled_ = 0;
};
