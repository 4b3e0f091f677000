/*
 * Drives the partner sign-in as a small state machine. A start call takes the helper from idle to
 * requesting, and the flow later calls back with an access token or a failure. A token is passed
 * on to the service sign-in, except after a silent device renewal, which keeps the session it
 * already has. OnIdle reports a missing serial number and starts the periodic renewal, so it has
 * to be called regularly. SetContext must come first: without an app no UI event is posted and no
 * service sign-in starts.
 */
#include "signin/partner_login_helper.h"

#include "signin/partner_app_services.h"
#include "signin/partner_request.h"
#include "signin/partner_settings.h"
#include "signin/signin_app_services.h"
#include "ui/ptapp_ui_sink.h"

namespace {

// Also the login type of the record made from a user-flow token, not only of a device sign-in.
constexpr int kPartnerDeviceLogin = 96;
constexpr int kUIEventSignInFailed = 8;
constexpr int kSignInFailedPartner = 2;
// ReportUrl sends these three events with parameter 0 for a result and 2 for a failure.
constexpr int kUIEventUpgradeUserURL = 73;
constexpr int kUIEventProfileURL = 74;
constexpr int kUIEventContactEmail = 75;
constexpr int32_t kNoSerialNumberCode = 4003006;

}  // namespace

CWebRequestHelper4CorVel::CWebRequestHelper4CorVel() = default;
CWebRequestHelper4CorVel::~CWebRequestHelper4CorVel() = default;

void CWebRequestHelper4CorVel::SetContext(QV_webservice::IQVWebServiceAPI* ws, IPartnerAppServices* app) {
  ws_ = ws;
  app_ = app;
}

// An empty value returns 0 and leaves `out` as it was, so callers must go by the return value.
int CWebRequestHelper4CorVel::Copy(const Hux::CStringW& value, Hux::CStringW& out) {
  if (value.IsEmpty()) return 0;
  out = value;
  return 1;
}

CorVelWorkLoginFlowBase& CWebRequestHelper4CorVel::ActiveFlow() {
  if (IsDeviceLoginEnabled()) return deviceFlow_;
  return userFlow_;
}

void CWebRequestHelper4CorVel::Post(int event, int param) {
  IQVPTAppUISink* ui = app_ ? app_->SigninServices().GetUISink() : nullptr;
  if (ui) ui->OnPTAppEvent(event, param);
}

// Without a serial number nothing is posted here: the failure is only flagged, and the next OnIdle
// reports it. That check comes before the state check, so the flag is set even while another
// sign-in is running.
int CWebRequestHelper4CorVel::StartDeviceLogin(int silent) {
  if (!HasDeviceSerialNumber()) {
    noSerialReport_ = 1;
    return 0;
  }
  if (state_ != kIdle) return 0;
  lastResult_ = PartnerResult();
  accessToken_.Empty();
  Hux::CStringW switched;
  ReadPartnerSetting(kPartnerAccountSwitched, switched);
  if (!switched.IsEmpty() && app_) {
    // A user account was signed in on this device: it is signed out before the device signs in.
    app_->Logout(0, kPartnerDeviceLogin);
    // Cleared once the logout has been asked for, so the next device sign-in does not log out
    // again.
    WritePartnerSetting(kPartnerAccountSwitched, Hux::CStringW());
  }
  const int accepted = deviceFlow_.Login(this, silent);
  // Only an accepted request occupies the helper; after a refusal it stays idle, so the next start
  // is not turned away by the state check.
  state_ = accepted ? kRequesting : kIdle;
  return accepted;
}

// An enabled device login takes precedence over the user flow, and `code` is then dropped.
int CWebRequestHelper4CorVel::StartUserLogin(const Hux::CStringW& code, int silent) {
  if (state_ != kIdle) return 0;
  lastResult_ = PartnerResult();
  accessToken_.Empty();
  if (IsDeviceLoginEnabled()) return StartDeviceLogin(silent);
  const int accepted = userFlow_.Login(this, code, silent);
  state_ = accepted ? kRequesting : kIdle;
  return accepted;
}

