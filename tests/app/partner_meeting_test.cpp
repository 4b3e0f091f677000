// The partner application's meeting operations: partner meeting starts, the joining name, the meeting state
// and custom messages passed to the UI, and meeting-process event 61.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/pt_app_vaz.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "platform/testing/fake_meeting_item.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/recording_ui_sink.h"
#include "signin/account_manager.h"
#include "signin/meeting_info_storage.h"
#include "tests/app/conf_request_double.h"
#include "tests/app/tracked_meeting_items.h"

namespace partner_meeting_test {
namespace {

using hux_test::FakeMeetingItem;
using Lines = std::vector<std::string>;

// Runs the partner application's meeting operations against a fake web service and records what
// leaves it at each end. TestApp logs leaving, launch errors and opened pages instead of doing
// them, Observer sees the launches and decides whether they are accepted, and StateRecordingUI
// keeps the state calls. The fixture wires these together in SetUp and tracks the meeting items
// handed out, so that TearDown can end the application and then check that the items came back.
std::string U8(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }

class TestApp : public CQVPTAppVaz {
 public:
  int LeaveMeeting(const Hux::CStringW& meetingId, const Hux::CStringW& reason) override {
    log.push_back("leave [" + U8(meetingId) + "] [" + U8(reason) + "]");
    return 0;
  }
  void OnConfLaunchError(int code, int value) override {
    log.push_back("launch error " + std::to_string(code) + " " + std::to_string(value));
  }
  // Null until a test sets it, which stands for no meeting being active.
  MeetingItem* GetActiveMeetingItem() override { return activeItem; }
  int OpenURL(int kind, const Hux::CStringW& url) override {
    log.push_back("open " + std::to_string(kind) + " " + U8(url));
    return 0;
  }
  MeetingItem* activeItem = nullptr;
  Lines log;
};

class Observer : public IConfRequestObserver {
 public:
  int OnStartConf(const MeetingStartRequest&, int64_t, int64_t, int, int&) override { return 0; }
  int OnLaunchConf(const MeetingItem& item, const ConfLaunchOptions& options, int& outCode) override {
    // The cast holds because the fixture's items are fakes; TearDown casts them the same way.
    const auto& fake = static_cast<const FakeMeetingItem&>(item);
    launches.push_back(std::to_string(options.actionKind) + " " + std::to_string(fake.GetMeetingNumber()) + " [" +
                       U8(fake.TextAt(54)) + "] [" + U8(fake.TextAt(8)) + "]");
    // Both answers come from the test: accept 0 refuses the launch, and the code goes back beside
    // it, such as the 4 that ends up as launch error 4 0.
    outCode = outCodeToGive;
    return accept;
  }
  int accept = 1;
  int outCodeToGive = 0;
  Lines launches;
};

// The partner interface's state record, read while it is valid.
class StateRecordingUI : public hux_test::RecordingUISink {
 public:
  int OnPartnerConfState(int state, void* record) override {
    const auto* r = static_cast<const PartnerConfStateRecord*>(record);
    states.push_back(std::to_string(state) + " " + std::to_string(r->meetingNumber) + " [" + U8(r->meetingId) + "]");
    return RecordingUISink::OnPartnerConfState(state, record);
  }
  std::vector<std::string> states;
};

class PartnerMeetingTest : public testing::Test {
 protected:
  void SetUp() override {
    Hux::HostInstallKeluAccountManager(&accounts);
    Hux::HostInstallKeluAppPropData(&props);
    TrackMeetingItems(ws, live);
    app = std::make_unique<TestApp>();
    // Installed before Init, so that the manager initialised on the next line is the observing
    // one.
    ASSERT_NE(RequestObservingConfMgr::InstallOn(*app, &observer), nullptr);
    app->ConfInstanceMgr().Init(app.get(), nullptr, nullptr);
    app->AttachWebService(&ws);
    app->SetUISink(&ui);
  }
  void TearDown() override {
    app->SetUISink(nullptr);
    // The application ends before the check and before the stores are uninstalled, so whatever it
    // gives back on its way out is counted.
    app.reset();
    EXPECT_TRUE(live.empty()) << "every meeting item goes back";
    // After a failed check the leftover items are still freed, as the check does not stop the
    // function.
    for (MeetingItem* item : live) delete static_cast<FakeMeetingItem*>(item);
    Hux::HostInstallKeluAppPropData(nullptr);
    Hux::HostInstallKeluAccountManager(nullptr);
  }

