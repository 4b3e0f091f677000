/*
 * Gives the manager a host whose answers come from public fields: a test sets a field to steer a
 * case, calls the manager, then compares the recording vectors with what it expects. Items come
 * from the web-service double's own factory and enter the manager through its list callback, the
 * way a real list result would. The manager holds a pointer to the host, so the host is a member
 * declared before it and outlives it.
 */
#pragma once
// A meeting manager over test doubles: the web-service stand-in, a profile, a recording UI sink, an
// in-memory property store and a data helper; add-in replies and opened links are kept in order.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chat_transport/pt_data_helper.h"
#include "fake_user_profile.h"
#include "hux/string_convert.h"
#include "messenger_store/messager_util.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_meeting_item.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/scoped_host_doubles.h"
#include "qv_webservice/meeting_api.h"
#include "scheduling/meeting_mgr_host.h"
#include "scheduling/pt_meeting_mgr.h"

class TestMeetingMgrHost : public IMeetingMgrHost {
 public:
  // The flag is read on each call, so a test can withdraw the service after the manager is built.
  // NewItem uses ws directly and keeps working then.
  QV_webservice::IQVWebServiceAPI* WebService() override { return hasWebService ? &ws : nullptr; }
  IQVXPTUserProfile* UserProfile() override { return hasProfile ? &profile : nullptr; }
  IQVPTSettingHelper* DataHelper() override { return &dataHelper; }
  IQVPTAppUISink* UISink() override { return hasUISink ? &ui : nullptr; }
  kelu_data::IKeluAppPropData* PropData() override { return &doubles.propData; }
  // The code is kept with its text so that one comparison covers both; the text is stored as UTF-8
  // so tests can use narrow literals.
  int SendToOutlookPlugin(int code, const Hux::CStringW& text) override {
    replies.emplace_back(code, Hux::Utf16ToUtf8(text.view()));
    return 1;
  }
  int OpenURL(int, const Hux::CStringW& url) override {
    opened.push_back(Hux::Utf16ToUtf8(url.view()));
    return 0;
  }
  Hux::CStringW GetWebDomain() override { return u"https://web.example"; }
  int GetScheduleForUserCount() override { return static_cast<int>(scheduleFor.size()); }
  // An index equal to the count is refused as well as a negative one, and out is left untouched in
  // both cases.
  bool GetScheduleForUser(int index, AccountUserItem& out) override {
    if (index < 0 || index >= GetScheduleForUserCount()) return false;
    out = scheduleFor[static_cast<size_t>(index)];
    return true;
  }
  MeetingItem* GetActiveMeetingItem() override { return activeItem; }
  int IsProfileOptionBit28() override { return 1; }
  int IsOutlookPluginInstalled() override { return 0; }
  int BuildMeetingJsonForPlugin(MeetingItem*, Hux::CStringA& out) override {
    out = "{}";
    return 1;
  }
  // out is overwritten whatever proxyResult holds, so a test can pair any result with any list.
  int GetProxiesForUrl(const Hux::CStringA& url, std::vector<ns_kelu_messager::ProxyRecord>& out) override {
    proxyUrls.emplace_back(url.c_str());
    out = proxies;
    return proxyResult;
  }
  // The call is recorded before the answer is given, so refused requests show up too. An empty
  // page token leaves a trailing blank: the first page reads "list-calendars ", the next one
  // "list-calendars p2".
  int ListCalendars(const Hux::CStringW& pageToken) override {
    calendarCalls.push_back("list-calendars " + Hux::Utf16ToUtf8(pageToken.view()));
    return calendarAnswer;
  }
  int ListCalendarEvents(const Hux::CStringW& calendarId) override {
    calendarCalls.push_back("list-events " + Hux::Utf16ToUtf8(calendarId.view()));
    return calendarAnswer;
  }
  // Times and the last text are not recorded, so an expectation needs only room, calendar and
  // subject, as in "create room-1 own-1 Retro".
  int CreateCalendarEvent(const Hux::CStringW& room, const Hux::CStringW& calendarId, const Hux::CStringW& subject,
                          Hux::Time, Hux::Time, const Hux::CStringW&) override {
    calendarCalls.push_back("create " + Hux::Utf16ToUtf8(room.view()) + " " + Hux::Utf16ToUtf8(calendarId.view()) +
                            " " + Hux::Utf16ToUtf8(subject.view()));
    return calendarAnswer;
  }
  int UpdateCalendarEvent(const Hux::CStringW& room, const Hux::CStringW& eventId, const Hux::CStringW&,
                          const Hux::CStringW&, Hux::Time, Hux::Time, const Hux::CStringW&) override {
    calendarCalls.push_back("update " + Hux::Utf16ToUtf8(room.view()) + " " + Hux::Utf16ToUtf8(eventId.view()));
    return calendarAnswer;
  }
  int DeleteCalendarEvent(const Hux::CStringW& room, const Hux::CStringW& eventId) override {
    calendarCalls.push_back("delete " + Hux::Utf16ToUtf8(room.view()) + " " + Hux::Utf16ToUtf8(eventId.view()));
    return calendarAnswer;
  }

