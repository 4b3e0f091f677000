/*
 * Gives the rest of the module plain functions over the one application object, so that callers
 * need neither its class nor a null test. Nearly all of them pass a small lambda to one of two
 * helpers: one returns the operation's result or a fallback, the other runs an operation without a
 * result or skips it. The two text getters test the pointer themselves because they return a
 * reference. The application is looked up anew on each call and nothing is cached here. A few
 * helpers at the top do not touch the application at all.
 */
#include "app/pt_app_facade.h"

#include <sys/stat.h>

#include "app/pt_app.h"
#include "hux/file.h"
#include "qv_webservice/web_service_records.h"

namespace {

// The named operation with the application, else the fallback.
template <typename Fallback, typename Op>
auto WithApp(Fallback fallback, Op op) -> decltype(op(*GetPTApp())) {
  // The result type is taken from the operation, and decltype does not run the GetPTApp call
  // inside it. The fallback is a by-value parameter, so it is computed even when the application
  // exists; keep it cheap and free of side effects.
  CQVPTApp* app = GetPTApp();
  return app ? op(*app) : fallback;
}

// For operations without a result. The call is dropped silently when there is no application, so a
// caller that must know has to ask in another way.
template <typename Op>
void IfApp(Op op) {
  if (CQVPTApp* app = GetPTApp()) op(*app);
}

}  // namespace

// Returns its own argument, which lets a getter clear the text and return it in one expression.
Hux::CStringW& MakeEmptyWideString(Hux::CStringW& out) { return out = Hux::CStringW(); }

int CreateFolder(const Hux::CStringW& path) {
  // An empty path is turned away before the conversion to a native name, so mkdir is not called
  // for it.
  if (path.IsEmpty()) return 0;
  // Mode 0700 gives access to the owner only; the process umask can take bits away from it but not
  // add any.
  return ::mkdir(Hux::CFileName::ToNative(path).c_str(), 0700) == 0 ? 1 : 0;
}

int HasLaunchTargetTexts(const LaunchParameters& launch) {
  // Only emptiness is tested, not whether the login type or the token makes sense.
  return !launch.texts[kLaunchLoginTypeText].IsEmpty() && !launch.texts[kLaunchToken].IsEmpty() ? 1 : 0;
}

QV_webservice::IQVWebServiceAPI* GetPTAppWebService() {
  return WithApp<QV_webservice::IQVWebServiceAPI*>(nullptr, [](CQVPTApp& a) { return a.GetWebService(); });
}
IQVPTAppUISink* GetPTAppUISink() {
  return WithApp<IQVPTAppUISink*>(nullptr, [](CQVPTApp& a) { return a.GetUISink(); });
}
ns_kelu_messager::CKeluMessenger* GetPTAppEnabledMessenger() {
  return WithApp<ns_kelu_messager::CKeluMessenger*>(nullptr, [](CQVPTApp& a) { return a.GetEnabledMessenger(); });
}
CQVPTDataHelper* GetPTAppDataHelper() {
  return WithApp<CQVPTDataHelper*>(nullptr, [](CQVPTApp& a) { return a.GetPTDataHelper(); });
}
CQVXPTXmppMgr* GetPTAppPTXmppMgr() {
  return WithApp<CQVXPTXmppMgr*>(nullptr, [](CQVPTApp& a) { return a.PTXmppMgr(); });
}
int IsPTAppLoginTypeFacebook() {
  return WithApp(0, [](CQVPTApp& a) { return a.IsLoginTypeFacebook(); });
}
int IsPTAppLoginTypeGoogle() {
  return WithApp(0, [](CQVPTApp& a) { return a.IsLoginTypeGoogle(); });
}
int IsPTAppLoginTypeEmail() {
  return WithApp(0, [](CQVPTApp& a) { return a.IsLoginTypeEmail(); });
}
int IsPTAppLoginTypeSSO() {
  return WithApp(0, [](CQVPTApp& a) { return a.IsLoginTypeSSO(); });
}
int IsPTAppLoginType97() {
  return WithApp(0, [](CQVPTApp& a) { return a.IsLoginType97(); });
}
int IsPTAppLoginType98() {
  return WithApp(0, [](CQVPTApp& a) { return a.IsLoginType98(); });
}
int HasPTAppUsableAccount() {
  return WithApp(0, [](CQVPTApp& a) { return a.HasUsableAccount(); });
}

