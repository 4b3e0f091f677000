#pragma once
// What the sign-in code (the web-service sink, the browser sign-in helper and the partner hooks) asks of the
// application object. The application implements it: its own operations of the same names answer, so this
// folder never reaches up into the application's headers. The application stays the one global; this is
// only the view of it the sign-in code holds.

#include <cstdint>

#include "hux/cstring.h"
#include "signin/web_service_result_relays.h"

class CKeluAccountManager;
class CKLPTMeetingMgr;
class CQVPTDataHelper;
class IE2ECryptoService;
class IQVPTAppUISink;
namespace Hux {
class CMessageLoop;
}
namespace QV_webservice {
class IQVWebServiceAPI;
}

class ISigninAppServices : public IWebServiceResultRelays {
 public:
  // What the application holds.
  virtual IQVPTAppUISink* GetUISink() const = 0;
  virtual CQVPTDataHelper* GetPTDataHelper() = 0;
  virtual CQVPTDataHelper* GetDataHelper() = 0;
  virtual CKLPTMeetingMgr* GetMeetingMgr() = 0;
  virtual QV_webservice::IQVWebServiceAPI* GetWebService() = 0;
  virtual IE2ECryptoService* GetCryptoService() = 0;
  virtual Hux::CMessageLoop* GetMessageLoop() = 0;
  virtual CKeluAccountManager& AccountManager() = 0;
  virtual Hux::CStringW GetClientGUIDCached() = 0;
  virtual Hux::CStringW& GetWebDomain(Hux::CStringW& out, int ignored) = 0;
  virtual void LogMonitorRecord(const Hux::CStringW& name, int code) = 0;

  // Login state and type.
  virtual int GetLoginType() = 0;
  virtual int IsLoginTypeGoogle() = 0;
  virtual int IsLoginTypeSSO() = 0;
  virtual int IsLoginState8() = 0;
  virtual int HasUsableAccount() = 0;
  virtual int GetMeetingState() = 0;
  virtual void EnterLoginStateAfterFailure() = 0;
  virtual void SyncLoginTypeToAccountMgr() = 0;
  virtual void StampLoginTime() = 0;
  virtual void SetLastNavURLProperty(const Hux::CStringW& address) = 0;

  // The service sign-in's answer.
  virtual void OnLoginProfile(const LoginResult& result) = 0;
  virtual void OnLoginSuccess(IQVXLoginProfile* profile) = 0;
  virtual void RefreshMeetingWebImages() = 0;
  virtual void SetSSODomain(const Hux::CStringW& text) = 0;
  virtual void ResetGoogleLogin() = 0;
  virtual void ScheduleTokenRefresh(int keepRetrying) = 0;
  virtual void ArmTokenRefresh(int keepRetrying) = 0;

  // The browser sign-in's hand-overs.
  virtual Hux::CStringW GetSSOLoginURL() = 0;
  virtual int LoginSSOWithToken(const Hux::CStringW& token) = 0;
  virtual int LoginFacebookViaWebService(const Hux::CStringW& token, intptr_t unused, int flag) = 0;
  virtual void LoginFacebookWithNewToken(const Hux::CStringW& token, int32_t lifetimeSeconds) = 0;
  virtual void SetFacebookChatId(const Hux::CStringW& userId) = 0;
  virtual int CallMessengerWebAPIOp1(const Hux::CStringW& code, const Hux::CStringW& clientId,
                                     const Hux::CStringW& clientSecret, const Hux::CStringW& redirect,
                                     const Hux::CStringW& grantType) = 0;

 protected:
  ~ISigninAppServices() = default;
};

// The running application, or null before it exists and after it is gone.
ISigninAppServices* GetSigninAppServices();
// The application a hook argument names. Hooks carry the application class's own address (not this
// interface's: the application has several bases), which only the application can turn into its services;
// null for null.
ISigninAppServices* SigninAppServicesOf(intptr_t hookArg);
