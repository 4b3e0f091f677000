/*
 * Runs the application's calls for starting, inviting to, accepting, joining, sharing and logging
 * meetings against recording doubles, so no meeting process starts. Requests pass through the real
 * application code and end in one of three places: an overridden method of TestApp, the Observer
 * behind the conference manager, or the fake web service and UI sink. Observer also decides the
 * outcome: a test sets accept and outCodeToGive before the call and then checks the code that
 * comes back. The fixture builds the application without a web service; a test attaches it with
 * WithWebService, often after checking the answer given without it. Recordings pile up within a
 * test, so expectations index them in call order.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/conf_event_records.h"
#include "app/pt_app_vaz.h"
#include "meetings/conf_launch_options.h"
#include "meetings/meeting_start_request.h"
#include "app/pt_app_facade.h"
#include "app/pt_app.h"
#include "chat_transport/buddy_item.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/client_version.h"
#include "hux/string_convert.h"
#include "meetings/conf_instance_mgr.h"
#include "platform/testing/fake_meeting_item.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/recording_ui_sink.h"
#include "scheduling/invitation_info_writer.h"
#include "scheduling/invitation_notify_record.h"
#include "tests/app/conf_request_double.h"
#include "tests/app/listed_data_helper.h"

namespace {

using Strings = std::vector<Hux::CStringW>;

// Overrides the steps that would leave the process or need an account. Each records its arguments
// or returns a value the test can set, while the code that leads up to them stays real.
class TestApp : public CQVPTAppVaz {
 public:
  CQVPTDataHelper* GetPTDataHelper() override { return noDataHelper ? nullptr : &helper; }
  int HasUsableAccount() override { return hasAccount; }
  void StartOrDeferInstantMeeting(int kind) override { deferredKinds.push_back(kind); }
  int RelaunchWithContactsMeeting(const StringList& jids, const Hux::CStringW& phoneText, const Hux::CStringW& topic,
                                  int64_t number) override {
    // Joined as "phones|topic|jid count|number", so one string shows what would survive the
    // relaunch. Only the number of jids is kept, not the jids themselves.
    relaunches.push_back(Hux::ToUtf8(phoneText).c_str() + std::string("|") + Hux::ToUtf8(topic).c_str() + "|" +
                         std::to_string(jids.size()) + "|" + std::to_string(number));
    return relaunchAnswer;
  }
  int RelaunchWithJoinMeeting(int64_t number, const Hux::CStringW&) override {
    joinRelaunches.push_back(number);
    return 1;
  }
  void OnMeetingSessionExpired() override { ++sessionExpired; }
  // Only "M1" is answered here. Other ids go on to the base lookup, so a test can still see how an
  // unknown or empty id is handled.
  MeetingItem* ActiveItemOf(const Hux::CStringW& id) override {
    return id == u"M1" ? &pageItem : CQVPTAppVaz::ActiveItemOf(id);
  }
  int SendLegacyChatLine(const Hux::CStringW& to, const Hux::CStringW& line) override {
    chatLines.push_back(Hux::ToUtf8String(to) + ": " + Hux::ToUtf8String(line));
    return 0;
  }
  int OpenURL(int kind, const Hux::CStringW& url) override {
    opened.push_back(std::to_string(kind) + " " + Hux::ToUtf8String(url));
    return openAnswer;
  }

  // Public so that tests can add buddies, read settings back and change answers between two calls
  // on the same application.
  ListedDataHelper helper;
  bool noDataHelper = false;
  int hasAccount = 1;
  int relaunchAnswer = 1;
  int sessionExpired = 0;
  hux_test::FakeMeetingItem pageItem;
  std::vector<std::string> opened;
  std::vector<std::string> chatLines;
  // Zero stands for a link that opened. OpenMeetingPage turns it round: 0 here gives its result 1,
  // and 7 gives 0.
  int openAnswer = 0;
  std::vector<int> deferredKinds;
  std::vector<std::string> relaunches;
  std::vector<int64_t> joinRelaunches;
};

// A copy of one start request in plain UTF-8 strings. The request reaches the observer by
// reference, so what a test reads later has to be copied during the call.
struct StartCall {
  std::vector<std::string> invitees;  // "name|jid|avatar|phone"
  std::string phones;
  std::string topic;
  int64_t optionWord = 0;
  int64_t number = 0;
  int callKind = 0;
  int requestKind = 0;
};

// Stands in for the decision to start or launch a meeting. Calls are recorded before the answer is
// given, so refused ones show up in starts and launches too.
class Observer : public IConfRequestObserver {
 public:
  int OnStartConf(const MeetingStartRequest& request, int64_t optionWord, int64_t meetingNumber, int callKind,
                  int& outCode) override {
    StartCall c;
    for (const InviteeEntry& e : request.GetInvitees())
      c.invitees.push_back(std::string(Hux::ToUtf8(e.name).c_str()) + "|" + Hux::ToUtf8(e.jid).c_str() + "|" +
                           Hux::ToUtf8(e.contact).c_str() + "|" + Hux::ToUtf8(e.phone).c_str());
    c.phones = Hux::ToUtf8(request.GetPhoneList()).c_str();
    c.topic = Hux::ToUtf8(request.GetTopic()).c_str();
    c.optionWord = optionWord;
    c.number = meetingNumber;
    // The call kind arrives twice, as an argument and inside the request. They are kept apart
    // because the phone invitation test checks the request's own kind.
    c.callKind = callKind;
    c.requestKind = request.GetCallKind();
    starts.push_back(c);
    // Written whatever accept says, so a test that wants a refusal sets both fields.
    outCode = outCodeToGive;
    return accept;
  }
  int OnLaunchConf(const MeetingItem& item, const ConfLaunchOptions& options, int& outCode) override {
    // Only the address is kept. A refused item is released after this call, so the pointer must
    // not be followed later; the action kind is copied out for that reason.
    launches.push_back(&item);
    launchKinds.push_back(options.actionKind);
    outCode = outCodeToGive;
    return accept;
  }
  int accept = 1;
  int outCodeToGive = 0;
  std::vector<StartCall> starts;
  std::vector<const MeetingItem*> launches;
  std::vector<int> launchKinds;
};

class MeetingApiTest : public testing::Test {
 protected:
  // The property store is in place before the application is built, and the observing manager
  // before the conference manager is initialised. If the ASSERT fails, gtest skips the test body
  // but still runs TearDown, which works because app is already set.
  void SetUp() override {
    Hux::HostInstallKeluAppPropData(&props);
    app = std::make_unique<TestApp>();
    ASSERT_NE(RequestObservingConfMgr::InstallOn(*app, &observer), nullptr);
    app->ConfInstanceMgr().Init(app.get(), nullptr, nullptr);
    app->SetUISink(&ui);
    // The order matters: tests reach Ann as helper.buddies[0] and Bob as helper.buddies[1].
    app->helper.Add(u"a@x", u"Ann");
    app->helper.Add(u"b@x", u"Bob");
  }
  // The item count is read only after the application is destroyed, so items it held until then
  // count as returned. The property store is taken away last, so it is still there during
  // destruction.
  void TearDown() override {
    app->SetUISink(nullptr);
    app.reset();
    EXPECT_EQ(ws.live_meeting_items(), 0) << "every meeting item goes back";
    Hux::HostInstallKeluAppPropData(nullptr);
  }
  // Separate from SetUp so that a test can first check the answer without a web service.
  void WithWebService() { app->AttachWebService(&ws); }

  hux_test::MemoryAppPropData props;
  hux_test::FakeWebService ws;
  hux_test::RecordingUISink ui;
  Observer observer;
  // Declared last, so it would be destroyed before the doubles it points to even if TearDown had
  // not reset it.
  std::unique_ptr<TestApp> app;
};

TEST(MeetingKindTest, CallKindToOptionWord) {
  // Kinds outside 0 to 6, here 7 and -1, get the same word as kind 3. Kind 5 is kind 4's word with
  // bit 12 added: 10 + 4096 = 4106. Later tests rely on these values.
  const std::map<int, int64_t> table = {{0, 3}, {1, 7}, {2, 11}, {3, 6}, {4, 10}, {5, 4106}, {6, 2}, {7, 6}, {-1, 6}};
  for (const auto& [kind, word] : table) EXPECT_EQ(CQVPTApp::MeetingKindToOptions(kind), word) << kind;
}

TEST_F(MeetingApiTest, StartWithJidBuildsOneInviteeFromTheLegacyBuddy) {
  // An empty jid and an unknown one both answer 1 without asking the observer; the size check
  // below would otherwise count more than one start.
  EXPECT_EQ(app->StartMeetingWithJid(u"", u"t", 0), 1);
  EXPECT_EQ(app->StartMeetingWithJid(u"nobody@x", u"t", 0), 1);
  EXPECT_EQ(app->StartMeetingWithJid(u"a@x", u"Topic", 5), 0);
  ASSERT_EQ(observer.starts.size(), 1u);
  const StartCall& c = observer.starts[0];
  // The name and avatar come from the buddy found by jid. The phone part is empty, hence the bar
  // at the end.
  EXPECT_EQ(c.invitees, (std::vector<std::string>{"Ann|a@x|/a/a@x|"}));
  EXPECT_EQ(c.topic, "Topic");
  EXPECT_EQ(c.optionWord, 4106);
  EXPECT_EQ(c.number, 0);
  EXPECT_EQ(c.callKind, 5);
  app->noDataHelper = true;
  EXPECT_EQ(app->StartMeetingWithJid(u"a@x", u"t", 0), 1);
  EXPECT_EQ(app->StartMeetingWithBuddy(nullptr, u"t", 0), 1);
  // The data helper is checked first: without it the answer is 1 as for the other starts, and with
  // it this call answers 10 even for a known buddy.
  EXPECT_EQ(app->StartMeetingWithJidNumber(u"a@x", 0), 1);
  app->noDataHelper = false;
  EXPECT_EQ(app->StartMeetingWithJidNumber(u"a@x", 0), 10);
}

TEST_F(MeetingApiTest, RefusedStartsAnswerTheirCodes) {
  struct Case {
    int outCode;
    int upgrade;
    int expected;
  };
  // Out code 4 becomes 14, while 0 and 1 both become 7. A required upgrade outranks the out code,
  // so the last row gives 8 instead of 14.
  for (const Case& c : {Case{0, 0, 7}, Case{4, 0, 14}, Case{1, 0, 7}, Case{4, 1, 8}}) {
    observer.accept = 0;
    observer.outCodeToGive = c.outCode;
    app->SetUpgradeRequiredFlag(c.upgrade);
    EXPECT_EQ(app->StartMeetingWithJid(u"a@x", u"t", 0), c.expected) << c.outCode << " " << c.upgrade;
  }
}

TEST_F(MeetingApiTest, StartWithContactsDeduplicatesAndJoinsPhones) {
  // Four jids give two invitees: the second a@x is a duplicate and zz@x is not in the buddy list.
  // The last argument, 2, is the kind and gives option word 11.
  EXPECT_EQ(app->StartMeetingWithContacts({u"a@x", u"b@x", u"a@x", u"zz@x"}, {u"111", u"222"}, u"T", 0, 2), 0);
  ASSERT_EQ(observer.starts.size(), 1u);
  EXPECT_EQ(observer.starts[0].invitees, (std::vector<std::string>{"Ann|a@x|/a/a@x|", "Bob|b@x|/a/b@x|"}));
  EXPECT_EQ(observer.starts[0].phones, "111;222");
  EXPECT_EQ(observer.starts[0].optionWord, 11);

  // Phones alone are enough for a start. The fourth argument is a meeting number and reaches the
  // observer unchanged.
  EXPECT_EQ(app->StartMeetingWithContacts({}, {u"111", u"222"}, u"", 777, 3), 0);
  EXPECT_TRUE(observer.starts[1].invitees.empty());
  EXPECT_EQ(observer.starts[1].phones, "111;222");
  EXPECT_EQ(observer.starts[1].number, 777);

  app->noDataHelper = true;
  // Without the data helper this call answers 5, the code also used for a lacking account, where
  // StartMeetingWithJid answers 1.
  EXPECT_EQ(app->StartMeetingWithContacts({u"a@x"}, {}, u"", 0, 0), 5);
}

TEST_F(MeetingApiTest, StartWithContactsWithoutAccountDefersOnlyWithANumber) {
  app->hasAccount = 0;
  // With number 0 there is nothing to remember, so the start is refused with 5 and no deferral is
  // recorded.
  EXPECT_EQ(app->StartMeetingWithContacts({u"a@x"}, {}, u"", 0, 0), 5);
  EXPECT_TRUE(app->deferredKinds.empty());
  EXPECT_EQ(app->GetDeferredStartNumber(), 0);
  EXPECT_EQ(app->StartMeetingWithContacts({u"a@x"}, {}, u"", 12345, 0), 0);
  EXPECT_EQ(app->GetDeferredStartNumber(), 12345);
  // The deferred kind is 3 although the caller passed kind 0. The call itself answers 0, as a
  // successful start does, yet the observer sees nothing.
  EXPECT_EQ(app->deferredKinds, (std::vector<int>{3}));
  EXPECT_TRUE(observer.starts.empty());
  // This variant takes no meeting number, so without an account it can only refuse.
  EXPECT_EQ(app->StartMeetingWithBuddies({}, {}, u"", 0), 5);
}

TEST_F(MeetingApiTest, UpgradePathStoresTheStartInsteadOfStarting) {
  app->SetUpgradeRequiredFlag(1);
  // Answer 0 here means that the relaunch took the start over, since RelaunchWithContactsMeeting
  // returned 1.
  EXPECT_EQ(app->StartMeetingWithContacts({u"a@x"}, {u"111", u"222"}, u"T", 0, 0), 0);
  IQVXBuddyItem* bob = app->helper.buddies[1].get();
  EXPECT_EQ(app->StartMeetingWithBuddies({nullptr, bob}, {u"9"}, u"U", 0), 0);
  app->relaunchAnswer = 0;
  // When the relaunch answers 0 the caller gets 8, the same code as a start refused because of an
  // upgrade.
  EXPECT_EQ(app->StartMeetingWithBuddies({bob}, {}, u"U", 0), 8);
  // Each phone ends with a semicolon here ("111;222;"), unlike the start request, which only puts
  // one between phones ("111;222"). The second entry counts one jid because the null buddy was
  // dropped, and the third shows that the failed relaunch was attempted.
  EXPECT_EQ(app->relaunches, (std::vector<std::string>{"111;222;|T|1|0", "9;|U|1|0", "|U|1|0"}));
  EXPECT_TRUE(observer.starts.empty());
}

TEST_F(MeetingApiTest, StartWithBuddiesSkipsNullsAndInvitePhonesUsesTheInviteKind) {
  IQVXBuddyItem* ann = app->helper.buddies[0].get();
  // Ann is given twice with a null between; the null is skipped and the repeat is merged into one
  // invitee.
  EXPECT_EQ(app->StartMeetingWithBuddies({ann, nullptr, ann}, {u"5"}, u"T", 1), 0);
  EXPECT_EQ(observer.starts[0].invitees, (std::vector<std::string>{"Ann|a@x|/a/a@x|"}));
  EXPECT_EQ(observer.starts[0].optionWord, 7);

  // The repeated phone "1" is dropped. Each remaining phone becomes its own invitee with the
  // shared name and no jid or avatar, rather than going into the phone list.
  EXPECT_EQ(app->InvitePhonesToMeeting(0, {u"1", u"1", u"2"}, u"Guest", u"T"), 0);
  EXPECT_EQ(observer.starts[1].invitees, (std::vector<std::string>{"Guest|||1", "Guest|||2"}));
  EXPECT_EQ(observer.starts[1].number, 0) << "no meeting runs";
  EXPECT_EQ(observer.starts[1].requestKind, MeetingStartRequest::kKindInvite);
  // The first argument chooses the request's kind: 0 gives kKindInvite and 4 gives kKindNone.
  EXPECT_EQ(app->InvitePhonesToMeeting(4, {u"1"}, u"Guest", u"T"), 0);
  EXPECT_EQ(observer.starts[2].requestKind, MeetingStartRequest::kKindNone);
  app->hasAccount = 0;
  EXPECT_EQ(app->InvitePhonesToMeeting(0, {u"1"}, u"Guest", u"T"), 5);
}

TEST_F(MeetingApiTest, InstantStartWithInviteesReportsARefusal) {
  // The answer is the other way round from the starts above: 1 means started and 0 refused. Kind 6
  // gives option word 2.
  EXPECT_EQ(app->StartMeetingWithInvitees({}, {}, u"", 6), 1);
  EXPECT_EQ(observer.starts[0].optionWord, 2);
  observer.accept = 0;
  observer.outCodeToGive = 4;
  EXPECT_EQ(app->StartMeetingWithInvitees({}, {}, u"", 3), 0);
  ASSERT_EQ(ui.ArgsOf("OnPTAppEvent").size(), 1u);
  // rfind with position 0 tests for a prefix, so event 31 is required while the value after it is
  // left open.
  EXPECT_EQ(ui.ArgsOf("OnPTAppEvent")[0].rfind("31 ", 0), 0u);
  app->SetUpgradeRequiredFlag(1);
  EXPECT_EQ(app->StartMeetingWithInvitees({}, {}, u"", 3), 0);
  // With an upgrade required, the refusal is reported as event 14 through OnPTAppEventEx instead
  // of as event 31.
  EXPECT_EQ(ui.ArgsOf("OnPTAppEventEx"), (std::vector<std::string>{"14 0 null"}));
}

// Fills the record with values that differ from field to field, so a value that lands in the wrong
// slot of the meeting item shows up. The sender jid contains path separators on purpose, for the
// avatar path check.
InvitationNotifyRecord Invitation() {
  InvitationNotifyRecord r;
  r.secondText = u"caller@x";
  r.mainText = u"MID";
  r.fourthText = u"pw";
  r.firstValue = 3;
  r.secondValue = 98765;
  r.thirdValue = (int64_t{1} << 15);
  r.senderJid = u"../../etc";
  r.channelText = u"six";
  r.displayText = u"seven";
  r.firstTextCopy = u"eight";
  r.flag = 1;
  return r;
}

TEST_F(MeetingApiTest, AcceptLaunchesTheItemAndRefusalReleasesIt) {
  InvitationNotifyRecord r = Invitation();
  EXPECT_EQ(app->AcceptCallInvitation(&r, u"", 1), 1) << "no web service";
  WithWebService();
  // The service is attached by now, so this 1 comes from the null record alone.
  EXPECT_EQ(app->AcceptCallInvitation(nullptr, u"", 1), 1);
  EXPECT_EQ(app->AcceptCallInvitation(&r, u"", 1), 0);
  ASSERT_EQ(observer.launchKinds, (std::vector<int>{3}));

  // What the item held when it was launched: read it from a refused launch's copy.
  observer.accept = 0;
  observer.outCodeToGive = 4;
  hux_test::FakeMeetingItem seen;
  // The second function runs when an item is given back. It copies the item just before deleting
  // it, the last moment its values can be read.
  ws.SetMeetingItemFactory([&] { return new hux_test::FakeMeetingItem(); },
                           [&](MeetingItem* item) {
                             seen = *static_cast<hux_test::FakeMeetingItem*>(item);
                             delete static_cast<hux_test::FakeMeetingItem*>(item);
                           });
  // Launches share the starts' code for out code 4, which is 14. Out code 1 differs: further down
  // it gives 2, where a refused start gives 7.
  EXPECT_EQ(app->AcceptCallInvitation(&r, u"", 1), 14);
  EXPECT_EQ(seen.TextAt(2), u"MID");
  EXPECT_EQ(seen.TextAt(8), u"pw");
  EXPECT_EQ(seen.NumberAt(11), 3);
  EXPECT_EQ(seen.NumberAt(3), 98765);
  EXPECT_EQ(seen.NumberAt(93), 1);
  EXPECT_EQ(seen.NumberAt(75), 0);
  std::vector<Hux::CStringW> texts = seen.ListAt(15);
  ASSERT_EQ(texts.size(), 4u);
  // The jid is passed on as text unchanged; only the avatar path in entry 3 is left empty because
  // of it.
  EXPECT_EQ(texts[1], u"../../etc");
  EXPECT_TRUE(texts[3].IsEmpty()) << "a caller id that is no safe file name gives no avatar path";
  observer.outCodeToGive = 1;
  EXPECT_EQ(app->JoinMeetingFromItem(&r), 2);
  EXPECT_EQ(app->LaunchInvitationMeeting(&r, 0), 2);
}

TEST_F(MeetingApiTest, DeclineAnswersByComponentsOnly) {
  InvitationNotifyRecord r = Invitation();
  // A null record and an absent web service share the answer 1, so a caller cannot tell them
  // apart.
  EXPECT_EQ(app->DeclineCallInvitation(nullptr, u""), 1);
  EXPECT_EQ(app->DeclineCallInvitation(&r, u""), 1) << "no web service";
  WithWebService();
  EXPECT_EQ(app->DeclineCallInvitation(&r, u""), 0) << "even when no channel sent the answer";
  EXPECT_EQ(app->CannotStartMeeting(1, 0), 0);
  EXPECT_EQ(app->CannotStartMeeting(0, 0), 1);
}

TEST_F(MeetingApiTest, LeaveAndNotSupported) {
  EXPECT_EQ(app->LeaveMeeting(u"", u"Start"), 6) << "no meeting process took the leave";
  EXPECT_EQ(app->ReturnNotSupported10(0, 0), 10);
  EXPECT_EQ(app->ReturnNotSupported10At14(0, 0), 10);
  EXPECT_EQ(app->GetConfManagerNull(), nullptr);
  EXPECT_EQ(app->GetMeetingState(), 0);
}

TEST_F(MeetingApiTest, JoinWithParamsLaunchesOrGivesTheItemBack) {
  WithWebService();
  MeetingItem* item = ws.Iface1()->CreateMeetingItem(0, 0);
  // With a second argument of 0 the item goes back at once and the observer is not asked, which is
  // why launchKinds below has two entries for three calls.
  app->JoinMeetingWithParams(item, 0, 0);
  EXPECT_EQ(ws.live_meeting_items(), 0);
  item = ws.Iface1()->CreateMeetingItem(0, 0);
  // Bit 0x40 in the option word selects action kind 1; the next item, left as created, is launched
  // as kind 2.
  item->SetOptionWord(0x40);
  app->JoinMeetingWithParams(item, 1, 0);
  item = ws.Iface1()->CreateMeetingItem(0, 0);
  observer.accept = 0;
  observer.outCodeToGive = 4;
  // The call takes the item over even when the launch is refused. The test does not release it,
  // and TearDown would report it as still live.
  app->JoinMeetingWithParams(item, 1, 0);
  EXPECT_EQ(observer.launchKinds, (std::vector<int>{1, 2}));
  ASSERT_EQ(ui.ArgsOf("OnPTAppEvent").size(), 1u);
  EXPECT_EQ(ui.ArgsOf("OnPTAppEvent")[0].rfind("31 ", 0), 0u);
}

// ---- Meeting-process events ----

TEST_F(MeetingApiTest, KeyValueTable) {
  // One row per key and value, with the expected count of expired sessions, the idle minutes
  // afterwards and the number of UI calls. A recognised key is used up even when its value is no
  // good, as "x5" and "nope" show: nothing changes and the UI hears nothing. Keys are compared
  // with case, so the upper-case idle key counts as unknown and goes to the UI.
  struct Case {
    const char16_t* key;
    const char16_t* value;
    int expired;
    int idle;
    size_t uiCalls;
  };
  // Read rather than written as a number, so the rows that expect no change hold whatever the
  // helper starts with.
  const int idleBefore = app->helper.GetIdleMinutes();
  const Case cases[] = {
      {u"com.kelu.ipc.conf.event", u"com.kelu.ipc.conf.event.sessionexpired", 1, idleBefore, 0},
      {u"com.kelu.ipc.conf.event", u"other", 0, idleBefore, 0},
      {u"messenger.idle.inminutes", u"x5", 0, idleBefore, 0},
      {u"messenger.idle.inminutes", u"15", 0, 15, 0},
      {u"com.kelu.conf.leave.complete", u"12345", 0, idleBefore, 0},
      {u"com.kelu.conf.leave.complete", u"nope", 0, idleBefore, 0},
      {u"MESSENGER.IDLE.INMINUTES", u"3", 0, idleBefore, 1},
      {u"some.key", u"v", 0, idleBefore, 1},
  };
  for (const Case& c : cases) {
    // Each row starts from the same state; otherwise the 15 set by one row would leak into the
    // next.
    app->helper.SetIdleMinutes(idleBefore);
    app->sessionExpired = 0;
    ui.Clear();
    app->OnUnhandledKeyValue(c.key, c.value);
    EXPECT_EQ(app->sessionExpired, c.expired) << Hux::ToUtf8(c.key).c_str();
    EXPECT_EQ(app->helper.GetIdleMinutes(), c.idle) << Hux::ToUtf8(c.key).c_str();
    EXPECT_EQ(ui.calls().size(), c.uiCalls) << Hux::ToUtf8(c.key).c_str();
    if (c.uiCalls) {
      // An unknown key is passed on as event 11 with a pointer argument, unlike the other Ex
      // events in these tests, which carry null.
      EXPECT_EQ(ui.Lines()[0], "OnPTAppEventEx 11 0 ptr");
    }
  }
}

TEST_F(MeetingApiTest, StateChangesBecomeUIEvents) {
  WithWebService();
  for (int state : {1, 2, 0}) app->OnConfStateChanged(state);
  EXPECT_EQ(ui.ArgsOf("OnPTAppEvent"), (std::vector<std::string>{"22 1", "22 2", "22 0"}));
  // Three state changes lead to three web service calls, two at place 40 and one at 41.
  EXPECT_EQ(ws.CountCalls(hux_test::kWsMain, 40), 2);
  EXPECT_EQ(ws.CountCalls(hux_test::kWsMain, 41), 1);
  // The sink is checked before anything else happens, so without it the web service is not told
  // either.
  app->SetUISink(nullptr);
  ws.ClearCalls();
  app->OnConfStateChanged(1);
  EXPECT_EQ(ws.calls().size(), 0u) << "nothing at all without a UI sink";
}

TEST_F(MeetingApiTest, SmallSinkOperations) {
  int flag = 0;
  app->OnConfRelaunchBegin(flag);
  // The flag is an output: the call sets it to 1 besides raising event 4.
  EXPECT_EQ(flag, 1);
  app->OnConfRelaunchResult(3);
  app->OnConfLaunchError(3, 9);
  app->OnEndSetting(0x55);
  app->OnStartSetting(7);
  // The arguments 3 and 9 do not appear in events 5 and 6, while the two settings events carry
  // their value: 0x55 is 85.
  EXPECT_EQ(ui.Lines(),
            (std::vector<std::string>{"OnPTAppEventEx 4 0 null", "OnPTAppEventEx 5 0 null", "OnPTAppEventEx 6 0 null",
                                      "OnPTAppEvent 17 85", "OnPTAppEvent 18 7"}));
  EXPECT_EQ(app->helper.GetGeneralSettings(), 0x55u);
  EXPECT_EQ(app->IsUpgradeRequired(), 0);
  app->SetUpgradeRequiredFlag(1);
  EXPECT_EQ(app->IsUpgradeRequired(), 1);
  app->OnJoinFailForForceUpdate(42, u"pw");
  EXPECT_EQ(app->joinRelaunches, (std::vector<int64_t>{42}));
}

TEST_F(MeetingApiTest, StartLoginWithMeetingWritesTheLoginAction) {
  // The case with number 0 runs first, while the store is still empty, so the failed read of
  // meetNO proves that no number was written.
  app->OnStartLoginWithMeeting(u"r", u"MID", u"pw", u"pk", u"x", 0);
  Hux::CStringW value;
  EXPECT_TRUE(props.ReadText(u"com.kelu.client.loginAction", value, u"KeluChat", 0));
  EXPECT_EQ(value, u"start");
  EXPECT_FALSE(props.ReadText(u"com.kelu.client.loginAction.meetNO", value, u"KeluChat", 0));
  app->OnStartLoginWithMeeting(u"r", u"MID", u"pw", u"pk", u"x", 777);
  EXPECT_TRUE(props.ReadText(u"com.kelu.client.loginAction.meetNO", value, u"KeluChat", 0));
  EXPECT_EQ(value, u"777");
  EXPECT_EQ(ui.ArgsOf("OnPTAppEventEx"), (std::vector<std::string>{"12 0 null", "12 0 null"}));
}

// ---- Active meeting and meeting log ----

TEST_F(MeetingApiTest, MeetingLogLineGolden) {
  // Taken from the running build, so the expected line follows the version without being edited.
  const Hux::CStringW version = Hux::FromUtf8(Hux::GetCurrentVersion());
  ASSERT_FALSE(version.IsEmpty());
  Hux::CStringW line = app->BuildMeetingLogLine(u"x", 0);
  // The spacing is part of the check: there is no blank before [Version and one before [IsLeaving.
  // Both ids are empty because no meeting runs.
  EXPECT_EQ(line, u"x\r\n[MeetingID:] [MyKeluID:][Version:" + version + u"] [IsLeaving:No]");
  EXPECT_EQ(app->BuildMeetingLogLine(u"bye", 1), u"bye\r\n[MeetingID:] [MyKeluID:][Version:" + version + u"] [IsLeaving:Yes]");
  EXPECT_EQ(app->AddMeetingLogLine(u"x", 0, 0), 0) << "no web service";
  WithWebService();
  EXPECT_EQ(app->AddMeetingLogLine(u"", 0, 0), 0);
  EXPECT_EQ(app->AddMeetingLogLine(u"x", 0, 7), 1);
  // Of the three attempts only the last went out; the one without a service and the one with empty
  // text sent nothing.
  ASSERT_EQ(ws.CountCalls(6, 2), 1);
}

// The upload's result comes back under the id the upload was given; nothing else reaches the UI as event 29.
TEST_F(MeetingApiTest, MeetingLogUploadResultReachesTheUI) {
  WithWebService();
  ui.Clear();
  EXPECT_EQ(app->OnPendingRequestResult(u"", 0), 1) << "no upload yet: an empty id matches nothing";
  EXPECT_TRUE(ui.Lines().empty());
  ASSERT_EQ(app->AddMeetingLogLine(u"x", 0, 0), 1);
  const Hux::CStringW id = Hux::FromUtf8(ws.last_request_id());
  ASSERT_FALSE(id.IsEmpty());
  ui.Clear();
  // The answer is 1 for an id that does not match as well, so it says nothing about a match. Only
  // the recorded UI lines do.
  EXPECT_EQ(app->OnPendingRequestResult(u"other", 5), 1);
  EXPECT_EQ(app->OnPendingRequestResult(u"", 5), 1);
  EXPECT_TRUE(ui.Lines().empty());
  app->OnPendingRequestResult(id, 3);
  EXPECT_EQ(ui.Lines(), (std::vector<std::string>{"OnPTAppEvent 29 3"}));
}

TEST_F(MeetingApiTest, OpenMeetingPageOpensTheItemsPageText) {
  // Slots 45, 49 and 51 hold the texts of pages 0, 1 and 2. Page 2 is left empty on purpose.
  app->pageItem.Set(45, u"https://w/0").Set(49, u"https://w/1").Set(51, u"");
  IQVPTAppAPI* api = app.get();
  EXPECT_EQ(api->OpenMeetingPage(u"M1", 0), 0) << "no web service";
  WithWebService();
  // The third row separates trying from succeeding: the link is handed over, but the opener
  // answers 7 and the result is 0. An empty page text, a page beyond 2 and an unknown or empty id
  // open nothing.
  const struct {
    const char16_t* id;
    int page;
    int openAnswer;
    int result;
    const char* opened;
  } cases[] = {
      {u"M1", 0, 0, 1, "5 https://w/0"}, {u"M1", 1, 0, 1, "5 https://w/1"}, {u"M1", 1, 7, 0, "5 https://w/1"},
      {u"M1", 2, 0, 0, nullptr},         {u"M1", 3, 0, 0, nullptr},         {u"M2", 0, 0, 0, nullptr},
      {u"", 0, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    app->opened.clear();
    app->openAnswer = c.openAnswer;
    EXPECT_EQ(api->OpenMeetingPage(c.id, c.page), c.result) << c.page;
    EXPECT_EQ(app->opened, c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{}) << c.page;
  }
}

TEST_F(MeetingApiTest, ShouldAutoSignInAfterAnEarlierSignInUnlessALaunchActionSignsIn) {
  const struct {
    const char16_t* lastLogin;  // null: never written
    const char16_t* action;     // null: never written
    // The action must match exactly. "Join" with a capital and "start-no-login", which only begins
    // with "start", do not stop the sign-in.
    int expected;
  } cases[] = {
      {nullptr, nullptr, 0},        {u"", nullptr, 0},          {u"1767603600", nullptr, 1},
      {u"1767603600", u"join", 0},  {u"1767603600", u"start", 0}, {u"1767603600", u"schedule", 0},
      {u"1767603600", u"start-no-login", 1}, {u"1767603600", u"Join", 1},
  };
  for (const auto& c : cases) {
    // A new store for each row keeps a value written by one row from being read by the next. It
    // dies at the end of the pass, so the host pointer has to be replaced before it is used again.
    hux_test::MemoryAppPropData fresh;
    Hux::HostInstallKeluAppPropData(&fresh);
    if (c.lastLogin) fresh.WriteText(u"com.kelu.client.lastLoginTime", c.lastLogin, u"KeluChat", 0);
    if (c.action) fresh.WriteText(u"com.kelu.client.launchAction", c.action, u"KeluChat", 0);
    EXPECT_EQ(static_cast<IQVPTAppAPI*>(app.get())->ShouldAutoSignIn(), c.expected)
        << (c.lastLogin ? Hux::ToUtf8String(c.lastLogin) : "-") << " " << (c.action ? Hux::ToUtf8String(c.action) : "-");
  }
  Hux::HostInstallKeluAppPropData(nullptr);
  EXPECT_EQ(app->ShouldAutoSignIn(), 0) << "no property store";
  // Puts the fixture's store back, so the application is not destroyed with none installed.
  Hux::HostInstallKeluAppPropData(&props);
}

TEST_F(MeetingApiTest, DeviceScreenNameThroughTheFacade) {
  IQVPTAppAPI* api = app.get();
  api->SetDeviceScreenName(u"Room 5");
  Hux::CStringW out = u"stale";
  EXPECT_EQ(api->GetDeviceScreenName(out), u"Room 5");
  EXPECT_EQ(out, u"Room 5");
}

TEST_F(MeetingApiTest, PingListIsRefusedWhileAnUpgradeIsRequired) {
  Hux::CStringW id;
  EXPECT_EQ(app->FetchPingList(id), 0) << "no web service";
  WithWebService();
  // The same call that answered 0 a moment ago now answers 1 and fills in the request id.
  EXPECT_EQ(app->FetchPingList(id), 1);
  EXPECT_FALSE(id.IsEmpty());
  EXPECT_EQ(ws.CountCalls(0, 47), 1);
  EXPECT_EQ(app->IsUpgradeRequired(), 0);
  app->OnUpgradeRequired();
  EXPECT_EQ(app->IsUpgradeRequired(), 1);
  Hux::CStringW second;
  EXPECT_EQ(app->FetchPingList(second), 0);
  EXPECT_TRUE(second.IsEmpty());
  EXPECT_EQ(ws.CountCalls(0, 47), 1) << "no list request while an upgrade is required";
}

TEST_F(MeetingApiTest, ServerConfigIsKeptForTheMeetingProcesses) {
  ASSERT_NE(app->GetLaunchHelperObject(), nullptr);
  EXPECT_TRUE(app->GetLaunchHelperObject()->texts[0].IsEmpty());
  TenStringRecord config;
  config.texts[0] = u"xmpp.example";
  config.texts[9] = u"gw.example";
  app->ApplyServerConfig(config);
  // The first and last of the ten texts are checked, so a copy that stops short would be noticed.
  EXPECT_EQ(app->GetLaunchHelperObject()->texts[0], u"xmpp.example");
  EXPECT_EQ(app->GetLaunchHelperObject()->texts[9], u"gw.example");
}

TEST(FacadeFunctionsTest, FallbacksWithoutTheApplication) {
  // A plain TEST, because the fixture would create an application. It also needs earlier fixture
  // tests in the same process to have destroyed theirs.
  ASSERT_EQ(GetPTApp(), nullptr);
  Hux::CStringW id = u"stale";
  EXPECT_EQ(PTAppStartDownload(u"https://a/x.png", u"/tmp/x.png", 0, id), 0);
  EXPECT_EQ(GetPTAppXmppBuddyValue(u"a@x"), 0);
  // Has no result to check; the test passes if the call returns without an application.
  PTAppScheduleDataHelperRefresh();
}

TEST_F(MeetingApiTest, DownloadAndRegisteredPhoneRelays) {
  EXPECT_EQ(GetPTApp(), app.get());
  Hux::CStringW id;
  EXPECT_EQ(app->StartDownload(u"https://a/x.png", u"/tmp/x.png", 0, id), 0) << "no web service";
  WithWebService();
  // The free function finds the application through GetPTApp and reaches the web service through
  // it.
  EXPECT_NE(PTAppStartDownload(u"https://a/x.png", u"/tmp/x.png", 0, id), 0);
  EXPECT_EQ(ws.CountCalls(0, 37), 1);
  EXPECT_FALSE(id.IsEmpty());
  EXPECT_EQ(GetPTAppXmppBuddyValue(u"nobody@x"), 0);
  Hux::CStringW number = u"stale", second = u"stale";
  // The answer is 1 although no phone is known; both outputs are emptied, so the stale texts do
  // not survive.
  EXPECT_EQ(app->GetRegisteredPhone(number, second), 1);
  EXPECT_TRUE(number.IsEmpty() && second.IsEmpty());
}

// The caller gets a chat line with the meeting's link; the format fills only its first two "%s".
TEST_F(MeetingApiTest, ShareMeetingItemSendsTheLinkToTheCaller) {
  InvitationNotifyRecord r = Invitation();
  r.secondText = u"caller@x";
  EXPECT_EQ(app->ShareMeetingItem(&r, u"%s: %s"), 1) << "no web service";
  WithWebService();
  EXPECT_EQ(app->ShareMeetingItem(nullptr, u"%s: %s"), 1);
  ws.SetAnswerText(hux_test::kWsLaunchHelper, 3, u"https://j/MID");
  // In the second row "%d", the later "%s" pair's last one and "%n" come out as they went in: the
  // format is treated as text with two places to fill, first the own name and then the link.
  const struct {
    const char16_t* format;
    const char* line;
  } cases[] = {
      {u"%s shares %s", "caller@x: Own shares https://j/MID"},
      {u"%s %d %s %s %n", "caller@x: Own %d https://j/MID %s %n"},
      {u"no texts", "caller@x: no texts"},
  };
  app->helper.SetOwnDisplayName(u"Own");
  for (const auto& c : cases) {
    app->chatLines.clear();
    // Clearing here makes the count below cover one send, and leaves only the last pass in the
    // call list read after the loop.
    ws.ClearCalls();
    EXPECT_EQ(app->ShareMeetingItem(&r, c.format), 0);
    EXPECT_EQ(app->chatLines, std::vector<std::string>{c.line});
    EXPECT_EQ(ws.CountCalls(1, 24), 1) << "the builder goes back";
  }
  const std::vector<int> builderPlaces = [&] {
    std::vector<int> places;
    for (const auto& call : ws.calls())
      if (call.iface == hux_test::kWsLaunchHelper) places.push_back(call.place);
    return places;
  }();
  // The link is read last, at place 3, after the caller has gone in at place 6 and the meeting id
  // at place 8.
  EXPECT_EQ(builderPlaces, (std::vector<int>{11, 5, 6, 8, 3}));
  EXPECT_NE(ws.CallsTo(hux_test::kWsLaunchHelper, 6)[0].args.find("caller@x"), std::string::npos);
  EXPECT_NE(ws.CallsTo(hux_test::kWsLaunchHelper, 8)[0].args.find("MID"), std::string::npos);

  app->chatLines.clear();
  // Makes the builder fail to give a link. The call still answers 0, so the caller is not told
  // that no line was sent.
  ws.SetAnswer(hux_test::kWsLaunchHelper, 3, 0);
  EXPECT_EQ(app->ShareMeetingItem(&r, u"%s %s"), 0);
  EXPECT_TRUE(app->chatLines.empty()) << "no link, no line";
}

TEST_F(MeetingApiTest, LeaveActionAndCallOut) {
  Hux::CStringW value;
  // The unknown action 2 is tried first, while the store is empty, so the failed read shows that
  // it writes nothing.
  app->SetLeaveAction(2);
  EXPECT_FALSE(props.ReadText(u"com.kelu.client.leaveAction", value, u"KeluChat", 0));
  app->SetLeaveAction(0);
  EXPECT_TRUE(props.ReadText(u"com.kelu.client.leaveAction", value, u"KeluChat", 0));
  EXPECT_EQ(value, u"restart");
  app->SetLeaveAction(1);
  EXPECT_TRUE(props.ReadText(u"com.kelu.client.leaveAction", value, u"KeluChat", 0));
  EXPECT_EQ(value, u"none");
  EXPECT_EQ(app->EndCallOut(), 0);
  Hux::CStringW a, b, c;
  int v = 0;
  int64_t n = 0;
  // Without a running meeting this answers 0, the same as GetMeetingText26 does for an empty id.
  EXPECT_EQ(app->GetActiveMeetingInfo(a, b, v, n, c), 0);
  EXPECT_EQ(app->GetMeetingText26(u"", a), 0);
}

// ---- Invitation-result document ----

TEST(InvitationDocumentTest, Golden) {
  FNAppXML::CFNXML_InvittionInfo_Writer writer;
  // The arguments after the name are success and reason. Success leaves both attributes out; a
  // failure writes both, as for Bob.
  writer.AddFBIMBuddy("Ann", 1, 0);
  writer.AddFBIMBuddy("Bob", 0, 3);
  // A buddy with an empty name is dropped, so the output has no third element in FBIM.
  writer.AddFBIMBuddy("", 0, 1);
  // The text is not split at the semicolon; both addresses stay in one Buddy element.
  writer.AddEmailBuddy("a@x;b@y", 0, 1);
  Hux::CStringA xml;
  ASSERT_EQ(writer.ToString(xml), 1);
  EXPECT_STREQ(xml.c_str(),
               "<Invitation><FBIM><Buddy>Ann</Buddy><Buddy success=\"0\" reason=\"3\">Bob</Buddy></FBIM>"
               "<Email><Buddy success=\"0\" reason=\"1\">a@x;b@y</Buddy></Email></Invitation>");
}

}  // namespace
