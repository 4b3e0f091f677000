/*
 * Signs in to the partner service through a chain of web requests, either as a user or as a
 * device. Login first obtains a public token, from the settings or the server;
 * HandleRequestPublicTokenDone then picks the next request, sent with that token as bearer, and
 * OnTokenReply stores the refresh token and hands the access token to the helper. Replies are
 * matched against the id kept for their request, so emptying or replacing an id makes a late reply
 * count for nothing. SetSignedIn and CheckRelogin then time the next sign-in.
 */
#include "signin/partner_login_flows.h"

#include <json/value.h>

#include "sync/json_writer.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "signin/partner_login_helper.h"
#include "signin/partner_replies.h"
#include "signin/partner_request.h"
#include "signin/partner_settings.h"

namespace {

constexpr int kHttpOk = 200;
constexpr int kPost = 1;
constexpr int kGet = 0;
// Both limits are in hours: 1800 is 75 days of use for a stored refresh token, 216 is 9 days until
// a new sign-in is due.
constexpr int64_t kRefreshTokenHours = 1800;
constexpr int64_t kReloginHours = 216;
constexpr int kInMeeting = 2;

// More than the re-sign-in period has passed since a set time, and no meeting runs.
bool ReloginDue(Hux::Time since, Hux::Time now, int meetingState) {
  // The comparison is strict: a count of 216 is not yet due, 217 is. A null time is never due,
  // which is how the flows switch the check off.
  return !since.is_null() && (now - since).InHours() > kReloginHours && meetingState != kInMeeting;
}

// Paths that end in '=' get one value appended, passed through PartnerQueryValue first. The others
// are complete as they stand.
constexpr char16_t kPubTokenPath[] = u"/api/pauth/token?grant_type=client_credentials&state=xyz";
constexpr char16_t kAuthCodePath[] = u"/api/client/auth/code?access_token=";
constexpr char16_t kContactIdPath[] = u"/api/client/auth/third-party-account?access_token=";
constexpr char16_t kAddressBookPath[] = u"/api/client/addressbooks?contactId=";
constexpr char16_t kRefreshTokenPath[] = u"/api/pauth/token?grant_type=refresh_token&scope=basic";
constexpr char16_t kAuthCodeTokenPath[] = u"/api/pauth/token?grant_type=authorization_code";
constexpr char16_t kDeviceLogoutPath[] = u"/api/client/auth/device/logout?serialNo=";
constexpr char16_t kSerialTokenPath[] = u"/api/pauth/token?grant_type=password&scope=basic&state=xyz";

// The grant's secret values go in the JSON body, never in the URL.
Hux::CStringA JsonBody(std::initializer_list<std::pair<const char*, Hux::CStringW>> members) {
  Json::Value root(Json::objectValue);
  for (const auto& [name, value] : members) root[name] = Hux::WideToUtf8(value).str();
  return Hux::CStringA(ns_json::FastWriter().writeNoNewline(root));
}

int64_t NowSeconds() { return static_cast<int64_t>(Hux::Time::Now().ToTimeT()); }

// The stored time and value of a token pair; false when either is empty or the time is not a number.
bool ReadStoredToken(const char16_t* tokenKey, const char16_t* timeKey, Hux::CStringW& token, int64_t& stored) {
  Hux::CStringW value, time;
  ReadPartnerSetting(tokenKey, value);
  ReadPartnerSetting(timeKey, time);
  // token is written only after all the tests pass, so a caller's value survives a failed read.
  if (value.IsEmpty() || time.IsEmpty() || !Hux::StringToInt64(time.c_str(), &stored)) return false;
  token = value;
  return true;
}

// Usable while fewer than 1800 whole hours have passed; a clock set back counts as usable.
int LoadRefreshTokenFrom(const char16_t* tokenKey, const char16_t* timeKey, Hux::CStringW& out) {
  Hux::CStringW token;
  int64_t stored = 0;
  if (!ReadStoredToken(tokenKey, timeKey, token, stored)) return 0;
  // Whole hours by integer division: 6479999 seconds make 1799 and the token is usable, 6480000
  // make 1800 and it is not.
  if ((NowSeconds() - stored) / 3600 >= kRefreshTokenHours) return 0;
  out = token;
  return 1;
}

// Token and time belong together: ReadStoredToken refuses a token whose time is empty, and the age
// is counted from the time written here.
void StoreToken(const char16_t* tokenKey, const char16_t* timeKey, const Hux::CStringW& token) {
  WritePartnerSetting(tokenKey, token);
  WritePartnerTime(timeKey);
}

// Empty text is the mark for "nothing stored"; ReadStoredToken treats it so.
void ClearStored(const char16_t* tokenKey, const char16_t* timeKey) {
  WritePartnerSetting(tokenKey, Hux::CStringW());
  WritePartnerSetting(timeKey, Hux::CStringW());
}

// Any status but 200 leaves the reply at its defaults with the body unparsed, so callers judge by
// whether the tokens are empty.
PartnerTokenReply ParseTokens(int status, const Hux::CStringA& body, int wantRefresh) {
  PartnerTokenReply reply;
  if (status == kHttpOk) ParsePartnerTokenReply(body, reply, wantRefresh);
  return reply;
}

}  // namespace

