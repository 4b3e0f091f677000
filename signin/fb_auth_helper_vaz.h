#pragma once
// The partner edition's browser sign-in helper: it opens the login page it is handed and remembers the page
// that failed to load, so landing on that page again is reported as a page error.

#include "signin/fb_auth_helper.h"

namespace KELU_VAZ_FEATURE {

class CFBAuthHelperVaz : public CFBAuthHelper {
 public:
  int NavigateLoginUrl(const Hux::CStringA& url) override;      // 0
  virtual void RecordNavigateError(const char* url, int code);  // 17
  virtual int IsPartnerHelper() { return 1; }                   // 18
  void OnNavigateComplete(const char* url) override;
};

}  // namespace KELU_VAZ_FEATURE