  hux_test::MemoryAccountStore accounts;
  hux_test::MemoryAppPropData props;
  hux_test::FakeWebService ws;
  std::set<MeetingItem*> live;
  Observer observer;
  StateRecordingUI ui;
  std::unique_ptr<TestApp> app;
};

TEST_F(PartnerMeetingTest, StartLeavesTheRunningMeetingAndLaunchesTheNumberWithItsTexts) {
  app->StartPartnerMeeting({0, u"Ann", u"pw"});
  EXPECT_TRUE(app->log.empty()) << "no meeting number: nothing";
  EXPECT_TRUE(observer.launches.empty());

  const PartnerMeetingRecord full{123456789012, u"Ann", u"pw"};
  // The same start reached through the partner interface, which takes the record by address.
  app->ExtOp21(&full);
  EXPECT_EQ(app->log, Lines{"leave [] []"});
  EXPECT_EQ(observer.launches, Lines{"4 123456789012 [Ann] [pw]"});

  // Empty texts are not set; a refused launch with state 4 is reported.
  app->log.clear();
  observer.launches.clear();
  observer.accept = 0;
  observer.outCodeToGive = 4;
  app->StartPartnerMeeting({5, u"", u""});
  EXPECT_EQ(observer.launches, Lines{"4 5 [] []"});
  EXPECT_EQ(app->log, (Lines{"leave [] []", "launch error 4 0"}));

  app->log.clear();
  observer.launches.clear();
  app->AttachWebService(nullptr);
  app->StartPartnerMeeting(full);
  EXPECT_TRUE(app->log.empty()) << "no web service: nothing";
  EXPECT_TRUE(observer.launches.empty());
}

// Slot 24 is the stock start with options on the partner's web service; its flag adds option bit 0x1.
TEST_F(PartnerMeetingTest, StartWithOptionsThroughThePartnerApi) {
  IQVPTAppAPIExt& ext = *app;
  std::vector<FakeMeetingItem> released;
  // Tracks again, this time also keeping a copy of each returned item for reading its values.
  TrackMeetingItems(ws, live, &released);
  struct Case {
    int flagA, flagB, partnerFlag;
    int64_t bits;
  };
  observer.accept = 0;  // the item comes back to the factory, carrying what it was given
  // Flag A gives 0x8, flag B 0x10 and the partner flag 0x1, and they add up: 0x8 with 0x1 is 0x9,
  // 0x10 with 0x1 is 0x11, and 0x8 with 0x10 is 0x18.
  for (const Case& c : {Case{0, 0, 0, 0x0}, Case{1, 0, 1, 0x9}, Case{0, 1, 1, 0x11}, Case{1, 1, 0, 0x18}}) {
    PartnerMeetingStartOptions record;
    record.meetingNumber = 42;
    record.text = u"Ann";
    record.flagA = c.flagA;
    record.flagB = c.flagB;
    record.partnerFlag = c.partnerFlag;
    released.clear();
    // Starts at -1, so the 0 expected below must have been written by the call.
    int code = -1;
    EXPECT_EQ(ext.ExtOp24(&code, &record), 0);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].NumberAt(146), c.bits) << c.partnerFlag;
  }
  EXPECT_EQ(observer.launches.size(), 4u);
  observer.accept = 1;
  PartnerMeetingStartOptions record;
  record.meetingNumber = 42;
  int code = -1;
  EXPECT_EQ(ext.ExtOp24(&code, &record), 1);
  EXPECT_EQ(observer.launches.back(), "4 42 [] []");

  // Without the web service: code 5.
  app->AttachWebService(nullptr);
  // The result is 0 for a refused launch too; the code tells them apart, 0 there and 5 here.
  EXPECT_EQ(ext.ExtOp24(&code, &record), 0);
  EXPECT_EQ(code, 5);
}