// Base: public token and the page and contact requests.

CorVelWorkLoginFlowBase::CorVelWorkLoginFlowBase() = default;
CorVelWorkLoginFlowBase::~CorVelWorkLoginFlowBase() = default;

QV_webservice::IQVWebServiceAPI* CorVelWorkLoginFlowBase::WebService() const {
  return helper_ ? helper_->WebService() : nullptr;
}

// The bearer is whatever bearerToken_ holds at this moment, so a public token must have been
// loaded or received before anything is sent this way.
Hux::CStringW CorVelWorkLoginFlowBase::SendBearer(const Hux::CStringW& pathAndQuery, int methodFlag,
                                                  const Hux::CStringA& body, ReplyFn handler) {
  return PartnerRequest::Send(WebService(), pathAndQuery, methodFlag, PartnerBearerHeaders(bearerToken_), body, alive_,
                              std::move(handler));
}

// Besides filling token this sets bearerToken_, which the requests that follow rely on. A missing
// or unreadable time or lifetime counts as no token.
int CorVelWorkLoginFlowBase::LoadPublicToken(Hux::CStringW& token) {
  Hux::CStringW value, expires;
  int64_t stored = 0, expiresIn = 0;
  if (!ReadStoredToken(kPartnerPubToken, kPartnerPubTokenTime, value, stored)) return 0;
  ReadPartnerSetting(kPartnerPubTokenExpiresIn, expires);
  if (expires.IsEmpty() || !Hux::StringToInt64(expires.c_str(), &expiresIn)) return 0;
  // The lifetime is in seconds and its last moment is excluded: stored at 1000 with 3600 to live,
  // the token serves through 4599 and is refused at 4600.
  if (NowSeconds() - stored >= expiresIn) return 0;
  bearerToken_ = value;
  token = value;
  return 1;
}

// With a stored token still valid, the next step runs inside this call and no request is made.
// Callers must therefore have set all that HandleRequestPublicTokenDone reads before they call.
int CorVelWorkLoginFlowBase::RequestPublicToken() {
  Hux::CStringW token;
  if (LoadPublicToken(token)) {
    HandleRequestPublicTokenDone(token, kHttpOk, Hux::CStringA());
    return 1;
  }
  publicTokenRequestId_ =
      PartnerRequest::Send(WebService(), kPubTokenPath, kPost, PartnerBasicHeaders(WebService()), Hux::CStringA(),
                           alive_, [this](const Hux::CStringW& id, int status, const Hux::CStringA& body) {
                             const PartnerTokenReply reply = ParseTokens(status, body, 0);
                             OnPublicTokenReply(reply.accessToken, reply.expiresIn, id, status, body);
                           });
  return publicTokenRequestId_.IsEmpty() ? 0 : 1;
}

