#pragma once
// The partner's two sign-in flows against its account server: the user flow (authorisation code or
// stored user refresh token) and the device flow (serial number and device password, or stored device
// refresh token). Both first get a public token, the bearer of every later request.

#include <functional>
#include <memory>

#include "hux/cstring.h"
#include "hux/time.h"

class CWebRequestHelper4CorVel;
namespace QV_webservice {
class IQVWebServiceAPI;
}

class CorVelWorkLoginFlowBase {
 public:
  CorVelWorkLoginFlowBase();
  virtual ~CorVelWorkLoginFlowBase();
  CorVelWorkLoginFlowBase(const CorVelWorkLoginFlowBase&) = delete;
  CorVelWorkLoginFlowBase& operator=(const CorVelWorkLoginFlowBase&) = delete;

  // A stored public token that is still usable becomes the bearer token; 1 then.
  virtual int LoadPublicToken(Hux::CStringW& token);
  virtual int RequestPublicToken();
  virtual int HandleRequestPublicTokenDone(const Hux::CStringW& token, int status, const Hux::CStringA& body) = 0;
  virtual int OnPublicTokenReply(const Hux::CStringW& token, int64_t expiresIn, const Hux::CStringW& requestId,
                                 int status, const Hux::CStringA& body);
  virtual int GenerateUpgradeUserURL();
  virtual int GenerateProfileURL();
  virtual int GenerateContactID();
  virtual int GetContactEmailByContactID(const Hux::CStringW& contactId);
  virtual void ClearTokens() = 0;
  virtual int GetState() { return silent_; }
  virtual int HasDeviceSerialNumber() { return 1; }

  void ClearPublicToken(int clearStored);
  const Hux::CStringW& BearerToken() const { return bearerToken_; }

 protected:
  // Sends a Bearer request whose reply goes to `handler` (this flow, while it lives).
  using ReplyFn = std::function<void(const Hux::CStringW& requestId, int status, const Hux::CStringA& body)>;
  Hux::CStringW SendBearer(const Hux::CStringW& pathAndQuery, int methodFlag, const Hux::CStringA& body,
                           ReplyFn handler);
  QV_webservice::IQVWebServiceAPI* WebService() const;

  Hux::CStringW publicTokenRequestId_;
  Hux::CStringW urlRequestId_;
  Hux::CStringW bearerToken_;
  CWebRequestHelper4CorVel* helper_ = nullptr;
  Hux::CStringW authCode_;
  int silent_ = 0;

 private:
  enum class UrlKind { kUpgradeUser, kProfile, kContactId, kContactEmail };
  int SendUrlRequest(UrlKind kind, const Hux::CStringW& pathAndQuery);
  void OnUrlReply(UrlKind kind, const Hux::CStringW& requestId, int status, const Hux::CStringA& body);

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class CorVelWorkMCLoginFlow : public CorVelWorkLoginFlowBase {
 public:
  int Login(CWebRequestHelper4CorVel* helper, const Hux::CStringW& code, int silent);
  int HandleRequestPublicTokenDone(const Hux::CStringW& token, int status, const Hux::CStringA& body) override;
  int DoAutoLogin();
  // A stored user refresh token younger than 1800 whole hours; 1 then.
  int LoadRefreshToken(Hux::CStringW& token);
  void OnTokenReply(const Hux::CStringW& requestId, int status, const Hux::CStringA& body);
  void ClearTokens() override;
  void ClearLogin(int clearStored);
  void SetSignedIn(int flag);
  int IsSignedIn() const { return signedIn_; }
  // The periodic re-sign-in: 1, once, when a signed-in user's token is more than 216 whole hours old, no
  // meeting runs and a usable user refresh token is stored.
  int CheckRelogin(Hux::Time now, int meetingState);

 private:
  int signedIn_ = 0;
  Hux::Time tokenTime_;
  Hux::CStringW refreshRequestId_;
  Hux::CStringW authCodeRequestId_;
};

class CorVelWorkDeviceIDLoginFlow : public CorVelWorkLoginFlowBase {
 public:
  int Login(CWebRequestHelper4CorVel* helper, int silent);
  int HandleRequestPublicTokenDone(const Hux::CStringW& token, int status, const Hux::CStringA& body) override;
  int LoadRefreshToken(Hux::CStringW& token);
  int RequestLogoutCorvel();
  int RequestAccessTokenWithRefreshToken(const Hux::CStringW& refreshToken);
  int RequestAccessTokenWithSerialNumber();
  void OnTokenReply(const Hux::CStringW& requestId, int status, const Hux::CStringA& body);
  void ClearTokens() override;
  void ClearLogin(int clearStored);
  void SetSignedIn(int flag);
  // The periodic re-sign-in: 1, once, when the device signed in more than 216 whole hours ago and no meeting
  // runs.
  int CheckRelogin(Hux::Time now, int meetingState);
  // The serial number is read once per process.
  int HasDeviceSerialNumber() override;

 private:
  void OnLogoutReply(const Hux::CStringW& requestId, int status, const Hux::CStringA& body);

  Hux::CStringW refreshRequestId_;
  Hux::CStringW serialRequestId_;
  Hux::CStringW logoutRequestId_;
  int signedIn_ = 0;
  Hux::Time signInTime_;
};
