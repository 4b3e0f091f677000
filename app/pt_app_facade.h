#pragma once
// Free functions through which the module reaches the application object; each answers its fallback
// when there is no application object, so no caller has to test for it.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

class CQVPTDataHelper;
class CQVXPTXmppMgr;
class CKLPTMeetingMgr;
class IQVPTAppUISink;
class IQVXBuddyItem;
class IQVXPTUserProfile;
class MeetingItem;
struct AccountUserItem;
struct LaunchParameters;
namespace qvx_xmpp {
struct ProxyRecord;
}
namespace QV_webservice {
class IQVWebServiceAPI;
}
namespace ns_kelu_messager {
class CKeluMessenger;
}

QV_webservice::IQVWebServiceAPI* GetPTAppWebService();
IQVPTAppUISink* GetPTAppUISink();
ns_kelu_messager::CKeluMessenger* GetPTAppEnabledMessenger();
CQVPTDataHelper* GetPTAppDataHelper();
CQVXPTXmppMgr* GetPTAppPTXmppMgr();
int IsPTAppLoginTypeFacebook();
int IsPTAppLoginTypeGoogle();
int IsPTAppLoginTypeEmail();
int IsPTAppLoginTypeSSO();
int IsPTAppLoginType97();
int IsPTAppLoginType98();
int HasPTAppUsableAccount();
// The web domain into the out text; empty without the application.
Hux::CStringW& GetPTAppWebDomain(Hux::CStringW& out, int flag);
// A download by the web-service module; 0 without the application or the web service.
int PTAppStartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag, Hux::CStringW& outRequestId);
IQVXPTUserProfile* GetPTAppConfSinkValue37();
intptr_t CallPTAppCalendarAPIOp3(intptr_t a);
intptr_t CallPTAppCalendarAPIOp4(const Hux::CStringW& text);
intptr_t CallPTAppCalendarAPIOp5(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f);
intptr_t CallPTAppCalendarAPIOp6(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g);
intptr_t CallPTAppCalendarAPIOp7(intptr_t a, intptr_t b);
void PTAppEnterLoginState6();
void PTAppEnterLoginState9();
void PTAppRecreateDataHelper(int mode);
void PTAppSignOutThirdParty(int flag);
void PTAppClearGoogleAccount(int flag);
// The system proxies for the address; 0 without the application or the web service.
int CallPTAppWebServiceIface4Op2(const Hux::CStringA& url, std::vector<qvx_xmpp::ProxyRecord>& out);
int CallPTAppWebServiceIface4Op4(void* first, int64_t a, int64_t b, int64_t c, int64_t d);
// The legacy chat's value for the id; 0 without the application or an entry.
intptr_t GetPTAppXmppBuddyValue(const Hux::CStringW& id);
void PTAppUpdateXmppBuddy(IQVXBuddyItem* buddy, int value);
void SetPTAppOption71(int value);
CKLPTMeetingMgr* GetPTAppMeetingMgr();
int IsPTAppMessengerEnabled();
Hux::CStringW& GetPTAppWebServiceText(Hux::CStringW& out);
void PTAppSetMyAvatarFile(const Hux::CStringW& path);
void PTAppSetMyName(const Hux::CStringW& name);
void IsPTAppMyAccount(Hux::CStringW& out);
// 1 (nothing opened) without the application.
int PTAppOpenURL(int kind, const Hux::CStringW& value);
int PTAppIsProfileOptionBit28();
MeetingItem* GetPTAppActiveMeetingItem();
void PTAppSendToOutlookPlugin(int code, const Hux::CStringW& value, const Hux::CStringW& text);
int GetPTAppScheduleForUserCount();
int GetPTAppScheduleForUser(AccountUserItem& out, int index);
// The monitor logging of this module is switched off.
void PTAppDoNothing();
void PTAppLogMonitorEvent17();
// One more change for the data helper's coalesced refresh; nothing without the application.
void PTAppScheduleDataHelperRefresh();
// Creates one folder (its parent must exist); 1 when it was made, 0 when it could not be or already existed.
int CreateFolder(const Hux::CStringW& path);
// 1 when the launch record carries both its login-type text and its token, else 0.
int HasLaunchTargetTexts(const LaunchParameters& launch);
// An empty wide text constructed into the out text.
Hux::CStringW& MakeEmptyWideString(Hux::CStringW& out);