int CorVelWorkLoginFlowBase::OnPublicTokenReply(const Hux::CStringW& token, int64_t expiresIn,
                                                const Hux::CStringW& requestId, int status, const Hux::CStringA& body) {
  if (requestId.IsEmpty() || requestId != publicTokenRequestId_) return 0;
  // The old bearer goes first, so a reply without a token cannot leave it in use. The stored token
  // is replaced only by a new one.
  bearerToken_.Empty();
  if (!token.IsEmpty()) {
    bearerToken_ = token;
    StoreToken(kPartnerPubToken, kPartnerPubTokenTime, token);
    WritePartnerSetting(kPartnerPubTokenExpiresIn, Hux::Int64ToStringW(expiresIn));
  }
  HandleRequestPublicTokenDone(token, status, body);
  // Cleared only now, because the user flow's handler reads the code to choose its grant. A code
  // is thus not offered again after this reply.
  authCode_.Empty();
  return 1;
}

int CorVelWorkLoginFlowBase::SendUrlRequest(UrlKind kind, const Hux::CStringW& pathAndQuery) {
  urlRequestId_ = SendBearer(pathAndQuery, kGet, Hux::CStringA(),
                             [this, kind](const Hux::CStringW& id, int status, const Hux::CStringA& body) {
                               OnUrlReply(kind, id, status, body);
                             });
  return urlRequestId_.IsEmpty() ? 0 : 1;
}

void CorVelWorkLoginFlowBase::OnUrlReply(UrlKind kind, const Hux::CStringW& requestId, int status,
                                         const Hux::CStringA& body) {
  // The four requests share one id: only the reply to the latest is taken.
  if (!helper_ || requestId.IsEmpty() || requestId != urlRequestId_) return;
  // A failed reply is parsed as empty text, yet the helper still gets the real status and body.
  // OnContactId is the exception and takes the value alone.
  const Hux::CStringA parsed = status == kHttpOk ? body : Hux::CStringA();
  Hux::CStringW value;
  switch (kind) {
    case UrlKind::kUpgradeUser:
      ParsePartnerCodeReply(parsed, value);
      helper_->OnUpgradeUserCode(value, status, body);
      break;
    case UrlKind::kProfile:
      ParsePartnerCodeReply(parsed, value);
      helper_->OnProfileCode(value, status, body);
      break;
    case UrlKind::kContactId:
      ParsePartnerContactIdReply(parsed, value);
      helper_->OnContactId(value);
      break;
    case UrlKind::kContactEmail:
      ParsePartnerEmailReply(parsed, value);
      helper_->OnContactEmail(value, status, body);
      break;
  }
}

// This is the access token the helper holds, not the public token: the request carries the one in
// its query and the other in its bearer header. Without a helper the value is made from empty
// text.
static Hux::CStringW HelperAccessToken(CWebRequestHelper4CorVel* helper) {
  Hux::CStringW token;
  if (helper) helper->GetAccessToken(token);
  return PartnerQueryValue(token);
}

int CorVelWorkLoginFlowBase::GenerateUpgradeUserURL() {
  return SendUrlRequest(UrlKind::kUpgradeUser, kAuthCodePath + HelperAccessToken(helper_));
}

int CorVelWorkLoginFlowBase::GenerateProfileURL() {
  return SendUrlRequest(UrlKind::kProfile, kAuthCodePath + HelperAccessToken(helper_));
}

int CorVelWorkLoginFlowBase::GenerateContactID() {
  return SendUrlRequest(UrlKind::kContactId, kContactIdPath + HelperAccessToken(helper_));
}

int CorVelWorkLoginFlowBase::GetContactEmailByContactID(const Hux::CStringW& contactId) {
  return SendUrlRequest(UrlKind::kContactEmail, kAddressBookPath + PartnerQueryValue(contactId));
}

