/*
 * Declares the adapter that lets the meeting manager reach web service, settings, user interface,
 * add-in and calendar through one interface. It has no fields, so instances are interchangeable
 * and the pointers it returns are not kept or released by it.
 */
#pragma once
// The meeting manager's view of the running application (GetPTApp()); every answer is null or 0 while the
// application is not there. Every meeting manager without a host of its own gets one (MakeAppMeetingMgrHost).

#include "scheduling/meeting_mgr_host.h"

class AppMeetingMgrHost : public IMeetingMgrHost {
 public:
  QV_webservice::IQVWebServiceAPI* WebService() override;
  IQVXPTUserProfile* UserProfile() override;
  IQVPTSettingHelper* DataHelper() override;
  IQVPTAppUISink* UISink() override;
  // Comes from a process-wide accessor, so it does not depend on the application being there.
  kelu_data::IKeluAppPropData* PropData() override;
  int SendToOutlookPlugin(int code, const Hux::CStringW& text) override;
  // The exception to the zero answers: without an application the result is 7.
  int OpenURL(int kind, const Hux::CStringW& url) override;
  Hux::CStringW GetWebDomain() override;
  int GetScheduleForUserCount() override;
  // Check the result before reading `out`, which is left untouched when there is no application.
  bool GetScheduleForUser(int index, AccountUserItem& out) override;
  MeetingItem* GetActiveMeetingItem() override;
  int IsProfileOptionBit28() override;
  int IsOutlookPluginInstalled() override;
  int BuildMeetingJsonForPlugin(MeetingItem* item, Hux::CStringA& out) override;
  int GetProxiesForUrl(const Hux::CStringA& url, std::vector<ns_kelu_messager::ProxyRecord>& out) override;
  int ListCalendars(const Hux::CStringW& pageToken) override;
  int ListCalendarEvents(const Hux::CStringW& calendarId) override;
  // Also 0 when the application has no user profile; the same holds for UpdateCalendarEvent.
  int CreateCalendarEvent(const Hux::CStringW& roomCalendarId, const Hux::CStringW& calendarId,
                          const Hux::CStringW& subject, Hux::Time start, Hux::Time end,
                          const Hux::CStringW& description) override;
  int UpdateCalendarEvent(const Hux::CStringW& roomCalendarId, const Hux::CStringW& eventId,
                          const Hux::CStringW& calendarId, const Hux::CStringW& subject, Hux::Time start, Hux::Time end,
                          const Hux::CStringW& description) override;
  int DeleteCalendarEvent(const Hux::CStringW& roomCalendarId, const Hux::CStringW& eventId) override;
};
