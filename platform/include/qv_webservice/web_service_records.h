#pragma once
// Plain records exchanged with the web-service module: filled on one side, read on the other.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/optional_field.h"

class IQVXLoginProfile;

namespace QV_webservice {

// A value the web-service module passes through without this module fixing its meaning; wide
// enough for an integer or a pointer.
using Value = std::intptr_t;

// An entry of a list whose layout is the web-service module's own: its texts and numbers in order.
struct WebListEntry {
  std::vector<Hux::CStringW> texts;
  std::vector<int64_t> values;
};
using WebList = std::vector<WebListEntry>;

// An entry answered by interface 4 operation 2.
struct WebServiceEntry {
  int32_t value1 = 0;
  Hux::CStringA text1;
  int32_t value2 = 0;
  Hux::CStringA text2;
  Hux::CStringA text3;
};

// The record of a partner login (partner interface operation 7).
struct PartnerLoginRecord {
  int32_t loginType = 0;
  Hux::CStringW text;
  std::map<Hux::CStringW, Hux::CStringW> values;
  Hux::CStringW text2;
};

}  // namespace QV_webservice

struct WideTextPair {
  Hux::CStringW first;
  Hux::CStringW second;
};

// Ten wide texts: the server configuration (sink slot 3) and the head of every contact.
struct TenStringRecord {
  std::array<Hux::CStringW, 10> texts;
};

// Entries of the server configuration record.
constexpr int kServerConfigXmppHost = 0;
constexpr int kServerConfigGatewayHost = 1;
constexpr int kServerConfigNotificationServer = 2;
constexpr int kServerConfigWebServerHost = 3;
constexpr int kServerConfigSecondXmppHost = 4;
constexpr int kServerConfigWebDomainHost = 7;
constexpr int kServerConfigAltWebServerHost = 8;
constexpr int kServerConfigWebServiceGatewayHost = 9;

struct SIPPhoneStatusRecord {
  QV_webservice::OptionalField<Hux::CStringW> text1, text2, text3, text4, text5, text6;
  QV_webservice::OptionalField<int32_t> value7, value8;
  QV_webservice::OptionalField<Hux::CStringW> text9;
  QV_webservice::OptionalField<int32_t> value10, value11;

  void Assign(const SIPPhoneStatusRecord& other) { *this = other; }
};

// Room-system information (login-profile operation 67).
struct RoomSystemInfo {
  QV_webservice::OptionalField<int64_t> optionWord;
  QV_webservice::OptionalField<SIPPhoneStatusRecord> phoneStatus;
};

struct ProfileItem64 {
  std::array<int32_t, 7> values{};
  Hux::CStringW text;
};

// Login-profile operation 64.
struct ProfileRecord64 {
  int32_t value = 0;
  int64_t value64 = 0;
  Hux::CStringW text;
  std::vector<ProfileItem64> items;
};

struct ProfileItem73 {
  std::array<Hux::CStringW, 4> texts;
  int32_t value = 0;
};

// A schedule-for entry: user id, e-mail and three further texts; two 32-bit values holding one 64-bit value.
struct AccountUserItem {
  Hux::CStringW userId;
  Hux::CStringW email;
  Hux::CStringW text3;
  Hux::CStringW text4;
  Hux::CStringW text5;
  uint32_t valueLow = 0;
  uint32_t valueHigh = 0;
};

// The outcome of a sign-in, owned by the web-service module; the sink only reads it.
struct LoginResult {
  int32_t resultCode = -1;
  IQVXLoginProfile* profile = nullptr;  // may be null
  void* imHelper = nullptr;             // opaque; handed to the data helper
  Hux::CStringW ssoDomain;              // read for code 2011
  std::vector<AccountUserItem> scheduleForUsers;
  QV_webservice::WebList listB;
  QV_webservice::WebList listC;
  WideTextPair textPair;
};

// A command line or launch URL parsed by the web-service module (main operation 0).
struct LaunchParameters {
  std::array<Hux::CStringW, 19> texts;
  std::array<int32_t, 4> values{};
  std::array<Hux::CStringA, 7> narrowTexts;
  std::map<Hux::CStringA, Hux::CStringA> params;
};

// Wide texts of LaunchParameters.
constexpr int kLaunchMeetingId = 0;
constexpr int kLaunchMeetingNumber = 1;
constexpr int kLaunchSwitches = 2;
constexpr int kLaunchPassword = 3;
constexpr int kLaunchPanelistKey = 4;
constexpr int kLaunchWebinarToken = 5;
constexpr int kLaunchLoginTypeText = 6;
constexpr int kLaunchSessionId = 7;
constexpr int kLaunchToken = 8;
constexpr int kLaunchRefreshToken = 9;
constexpr int kLaunchUserId = 10;
constexpr int kLaunchUserName = 11;
constexpr int kLaunchClientVersion = 12;
constexpr int kLaunchBrowserText = 13;
constexpr int kLaunchShareTarget = 16;
constexpr int kLaunchSource = 17;
constexpr int kLaunchTypeText = 18;
// Values: 0 launch type (1 start, 2 join, 3 schedule, 6 user profile, 8 OAuth or SSO callback), 1 join from
// a stored launch action. 8-bit texts for type 8: 1 code or token, 2 error text, 3 error code, 4 request id
// ("state"); 5 the URL's domain.
constexpr int kLaunchValueType = 0;
constexpr int kLaunchValueStoredJoin = 1;
constexpr int kLaunchNarrowCode = 1;
constexpr int kLaunchNarrowError = 2;
constexpr int kLaunchNarrowErrorCode = 3;
constexpr int kLaunchNarrowState = 4;
constexpr int kLaunchNarrowDomain = 5;