// Does not use WithApp: the result is a reference, and a fallback held in that helper's by-value
// parameter would be gone on return. The test here also means the text is cleared only when the
// application is missing.
Hux::CStringW& GetPTAppWebDomain(Hux::CStringW& out, int flag) {
  CQVPTApp* app = GetPTApp();
  return app ? app->GetWebDomain(out, flag) : MakeEmptyWideString(out);
}

// Capturing by reference is fine here because the lambda runs before WithApp returns. Without the
// application outRequestId is left as it was, so check the result before using the id.
int PTAppStartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag,
                       Hux::CStringW& outRequestId) {
  return WithApp(0, [&](CQVPTApp& a) { return a.StartDownload(url, localPath, flag, outRequestId); });
}
// Despite the number in the name, this is the user profile that the application gives to
// conferences.
IQVXPTUserProfile* GetPTAppConfSinkValue37() {
  return WithApp<IQVXPTUserProfile*>(nullptr, [](CQVPTApp& a) { return a.GetConfUserProfile(); });
}

intptr_t CallPTAppCalendarAPIOp3(intptr_t v) {
  return WithApp<intptr_t>(0, [&](CQVPTApp& a) { return a.CallCalendarAPIOp3(v); });
}
intptr_t CallPTAppCalendarAPIOp4(const Hux::CStringW& text) {
  return WithApp<intptr_t>(0, [&](CQVPTApp& a) { return a.CallCalendarAPIOp4(text); });
}
// All six values have the same type, so the compiler will not notice two of them swapped; keep the
// order equal to that of the application's method.
intptr_t CallPTAppCalendarAPIOp5(intptr_t v1, intptr_t v2, intptr_t v3, intptr_t v4, intptr_t v5, intptr_t v6) {
  return WithApp<intptr_t>(0, [&](CQVPTApp& a) { return a.CallCalendarAPIOp5(v1, v2, v3, v4, v5, v6); });
}
intptr_t CallPTAppCalendarAPIOp6(intptr_t v1, intptr_t v2, intptr_t v3, intptr_t v4, intptr_t v5, intptr_t v6,
                                 intptr_t v7) {
  return WithApp<intptr_t>(0, [&](CQVPTApp& a) { return a.CallCalendarAPIOp6(v1, v2, v3, v4, v5, v6, v7); });
}
intptr_t CallPTAppCalendarAPIOp7(intptr_t v1, intptr_t v2) {
  return WithApp<intptr_t>(0, [&](CQVPTApp& a) { return a.CallCalendarAPIOp7(v1, v2); });
}

// Goes through the application's chat-login entry and not through a plain state setter.
void PTAppEnterLoginState6() {
  IfApp([](CQVPTApp& a) { a.EnterLoginStateOnChatLogin(); });
}
// The counterpart for a lost chat connection.
void PTAppEnterLoginState9() {
  IfApp([](CQVPTApp& a) { a.EnterLoginStateOnChatLoss(); });
}
void PTAppRecreateDataHelper(int mode) {
  IfApp([&](CQVPTApp& a) { a.RecreateDataHelper(mode); });
}
// A zero flag leaves the outside account signed in; a nonzero one signs it out through the auth
// helper first. Both then recreate the data helper, provided there is one.
void PTAppSignOutThirdParty(int flag) {
  IfApp([&](CQVPTApp& a) { a.SignOutThirdParty(flag); });
}
// A zero flag makes the application do nothing.
void PTAppClearGoogleAccount(int flag) {
  IfApp([&](CQVPTApp& a) { a.ClearGoogleAccount(flag); });
}
int CallPTAppWebServiceIface4Op2(const Hux::CStringA& url, std::vector<qvx_xmpp::ProxyRecord>& out) {
  return WithApp(0, [&](CQVPTApp& a) { return a.CallWebServiceIface4Op2(url, out); });
}
int CallPTAppWebServiceIface4Op4(void* first, int64_t v1, int64_t v2, int64_t v3, int64_t v4) {
  return WithApp(0, [&](CQVPTApp& a) { return a.CallWebServiceIface4Op4(first, v1, v2, v3, v4); });
}