  // Declared first, so these doubles are in place before the other members are constructed and go
  // away after them.
  hux_test::ScopedHostDoubles doubles;
  hux_test::FakeWebService ws;
  FakeUserProfile profile;
  CQVPTDataHelper dataHelper;
  hux_test::RecordingUISink ui;
  bool hasWebService = true;
  bool hasProfile = true;
  bool hasUISink = true;
  // Shared by all five calendar calls; a test that wants only a later call refused must change it
  // between the two.
  int calendarAnswer = 1;
  // Not owned; null means that no meeting is active.
  MeetingItem* activeItem = nullptr;
  int proxyResult = 0;
  std::vector<ns_kelu_messager::ProxyRecord> proxies;
  std::vector<std::string> proxyUrls;
  std::vector<AccountUserItem> scheduleFor;
  std::vector<std::pair<int, std::string>> replies;
  std::vector<std::string> opened;
  std::vector<std::string> calendarCalls;
};

class MeetingMgrTest : public ::testing::Test {
 protected:
  // A listed meeting handed out by the stand-in, as a list or result brings it.
  hux_test::FakeMeetingItem* NewItem(int64_t number, int64_t start = 0, int duration = 0, int type = 2,
                                     const char16_t* topic = u"") {
    // The downcast is unchecked and holds only because this factory belongs to the fake service.
    // The setters below run for default arguments too, so a listed item carries an explicit 0 or
    // empty topic, not an unset field.
    auto* item = static_cast<hux_test::FakeMeetingItem*>(host_.ws.MeetingAPI()->CreateMeetingItem(nullptr, 0));
    item->SetMeetingNumber(number);
    item->SetStartTime(start);
    item->SetDuration(duration);
    item->SetMeetingType(type);
    item->SetTopic(topic);
    return item;
  }
  // The pointer array lives only until this call returns; the items themselves belong to the
  // web-service double's factory.
  void List(std::vector<MeetingItem*> items) {
    mgr_.OnMeetingListResult(0, items.data(), static_cast<int>(items.size()));
  }
  // Numbers come out in the manager's index order, so comparing with a vector checks the order as
  // well as the content.
  std::vector<int64_t> ListedNumbers() {
    std::vector<int64_t> out;
    for (int i = 0; i < mgr_.GetMeetingCount(); ++i) out.push_back(mgr_.GetMeetingAt(i)->GetMeetingNumber());
    return out;
  }
  std::vector<std::string> Events() { return host_.ui.ArgsOf("OnMeetingHelperEvent"); }
  // Only stores the text; nothing happens until the test calls ProcessScheduleRequest.
  void PutRequest(const char16_t* text) { host_.doubles.propData.Set(u"KeluChat", u"com.kelu.client.schdulePara", text); }

  // Comes before host and manager so that fake time already applies while they are constructed and
  // still applies while they are destroyed.
  hux_test::ScopedFakeClock clock_;
  TestMeetingMgrHost host_;
  CKLPTMeetingMgr mgr_{&host_};
};