int CWebRequestHelper4CorVel::StartAutoLogin(int silent) {
  if (state_ != kIdle) return 0;
  lastResult_ = PartnerResult();
  accessToken_.Empty();
  if (HasDeviceSerialNumber()) return StartDeviceLogin(silent);
  const int accepted = userFlow_.Login(this, Hux::CStringW(), silent);
  state_ = accepted ? kRequesting : kIdle;
  return accepted;
}

int CWebRequestHelper4CorVel::CanAutoLogin() {
  if (HasDeviceSerialNumber()) return 1;
  Hux::CStringW token;
  return userFlow_.LoadRefreshToken(token);
}

// A stored token that cannot be opened reads as empty, so it counts as missing here as well.
int CWebRequestHelper4CorVel::NeedsDeviceRefreshToken() {
  if (!HasDeviceSerialNumber()) return 0;
  Hux::CStringW token;
  ReadPartnerSetting(kPartnerDeviceRefreshToken, token);
  return token.IsEmpty() ? 1 : 0;
}

// Ends the service sign-in phase either way. Only the flow in use is told, and signing out also
// drops the access token.
void CWebRequestHelper4CorVel::SetSignedIn(int signedIn) {
  state_ = signedIn ? kSignedIn : kIdle;
  if (IsDeviceLoginEnabled()) {
    deviceFlow_.SetSignedIn(signedIn);
  } else {
    userFlow_.SetSignedIn(signedIn);
  }
  if (!signedIn) accessToken_.Empty();
}

// The device flow is cleared whenever a serial number exists, even while device login is disabled,
// so no login is left behind in the flow not in use.
int CWebRequestHelper4CorVel::ResetLogin() {
  state_ = kIdle;
  userFlow_.ClearLogin(1);
  if (HasDeviceSerialNumber()) deviceFlow_.ClearLogin(1);
  return 1;
}

void CWebRequestHelper4CorVel::OnIdle(Hux::Time now) {
  if (noSerialReport_) {
    // Cleared before the sink is checked, so a missing serial number is reported at most once per
    // attempt and is dropped when there is no UI.
    noSerialReport_ = 0;
    if (app_ && app_->SigninServices().GetUISink()) {
      // Set before the event goes out, so a handler that calls GetLastResult already finds the
      // code.
      lastResult_ = PartnerResult{kNoSerialNumberCode, Hux::CStringW()};
      Post(kUIEventSignInFailed, kSignInFailedPartner);
    }
  }
  if (state_ != kSignedIn || !app_) return;
  const bool device = IsDeviceLoginEnabled();
  const int meetingState = app_->SigninServices().GetMeetingState();
  if (!(device ? deviceFlow_.CheckRelogin(now, meetingState) : userFlow_.CheckRelogin(now, meetingState))) return;
  // The service session stays while the partner token is renewed; a start that is not accepted leaves the
  // account signed in as it was.
  state_ = kIdle;
  // Both start calls refuse any state but idle, which is why the state was dropped just before.
  const int accepted = device ? StartDeviceLogin(1) : StartUserLogin(Hux::CStringW(), 1);
  if (!accepted) state_ = kSignedIn;
}

int CWebRequestHelper4CorVel::GenerateUpgradeUserURL() {
  // Emptied first, so GetUpgradeUserURL returns 0 until the new reply arrives instead of giving
  // out a URL with an earlier one-time code.
  upgradeUserUrl_.Empty();
  return ActiveFlow().GenerateUpgradeUserURL();
}

int CWebRequestHelper4CorVel::GenerateProfileURL() {
  profileUrl_.Empty();
  return ActiveFlow().GenerateProfileURL();
}

int CWebRequestHelper4CorVel::GenerateContactID() {
  contactId_.Empty();
  return ActiveFlow().GenerateContactID();
}

int CWebRequestHelper4CorVel::RequestContactEmail(const Hux::CStringW& contactId) {
  contactEmail_.Empty();
  lastResult_ = PartnerResult();
  return ActiveFlow().GetContactEmailByContactID(contactId);
}

