/*
 * Feeds launch records and links to the application object and checks what comes out: UI events,
 * meeting launches, sign-ins, stored accounts and filled meeting items. The application's own
 * join, start and login code runs on top of fake stores, a fake web service and a recording UI,
 * while a few overridden methods only note that they were called. Meeting items are tracked from
 * creation to give-back, so a test can tell whether the UI still holds one, and tear-down fails on
 * a leftover. Most table tests rebuild the application and its stores between rows; a row that
 * leaves an item with the UI has to give it back first.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/pt_app_vaz.h"
#include "meetings/conf_launch_options.h"
#include "meetings/meeting_start_request.h"
#include "app/pt_app.h"
#include "chat_transport/login_domain_filter.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/join_tracking_code.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/conf_instance_mgr.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_meeting_item.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/recording_ui_sink.h"
#include "qv_webservice/crypto_service.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/account_manager.h"
#include "tests/app/conf_request_double.h"
#include "tests/app/tracked_meeting_items.h"

namespace {

using hux_test::FakeMeetingItem;
using Lines = std::vector<std::string>;

// Copies the converted text into a std::string, so comparisons and failure messages work on the
// characters and not on a pointer.
std::string U8(const Hux::CStringW& text) { return Hux::ToUtf8(text).c_str(); }

// Application object under test. The overrides cut it off at sign-in, sign-out, value starts,
// leaving and bringing forward, and write each such call down as a short text; the active meeting
// is whatever the public fields say. What lies between a launch record and these calls is the
// inherited code.
class TestApp : public CQVPTAppVaz {
 public:
  // With noDataHelper set, callers get null, which lets a test check the paths that have no login
  // policy to ask.
  CQVPTDataHelper* GetPTDataHelper() override { return noDataHelper ? nullptr : &helper; }
  // Records "number flagA flagB" and reports success, so an instant start without a login shows up
  // here and not at the observer. Launch switches 24, for example, arrive as "0 8 16".
  int StartMeetingWithValues(int& outCode, const Hux::CStringW&, int64_t number, const Hux::CStringW&, int flagA,
                             int flagB) override {
    valueStarts.push_back(std::to_string(number) + " " + std::to_string(flagA) + " " + std::to_string(flagB));
    outCode = 0;
    return 0;
  }
  int LoginWithSavedEmailToken() override { return SignIn("email"); }
  int LoginSSOWithSavedToken() override { return SignIn("sso"); }
  int LoginFacebookWithSavedToken(int flag) override { return SignIn("facebook " + std::to_string(flag)); }
  // The text is "logout mode type", where the type is the login type about to sign in: a record of
  // type 100 leaves "logout 1 100". Sharing the list with the sign-ins lets a test check that the
  // sign-out comes first.
  int Logout(int mode, int type) override {
    signIns.push_back("logout " + std::to_string(mode) + " " + std::to_string(type));
    return 0;
  }
  int64_t GetActiveMeetingNumber() override { return activeNumber; }
  Hux::CStringW& CopyActiveMeetingId(Hux::CStringW& out) override {
    out = activeId;
    return out;
  }
  MeetingItem* GetActiveMeetingItem() override { return activeItem; }
  void BringMeetingForward(int64_t number, const Hux::CStringW& reason) override {
    forwards.push_back(std::to_string(number) + " " + Hux::ToUtf8String(reason));
  }
  int LeaveMeeting(const Hux::CStringW& meetingId, const Hux::CStringW& reason) override {
    leaves.push_back("[" + Hux::ToUtf8String(meetingId) + "] " + Hux::ToUtf8String(reason));
    return 0;
  }
  // Notes the error and then passes it on, because the inherited handler is what sends the UI
  // event that the refusal tests look for.
  void OnConfLaunchError(int code, int value) override {
    launchErrors.push_back(std::to_string(code) + " " + std::to_string(value));
    CQVPTAppVaz::OnConfLaunchError(code, value);
  }

  // Shared end of the saved-token sign-ins. The answer is settable because 0 and 4 lead to
  // different behaviour: after 0 the sign-in events go out at once, after 4 they wait for the idle
  // tick.
  int SignIn(const std::string& what) {
    signIns.push_back(what);
    return signInAnswer;
  }

  CQVPTDataHelper helper;
  bool noDataHelper = false;
  int signInAnswer = 0;
  int64_t activeNumber = 0;
  Hux::CStringW activeId;
  MeetingItem* activeItem = nullptr;
  std::vector<std::string> valueStarts;
  std::vector<std::string> signIns;
  std::vector<std::string> forwards;
  std::vector<std::string> leaves;
  std::vector<std::string> launchErrors;
};

// Takes the place of a real conference start: it receives what the conference manager would
// launch, records it and decides the outcome. OnStartConf sees instant starts after a login,
// OnLaunchConf sees launches that have a meeting item.
class Observer : public IConfRequestObserver {
 public:
  int OnStartConf(const MeetingStartRequest&, int64_t, int64_t, int callKind, int& outCode) override {
    startKinds.push_back(callKind);
    outCode = 0;
    return 1;
  }
  int OnLaunchConf(const MeetingItem& item, const ConfLaunchOptions& options, int& outCode) override {
    // Stores a copy, since the item itself is given back, and so deleted, soon after the launch.
    // The cast holds because the web service's factory makes nothing but FakeMeetingItem.
    launched.push_back(static_cast<const FakeMeetingItem&>(item));
    launches.push_back(std::to_string(options.actionKind) + " " + std::to_string(options.firstLaunchValue) + " " +
                       std::to_string(options.secondLaunchValue));
    outCode = outCodeToGive;
    return accept;
  }
  // 1 accepts a launch and 0 refuses it; outCodeToGive then says why. The reason matters, as a
  // refused preload is reported to the UI while a failed process is not.
  int accept = 1;
  int outCodeToGive = 0;
  std::vector<int> startKinds;
  std::vector<std::string> launches;  // "kind first second"
  std::vector<FakeMeetingItem> launched;
};

// Builds a launch record from index and text pairs; entries not named stay as LaunchParameters
// sets them up. The type goes with the login entry points, where 1 starts a meeting and 2 only
// signs in. A startValue of 1 turns a web join into a start, seen as launch "1 0 0" in place of "2
// 0 0".
LaunchParameters Record(std::initializer_list<std::pair<int, const char16_t*>> texts, int type = 0,
                        int startValue = 0) {
  LaunchParameters r;
  for (const auto& [index, text] : texts) r.texts[index] = text;
  r.values[kLaunchValueType] = type;
  r.values[kLaunchValueStoredJoin] = startValue;
  return r;
}

// Fixture that holds one application with its surroundings. The application and both stores are
// rebuilt by Build, while the web service, UI, observer and tracking sets live as long as the
// fixture and are only emptied, so pointers to them stay good across rebuilds.
class WebJoinTest : public testing::Test {
 protected:
  void SetUp() override { Build(); }
  void TearDown() override { Destroy(); }

  // The order matters: the stores are installed before the application is constructed, and the
  // observing conference manager is put in place before ConfInstanceMgr().Init runs, so that Init
  // reaches the observed one.
  void Build() {
    accounts = std::make_unique<hux_test::MemoryAccountStore>();
    props = std::make_unique<hux_test::MemoryAppPropData>();
    Hux::HostInstallKeluAccountManager(accounts.get());
    Hux::HostInstallKeluAppPropData(props.get());
    // Items are tracked here so the test can see the one the user interface holds.
    TrackMeetingItems(ws, live, &released);
    app = std::make_unique<TestApp>();
    ASSERT_NE(RequestObservingConfMgr::InstallOn(*app, &observer), nullptr);
    app->ConfInstanceMgr().Init(app.get(), nullptr, nullptr);
    app->AttachWebService(&ws);
    app->SetUISink(&ui);
  }
  // Takes things down in dependency order. The UI goes first, so nothing sent during the take-down
  // is recorded; then the meeting list is emptied, the application is destroyed, and only after
  // that are the stores it used uninstalled.
  void Destroy() {
    app->SetUISink(nullptr);
    app->GetMeetingMgr()->OnMeetingListResult(0, nullptr, 0);  // the listed items go back while the app is whole
    app.reset();
    // Has to come after app.reset(), because an item the application still held could be given
    // back up to that point.
    EXPECT_TRUE(live.empty()) << "every meeting item goes back";
    // Runs only over leftovers that have just failed the check above. Deleting them here keeps one
    // failing row from also failing the rows after it.
    for (MeetingItem* item : live) delete static_cast<FakeMeetingItem*>(item);
    live.clear();
    released.clear();
    // Assigning a fresh value keeps the observer at the same address and puts accept back to 1, so
    // a refusal set in one row does not reach the next.
    observer = Observer();
    ui.Clear();
    ws.ClearCalls();
    Hux::HostInstallKeluAppPropData(nullptr);
    Hux::HostInstallKeluAccountManager(nullptr);
  }
  // A new application object and stores for the next case of a table.
  void Fresh() {
    Destroy();
    Build();
  }

  // A meeting starting (1) or running (2), as the manager reports it; the UI events it causes are dropped.
  void SetMeetingState(int state) {
    app->ConfInstanceMgr().SetExternalConfState(state);
    ui.Clear();
  }
  // The item the user interface was handed; it gives it back as the user interface would.
  FakeMeetingItem GiveBackUIItem() {
    // A non-fatal check, as a function that returns a value cannot use ASSERT. The test for empty
    // that follows keeps begin() from being dereferenced on an empty set.
    EXPECT_EQ(live.size(), 1u);
    if (live.empty()) return FakeMeetingItem();
    MeetingItem* item = *live.begin();
    // The copy must be taken before JoinMeetingWithParams, which gives the item back and thereby
    // deletes it.
    FakeMeetingItem copy = *static_cast<FakeMeetingItem*>(item);
    app->JoinMeetingWithParams(item, 0, 0);
    return copy;
  }
  // Lists one meeting in the meeting manager, with its join option word.
  void ListMeeting(int64_t number, const char16_t* id, int64_t joinWord) {
    // Made through the web service so that the factory tracks it. The meeting manager keeps it
    // until the next list result, which is why Destroy sends an empty list; until then it counts
    // as one entry in live.
    auto* item = static_cast<FakeMeetingItem*>(ws.Iface1()->CreateMeetingItem(0, 0));
    item->SetMeetingNumber(number);
    item->SetMeetingId(id);
    item->Set(29, joinWord);
    MeetingItem* items[] = {item};
    app->GetMeetingMgr()->OnMeetingListResult(0, items, 1);
    // Forgets the calls made while listing, so that a later CountCalls sees only what the tested
    // call did.
    ws.ClearCalls();
  }
  // UI lines without the join question.
  Lines UILines() const {
    // The join question is asked in many branches and says nothing about the outcome, so it is
    // left out to keep the expected lines down to real events.
    Lines out;
    for (const std::string& line : ui.Lines())
      if (line != "IsHandlingJoin") out.push_back(line);
    return out;
  }
  // Reads back through the application's account manager, not from the fake store, so the value
  // has made the whole round trip of being written and read.
  UserAccountInfo Current() {
    UserAccountInfo info;
    app->AccountManager().ReadStoredAccount(info);
    return info;
  }

  // Time stands under the test's control, which lets a stored token issue time be compared exactly
  // with clock.Now().
  hux_test::ScopedFakeClock clock;
  std::unique_ptr<hux_test::MemoryAccountStore> accounts;
  std::unique_ptr<hux_test::MemoryAppPropData> props;
  hux_test::FakeWebService ws;
  hux_test::RecordingUISink ui;
  Observer observer;
  // Items handed out and not yet given back. Since the tested calls release what they do not pass
  // on, a remaining entry is either a listed meeting or an item the UI holds.
  std::set<MeetingItem*> live;
  // Copies taken just before deletion, so a test can still read the fields of an item that no
  // longer exists.
  std::vector<FakeMeetingItem> released;
  std::unique_ptr<TestApp> app;
};

// ---- Web join ----

TEST_F(WebJoinTest, WebJoinBranches) {
  // Two ways to name a meeting. The rows with a running meeting use the number, because it is
  // compared with activeNumber: 555 against 555 is the same meeting, 555 against 777 is another
  // one.
  const LaunchParameters byNumber = Record({{kLaunchMeetingNumber, u"555"}});
  const LaunchParameters byId = Record({{kLaunchMeetingId, u"MID"}});
  struct Case {
    const char* name;
    LaunchParameters record;
    int state;      // meeting state before
    int uiHandles;  // the user interface's answer to the join question
    bool withUI;
    bool withWebService;
    int64_t activeNumber;
    // Expected.
    Lines uiLines;
    Lines launches;
    Lines valueStarts;
    // Counts creation calls at the web service. Rows that stop early expect 0, which shows that
    // the decision fell before an item was made.
    int itemsMade;
    int uiKeepsItem;
  };
  // The first two rows show how the switches are read: "24" is 8 + 16, so both flags arrive as "0
  // 8 16", while "8x" is not a number and counts as 0, giving "0 0 0" instead of a refusal. With
  // another meeting running an item is made even without a UI, but it is given back at once and
  // none is kept.
  const Case cases[] = {
      {"instant start with both flags",
       Record({{kLaunchSwitches, u"24"}}),
       0,
       0,
       true,
       true,
       0,
       {},
       {},
       {"0 8 16"},
       0,
       0},
      {"instant start with unreadable options",
       Record({{kLaunchSwitches, u"8x"}}),
       0,
       0,
       true,
       true,
       0,
       {},
       {},
       {"0 0 0"},
       0,
       0},
      {"instant start while a meeting runs", Record({{kLaunchSwitches, u"24"}}), 2, 0, true, true, 0, {}, {}, {}, 0, 0},
      {"join already pending in the user interface", byNumber, 1, 1, true, true, 0, {}, {}, {}, 0, 0},
      {"the running meeting itself", byNumber, 2, 0, true, true, 555, {}, {}, {}, 0, 0},
      {"no web service", byNumber, 0, 0, true, false, 0, {}, {}, {}, 0, 0},
      {"the user interface handles the join",
       byNumber,
       0,
       1,
       true,
       true,
       0,
       {"OnPTAppEventEx 8 0 ptr", "OnPTAppEvent 22 1", "OnPartnerConfState 1 ptr", "OnPTAppEvent 22 1",
        "OnPartnerConfState 1 ptr"},
       {},
       {},
       1,
       1},
      {"another meeting runs", byNumber, 2, 0, true, true, 777, {"OnPTAppEventEx 7 0 ptr"}, {}, {}, 1, 1},
      {"another meeting runs, no user interface", byNumber, 2, 0, false, true, 777, {}, {}, {}, 1, 0},
      {"join", byId, 0, 0, true, true, 0, {"OnPTAppEventEx 15 0 null"}, {"2 0 0"}, {}, 1, 0},
      {"start",
       Record({{kLaunchMeetingId, u"MID"}}, 0, 1),
       0,
       0,
       true,
       true,
       0,
       {"OnPTAppEventEx 15 0 null"},
       {"1 0 0"},
       {},
       1,
       0},
      {"launch without user interface", byId, 0, 0, false, true, 0, {}, {"2 0 0"}, {}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comes before the UI or the web service is detached, and drops the events the state change
    // causes, so the lines compared below belong to WebJoin alone.
    SetMeetingState(c.state);
    ui.SetAnswer("IsHandlingJoin", c.uiHandles);
    app->activeNumber = c.activeNumber;
    if (!c.withUI) app->SetUISink(nullptr);
    if (!c.withWebService) app->AttachWebService(nullptr);

    app->WebJoin(c.record);

    EXPECT_EQ(UILines(), c.uiLines);
    EXPECT_EQ(observer.launches, c.launches);
    EXPECT_EQ(app->valueStarts, c.valueStarts);
    EXPECT_EQ(ws.CountCalls(1, 0), c.itemsMade);
    EXPECT_EQ(static_cast<int>(live.size()), c.uiKeepsItem);
    // Only the running meeting itself is brought forward.
    const bool forward = std::string(c.name) == "the running meeting itself";
    EXPECT_EQ(app->forwards, forward ? Lines{"555 Web Join"} : Lines{});
    // Without this the item would still be in live when Fresh destroys the application, and the
    // leftover check would fail.
    if (c.uiKeepsItem) GiveBackUIItem();
    Fresh();
  }
}

TEST_F(WebJoinTest, WebJoinFillsTheItemFromTheRecord) {
  LaunchParameters r = Record({{kLaunchMeetingId, u"MID"},
                               {kLaunchMeetingNumber, u"98765"},
                               {kLaunchSwitches, u"4096"},
                               {kLaunchPassword, u"pw"},
                               {kLaunchPanelistKey, u"pk"},
                               {kLaunchWebinarToken, u"tk"},
                               {kLaunchUserName, u"Ann"},
                               {kLaunchBrowserText, u"firefox"},
                               {14, u"fourteen"}},
                              0, 1);
  app->WebJoin(r);
  ASSERT_EQ(observer.launched.size(), 1u);
  const FakeMeetingItem& item = observer.launched[0];
  EXPECT_EQ(item.TextAt(2), u"MID");
  EXPECT_EQ(item.NumberAt(3), 98765);
  // 0x46 is 0x40 + 0x06. The joins further down, made without the start value, carry 0x06 only.
  EXPECT_EQ(item.NumberAt(11), 0x46);
  EXPECT_EQ(item.TextAt(8), u"pw");
  EXPECT_EQ(item.TextAt(54), u"Ann");
  EXPECT_EQ(item.TextAt(56), u"pk");
  EXPECT_EQ(item.TextAt(58), u"tk");
  EXPECT_EQ(item.TextAt(140), u"fourteen");
  EXPECT_EQ(item.TextAt(143), u"firefox");
  EXPECT_EQ(item.NumberAt(146), 4096);

  // Malformed launch options read as 0; empty launch options are not written at all.
  app->WebJoin(Record({{kLaunchMeetingId, u"MID"}, {kLaunchSwitches, u"--"}}));
  // The same application can launch again because the observer only records: no meeting ever
  // counts as running here, so launched grows to three entries.
  app->WebJoin(Record({{kLaunchMeetingId, u"MID"}}));
  ASSERT_EQ(observer.launched.size(), 3u);
  EXPECT_EQ(observer.launched[1].NumberAt(3), 0);
  EXPECT_EQ(observer.launched[1].NumberAt(11), 0x6);
  // Has separates a stored 0 from a field that was never set; the value alone would not show the
  // difference between these two records.
  EXPECT_TRUE(observer.launched[1].Has(146));
  EXPECT_EQ(observer.launched[1].NumberAt(146), 0);
  EXPECT_FALSE(observer.launched[2].Has(146));
}

TEST_F(WebJoinTest, ANumberThatIsNoMeetingNumberRefusesTheLaunch) {
  // Covers a sign in front, a separator inside, a plus, zero, a blank and an overflow: 26 digits
  // do not fit in 64 bits, whose signed maximum has 19. The valid meeting id in the web join does
  // not rescue the record, so a bad number is not simply ignored.
  for (const char16_t* number : {u"-5", u"12-34", u"+7", u"0", u"1 23", u"12345678901234567890123456"}) {
    SCOPED_TRACE(Hux::Utf16ToUtf8(number));
    app->WebJoin(Record({{kLaunchMeetingId, u"MID"}, {kLaunchMeetingNumber, number}}));
    app->StartWithLogin(
        Record({{kLaunchMeetingNumber, number}, {kLaunchLoginTypeText, u"101"}, {kLaunchToken, u"t"}}, 1), {});
    EXPECT_TRUE(observer.launches.empty());
    EXPECT_TRUE(live.empty());
    // The sign-out would be listed here too, so an empty list shows that the number is checked
    // before the current user is touched.
    EXPECT_TRUE(app->signIns.empty()) << "nothing of a refused link is used";
  }
}

TEST_F(WebJoinTest, RefusedLaunchGivesTheItemBackAndReportsARefusedPreload) {
  observer.accept = 0;
  // The reason decides what the UI hears: this one leads to event 31, whereas the process failure
  // used below produces no event.
  observer.outCodeToGive = CQVXConfInstanceMgr::kLaunchPreloadRefused;
  app->WebJoin(Record({{kLaunchMeetingId, u"MID"}}));
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].TextAt(2), u"MID");
  ASSERT_EQ(ui.ArgsOf("OnPTAppEvent").size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test. The blank after
  // 31 keeps 310 from matching, and the event's second value is left open.
  EXPECT_EQ(ui.ArgsOf("OnPTAppEvent")[0].rfind("31 ", 0), 0u);

  ui.Clear();
  observer.outCodeToGive = CQVXConfInstanceMgr::kLaunchProcessFailed;
  app->WebJoin(Record({{kLaunchMeetingId, u"MID"}}));
  // The list was not emptied in between, so 2 means one give-back for each refused launch.
  EXPECT_EQ(released.size(), 2u);
  EXPECT_TRUE(ui.ArgsOf("OnPTAppEvent").empty()) << "other failures are only logged";

  int state = 0;
  // A null item is answered with 0 and launches nothing.
  EXPECT_EQ(app->LaunchConfWithParams(state, 1, nullptr, 0, 0, 0), 0);
}

TEST_F(WebJoinTest, UIHandledJoinLaunchesWithResetThroughJoinWithParams) {
  ui.SetAnswer("IsHandlingJoin", 1);
  app->WebJoin(Record({{kLaunchMeetingNumber, u"555"}}));
  EXPECT_EQ(app->ConfInstanceMgr().GetExternalConfState(), CQVXConfInstanceMgr::kStateStarting);
  EXPECT_EQ(app->IsJoinPendingInUI(), 1);
  // The first join left the state at starting and the UI still answers that it handles the join.
  // These two together make a join pending, so this one is dropped before an item is made.
  app->WebJoin(Record({{kLaunchMeetingNumber, u"556"}}));
  EXPECT_EQ(live.size(), 1u) << "a second join waits for the first";

  MeetingItem* item = *live.begin();
  // Plays the UI handing its item back for launch with the reset asked for. The application takes
  // the item over, so the pointer must not be used after this call.
  app->JoinMeetingWithParams(item, 1, 1);
  EXPECT_EQ(app->ConfInstanceMgr().GetExternalConfState(), CQVXConfInstanceMgr::kStateNone);
  // The UI's answer is still 1 at this point. The join is no longer pending because the state went
  // back to none, which shows that the answer alone is not enough.
  EXPECT_EQ(app->IsJoinPendingInUI(), 0);
  ASSERT_EQ(observer.launched.size(), 1u);
  EXPECT_EQ(observer.launched[0].NumberAt(3), 555);
  EXPECT_EQ(observer.launches, (Lines{"2 0 0"}));
}

// ---- Start with login ----

TEST_F(WebJoinTest, StartWithLoginBranches) {
  // Adds the same complete login to each row's meeting: type 100, a token and a user id. The rows
  // therefore differ only in what happens after the sign-in.
  const auto start = [](std::initializer_list<std::pair<int, const char16_t*>> meeting, int type = 1) {
    LaunchParameters r = Record(meeting, type);
    r.texts[kLaunchLoginTypeText] = u"100";
    r.texts[kLaunchToken] = u"tok";
    r.texts[kLaunchUserId] = u"u-1";
    return r;
  };
  // Serves as the active item in one row. The number matches there as well, 555 against 555, yet
  // with both fields set the meeting is not brought forward and the item goes to the UI with event
  // 7. The test owns it, since the application only gets a raw pointer.
  auto locked = std::make_unique<FakeMeetingItem>();
  locked->Set(92, 1).Set(112, 1);
  struct Case {
    const char* name;
    LaunchParameters record;
    int state;
    int uiHandles;
    int64_t activeNumber;
    bool lockedActive;
    // Expected.
    Lines uiLines;
    Lines launches;
    // Call kinds given to OnStartConf. An instant meeting has no item and so never appears in
    // launches: it is kind 3, or 6 when the switches contain 16.
    std::vector<int> startKinds;
    int uiKeepsItem;
  };
  const LaunchParameters byNumber = start({{kLaunchMeetingNumber, u"555"}});
  // A row whose record names no meeting means an instant one while nothing runs, but the running
  // meeting once there is one. That is why the row with 777 active starts nothing and expects 777
  // to be brought forward.
  const Case cases[] = {
      {"instant meeting", start({}), 0, 0, 0, false, {}, {}, {3}, 0},
      {"instant meeting, launch option 0x10", start({{kLaunchSwitches, u"16"}}), 0, 0, 0, false, {}, {}, {6}, 0},
      {"join record signs in only", start({{kLaunchMeetingNumber, u"555"}}, 2), 0, 0, 0, false, {}, {}, {}, 0},
      {"meeting number", byNumber, 0, 0, 0, false, {"OnPTAppEventEx 15 0 null"}, {"1 0 0"}, {}, 0},
      {"the running meeting", byNumber, 2, 0, 555, false, {}, {}, {}, 0},
      {"the running meeting, locked item", byNumber, 2, 0, 555, true, {"OnPTAppEventEx 7 0 ptr"}, {}, {}, 1},
      {"another meeting runs", byNumber, 2, 0, 777, false, {"OnPTAppEventEx 7 0 ptr"}, {}, {}, 1},
      {"nothing named while a meeting runs", start({}), 2, 0, 777, false, {}, {}, {}, 0},
      {"the user interface handles it",
       start({}),
       0,
       1,
       0,
       false,
       {"OnPTAppEventEx 8 0 ptr", "OnPTAppEvent 22 1", "OnPartnerConfState 1 ptr", "OnPTAppEvent 22 1",
        "OnPartnerConfState 1 ptr"},
       {},
       {},
       1},
      {"join pending in the user interface", byNumber, 1, 1, 0, false, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMeetingState(c.state);
    ui.SetAnswer("IsHandlingJoin", c.uiHandles);
    app->activeNumber = c.activeNumber;
    app->activeItem = c.lockedActive ? locked.get() : nullptr;

    app->StartWithLogin(c.record, {});

    EXPECT_EQ(app->signIns, (Lines{"logout 1 100", "email"})) << "every case signs in first";
    EXPECT_EQ(Current().userId, u"u-1");
    Lines events;
    // The sign-in itself sends events 7 and 12. They are the same in every row and would hide the
    // meeting's own events, so they are taken out before the comparison.
    for (const std::string& line : UILines())
      if (line != "OnPTAppEvent 7 0" && line != "OnPTAppEvent 12 0") events.push_back(line);
    EXPECT_EQ(events, c.uiLines);
    EXPECT_EQ(observer.launches, c.launches);
    EXPECT_EQ(observer.startKinds, c.startKinds);
    EXPECT_EQ(static_cast<int>(live.size()), c.uiKeepsItem);
    const std::string name = c.name;
    const Lines forwards = name == "the running meeting"                  ? Lines{"555 Web Join"}
                           : name == "nothing named while a meeting runs" ? Lines{"777 Web Join"}
                                                                          : Lines{};
    EXPECT_EQ(app->forwards, forwards);
    if (c.uiKeepsItem) {
      FakeMeetingItem item = GiveBackUIItem();
      // 70 is 0x46, the same word a web join with the start value gives its item.
      EXPECT_EQ(item.NumberAt(11), 70);
    }
    Fresh();
  }
}

TEST_F(WebJoinTest, StartWithLoginFillsTheStartItem) {
  // Sets a password on purpose, so that its absence from the launched item shows it was dropped
  // and not just never given.
  LaunchParameters r = Record({{kLaunchMeetingId, u"MID"},
                               {kLaunchMeetingNumber, u"42"},
                               {kLaunchSwitches, u"9"},
                               {kLaunchPassword, u"pw"},
                               {kLaunchUserName, u"Ann"},
                               {kLaunchBrowserText, u"b"},
                               {14, u"t14"},
                               {kLaunchLoginTypeText, u"101"},
                               {kLaunchToken, u"sso-tok"}},
                              1);
  app->StartWithLogin(r, {});
  ASSERT_EQ(observer.launched.size(), 1u);
  const FakeMeetingItem& item = observer.launched[0];
  EXPECT_EQ(item.TextAt(2), u"MID");
  EXPECT_EQ(item.NumberAt(3), 42);
  EXPECT_EQ(item.NumberAt(11), 70);
  EXPECT_FALSE(item.Has(8)) << "a start carries no password";
  EXPECT_EQ(item.TextAt(54), u"Ann");
  EXPECT_EQ(item.TextAt(140), u"t14");
  EXPECT_EQ(item.TextAt(143), u"b");
  EXPECT_EQ(item.NumberAt(146), 9);
}

TEST_F(WebJoinTest, StartWithLoginRefusalsAndMissingValuesDoNothing) {
  struct Case {
    const char* name;
    const char16_t* type;
    const char16_t* token;
    const char* email;
    Lines uiLines;
  };
  const Case cases[] = {
      {"Google switched off", u"2", u"tok", nullptr, {"OnLoginRefused 1 6002"}},
      {"Facebook switched off", u"0", u"tok", nullptr, {"OnLoginRefused 1 6003"}},
      {"e-mail outside the allowed domains", u"100", u"tok", "ann@elsewhere.org", {"OnLoginRefused 1 6001"}},
      {"no token", u"100", u"", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both switches are on in every row, including those of type 100, which shows that they act
    // only on their own login type. The domain rule is set just for the row with an e-mail,
    // because that row needs to fail on it.
    app->helper.GetLoginPolicy()->SetGoogleDisabled(1);
    app->helper.GetLoginPolicy()->SetFacebookDisabled(1);
    if (c.email) app->helper.GetLoginPolicy()->SetDomains(u"@kelu.test");
    // The record also names a meeting, so the empty launch list below shows that a refused or
    // incomplete login stops the meeting too, not only the sign-in.
    LaunchParameters r =
        Record({{kLaunchMeetingNumber, u"555"}, {kLaunchLoginTypeText, c.type}, {kLaunchToken, c.token}}, 1);
    CQVPTApp::LaunchParamMap params;
    if (c.email) params[Hux::CStringA("email")] = Hux::CStringA(c.email);
    app->StartWithLogin(r, params);
    EXPECT_EQ(UILines(), c.uiLines);
    EXPECT_TRUE(app->signIns.empty());
    EXPECT_TRUE(accounts->accounts().empty());
    EXPECT_TRUE(observer.launches.empty());
    Fresh();
  }
}

TEST_F(WebJoinTest, LoginType99WhileLaunchedToMeetStoresTheAccountWithoutSignIn) {
  // Must be written before StartWithLogin, since the stored launch action is what sends type 99
  // down its special path.
  props->WriteText(u"com.kelu.client.launchAction", u"start", u"KeluChat", 0);
  LaunchParameters r = Record({{kLaunchLoginTypeText, u"99"},
                               {kLaunchToken, u"tok99"},
                               {kLaunchSessionId, u"sid"},
                               {kLaunchUserId, u"u-99"},
                               {kLaunchUserName, u"Ann"}},
                              1);
  app->StartWithLogin(r, {});
  EXPECT_TRUE(app->signIns.empty()) << "no sign-out, no sign-in";
  UserAccountInfo a = Current();
  EXPECT_EQ(a.loginType, kSnsNeverUsable);
  EXPECT_EQ(a.userId, u"u-99");
  EXPECT_EQ(a.emailToken, u"tok99");
  // The field names mislead: the record's user name ends up in keyText and its session id in
  // displayName. Later lookups by session id depend on this.
  EXPECT_EQ(a.keyText, u"Ann");
  EXPECT_EQ(a.displayName, u"sid");
  EXPECT_EQ(app->HasUsableAccount(), 0) << "type 99 never counts as signed in";
  EXPECT_EQ(observer.startKinds, (std::vector<int>{3})) << "the start still goes ahead";

  // Without the launch action, type 99 takes the ordinary path: stored under its type, nobody signs in.
  Fresh();
  // Fresh replaced the property store, so the launch action written earlier is gone while the
  // record is unchanged.
  app->StartWithLogin(r, {});
  EXPECT_EQ(app->signIns, (Lines{"logout 1 99"}));
  EXPECT_EQ(Current().loginType, kSnsNeverUsable);
  EXPECT_TRUE(UILines().empty());
}

// ---- Sign-in from a launch record ----

TEST_F(WebJoinTest, SignInFromLaunchRecordByLoginType) {
  // Each row runs one login type through the whole sign-in. signInAnswer is what the saved-token
  // sign-in returns, while answer is what SignInFromLaunchRecord returns; the two are independent.
  struct Case {
    const char16_t* type;
    int signInAnswer;
    int answer;
    Lines signIns;
    Lines uiLines;
  };
  // Type 1 is treated as 2, as its sign-out "logout 1 2" shows. Type 97 is stored and signs the
  // old user out, but starts no sign-in and sends no events. A type that is not a number is
  // refused before anything is stored. With answer 4 the events are held back, yet the result is
  // still 1: it says that the record was taken, not that the user is signed in.
  const Case cases[] = {
      {u"0", 0, 1, {"logout 1 0", "facebook 0"}, {"OnPTAppEvent 7 0", "OnPTAppEvent 12 0"}},
      {u"1", 0, 1, {"logout 1 2"}, {"OnPTAppEvent 7 0", "OnPTAppEvent 12 0"}},
      {u"100", 0, 1, {"logout 1 100", "email"}, {"OnPTAppEvent 7 0", "OnPTAppEvent 12 0"}},
      {u"101", 0, 1, {"logout 1 101", "sso"}, {"OnPTAppEvent 7 0", "OnPTAppEvent 12 0"}},
      {u"101", 4, 1, {"logout 1 101", "sso"}, {}},
      {u"97", 0, 1, {"logout 1 97"}, {}},
      {u"facebook", 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.type) + " answer " + std::to_string(c.signInAnswer));
    app->signInAnswer = c.signInAnswer;
    LaunchParameters r = Record({{kLaunchLoginTypeText, c.type},
                                 {kLaunchToken, u"tok"},
                                 {kLaunchSessionId, u"sid"},
                                 {kLaunchUserId, u"u-1"},
                                 {kLaunchUserName, u"Ann"}});
    EXPECT_EQ(app->SignInFromLaunchRecord(r, u"ann@kelu.test"), c.answer);
    EXPECT_EQ(app->signIns, c.signIns);
    EXPECT_EQ(UILines(), c.uiLines);
    if (c.answer) {
      UserAccountInfo a = Current();
      EXPECT_EQ(a.userId, u"u-1");
      EXPECT_EQ(a.keyText, u"Ann");
      EXPECT_EQ(a.displayName, u"sid");
    } else {
      EXPECT_TRUE(accounts->accounts().empty());
    }
    Fresh();
  }
}

TEST_F(WebJoinTest, SignInFromLaunchRecordStoresTheTokenOfItsType) {
  const LaunchParameters base = Record({{kLaunchToken, u"tok"}, {kLaunchSessionId, u"sid"}, {kLaunchUserId, u"u-1"}});
  // One record is changed step by step on the same application. Each step also changes the user
  // id, because a record for the user who is already signed in is refused and would store nothing.
  LaunchParameters r = base;

  r.texts[kLaunchLoginTypeText] = u"0";
  r.texts[kLaunchUserId] = u"u-0";
  ASSERT_EQ(app->SignInFromLaunchRecord(r, u""), 1);
  UserAccountInfo a = Current();
  EXPECT_EQ(a.facebookToken, u"tok");
  // Prefix test: the session id "sid" must stand between "-" and "@", and what follows the "@" is
  // left open.
  EXPECT_EQ(U8(a.socialChatId).rfind("-sid@", 0), 0u);
  // The record brings no lifetime, so 3600 is the value filled in by the code, counted from the
  // issue time checked next.
  EXPECT_EQ(a.tokenLifetime, 3600);
  EXPECT_EQ(a.tokenIssueTime, clock.Now());

  // An older account that is stored but not current. It is found through displayName, which holds
  // the session id, and not through the user id, which differs from the record's.
  UserAccountInfo google;
  google.loginType = kSnsGoogle;
  google.displayName = u"sid";
  google.google.email = u"ann@gmail.test";
  google.googleRefreshToken = u"refresh";
  accounts->Put(google, false);
  r.texts[kLaunchLoginTypeText] = u"2";
  r.texts[kLaunchUserId] = u"u-2";
  ASSERT_EQ(app->SignInFromLaunchRecord(r, u""), 1);
  a = Current();
  EXPECT_EQ(a.googleToken, u"tok");
  EXPECT_EQ(a.googleRefreshToken, u"refresh") << "the stored account of the same sign-in id lends its refresh token";
  EXPECT_EQ(a.google.email, u"ann@gmail.test");

  r.texts[kLaunchLoginTypeText] = u"100";
  r.texts[kLaunchUserId] = u"u-100";
  ASSERT_EQ(app->SignInFromLaunchRecord(r, u"ann@kelu.test"), 1);
  a = Current();
  EXPECT_EQ(a.emailToken, u"tok");
  // For type 100 the e-mail passed as the second argument becomes the login name; the record
  // itself carries none.
  EXPECT_EQ(a.loginName, u"ann@kelu.test");

  r.texts[kLaunchLoginTypeText] = u"101";
  r.texts[kLaunchUserId] = u"u-101";
  ASSERT_EQ(app->SignInFromLaunchRecord(r, u""), 1);
  EXPECT_EQ(Current().ssoToken, u"tok");
}

TEST_F(WebJoinTest, SignInFromLaunchRecordRefusals) {
  LaunchParameters r = Record({{kLaunchLoginTypeText, u"100"}, {kLaunchToken, u"tok"}, {kLaunchUserId, u"u-1"}});
  // A copy, so the full record stays available for the other refusals, where the token must not be
  // the reason.
  LaunchParameters noToken = r;
  noToken.texts[kLaunchToken] = u"";
  EXPECT_EQ(app->SignInFromLaunchRecord(noToken, u""), 0);

  app->noDataHelper = true;
  EXPECT_EQ(app->SignInFromLaunchRecord(r, u""), 0);
  app->noDataHelper = false;

  UserAccountInfo signedIn;
  signedIn.loginType = kSnsEmail;
  signedIn.loginName = u"ann@kelu.test";
  signedIn.userId = u"u-1";
  accounts->Put(signedIn, true);
  // Putting the account in place is itself a store call, so the list is emptied to leave only what
  // the refused sign-in does.
  accounts->ClearCalls();
  EXPECT_EQ(app->SignInFromLaunchRecord(r, u""), 0) << "the same user is already signed in";
  for (const auto& call : accounts->calls()) EXPECT_NE(call.place, 5) << "nothing is written";
  EXPECT_TRUE(app->signIns.empty());
}

TEST_F(WebJoinTest, FacebookAvatarPathTakesOnlyASafeFileName) {
  // The session id here would climb out of its directory if used as a file name. The sign-in still
  // goes through; only the avatar path stays empty.
  LaunchParameters r = Record({{kLaunchLoginTypeText, u"0"}, {kLaunchToken, u"tok"}, {kLaunchSessionId, u"../../x"}});
  ASSERT_EQ(app->SignInFromLaunchRecord(r, u""), 1);
  EXPECT_TRUE(Current().avatarFile.IsEmpty());
}

TEST_F(WebJoinTest, NotStartedSignInLeavesItsEventsToTheIdleTick) {
  // With this answer the sign-in counts as not started, and the two events are kept back instead
  // of being sent straight away.
  app->signInAnswer = 4;
  LaunchParameters r = Record({{kLaunchLoginTypeText, u"100"}, {kLaunchToken, u"tok"}});
  ASSERT_EQ(app->SignInFromLaunchRecord(r, u""), 1);
  EXPECT_TRUE(UILines().empty());
  // The idle tick delivers the held events in the usual order, 7 before 12, so the UI ends up with
  // the same sequence as after a direct sign-in.
  app->OnIdle();
  Lines events = ui.ArgsOf("OnPTAppEvent");
  EXPECT_EQ(events, (Lines{"7 0", "12 0"}));
}

// ---- Schedule with login ----

TEST_F(WebJoinTest, ScheduleWithLogin) {
  struct Case {
    const char* name;
    const char16_t* token;
    int state;
    bool withUI;
    bool refuse;
    Lines uiLines;
  };
  // Without a token the UI gets event 36 instead of the sign-in events, but only while no meeting
  // runs. A refused login reports its refusal and does not fall back to event 36.
  const Case cases[] = {
      {"signs in", u"tok", 0, true, false, {"OnPTAppEvent 7 0", "OnPTAppEvent 12 0"}},
      {"nothing to sign in with", u"", 0, true, false, {"OnPTAppEvent 36 0"}},
      {"nothing to sign in with during a meeting", u"", 2, true, false, {}},
      {"nothing to sign in with, no user interface", u"", 0, false, false, {}},
      {"refused", u"tok", 0, true, true, {"OnLoginRefused 1 6002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMeetingState(c.state);
    if (!c.withUI) app->SetUISink(nullptr);
    app->helper.GetLoginPolicy()->SetGoogleDisabled(c.refuse ? 1 : 0);
    // Type 2 is used for refusal because only that type is switched off in this row; the others
    // sign in with 101, which the switch does not concern.
    app->ScheduleWithLogin(Record({{kLaunchLoginTypeText, c.refuse ? u"2" : u"101"}, {kLaunchToken, c.token}}), {});
    EXPECT_EQ(UILines(), c.uiLines);
    Fresh();
  }
}

TEST_F(WebJoinTest, LaunchLoginCheck) {
  CQVPTApp::LaunchParamMap params;
  Hux::CStringW email;
  const LaunchParameters facebook = Record({{kLaunchLoginTypeText, u"0"}});
  app->helper.GetLoginPolicy()->SetFacebookDisabled(1);
  // Facebook is already switched off at this point, so the answer 1 comes from having no policy to
  // ask and not from a permissive one.
  app->noDataHelper = true;
  EXPECT_EQ(app->CheckLaunchLoginAllowed(facebook, params, email), 1) << "no policy without a data helper";
  app->noDataHelper = false;
  EXPECT_EQ(app->CheckLaunchLoginAllowed(facebook, params, email), 0);

  const LaunchParameters sso = Record({{kLaunchLoginTypeText, u"101"}});
  app->helper.GetLoginPolicy()->SetDomains(u"@kelu.test");
  EXPECT_EQ(app->CheckLaunchLoginAllowed(sso, params, email), 1) << "no e-mail entry, nothing to check";
  // The escapes are the UTF-8 bytes of two accented letters. The domain matches although its case
  // differs, and the e-mail handed out is the decoded text with its own case kept.
  params[Hux::CStringA("email")] = Hux::CStringA("J\xC3\xA9r\xC3\xB4me@KELU.test");
  EXPECT_EQ(app->CheckLaunchLoginAllowed(sso, params, email), 1);
  EXPECT_EQ(email, u"J\u00e9r\u00f4me@KELU.test");
  // The bytes FF and FE never occur in valid UTF-8. The domain only begins with the allowed one,
  // so this also checks that the comparison covers the domain to its end.
  params[Hux::CStringA("email")] = Hux::CStringA("\xFF\xFE@kelu.test.evil");
  EXPECT_EQ(app->CheckLaunchLoginAllowed(sso, params, email), 0);
  // Exactly two entries, in call order: the check without a data helper and the two allowed ones
  // reported nothing.
  EXPECT_EQ(ui.ArgsOf("OnLoginRefused"), (Lines{"1 6003", "1 6001"}));
}

// ---- Small queries ----

TEST_F(WebJoinTest, MatchesActiveMeeting) {
  // One item is reused for every row; both flags are set anew each time, so nothing carries over.
  FakeMeetingItem item;
  app->activeNumber = 555;
  app->activeId = u"MID";
  struct Case {
    const char16_t* number;
    const char16_t* password;
    const char16_t* id;
    int flag92, flag112;
    bool withItem;
    int expected;
  };
  // The number outranks the id: 556 fails against 555 although "MID" is right, and the id decides
  // only when no number is given. With nothing given at all, the active meeting matches. Once
  // there is an item with field 92 set, the password counts as well: with field 112 at 0 one must
  // be given, with 112 at 1 it must be empty.
  const Case cases[] = {
      {u"", u"", u"", 0, 0, false, 1},    {u"555", u"", u"", 0, 0, false, 1},   {u"556", u"", u"MID", 0, 0, false, 0},
      {u"", u"", u"MID", 0, 0, false, 1}, {u"", u"", u"OTHER", 0, 0, false, 0}, {u"555", u"", u"", 0, 0, true, 1},
      {u"555", u"", u"", 1, 0, true, 0},  {u"555", u"pw", u"", 1, 0, true, 1},  {u"555", u"pw", u"", 1, 1, true, 0},
      {u"555", u"", u"", 1, 1, true, 1},
  };
  for (const Case& c : cases) {
    item.Set(92, c.flag92).Set(112, c.flag112);
    app->activeItem = c.withItem ? &item : nullptr;
    EXPECT_EQ(app->MatchesActiveMeeting(c.number, c.password, c.id), c.expected)
        << U8(c.number) << "|" << U8(c.password) << "|" << U8(c.id) << " " << c.flag92 << c.flag112;
  }
}

TEST_F(WebJoinTest, LaunchActionQueriesAndRelays) {
  struct Case {
    const char16_t* action;
    int joinOrStart;
    int join;
  };
  // The action is compared with its case, so "Start" is not "start". Only "join" satisfies both
  // queries.
  for (const Case& c : {Case{u"join", 1, 1}, Case{u"start", 1, 0}, Case{u"Start", 0, 0}, Case{u"", 0, 0}}) {
    props->WriteText(u"com.kelu.client.launchAction", c.action, u"KeluChat", 0);
    EXPECT_EQ(app->IsLaunchActionJoinOrStart(), c.joinOrStart) << U8(c.action);
    EXPECT_EQ(app->IsLaunchActionJoin(), c.join) << U8(c.action);
  }
  // With no property store installed the query must answer 0 and not fail. The store is put back
  // afterwards for the rest of the test.
  Hux::HostInstallKeluAppPropData(nullptr);
  EXPECT_EQ(app->IsLaunchActionJoinOrStart(), 0);
  Hux::HostInstallKeluAppPropData(props.get());

  app->CallWebServiceIface2Op23(u"ignored");
  EXPECT_EQ(ws.CountCalls(2, 23), 1);
  app->SetUISink(nullptr);
  EXPECT_EQ(app->IsUIHandlingJoin(), 0);

  CQVPTApp::LaunchParamMap params;
  // No crypto service is set in this test, unlike in the next one, and neither an empty text nor a
  // filled one yields an entry.
  app->ParseWebJoinParams(u"", params);
  app->ParseWebJoinParams(u"conf.no=1&tid=abc", params);
  EXPECT_TRUE(params.empty());
}

TEST_F(WebJoinTest, WebJoinQueryIsParsedAndItsTrackingCodeKept) {
  // An empty subclass is enough, as the behaviour the parsing needs is inherited from the
  // interface type.
  struct Parser : IE2ECryptoService {
  } parser;
  ws.SetCryptoService(&parser);
  // The tracking code lives outside the fixture and survives from test to test, so it is given a
  // known value before the parsing replaces it.
  Hux::UpdateKeluJoinMeetingTrackingCode(u"old");

  CQVPTApp::LaunchParamMap params;
  // Gives three entries: confno, uname and tid. The text up to "?" and the part from "#" are left
  // out, and the percent escapes are decoded, so "Ann%20B" becomes "Ann B".
  app->ParseWebJoinParams(u"https://example.com/j?confno=123&uname=Ann%20B&tid=t%C3%A9#frag", params);
  EXPECT_EQ(params.size(), 3u);
  EXPECT_STREQ(params[Hux::CStringA("uname")].c_str(), "Ann B");
  EXPECT_EQ(U8(Hux::GetKeluJoinMeetingTrackingCode()), "t\xC3\xA9");

  // Without "tid" the code stays; a text without any entry changes nothing.
  params.clear();
  app->ParseWebJoinParams(u"confno=9", params);
  // Has only empty pieces and a value without a name. The size stays at 1, the confno entry from
  // the call before.
  app->ParseWebJoinParams(u"&&=x&", params);
  EXPECT_EQ(params.size(), 1u);
  EXPECT_EQ(U8(Hux::GetKeluJoinMeetingTrackingCode()), "t\xC3\xA9");
  // The parser is a local object while the web service outlives the test body, so the pointer has
  // to be withdrawn here, before tear-down runs.
  ws.SetCryptoService(nullptr);
}

}  // namespace

namespace {

// ---- Meetings of the meeting list ----

// A listed meeting launches with option bits 1 and 2 added; while a meeting runs, the running one comes forward
// (by number or by id) and another one goes to the user interface; an unlisted one does nothing.
TEST_F(WebJoinTest, LaunchScheduledMeetingBranches) {
  struct Case {
    const char* name;
    int64_t number;
    int state;
    int64_t activeNumber;
    const char16_t* activeId;
    int accept;
    int answer;
    Lines uiEvents;
    Lines launches;
    Lines forwards;
    Lines launchErrors;
    size_t uiKeepsItem;
  };
  // The answer says whether the meeting was found in the list, not whether it launched: the
  // refused launch also returns 1. In the row by id the numbers differ, 555 against 777, but "MID"
  // matches, and the call that brings it forward carries the active number 777.
  const Case cases[] = {
      {"not listed", 999, 0, 0, u"", 1, 0, {}, {}, {}, {}, 0},
      {"nothing running", 555, 0, 0, u"", 1, 1, {"15 0 null"}, {"1 0 0"}, {}, {}, 0},
      {"launch refused", 555, 0, 0, u"", 0, 1, {"15 0 null"}, {"1 0 0"}, {}, {"4 0"}, 0},
      {"the same meeting running", 555, 2, 555, u"", 1, 1, {}, {}, {"555 Web Join"}, {}, 0},
      {"the same meeting starting, by id", 555, 1, 777, u"MID", 1, 1, {}, {}, {"777 Web Join"}, {}, 0},
      {"another meeting running", 555, 2, 777, u"OTHER", 1, 1, {"16 0 ptr"}, {}, {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListMeeting(555, u"MID", 0x100);
    SetMeetingState(c.state);
    app->activeNumber = c.activeNumber;
    app->activeId = c.activeId;
    observer.accept = c.accept;
    observer.outCodeToGive = c.accept ? 0 : CQVXConfInstanceMgr::kLaunchPreloadRefused;

    EXPECT_EQ(app->LaunchScheduledMeeting(c.number), c.answer);

    EXPECT_EQ(ui.ArgsOf("OnPTAppEventEx"), c.uiEvents);
    EXPECT_EQ(observer.launches, c.launches);
    if (!observer.launched.empty()) {
      EXPECT_EQ(observer.launched[0].NumberAt(3), 555);
      // 0x100 with bits 1 and 2, that is 0x02 and 0x04, gives 0x106. The listed item keeps its own
      // word, as only the copy is launched.
      EXPECT_EQ(observer.launched[0].NumberAt(11), 0x106) << "bits 1 and 2 join the listed word";
    }
    EXPECT_EQ(app->forwards, c.forwards);
    EXPECT_EQ(app->launchErrors, c.launchErrors);
    EXPECT_EQ(live.size(), c.uiKeepsItem + 1) << "the listed item stays; the copy goes back unless the UI has it";
    if (c.uiKeepsItem) {
      // Walks over a copy of the set, because releasing an item erases it from live and would
      // invalidate the iterator in use. The listed item is skipped; it belongs to the meeting
      // manager and goes back in Destroy.
      for (MeetingItem* item : std::set<MeetingItem*>(live))
        if (item != app->GetMeetingMgr()->FindMeetingByNumber(555)) ws.Iface1()->ReleaseMeetingItem(item);
    }
    Fresh();
  }
}

// Flag 0 only copies the listed meeting; otherwise any running meeting is left with "Start" and the copy launched.
TEST_F(WebJoinTest, StartScheduledMeetingLeavesTheRunningOneFirst) {
  ListMeeting(555, u"MID", 0x100);
  app->StartScheduledMeeting(999, 1);
  app->StartScheduledMeeting(555, 0);
  // One call for the two requests: 999 is not in the list and stops before copying, while 555 is
  // copied even with flag 0.
  EXPECT_EQ(ws.CountCalls(1, 2), 1) << "the unlisted number makes no copy";
  EXPECT_TRUE(app->leaves.empty());
  EXPECT_TRUE(observer.launches.empty());
  // Only the listed item is left, so the copy made with flag 0 has already been given back.
  EXPECT_EQ(live.size(), 1u);

  observer.accept = 0;
  observer.outCodeToGive = CQVXConfInstanceMgr::kLaunchPreloadRefused;
  app->StartScheduledMeeting(555, 1);
  // Leaving is asked for although no meeting state was set, and with an empty meeting id, so the
  // request names no particular meeting.
  EXPECT_EQ(app->leaves, Lines{"[] Start"});
  EXPECT_EQ(observer.launches, Lines{"1 0 0"});
  ASSERT_EQ(observer.launched.size(), 1u);
  // Not even the listed word 0x100 comes along here, whereas LaunchScheduledMeeting gives 0x106
  // for the same listed meeting.
  EXPECT_EQ(observer.launched[0].NumberAt(11), 0) << "no option bits are added on this road";
  EXPECT_EQ(app->launchErrors, Lines{"4 0"});
  // The refused copy went back as well; what remains is the listed item.
  EXPECT_EQ(live.size(), 1u);
}

}  // namespace
