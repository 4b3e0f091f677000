/*
 * Connects the meeting manager to the application's services without keeping state of its own.
 * Most methods fetch the application anew and forward one call, with a fixed answer when it is
 * null. The calendar methods go through Calendar(), which walks from the application to the web
 * service to its calendar interface, and they pass their texts as addresses packed into integer
 * values.
 */
#include "app/app_meeting_mgr_host.h"

#include "app/pt_app.h"
#include "app/pt_app_facade.h"
#include "kelu_data/app_prop_data.h"
#include "maintenance/os_helpers.h"
#include "maintenance/plugin_download_helper.h"
#include "qv_webservice/web_service_api.h"
#include "signin/account_manager.h"

namespace {

constexpr int64_t kProfileBit28 = int64_t{1} << 28;
// Returned by OpenURL when there is no application to do the opening.
constexpr int kOpenUrlNotOpened = 7;

// Null as soon as one link of the chain is missing, so callers need only this one test.
QV_webservice::IKeluGoogleAPI* Calendar() {
  CQVPTApp* app = GetPTApp();
  QV_webservice::IQVWebServiceAPI* ws = app ? app->GetWebService() : nullptr;
  return ws ? ws->GetGoogleAPI() : nullptr;
}

// Only the address is passed, so the object must live until the call is done with it. The callers
// here pass their own reference parameters, which outlive the call they make.
QV_webservice::Value Ptr(const void* p) { return reinterpret_cast<QV_webservice::Value>(p); }

}  // namespace

std::unique_ptr<IMeetingMgrHost> MakeAppMeetingMgrHost() { return std::make_unique<AppMeetingMgrHost>(); }

QV_webservice::IQVWebServiceAPI* AppMeetingMgrHost::WebService() {
  CQVPTApp* app = GetPTApp();
  return app ? app->GetWebService() : nullptr;
}

IQVXPTUserProfile* AppMeetingMgrHost::UserProfile() {
  CQVPTApp* app = GetPTApp();
  return app ? app->GetConfUserProfile() : nullptr;
}

IQVPTSettingHelper* AppMeetingMgrHost::DataHelper() {
  CQVPTApp* app = GetPTApp();
  return app ? app->GetDataHelperIface() : nullptr;
}

IQVPTAppUISink* AppMeetingMgrHost::UISink() {
  CQVPTApp* app = GetPTApp();
  return app ? app->GetUISink() : nullptr;
}

kelu_data::IKeluAppPropData* AppMeetingMgrHost::PropData() { return Hux::GetKeluAppPropData(); }

// Through the application's add-in bridge, to every add-in host (a reply names no window).
int AppMeetingMgrHost::SendToOutlookPlugin(int code, const Hux::CStringW& text) {
  // The bridge's result is not reported: the 1 below does not say that a host received the text.
  PTAppSendToOutlookPlugin(code, text, Hux::CStringW());
  return 1;
}

// The application's opener: http, https and mailto links only, each handed to the desktop as one argument.
int AppMeetingMgrHost::OpenURL(int kind, const Hux::CStringW& url) {
  return GetPTApp() ? PTAppOpenURL(kind, url) : kOpenUrlNotOpened;
}

Hux::CStringW AppMeetingMgrHost::GetWebDomain() {
  CQVPTApp* app = GetPTApp();
  Hux::CStringW domain;
  // Without an application the text stays empty, which is what the caller then gets.
  if (app) app->GetWebDomain(domain, 0);
  return domain;
}

int AppMeetingMgrHost::GetScheduleForUserCount() {
  CQVPTApp* app = GetPTApp();
  return app ? app->AccountManager().GetScheduleForUserCount() : 0;
}

bool AppMeetingMgrHost::GetScheduleForUser(int index, AccountUserItem& out) {
  CQVPTApp* app = GetPTApp();
  // Without an application the lookup is skipped and `out` keeps its former content.
  return app && app->AccountManager().GetScheduleForUser(index, out);
}

MeetingItem* AppMeetingMgrHost::GetActiveMeetingItem() {
  CQVPTApp* app = GetPTApp();
  return app ? app->GetActiveMeetingItem() : nullptr;
}