// An empty token only returns the helper to idle. Otherwise the state stays at service sign-in
// until SetSignedIn is called, unless a silent device renewal ends here.
void CWebRequestHelper4CorVel::OnAccessToken(const Hux::CStringW& token) {
  state_ = token.IsEmpty() ? kIdle : kServiceSignIn;
  if (token.IsEmpty()) return;
  accessToken_ = token;
  if (IsDeviceLoginEnabled()) {
    // Read ahead of ClearTokens, which resets the silent value.
    const int silent = deviceFlow_.GetState();
    deviceFlow_.ClearTokens();
    if (silent) {
      // A re-sign-in renewed the device's token under the service session it already has.
      state_ = kSignedIn;
      deviceFlow_.SetSignedIn(1);
      return;
    }
  } else {
    userFlow_.ClearTokens();
  }
  if (!app_) return;
  lastResult_ = PartnerResult();
  QV_webservice::PartnerLoginRecord record;
  record.loginType = kPartnerDeviceLogin;
  record.text = token;
  app_->LoginWithPartnerRecord(record);
}

void CWebRequestHelper4CorVel::OnLoginFailure(int /*status*/, const Hux::CStringA& body) {
  state_ = kIdle;
  ParsePartnerErrorReply(body, lastResult_);
  // Read before the tokens are dropped: dropping them also clears the flow's silent value.
  const bool silentDevice = IsDeviceLoginEnabled() && deviceFlow_.GetState();
  // Code 0 means the body carried no usable error code, for example because it was not JSON. The
  // login is then kept for a later try, and only a code from the server clears it.
  if (lastResult_.code != 0) {
    if (!HasDeviceSerialNumber() || deviceLoginDisabled_) {
      userFlow_.ClearLogin(1);
    } else {
      deviceFlow_.ClearLogin(1);
    }
  }
  // A silent device renewal disturbs the user only for a known refusal: code 0 ends here, while
  // 4003000 goes on to the event.
  if (silentDevice && !IsKnownPartnerErrorCode(lastResult_.code)) return;
  if (app_ && app_->SigninServices().GetUISink()) {
    app_->SigninServices().SyncLoginTypeToAccountMgr();
    Post(kUIEventSignInFailed, kSignInFailedPartner);
  }
}

// An empty `url` stands for failure, and callers pass one when the reply held no code. The slot is
// overwritten in both cases, and the error body is parsed before the event so that the handler can
// read the reason.
void CWebRequestHelper4CorVel::ReportUrl(Hux::CStringW& slot, const Hux::CStringW& url, int event,
                                         const Hux::CStringA& body) {
  slot = url;
  if (!url.IsEmpty()) {
    Post(event, 0);
    return;
  }
  ParsePartnerErrorReply(body, lastResult_);
  Post(event, 2);
}

void CWebRequestHelper4CorVel::OnUpgradeUserCode(const Hux::CStringW& code, int, const Hux::CStringA& body) {
  // The page takes a one-time code, so it is opened over https only.
  const Hux::CStringW url =
      code.IsEmpty() ? Hux::CStringW()
                     : u"https://" + PartnerMeetingWebHost() + u"/#/upgradeuser?code=" + PartnerQueryValue(code);
  ReportUrl(upgradeUserUrl_, url, kUIEventUpgradeUserURL, body);
}

void CWebRequestHelper4CorVel::OnProfileCode(const Hux::CStringW& code, int, const Hux::CStringA& body) {
  const Hux::CStringW url =
      code.IsEmpty() ? Hux::CStringW()
                     : u"https://" + PartnerPortalHost() + u"/portal/loginByCode?code=" + PartnerQueryValue(code);
  ReportUrl(profileUrl_, url, kUIEventProfileURL, body);
}

// No UI event is posted for a contact id; callers fetch it with GetContactID. An empty id clears
// the slot but is not handed to the app.
void CWebRequestHelper4CorVel::OnContactId(const Hux::CStringW& contactId) {
  contactId_ = contactId;
  if (!contactId.IsEmpty() && app_) app_->SetPartnerKeyValue(u"com.kelu.client.corvel.contactid", contactId);
}

// The address itself is the result here, so it goes through ReportUrl without a URL being built.
void CWebRequestHelper4CorVel::OnContactEmail(const Hux::CStringW& email, int, const Hux::CStringA& body) {
  ReportUrl(contactEmail_, email, kUIEventContactEmail, body);
}