intptr_t GetPTAppXmppBuddyValue(const Hux::CStringW& id) {
  return WithApp<intptr_t>(0, [&](CQVPTApp& a) { return a.GetXmppBuddyValue(id); });
}
// Narrower than its name: what gets refreshed is the buddy's avatar.
void PTAppUpdateXmppBuddy(IQVXBuddyItem* buddy, int value) {
  IfApp([&](CQVPTApp& a) { a.RefreshXmppBuddyAvatar(buddy, value); });
}
void SetPTAppOption71(int value) {
  IfApp([&](CQVPTApp& a) { a.IsAccountValue16Zero(value); });
}
CKLPTMeetingMgr* GetPTAppMeetingMgr() {
  return WithApp<CKLPTMeetingMgr*>(nullptr, [](CQVPTApp& a) { return a.GetMeetingMgr(); });
}
int IsPTAppMessengerEnabled() {
  return WithApp(0, [](CQVPTApp& a) { return a.IsMessengerEnabled(); });
}
// Tests the pointer itself for the same reason as GetPTAppWebDomain.
Hux::CStringW& GetPTAppWebServiceText(Hux::CStringW& out) {
  CQVPTApp* app = GetPTApp();
  return app ? app->GetWebServiceText(out) : MakeEmptyWideString(out);
}
void PTAppSetMyAvatarFile(const Hux::CStringW& path) {
  IfApp([&](CQVPTApp& a) { a.SetMyAvatarFile(path); });
}
void PTAppSetMyName(const Hux::CStringW& name) {
  IfApp([&](CQVPTApp& a) { a.SetMyName(name); });
}
void IsPTAppMyAccount(Hux::CStringW& out) {
  IfApp([&](CQVPTApp& a) { a.IsMyAccount(out); });
}
// The fallback is 1, unlike the 0 of its neighbours, so nonzero must not be read as success.
int PTAppOpenURL(int kind, const Hux::CStringW& value) {
  return WithApp(1, [&](CQVPTApp& a) { return a.OpenURL(kind, value); });
}
int PTAppIsProfileOptionBit28() {
  return WithApp(0, [](CQVPTApp& a) { return a.IsProfileOptionBit28(); });
}
MeetingItem* GetPTAppActiveMeetingItem() {
  return WithApp<MeetingItem*>(nullptr, [](CQVPTApp& a) { return a.GetActiveMeetingItem(); });
}
void PTAppSendToOutlookPlugin(int code, const Hux::CStringW& value, const Hux::CStringW& text) {
  IfApp([&](CQVPTApp& a) { a.SendToOutlookPlugin(code, value, text); });
}
// Without the application the count is 0, so a loop over GetPTAppScheduleForUser does not start.
int GetPTAppScheduleForUserCount() {
  return WithApp(0, [](CQVPTApp& a) { return a.GetScheduleForUserCount(); });
}
int GetPTAppScheduleForUser(AccountUserItem& out, int index) {
  return WithApp(0, [&](CQVPTApp& a) { return a.GetScheduleForUser(out, index); });
}
void PTAppDoNothing() {}
void PTAppLogMonitorEvent17() {}
void PTAppScheduleDataHelperRefresh() {
  IfApp([](CQVPTApp& a) { a.ScheduleDataHelperRefresh(); });
}