int AppMeetingMgrHost::IsProfileOptionBit28() {
  CQVPTApp* app = GetPTApp();
  // The mask leaves 268435456 when the bit is set; the conditional turns this into a plain 1.
  return (app && (app->AccountManager().GetOptionWord1() & kProfileBit28)) ? 1 : 0;
}

// The leading :: picks the free function. Without it the name would find this method again and
// recurse without end.
int AppMeetingMgrHost::IsOutlookPluginInstalled() { return ::IsOutlookPluginInstalled(); }

int AppMeetingMgrHost::BuildMeetingJsonForPlugin(MeetingItem* item, Hux::CStringA& out) {
  // The qualifier is needed here for the same reason: the method and the free function share one
  // name.
  return ::BuildMeetingJsonForPlugin(item, out);
}

int AppMeetingMgrHost::GetProxiesForUrl(const Hux::CStringA& url, std::vector<ns_kelu_messager::ProxyRecord>& out) {
  CQVPTApp* app = GetPTApp();
  return app ? app->CallWebServiceIface4Op2(url, out) : 0;
}

int AppMeetingMgrHost::ListCalendars(const Hux::CStringW& pageToken) {
  QV_webservice::IKeluGoogleAPI* api = Calendar();
  // The call needs a text to fill, but only its numeric result goes back to the caller; the other
  // calendar methods drop their text in the same way.
  Hux::CStringW out;
  return api ? static_cast<int>(api->CalendarOp4(Hux::CStringW(), pageToken, out)) : 0;
}

int AppMeetingMgrHost::ListCalendarEvents(const Hux::CStringW& calendarId) {
  QV_webservice::IKeluGoogleAPI* api = Calendar();
  Hux::CStringW out;
  // Unlike the page token above, the calendar id travels as an address.
  return api ? static_cast<int>(api->CalendarOp3(Hux::CStringW(), Ptr(&calendarId), out)) : 0;
}

int AppMeetingMgrHost::CreateCalendarEvent(const Hux::CStringW& roomCalendarId, const Hux::CStringW& calendarId,
                                           const Hux::CStringW& subject, Hux::Time start, Hux::Time end,
                                           const Hux::CStringW& description) {
  QV_webservice::IKeluGoogleAPI* api = Calendar();
  Hux::CStringW out;
  // Creating and updating also require a user profile, although it is not passed on; listing and
  // deleting do not check for one.
  if (!api || !UserProfile()) return 0;
  return static_cast<int>(api->CalendarOp5(Hux::CStringW(), Ptr(&roomCalendarId), Ptr(&calendarId), Ptr(&subject),
                                           start.ToInternalValue(), end.ToInternalValue(), Ptr(&description), out));
}

int AppMeetingMgrHost::UpdateCalendarEvent(const Hux::CStringW& roomCalendarId, const Hux::CStringW& eventId,
                                           const Hux::CStringW& calendarId, const Hux::CStringW& subject,
                                           Hux::Time start, Hux::Time end, const Hux::CStringW& description) {
  QV_webservice::IKeluGoogleAPI* api = Calendar();
  Hux::CStringW out;
  if (!api || !UserProfile()) return 0;
  // The event id sits between the room calendar and the calendar. Since Ptr() gives every text the
  // same type, the compiler cannot notice two swapped arguments.
  return static_cast<int>(api->CalendarOp6(Hux::CStringW(), Ptr(&roomCalendarId), Ptr(&eventId), Ptr(&calendarId),
                                           Ptr(&subject), start.ToInternalValue(), end.ToInternalValue(),
                                           Ptr(&description), out));
}

int AppMeetingMgrHost::DeleteCalendarEvent(const Hux::CStringW& roomCalendarId, const Hux::CStringW& eventId) {
  QV_webservice::IKeluGoogleAPI* api = Calendar();
  Hux::CStringW out;
  return api ? static_cast<int>(api->CalendarOp7(Hux::CStringW(), Ptr(&roomCalendarId), Ptr(&eventId), out)) : 0;
}
