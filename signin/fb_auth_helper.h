#pragma once
// Sign-in through a web page in an embedded browser container (Facebook, Google, SSO): builds the login and
// logout pages, watches every page the container lands on and hands the token, code or SSO token it finds to
// the application's sign-in flows.

#include <vector>

#include "browser/prs_container.h"
#include "hux/cstring.h"
#include "signin/oauth_urls.h"

class CFBAuthHelper : public IPrsContainerSink {
 public:
  CFBAuthHelper();
  virtual ~CFBAuthHelper();
  CFBAuthHelper(const CFBAuthHelper&) = delete;
  CFBAuthHelper& operator=(const CFBAuthHelper&) = delete;

  // Creates the browser container at start-up (null when the engine is unavailable; tried again next time).
  virtual IPrsContainer* Init();
  virtual void Uninit();
  bool IsInitialized() const { return container_ != nullptr; }
  IPrsContainer* container() const { return container_; }

  // IFBAuthHelper, in slot order.
  virtual int NavigateLoginUrl(const Hux::CStringA& url);  // 0: nothing in the stock helper
  virtual int AttachToWindow(uint64_t parent);             // 1
  virtual void FitToWindow(uint64_t parent);               // 2
  virtual uint64_t GetContainerWindow();                   // 3
  virtual void CallContainerOp19(intptr_t value);          // 4
  virtual int StartLogin();                                // 5
  virtual void ShowContainer(int show);                    // 6
  virtual int BuildFacebookLoginURL(Hux::CStringA& out);   // 7
  virtual int BuildFacebookLogoutURL(Hux::CStringA& out);  // 8
  virtual int BuildGoogleLoginURL(Hux::CStringA& out);     // 9
  virtual int BuildGoogleLogoutURL(Hux::CStringA& out);    // 10
  // Recovers the clear value of a callback that came without a request id; 0 when no pending id opens it.
  virtual int CheckCallbackToken(const Hux::CStringA& value, Hux::CStringA& out);  // 11
  virtual void CallContainerOp24(intptr_t value);                                  // 12
  virtual int LogoutFacebook(const Hux::CStringW& token);                          // 14
  virtual int LogoutGoogle(const Hux::CStringW& unused);                           // 15
  virtual int NavigateTo(const Hux::CStringW& url);                                // 16

  // 1 when a browser callback's request id is one of ours (exact); 0 for an empty id.
  virtual int IsOwnRequestId(const Hux::CStringA& id);
  // 0 the web-service login started (or an account is already usable), 1 no application, 5 no token.
  virtual int LoginWithToken(const Hux::CStringA& userId, const Hux::CStringW& token);
  // The login page of the current login type; 0 for other types or a failed build.
  int BuildLoginURLForLoginType(Hux::CStringA& out);

  // IPrsContainerSink
  void OnBeforeNavigate(const char* url, intptr_t value) override;
  void OnNavigateComplete(const char* url) override;
  void OnNavigateError(const char* url, int code, intptr_t value) override;
  int OnNewWindow() override;
  Hux::CMessageLoop* GetMessageLoop() override;

  // A request id as if a Google login had made it (tests of the callback checks).
  void AddRequestId(const Hux::CStringA& id) {
    requestIds_.push_back(id);
    currentRequestId_ = id;
  }
  const std::vector<Hux::CStringA>& pending_request_ids() const { return requestIds_; }
  const Hux::CStringA& current_request_id() const { return currentRequestId_; }
  int failed_code() const { return failedCode_; }

 protected:
  // Navigates to a page the helper opened itself (logout, on request).
  int NavigateOwn(const Hux::CStringA& url);
  void PostUIEvent(int event, intptr_t param);
  void Log(const char16_t* name, int code);
  void OnFacebookTokenPage(const char* url);
  void OnGoogleApprovalPage();
  void OnSSOSuccessPage(const Hux::CStringA& url);
  void OnSSOFailurePage(const Hux::CStringA& url);
  bool UseDevWebHost();

  IPrsContainer* container_ = nullptr;
  Hux::CStringA failedURL_;
  int failedCode_ = 0;
  int ownNavigation_ = 0;
  int googleCodeTaken_ = 0;
  // An SSO sign-in this client opened is under way: only then does an SSO result page sign in.
  int ssoSignInUnderway_ = 0;
  std::vector<Hux::CStringA> requestIds_;
  Hux::CStringA currentRequestId_;
};