// Emptying the request id makes OnPublicTokenReply ignore an answer still on its way. The stored
// token is kept unless clearStored is set, so a later Login can use it again.
void CorVelWorkLoginFlowBase::ClearPublicToken(int clearStored) {
  publicTokenRequestId_.Empty();
  authCode_.Empty();
  if (!clearStored) return;
  WritePartnerSetting(kPartnerPubToken, Hux::CStringW());
  WritePartnerSetting(kPartnerPubTokenTime, Hux::CStringW());
  WritePartnerSetting(kPartnerPubTokenExpiresIn, Hux::CStringW());
}

// User flow.

int CorVelWorkMCLoginFlow::Login(CWebRequestHelper4CorVel* helper, const Hux::CStringW& code, int silent) {
  helper_ = helper;
  if (!helper_ || !helper_->WebService()) return 0;
  // ClearTokens resets silent_, so it has to run before silent_ is set.
  ClearTokens();
  silent_ = silent;
  // Must be in place before RequestPublicToken, which may go on to the handler at once. An empty
  // code selects the stored refresh token instead.
  authCode_ = code;
  if (helper_->HasDeviceSerialNumber()) WritePartnerSetting(kPartnerAccountSwitched, u"true");
  return RequestPublicToken();
}

int CorVelWorkMCLoginFlow::HandleRequestPublicTokenDone(const Hux::CStringW& token, int status,
                                                        const Hux::CStringA& body) {
  if (!helper_) return 0;
  if (token.IsEmpty()) {
    helper_->OnLoginFailure(status, body);
    return 1;
  }
  // No code means a sign-in from the stored refresh token; with a code, the code is exchanged for
  // tokens.
  if (authCode_.IsEmpty()) return DoAutoLogin();
  authCodeRequestId_ =
      SendBearer(kAuthCodeTokenPath, kPost, JsonBody({{"code", authCode_}}),
                 [this](const Hux::CStringW& id, int s, const Hux::CStringA& b) { OnTokenReply(id, s, b); });
  return 1;
}

// Returns 0 and sends nothing when no refresh token is stored or it has reached its age limit.
int CorVelWorkMCLoginFlow::DoAutoLogin() {
  Hux::CStringW refresh;
  if (!LoadRefreshToken(refresh)) return 0;
  refreshRequestId_ =
      SendBearer(kRefreshTokenPath, kPost, JsonBody({{"refresh_token", refresh}}),
                 [this](const Hux::CStringW& id, int s, const Hux::CStringA& b) { OnTokenReply(id, s, b); });
  return 1;
}

int CorVelWorkMCLoginFlow::LoadRefreshToken(Hux::CStringW& token) {
  return LoadRefreshTokenFrom(kPartnerUserRefreshToken, kPartnerUserRefreshTokenTime, token);
}

void CorVelWorkMCLoginFlow::OnTokenReply(const Hux::CStringW& requestId, int status, const Hux::CStringA& body) {
  // The code exchange and the refresh grant share this handler, so either id is accepted.
  if (!helper_ || requestId.IsEmpty() || (requestId != refreshRequestId_ && requestId != authCodeRequestId_)) return;
  PartnerTokenReply reply;
  if (status == kHttpOk && ParsePartnerTokenReply(body, reply, 1)) {
    // The new refresh token replaces the one just used and restarts its 1800 hours. It is stored
    // before the helper is told, so it is already in the settings when OnAccessToken runs.
    StoreToken(kPartnerUserRefreshToken, kPartnerUserRefreshTokenTime, reply.refreshToken);
    tokenTime_ = Hux::Time::Now();
    helper_->OnAccessToken(reply.accessToken);
  } else {
    // A null time keeps CheckRelogin from asking for a re-sign-in after a failure.
    tokenTime_ = Hux::Time();
    helper_->OnLoginFailure(status, body);
  }
}

void CorVelWorkMCLoginFlow::ClearTokens() {
  refreshRequestId_.Empty();
  authCodeRequestId_.Empty();
  signedIn_ = 0;
  tokenTime_ = Hux::Time();
  silent_ = 0;
}

