/*
 * Gives callers one object through which to start a partner sign-in, follow its state and fetch
 * its results. A start or request call only says whether the request was accepted. The result
 * comes later, when a flow calls one of the On methods, which store it for the matching getter.
 */
#pragma once
// The partner sign-in helper: owns both partner flows, picks the one that serves a request, keeps what
// they produce and hands the partner access token to the service sign-in.

#include <memory>

#include "hux/cstring.h"
#include "hux/time.h"
#include "signin/partner_login_flows.h"
#include "signin/partner_replies.h"

class IPartnerAppServices;
namespace QV_webservice {
class IQVWebServiceAPI;
}

// The start calls pass `this` to a flow, which keeps a pointer to its helper, so the object must
// stay at one address and is not copyable.
class CWebRequestHelper4CorVel {
 public:
  // Helper states.
  static constexpr int kIdle = 0;
  // A flow's request is under way; further starts return 0.
  static constexpr int kRequesting = 1;
  // The partner token has arrived and the service sign-in has yet to report through SetSignedIn.
  static constexpr int kServiceSignIn = 2;
  // The only state in which OnIdle looks for a due renewal.
  static constexpr int kSignedIn = 3;

  CWebRequestHelper4CorVel();
  virtual ~CWebRequestHelper4CorVel();
  CWebRequestHelper4CorVel(const CWebRequestHelper4CorVel&) = delete;
  CWebRequestHelper4CorVel& operator=(const CWebRequestHelper4CorVel&) = delete;

  // Both pointers are kept without ownership, so they must stay valid while the helper uses them.
  void SetContext(QV_webservice::IQVWebServiceAPI* ws, IPartnerAppServices* app);
  int StartDeviceLogin(int silent);
  int StartUserLogin(const Hux::CStringW& code, int silent);
  int StartAutoLogin(int silent);
  int CanAutoLogin();
  void SetSignedIn(int signedIn);
  int ResetLogin();
  void OnIdle(Hux::Time now);

  int GenerateUpgradeUserURL();
  int GenerateProfileURL();
  int GenerateContactID();
  int RequestContactEmail(const Hux::CStringW& contactId);
  // Each of these getters returns 0 and leaves `out` unchanged while its value is empty.
  int GetAccessToken(Hux::CStringW& out) const { return Copy(accessToken_, out); }
  int GetUpgradeUserURL(Hux::CStringW& out) const { return Copy(upgradeUserUrl_, out); }
  int GetProfileURL(Hux::CStringW& out) const { return Copy(profileUrl_, out); }
  int GetContactID(Hux::CStringW& out) const { return Copy(contactId_, out); }
  int GetContactEmail(Hux::CStringW& out) const { return Copy(contactEmail_, out); }
  void GetLastResult(PartnerResult& out) const { out = lastResult_; }
  void SetLastResult(const PartnerResult& result) { lastResult_ = result; }
  int GetState() const { return state_; }
  int HasDeviceSerialNumber() { return deviceFlow_.HasDeviceSerialNumber(); }
  int IsDeviceLoginEnabled() { return HasDeviceSerialNumber() && !deviceLoginDisabled_ ? 1 : 0; }
  void SetDeviceLoginDisabled(int flag) { deviceLoginDisabled_ = flag; }
  int NeedsDeviceRefreshToken();

  // Reactions of the flows.
  void OnAccessToken(const Hux::CStringW& token);
  // The status is not used; the outcome rests on the error code in the body.
  void OnLoginFailure(int status, const Hux::CStringA& body);
  // Replies of the URL requests (their request id already matched).
  void OnUpgradeUserCode(const Hux::CStringW& code, int status, const Hux::CStringA& body);
  void OnProfileCode(const Hux::CStringW& code, int status, const Hux::CStringA& body);
  void OnContactId(const Hux::CStringW& contactId);
  void OnContactEmail(const Hux::CStringW& email, int status, const Hux::CStringA& body);

  QV_webservice::IQVWebServiceAPI* WebService() const { return ws_; }
  IPartnerAppServices* App() const { return app_; }

 private:
  static int Copy(const Hux::CStringW& value, Hux::CStringW& out);
  CorVelWorkLoginFlowBase& ActiveFlow();
  // UI event with the app's sink, when both exist.
  void Post(int event, int param);
  void ReportUrl(Hux::CStringW& slot, const Hux::CStringW& url, int event, const Hux::CStringA& body);

  QV_webservice::IQVWebServiceAPI* ws_ = nullptr;
  IPartnerAppServices* app_ = nullptr;
  CorVelWorkMCLoginFlow userFlow_;
  CorVelWorkDeviceIDLoginFlow deviceFlow_;
  // Set by StartDeviceLogin when there is no serial number and consumed by the next OnIdle.
  int noSerialReport_ = 0;
  int state_ = kIdle;
  PartnerResult lastResult_;
  // Emptied by every start that goes ahead, so GetAccessToken returns 0 while a renewal is
  // running.
  Hux::CStringW accessToken_;
  Hux::CStringW upgradeUserUrl_;
  Hux::CStringW profileUrl_;
  Hux::CStringW contactId_;
  Hux::CStringW contactEmail_;
  // Outranks the serial number: when set, IsDeviceLoginEnabled is 0 even on a device that has one.
  int deviceLoginDisabled_ = 0;
};
