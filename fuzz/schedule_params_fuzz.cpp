// Schedule parameters from the Outlook add-in (list form, JSON form, Base64 "proto") through the meeting
// manager's request slot: any text gets a reply or nothing, never a crash or a lost item.

#include <cstddef>
#include <cstdint>
#include <string>

#include "hux/string_convert.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/memory_app_prop_data.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/meeting_mgr_host.h"
#include "scheduling/pt_meeting_mgr.h"

namespace {

// Runs one text through the meeting manager twice, first from the stored property by
// ProcessScheduleRequest, then directly by ParseMeetingFromString. FuzzHost stands in for the
// application and owns the fake web service, which counts live meeting items, and the in-memory
// properties. The manager is destroyed before that count is read, so an item still live then ends
// the run.
class FuzzHost : public IMeetingMgrHost {
 public:
  QV_webservice::IQVWebServiceAPI* WebService() override { return &ws; }
  IQVXPTUserProfile* UserProfile() override { return nullptr; }
  IQVPTSettingHelper* DataHelper() override { return nullptr; }
  IQVPTAppUISink* UISink() override { return nullptr; }
  kelu_data::IKeluAppPropData* PropData() override { return &props; }
  int SendToOutlookPlugin(int, const Hux::CStringW&) override { return 1; }
  int OpenURL(int, const Hux::CStringW&) override { return 7; }
  Hux::CStringW GetWebDomain() override { return Hux::CStringW(); }
  int GetScheduleForUserCount() override { return 1; }
  // The index is ignored: the one user counted above is given for any index.
  bool GetScheduleForUser(int, AccountUserItem& out) override {
    out.email = u"a@b";
    out.userId = u"u";
    return true;
  }
  MeetingItem* GetActiveMeetingItem() override { return nullptr; }
  int IsProfileOptionBit28() override { return 0; }
  int IsOutlookPluginInstalled() override { return 0; }
  int BuildMeetingJsonForPlugin(MeetingItem*, Hux::CStringA&) override { return 0; }
  int GetProxiesForUrl(const Hux::CStringA&, std::vector<ns_kelu_messager::ProxyRecord>&) override { return 0; }
  int ListCalendars(const Hux::CStringW&) override { return 0; }
  int ListCalendarEvents(const Hux::CStringW&) override { return 0; }
  int CreateCalendarEvent(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, Hux::Time, Hux::Time,
                          const Hux::CStringW&) override {
    return 0;
  }
  int UpdateCalendarEvent(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                          Hux::Time, Hux::Time, const Hux::CStringW&) override {
    return 0;
  }
  int DeleteCalendarEvent(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }

  // Owned by the host, so both outlive the manager and the item count can still be read after it
  // is gone.
  hux_test::FakeWebService ws;
  hux_test::MemoryAppPropData props;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost host;
  const Hux::CStringW text(Hux::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size)));
  {
    CKLPTMeetingMgr mgr(&host);
    // Must be set before the request is processed. c_str() ends at the first zero character, so
    // the slot may hold less than the direct parse below gets.
    host.props.Set(u"KeluChat", u"com.kelu.client.schdulePara", text.c_str());
    mgr.ProcessScheduleRequest();
    // The caller owns a parsed item and must free it through the manager; null means there is
    // nothing to free.
    if (MeetingItem* item = mgr.ParseMeetingFromString(text)) mgr.FreeMeetingItem(item);
  }
  // Every item the parse made went back.
  if (host.ws.live_meeting_items() != 0) __builtin_trap();
  return 0;
}