TEST_F(PartnerMeetingTest, JoinNameIsTheFirstNameBeforeWhatTheBaseWouldGive) {
  struct Case {
    int loginType;
    const char16_t* firstName;
    const char16_t* deviceName;
    const char* expected;
  };
  // A named device's short name is its screen name; the first name still comes first.
  for (const Case& c :
       {Case{kSnsDeviceNamed, u"Ann", u"Room 4", "Ann"}, Case{kSnsDeviceNamed, u"", u"Room 4", "Room 4"},
        Case{kSnsEmail, u"", u"", "ann@example.com"}}) {
    UserAccountInfo account;
    account.loginType = c.loginType;
    account.userId = u"uid-1";
    account.keyText = u"ann@example.com";
    account.firstName = c.firstName;
    ASSERT_EQ(app->AccountManager().WriteStoredAccount(account, 1), 1);
    // Set in each round, also when empty: otherwise Room 4 from the second case would still be
    // there in the third, which expects the key text.
    app->AccountManager().SetDeviceScreenName(c.deviceName);
    Hux::CStringW name;
    // Answers 0 even though it fills in a name, so the name is what counts.
    EXPECT_EQ(app->GetJoinDisplayNameSink(name), 0);
    EXPECT_EQ(U8(name), c.expected) << c.expected;
  }
}

TEST_F(PartnerMeetingTest, StateChangesReachThePartnerInterfaceWithTheActiveMeeting) {
  // Without an active meeting the record carries number 0 and an empty ID.
  app->OnConfStateChanged(1);
  FakeMeetingItem active;
  active.SetMeetingNumber(77);
  active.SetMeetingId(u"m-1");
  app->activeItem = &active;
  app->OnConfStateChanged(2);
  EXPECT_EQ(ui.states, (Lines{"1 0 []", "2 77 [m-1]"}));
  // The stock handling ran first: its state event comes before the partner call.
  EXPECT_EQ(ui.Lines().front(), "OnPTAppEvent 22 1");
}

TEST_F(PartnerMeetingTest, ServiceAgreementMessageOpensTheAgreementPageThenPassesOn) {
  // The recorder writes the bytes in hex, so they show as 0102 followed by the length 2. Of the
  // two messages 15 alone opens the page; both reach the UI.
  const uint8_t data[] = {1, 2};
  app->OnCustomMessage(15, data, 2);
  app->OnCustomMessage(16, data, 2);
  EXPECT_EQ(app->log,
            Lines{"open 5 https://account.corvel.example/static/agreements/kelu-service-agreement-zh_cn.html"});
  EXPECT_EQ(ui.ArgsOf("OnCustomMessage"), (Lines{"15 0102 2", "16 0102 2"}));
}

class NamedTask : public ITaskBase {
 public:
  NamedTask(std::string name, Lines* log) : name_(std::move(name)), log_(log) {}
  ~NamedTask() override { log_->push_back("delete " + name_); }
  void Run() override { log_->push_back("run " + name_); }

 private:
  std::string name_;
  Lines* log_;
};

TEST_F(PartnerMeetingTest, Event61EmptiesTheMeetingInfoAndRunsTheMeetingEventTasks) {
  // Put in first, so that the later answer 0 shows the event having emptied the storage.
  GetMeetingInfoStorage().Set(u"k", u"v");
  Hux::CStringW value;
  ASSERT_EQ(GetMeetingInfoStorage().Lookup(u"k", value), 1);
  EXPECT_EQ(U8(value), "v");
  Lines tasks;
  app->AddMeetingEventTask(std::make_unique<NamedTask>("a", &tasks));
  app->OnConfProcessEnded();
  EXPECT_EQ(GetMeetingInfoStorage().Lookup(u"k", value), 0);
  // The delete line shows that the task is gone after its run and does not wait for another event.
  EXPECT_EQ(tasks, (Lines{"run a", "delete a"}));
}

}  // namespace
}  // namespace partner_meeting_test