// The request ids are emptied in either case, which drops pending replies; clearStored decides
// whether the saved refresh and public tokens go as well.
void CorVelWorkMCLoginFlow::ClearLogin(int clearStored) {
  ClearTokens();
  if (clearStored) ClearStored(kPartnerUserRefreshToken, kPartnerUserRefreshTokenTime);
  ClearPublicToken(clearStored);
}

void CorVelWorkMCLoginFlow::SetSignedIn(int flag) {
  if (flag) {
    signedIn_ = 1;
    // The access token's arrival cleared the flow; the re-sign-in period counts from the service sign-in.
    if (tokenTime_.is_null()) tokenTime_ = Hux::Time::Now();
    return;
  }
  signedIn_ = 0;
  tokenTime_ = Hux::Time();
  PartnerResult last;
  if (helper_) helper_->GetLastResult(last);
  // After a known partner error the saved tokens are dropped too, so the next sign-in does not
  // start from them. After any other sign-out they stay for an automatic sign-in.
  if (IsKnownPartnerErrorCode(last.code)) ClearLogin(1);
}

int CorVelWorkMCLoginFlow::CheckRelogin(Hux::Time now, int meetingState) {
  Hux::CStringW refresh;
  // A re-sign-in here needs a refresh token that is still usable; without one the answer stays 0
  // even when the time is up.
  if (!signedIn_ || !ReloginDue(tokenTime_, now, meetingState) || !LoadRefreshToken(refresh)) return 0;
  // Clearing the time makes the answer 1 just once, until a new token or sign-in sets it again.
  tokenTime_ = Hux::Time();
  return 1;
}

// Device flow.

int CorVelWorkDeviceIDLoginFlow::Login(CWebRequestHelper4CorVel* helper, int silent) {
  helper_ = helper;
  // ClearTokens resets silent_, hence the order. RequestPublicToken comes last because it may run
  // the handler straight away.
  ClearTokens();
  silent_ = silent;
  return RequestPublicToken();
}

int CorVelWorkDeviceIDLoginFlow::HandleRequestPublicTokenDone(const Hux::CStringW& token, int status,
                                                              const Hux::CStringA& body) {
  if (!helper_) return 0;
  if (token.IsEmpty()) {
    helper_->OnLoginFailure(status, body);
    return 1;
  }
  Hux::CStringW refresh;
  // With a usable refresh token one request is enough. Otherwise the device is logged out first
  // and then signs in by serial number and password.
  if (LoadRefreshToken(refresh)) {
    RequestAccessTokenWithRefreshToken(refresh);
  } else {
    RequestLogoutCorvel();
  }
  return 1;
}

int CorVelWorkDeviceIDLoginFlow::LoadRefreshToken(Hux::CStringW& token) {
  return LoadRefreshTokenFrom(kPartnerDeviceRefreshToken, kPartnerDeviceRefreshTokenTime, token);
}

int CorVelWorkDeviceIDLoginFlow::RequestLogoutCorvel() {
  Hux::CStringW serial;
  ReadPartnerSetting(kPartnerSerialNumber, serial);
  // Without a stored serial number there is nothing to log out, so the serial number grant follows
  // directly.
  if (serial.IsEmpty()) {
    RequestAccessTokenWithSerialNumber();
    return 1;
  }
  logoutRequestId_ =
      SendBearer(kDeviceLogoutPath + PartnerQueryValue(serial), kPost, Hux::CStringA(),
                 [this](const Hux::CStringW& id, int s, const Hux::CStringA& b) { OnLogoutReply(id, s, b); });
  return logoutRequestId_.IsEmpty() ? 0 : 1;
}

void CorVelWorkDeviceIDLoginFlow::OnLogoutReply(const Hux::CStringW& requestId, int, const Hux::CStringA&) {
  // Whatever the logout gave, the device signs in anew.
  if (!requestId.IsEmpty() && requestId == logoutRequestId_) RequestAccessTokenWithSerialNumber();
}

