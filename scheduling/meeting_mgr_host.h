#pragma once
// What the meeting manager reaches of the application: asked at each use, so a missing service is seen as
// missing at that moment. The application's own answer comes from MakeAppMeetingMgrHost(); tests give their own.

#include <cstdint>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "qv_webservice/web_service_records.h"

class IQVPTAppUISink;
class IQVPTSettingHelper;
class IQVXPTUserProfile;
class MeetingItem;
namespace QV_webservice {
class IQVWebServiceAPI;
}
namespace kelu_data {
class IKeluAppPropData;
}
namespace qvx_xmpp {
struct ProxyRecord;
}
namespace ns_kelu_messager {
using ProxyRecord = qvx_xmpp::ProxyRecord;
}

class IMeetingMgrHost {
 public:
  virtual ~IMeetingMgrHost() = default;

  virtual QV_webservice::IQVWebServiceAPI* WebService() = 0;
  virtual IQVXPTUserProfile* UserProfile() = 0;
  virtual IQVPTSettingHelper* DataHelper() = 0;
  virtual IQVPTAppUISink* UISink() = 0;
  virtual kelu_data::IKeluAppPropData* PropData() = 0;
  // Sends a reply to every window of the Outlook add-in; `code` is the message kind.
  virtual int SendToOutlookPlugin(int code, const Hux::CStringW& text) = 0;
  // 0 when the link was opened.
  virtual int OpenURL(int kind, const Hux::CStringW& url) = 0;
  virtual Hux::CStringW GetWebDomain() = 0;
  virtual int GetScheduleForUserCount() = 0;
  virtual bool GetScheduleForUser(int index, AccountUserItem& out) = 0;
  virtual MeetingItem* GetActiveMeetingItem() = 0;
  virtual int IsProfileOptionBit28() = 0;
  virtual int IsOutlookPluginInstalled() = 0;
  virtual int BuildMeetingJsonForPlugin(MeetingItem* item, Hux::CStringA& out) = 0;
  // The system proxies for a URL: the application's look-up result (0 and 2: none can be given).
  virtual int GetProxiesForUrl(const Hux::CStringA& url, std::vector<ns_kelu_messager::ProxyRecord>& out) = 0;

  // Calendar requests of the room account; nonzero when the request went out.
  virtual int ListCalendars(const Hux::CStringW& pageToken) = 0;
  virtual int ListCalendarEvents(const Hux::CStringW& calendarId) = 0;
  virtual int CreateCalendarEvent(const Hux::CStringW& roomCalendarId, const Hux::CStringW& calendarId,
                                  const Hux::CStringW& subject, Hux::Time start, Hux::Time end,
                                  const Hux::CStringW& description) = 0;
  virtual int UpdateCalendarEvent(const Hux::CStringW& roomCalendarId, const Hux::CStringW& eventId,
                                  const Hux::CStringW& calendarId, const Hux::CStringW& subject, Hux::Time start,
                                  Hux::Time end, const Hux::CStringW& description) = 0;
  virtual int DeleteCalendarEvent(const Hux::CStringW& roomCalendarId, const Hux::CStringW& eventId) = 0;
};

// The application's own host, which a meeting manager uses unless given another. Defined by the application,
// so this folder never reaches up into the application's headers.
std::unique_ptr<IMeetingMgrHost> MakeAppMeetingMgrHost();