int CorVelWorkDeviceIDLoginFlow::RequestAccessTokenWithRefreshToken(const Hux::CStringW& refreshToken) {
  refreshRequestId_ =
      SendBearer(kRefreshTokenPath, kPost, JsonBody({{"refresh_token", refreshToken}}),
                 [this](const Hux::CStringW& id, int s, const Hux::CStringA& b) { OnTokenReply(id, s, b); });
  return refreshRequestId_.IsEmpty() ? 0 : 1;
}

// The password is made with the public token at hand, so this can run only after that token has
// arrived. If either value comes back empty, nothing is sent and the answer is 0.
int CorVelWorkDeviceIDLoginFlow::RequestAccessTokenWithSerialNumber() {
  if (!helper_) return 0;
  Hux::CStringW serial, password;
  MakeDevicePassword(serial, password, helper_->WebService(), bearerToken_);
  if (serial.IsEmpty() || password.IsEmpty()) return 0;
  serialRequestId_ =
      SendBearer(kSerialTokenPath, kPost, JsonBody({{"username", serial}, {"password", password}}),
                 [this](const Hux::CStringW& id, int s, const Hux::CStringA& b) { OnTokenReply(id, s, b); });
  return serialRequestId_.IsEmpty() ? 0 : 1;
}

void CorVelWorkDeviceIDLoginFlow::OnTokenReply(const Hux::CStringW& requestId, int status, const Hux::CStringA& body) {
  // The logout reply has its own handler; only the two token grants end here.
  if (requestId.IsEmpty() || (requestId != refreshRequestId_ && requestId != serialRequestId_)) return;
  const PartnerTokenReply reply = ParseTokens(status, body, 1);
  Hux::CStringW access;
  // Both tokens are required: an access token without a refresh token is handled as a failed
  // login.
  if (!reply.accessToken.IsEmpty() && !reply.refreshToken.IsEmpty()) {
    access = reply.accessToken;
    // Stored before the helper is checked, so the refresh token is saved even when there is no
    // helper to tell.
    StoreToken(kPartnerDeviceRefreshToken, kPartnerDeviceRefreshTokenTime, reply.refreshToken);
  }
  if (!helper_) return;
  if (access.IsEmpty()) {
    helper_->OnLoginFailure(status, body);
  } else {
    helper_->OnAccessToken(access);
  }
}

// signedIn_ is left as it is, unlike in the user flow; the null signInTime_ already makes
// CheckRelogin answer 0.
void CorVelWorkDeviceIDLoginFlow::ClearTokens() {
  signInTime_ = Hux::Time();
  refreshRequestId_.Empty();
  serialRequestId_.Empty();
  logoutRequestId_.Empty();
  silent_ = 0;
}

void CorVelWorkDeviceIDLoginFlow::ClearLogin(int clearStored) {
  ClearTokens();
  if (clearStored) ClearStored(kPartnerDeviceRefreshToken, kPartnerDeviceRefreshTokenTime);
  ClearPublicToken(clearStored);
}

// Signing out only stops the re-sign-in clock; the stored device tokens stay until ClearLogin is
// called with clearStored.
void CorVelWorkDeviceIDLoginFlow::SetSignedIn(int flag) {
  signedIn_ = flag;
  signInTime_ = flag ? Hux::Time::Now() : Hux::Time();
}

int CorVelWorkDeviceIDLoginFlow::CheckRelogin(Hux::Time now, int meetingState) {
  // No refresh token is asked for here, since the device can sign in by its serial number instead.
  if (!signedIn_ || !ReloginDue(signInTime_, now, meetingState)) return 0;
  // As in the user flow, the answer is 1 once and then 0 until the next SetSignedIn.
  signInTime_ = Hux::Time();
  return 1;
}

// Goes by the cached serial number, whereas RequestLogoutCorvel reads the kPartnerSerialNumber
// setting itself.
int CorVelWorkDeviceIDLoginFlow::HasDeviceSerialNumber() { return CachedDeviceSerialNumber().IsEmpty() ? 0 : 1; }
