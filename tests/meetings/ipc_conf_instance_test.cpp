/*
 * Drives a meeting instance through the callbacks that a meeting process sets off and compares
 * what comes out: the lines recorded by the sink, the calls recorded by the host and the
 * instance's own state. The plain cases call the instance directly with no process connected. The
 * channel cases add a listener and a peer inside the test process, where a received message must
 * be drained from the listener before the sink hears of it. An expected line is the call's name
 * followed by its arguments with a space between them, so an empty argument shows as a doubled or
 * trailing space.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "meetings/meeting_start_request.h"
#include "conf_instance_doubles.h"
#include "fake_clock.h"
#include "hux/app_context.h"
#include "hux/string_convert.h"
#include "ipc_test_peer.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/conf_instance.h"
#include "meetings/ipc_listener.h"
#include "memory_app_context.h"
#include "memory_app_prop_data.h"
#include "scoped_data_dir.h"

namespace {

using conf_test::FakeInstanceHost;
using conf_test::MakeLaunchParams;
using conf_test::RecordingInstanceSink;

// Keeps the recorders outside the instances. An instance is given a bare pointer to the sink, so
// it must go first: tests hold theirs as locals, and the derived fixture holds its own as a
// member, which is destroyed before these base members.
class ConfInstanceTest : public ::testing::Test {
 protected:
  // The instance takes the parameters over, so callers do not free them afterwards. Null stands
  // for a process that was started without a meeting.
  std::unique_ptr<CQVXConfInstance> Make(ConfLaunchParam* params) {
    auto instance = std::make_unique<CQVXConfInstance>(params);
    instance->SetSink(&sink_);
    return instance;
  }

  FakeInstanceHost host_;
  RecordingInstanceSink sink_;
};

// Each row feeds one status into a fresh instance and checks the state, the sink lines and the
// restart request. The same status can report differently by action: 11 announces a join with a
// trailing 1 for action 1, with 0 for actions 2 and 4, and for action 6 reports just the state
// change.
TEST_F(ConfInstanceTest, ConferenceStatusTable) {
  struct Case {
    int action;  // 0: no launch parameters
    uint32_t status;
    int state;
    std::vector<std::string> sinkLines;
  };
  const std::vector<Case> cases = {
      {1, 2, 4, {}},
      {1, 3, 4, {"OnConfStateChanged 1"}},
      {1, 10, 4, {"OnConfStateChanged 1"}},
      {1, 9, 4, {"PostConfStatusEvent 0"}},
      {1, 11, 5, {"OnConfJoined mid 123456 1", "OnConfStateChanged 2"}},
      {2, 11, 5, {"OnConfJoined mid 123456 0", "OnConfStateChanged 2"}},
      {4, 11, 5, {"OnConfJoined mid 123456 0", "OnConfStateChanged 2"}},
      {6, 11, 5, {"OnConfStateChanged 2"}},
      {2, 12, 5, {"OnConfStateChanged 2"}},
      {2, 13, 6, {"OnConfEndedUrl mid 123456 ", "OnConfStateChanged 0"}},
      {0, 13, 6, {"OnConfEndedUrl  0 ", "OnConfStateChanged 0"}},
      {2, 14, 4, {}},
      {2, 15, 4, {"PostConfStatusEvent 1"}},
      {2, 16, 4, {"PostConfStatusEvent 2"}},
      {2, 17, 4, {"PostConfFlagEvent 1"}},
      {2, 18, 4, {"PostConfFlagEvent 0"}},
      {2, 19, 7, {"OnConfStateChanged 1"}},
      {2, 50, 4, {"OnConfRestartJoin"}},
      {2, 60, 4, {}},
      {2, 7, 4, {}},
      {2, 8, 4, {}},
  };
  for (const Case& c : cases) {
    // The sink serves all rows, so its lines are emptied for each one. The host's exit count is
    // left to add up and is checked once after the loop.
    sink_.lines.clear();
    auto instance = Make(c.action ? MakeLaunchParams(c.action) : nullptr);
    // The meeting id and number passed here differ from those in the launch parameters. The
    // expected lines show "mid 123456", so the instance reports its own values and not the ones
    // that came with the status.
    instance->OnConferenceStatus(u"ignored", 99, c.status);
    std::string what = "action " + std::to_string(c.action) + " status " + std::to_string(c.status);
    int expectedState = c.state;
    if (c.action == 0 && c.status != 13) expectedState = 1;
    EXPECT_EQ(instance->GetState(), expectedState) << what;
    EXPECT_EQ(sink_.lines, c.sinkLines) << what;
    bool restart = c.status >= 14 && c.status <= 18;
    // The conditional operator binds more loosely than the logical or, so both conditions feed it:
    // statuses 14 to 18 and 60 expect 1, and the others expect 0.
    EXPECT_EQ(instance->IsRestartRequested(), restart || c.status == 60 ? 1 : 0) << what;
    instance->Release();
  }
  EXPECT_EQ(host_.exitMarks, 3);  // statuses 13 (twice) and 19
}

// Covers what a single status per instance cannot show: a second end is reported again in full,
// and status 19 after status 15 takes the restart request back and leaves the instance not ended.
TEST_F(ConfInstanceTest, StatusesRepeatAndRestartClearsTheRequest) {
  auto params = MakeLaunchParams(2);
  // With this address set, the end line closes with it; in the table above the same field is
  // empty.
  params->GetLaunchMeetingItem()->SetPostMeetingUrl(u"https://after");
  auto instance = Make(params);
  instance->OnConferenceStatus(u"", 0, 13);
  instance->OnConferenceStatus(u"", 0, 13);
  EXPECT_EQ(sink_.Of("OnConfEndedUrl"), (std::vector<std::string>{"OnConfEndedUrl mid 123456 https://after",
                                                                  "OnConfEndedUrl mid 123456 https://after"}));
  instance->OnConferenceStatus(u"", 0, 15);
  EXPECT_EQ(instance->IsRestartRequested(), 1);
  instance->OnConferenceStatus(u"", 0, 19);
  EXPECT_EQ(instance->IsRestartRequested(), 0);
  EXPECT_EQ(instance->HasEnded(), 0);
}

// A very large meeting neither stalls the main thread nor grows the list without bound.
TEST_F(ConfInstanceTest, TwentyThousandParticipantsStayFastAndBounded) {
  auto instance = Make(MakeLaunchParams(1));
  // Thread CPU time, not wall time: a loaded machine must not fail this, a quadratic list must.
  auto cpu_now = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  };
  auto begin = cpu_now();
  for (int i = 0; i < 20000; ++i) {
    // Ids carry an "@" so that they are stored as given; a bare id would be completed first, as
    // the next test shows.
    Hux::CStringW id = Hux::FromUtf8("user" + std::to_string(i) + "@x");
    instance->OnConfPListChanged(u"mid", 1, id, u"d", u"n");
  }
  EXPECT_LT(cpu_now() - begin, std::chrono::seconds(3));
  // The first arrivals keep their places and later ones are turned away at the limit: user9999 is
  // in, user15000 is not.
  ASSERT_EQ(instance->GetParticipants().size(), CQVXConfInstance::kMaxParticipants);
  EXPECT_EQ(instance->HasParticipant(u"user0@x"), 1);
  EXPECT_EQ(instance->HasParticipant(u"user9999@x"), 1);
  EXPECT_EQ(instance->HasParticipant(u"user15000@x"), 0);
  // A leave frees its place and keeps the others in join order.
  instance->OnConfPListChanged(u"mid", 2, u"user5@x", u"d", u"n");
  // The list was full, so this join succeeds only because user5 left just before. The size is back
  // at the limit, user6 has moved up to index 5 and the newcomer stands last.
  instance->OnConfPListChanged(u"mid", 1, u"late@x", u"d", u"n");
  std::vector<Hux::CStringW> list = instance->GetParticipants();
  EXPECT_EQ(list.size(), CQVXConfInstance::kMaxParticipants);
  EXPECT_EQ(list[5], Hux::CStringW(u"user6@x"));
  EXPECT_EQ(list.back(), Hux::CStringW(u"late@x"));
  EXPECT_EQ(instance->HasParticipant(u"user5@x"), 0);
}

TEST_F(ConfInstanceTest, ParticipantsAreCompletedAndKeptOnce) {
  auto instance = Make(MakeLaunchParams(1));
  instance->OnConfPListChanged(u"mid", 1, u"u1", u"d1", u"Ann");
  instance->OnConfPListChanged(u"mid", 1, u"u1", u"d1", u"Ann");
  instance->OnConfPListChanged(u"mid", 1, u"bob@x", u"d2", u"Bob");
  // Command 3 adds nobody to the list, yet the change is still passed on to the sink.
  instance->OnConfPListChanged(u"mid", 3, u"u9", u"d9", u"Zed");
  EXPECT_EQ(instance->GetParticipants(), (std::vector<Hux::CStringW>{u"-u1@chat.example", u"bob@x"}));
  EXPECT_EQ(sink_.Of("OnConfEvent46"),
            (std::vector<std::string>{"OnConfEvent46 123456 u1 d1", "OnConfEvent46 123456 bob@x d2"}));
  // One state change for each of the four calls, including the repeated join and command 3.
  EXPECT_EQ(sink_.Of("OnConfStateChanged").size(), 4u);
  EXPECT_EQ(sink_.Of("OnConfPListChanged").back(), "OnConfPListChanged mid 3 u9 Zed");
  EXPECT_EQ(instance->HasParticipant(u"bob@x"), 1);
  // A lookup compares the stored form and does not complete the id, so the short form is not
  // found.
  EXPECT_EQ(instance->HasParticipant(u"u1"), 0);
  instance->OnConfPListChanged(u"mid", 2, u"u1", u"", u"");
  EXPECT_EQ(instance->HasParticipant(u"-u1@chat.example"), 0);
  // The end of the conference empties the list, so people from one meeting do not show up in the
  // next.
  instance->OnConferenceStatus(u"", 0, 13);
  EXPECT_EQ(instance->HasParticipant(u"bob@x"), 0);
}

TEST_F(ConfInstanceTest, StartCounterAndQueries) {
  auto start = Make(MakeLaunchParams(1));
  // For a start the first call answers 1 and the second 0, so a caller can act on the first one
  // alone. A join gets 0 at once.
  EXPECT_EQ(start->AddToStartCounter(1), 1);
  EXPECT_EQ(start->AddToStartCounter(1), 0);
  auto join = Make(MakeLaunchParams(2));
  EXPECT_EQ(join->AddToStartCounter(1), 0);
  // Without launch parameters the action type reads as 12, the instance counts as idle and
  // preloaded, and the meeting number is 0 instead of an error.
  auto preload = Make(nullptr);
  EXPECT_EQ(preload->GetActionType(), 12);
  EXPECT_EQ(preload->IsIdlePreloaded(), 1);
  EXPECT_EQ(preload->GetMeetingNumber(), 0);
  EXPECT_EQ(join->GetMeetingPassword(), Hux::CStringW(u"pw"));
  EXPECT_EQ(join->IsJoining(), 1);
}

// The first row is the baseline that reports 123456. Each further row changes one condition (the
// action, the launch option or the leave flag), and each change alone is enough to turn the number
// into 0.
TEST_F(ConfInstanceTest, ConfirmLeaveReportsTheNumberOnlyForAPlainJoin) {
  struct Case {
    int action;
    int64_t launchOption;
    bool leaveFlag;
    std::string line;
  };
  for (const Case& c :
       {Case{2, 0, false, "OnConfirmConfLeave r 1 0 123456"}, Case{1, 0, false, "OnConfirmConfLeave r 1 0 0"},
        Case{2, 1, false, "OnConfirmConfLeave r 1 0 0"}, Case{2, 0, true, "OnConfirmConfLeave r 1 0 0"}}) {
    sink_.lines.clear();
    auto* params = MakeLaunchParams(c.action);
    params->SetLaunchOption(c.launchOption);
    params->GetLaunchMeetingItem()->SetLeaveFlag(c.leaveFlag);
    auto instance = Make(params);
    instance->OnConfirmConfLeave(u"r", 1, 0);
    EXPECT_EQ(sink_.lines, std::vector<std::string>{c.line});
  }
}

// A login start has two effects: the mute settings are copied from the launch records into the
// application's properties, and the sink gets both login texts and the meeting number along with
// the reported values.
TEST_F(ConfInstanceTest, StartLoginCopiesMuteRecordsAndPassesLoginTexts) {
  hux_test::MemoryAppPropData props;
  Hux::HostInstallKeluAppPropData(&props);
  auto* params = MakeLaunchParams(2);
  // SetRecord takes key, value, section, while GetRecord takes key, section and then the output.
  // Only the audio record is set, so the video key shows what happens when a record is absent.
  params->SetRecord(u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_AUDIO", u"1", u"lcp.record.section.pt");
  params->SetLoginText1(u"panelist");
  params->SetLoginText2(u"second");
  auto instance = Make(params);
  instance->OnStartLogin(u"why", u"mid", u"pw");
  // Starting from a marker text makes a read that left its output untouched fail the comparisons
  // below.
  Hux::CStringW audio(u"unset");
  Hux::CStringW video(u"unset");
  EXPECT_TRUE(props.ReadText(u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_AUDIO", audio, u"KeluChat", 0));
  EXPECT_TRUE(props.ReadText(u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_VIDEO", video, u"KeluChat", 0));
  EXPECT_EQ(audio, Hux::CStringW(u"1"));
  EXPECT_EQ(video, Hux::CStringW(u""));
  EXPECT_EQ(sink_.lines, std::vector<std::string>{"OnStartLogin why mid pw panelist second 123456"});
  // The store is a local object, so the global pointer to it is cleared before it goes away.
  Hux::HostInstallKeluAppPropData(nullptr);

  // Without launch parameters the number comes from the reported meeting-number text.
  sink_.lines.clear();
  auto bare = Make(nullptr);
  bare->OnKeyValueUpdate(u"confno", u"987");
  bare->OnStartLogin(u"r", u"", u"");
  // The meeting id, the password and both login texts are empty, so five separators run together
  // between the reason and the number.
  EXPECT_EQ(sink_.lines, std::vector<std::string>{"OnStartLogin r     987"});
}

// The instance asks the sink for a parameter object and loads the text into it. A good text
// replaces the current parameters and is announced; a bad one is not announced and leaves the
// current parameters in use.
TEST_F(ConfInstanceTest, LaunchParamUpdateLoadsOrGivesTheObjectBack) {
  auto instance = Make(MakeLaunchParams(2));
  auto fresh = std::unique_ptr<ConfLaunchParam>(MakeLaunchParams(4));
  fresh->SetUserName(u"Ann");
  instance->OnUpdateLaunchConfParam(fresh->Serialize());
  ASSERT_NE(instance->GetLaunchParams(0), nullptr);
  EXPECT_EQ(instance->GetLaunchParams(0)->GetUserName(), Hux::CStringW(u"Ann"));
  EXPECT_EQ(instance->GetActionType(), 4);
  EXPECT_EQ(sink_.lines,
            (std::vector<std::string>{"CreateLaunchParam", "ReleaseLaunchParam", "OnLaunchConfParamUpdated"}));

  sink_.lines.clear();
  // The object is created before the text is known to be bad, hence the matching release. The
  // action type stays 4, from the earlier successful update.
  instance->OnUpdateLaunchConfParam("not a launch text");
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"CreateLaunchParam", "ReleaseLaunchParam"}));
  EXPECT_EQ(instance->GetActionType(), 4);

  sink_.lines.clear();
  // Empty text is dropped before the sink is even asked for an object.
  instance->OnUpdateLaunchConfParam("");
  EXPECT_TRUE(sink_.lines.empty());
}

TEST_F(ConfInstanceTest, TakingTheParametersClearsTheInvitationBit) {
  auto* params = MakeLaunchParams(1);
  // Bit 22 together with 5 makes 4194309. Once the parameters are taken out, bit 22 is gone and 5
  // is left, so the other bits survive.
  params->GetMeetingItem()->SetOptionWord((int64_t{1} << 22) | 5);
  auto instance = Make(params);
  // Argument 1 hands the object over to the caller, who must then delete it, whereas 0 only looks
  // at it. Afterwards the instance has no parameters and its action type reads 12 again.
  std::unique_ptr<ConfLaunchParam> taken(instance->GetLaunchParams(1));
  ASSERT_EQ(taken.get(), params);
  EXPECT_EQ(taken->GetMeetingItem()->GetOptionWord(), 5);
  EXPECT_EQ(instance->GetLaunchParams(0), nullptr);
  EXPECT_EQ(instance->GetActionType(), 12);
}

TEST_F(ConfInstanceTest, DeadlockDetectionSettingIsReadOnce) {
  hux_test::MemoryAppContext context;
  Hux::HostInstallAppContext(&context);
  // A fresh instance is built for each check, so each one meets the setting as it stands at that
  // moment. With nothing stored the answer is 0, and just the exact lower-case word "yes" turns
  // detection off.
  EXPECT_EQ(Make(nullptr)->IsDeadlockDetectionOff(), 0);
  context.WriteString(u"com.kelu.test.disable_deadlock_detect", u"yes", u"CorvelChat");
  EXPECT_EQ(Make(nullptr)->IsDeadlockDetectionOff(), 1);
  context.WriteString(u"com.kelu.test.disable_deadlock_detect", u"Yes", u"CorvelChat");
  EXPECT_EQ(Make(nullptr)->IsDeadlockDetectionOff(), 0);
  Hux::HostInstallAppContext(nullptr);
}

// For each key, checks which of three ways it goes: to the sink, to the UI as an event, or
// silently into the instance. OnUnhandledKeyValue in the sink means that the key, or that key with
// that value, was not consumed.
TEST_F(ConfInstanceTest, KeyValueUpdates) {
  struct Case {
    std::u16string key;
    std::u16string value;
    std::vector<std::string> sinkLines;
    std::vector<std::string> uiLines;
  };
  // Edge cases are mixed in: an empty "conf.callout.inprogress" falls through as unhandled, a
  // call-out status of "x" is read as 0, and an empty "com.kelu.conf.cmrend" is consumed without
  // an event although a filled one raises it.
  const std::vector<Case> cases = {
      {u"conf.callout.inprogress", u"'start", {}, {"OnPTAppEventEx 22 0 null"}},
      {u"conf.callout.inprogress", u"", {"OnUnhandledKeyValue conf.callout.inprogress "}, {}},
      {u"conf.callout.staus", u"12", {}, {"OnPTAppEventEx 22 12 null"}},
      {u"conf.callout.staus", u"x", {}, {"OnPTAppEventEx 22 0 null"}},
      {u"conf.zcaddress", u"anything", {}, {}},
      {u"confno", u"555", {"LogConfText 555"}, {}},
      {u"confid", u"cid", {"LogConfText cid"}, {}},
      {u"conf.share.status", u"Start", {}, {"OnPTAppEventEx 19 0 null"}},
      {u"conf.audio.ready", u"", {}, {"OnPTAppEventEx 20 0 null"}},
      {u"com.kelu.conf.cmrend", u"originalhost", {}, {"OnPTAppEventEx 26 1 null"}},
      {u"com.kelu.conf.cmrend", u"", {}, {}},
      {u"conf.userpaid", u"1", {}, {}},
      {u"something.else", u"v", {"OnUnhandledKeyValue something.else v"}, {}},
  };
  for (const Case& c : cases) {
    sink_.lines.clear();
    // The UI recorder is shared by all rows as well, so it is emptied together with the sink.
    host_.ui.Clear();
    auto instance = Make(MakeLaunchParams(4));
    instance->OnKeyValueUpdate(Hux::CStringW(c.key), Hux::CStringW(c.value));
    std::string what = conf_test::U8(Hux::CStringW(c.key)) + "=" + conf_test::U8(Hux::CStringW(c.value));
    EXPECT_EQ(sink_.lines, c.sinkLines) << what;
    EXPECT_EQ(host_.ui.Lines(), c.uiLines) << what;
  }
}

TEST_F(ConfInstanceTest, KeyValuesChangeTheInstanceAndItsParameters) {
  auto instance = Make(MakeLaunchParams(2));
  // Borrowed, not taken: the instance keeps the object and the updates below change it in place,
  // which is why they can be read through this pointer.
  ConfLaunchParam* p = instance->GetLaunchParams(0);
  // The word needs its leading apostrophe here to mark a call-out as in progress; the plain
  // "start" sent further down ends it and leaves the status at 0.
  instance->OnKeyValueUpdate(u"conf.callout.inprogress", u"'start");
  instance->OnKeyValueUpdate(u"conf.callout.staus", u"2");
  int status = 0;
  EXPECT_EQ(instance->GetCallOutState(status), 1);
  EXPECT_EQ(status, 2);
  // 20 is not accepted as a call-out status, so the earlier 2 stays in place.
  instance->OnKeyValueUpdate(u"conf.callout.staus", u"20");
  instance->GetCallOutState(status);
  EXPECT_EQ(status, 2);
  instance->OnKeyValueUpdate(u"conf.callout.staus", u"12");
  instance->OnKeyValueUpdate(u"conf.callout.inprogress", u"start");
  EXPECT_EQ(instance->GetCallOutState(status), 0);
  EXPECT_EQ(status, 0);

  // Negative numbers are kept, and text that is no number leaves the option word at 0.
  instance->OnKeyValueUpdate(u"conf.option", u"-9");
  instance->OnKeyValueUpdate(u"conf.optionEx", u"not a number");
  instance->OnKeyValueUpdate(u"conf.identity.option", u"77");
  EXPECT_EQ(p->GetMeetingItem()->GetOptionWord(), -9);
  EXPECT_EQ(p->GetLaunchMeetingItem()->GetOptionWord2(), 0);
  EXPECT_EQ(p->GetLaunchMeetingItem()->GetIdentityOptionWord(), 77);

  // A meeting number of 0 is ignored while launch parameters exist, so the known 123456 is not
  // lost. The 42 that follows does replace it.
  instance->OnKeyValueUpdate(u"confno", u"0");
  EXPECT_EQ(instance->GetMeetingNumber(), 123456);
  instance->OnKeyValueUpdate(u"confno", u"42");
  EXPECT_EQ(instance->GetMeetingNumber(), 42);
  instance->OnKeyValueUpdate(u"pwd", u"new");
  instance->OnKeyValueUpdate(u"uname", u"Bo");
  instance->OnKeyValueUpdate(u"com.kelu.conf.reconnectReason", u"4294967301");  // low 32 bits: 5
  // The same number as above, which is 2 to the power of 32 plus 5, but this field has 64 bits and
  // keeps it whole.
  instance->OnKeyValueUpdate(u"com.kelu.conf.reconnect.cmrIndex", u"4294967301");
  instance->OnKeyValueUpdate(u"com.kelu.client.conf.uuuid", u"uuid");
  // An empty value still counts as set: Has answers true for it below.
  instance->OnKeyValueUpdate(u"com.kelu.client.meet.appContext", u"");
  instance->OnKeyValueUpdate(u"com.kelu.conf.initVideoDeviceState", u"start");
  instance->OnKeyValueUpdate(u"conf.callinnumber", u"+1 555");
  instance->OnKeyValueUpdate(u"conf.tollfreecallinnumber", u"");
  instance->OnKeyValueUpdate(u"conf.share.status", u"start");
  instance->OnKeyValueUpdate(u"com.kelu.conf.general.settingex.freebusystatus", u"true");
  EXPECT_EQ(instance->GetMeetingPassword(), Hux::CStringW(u"new"));
  EXPECT_EQ(p->GetUserName(), Hux::CStringW(u"Bo"));
  EXPECT_EQ(p->GetReconnectReason(), 5u);
  EXPECT_EQ(p->GetReconnectCmrIndex(), 4294967301LL);
  EXPECT_EQ(p->GetConfUUID(), Hux::CStringW(u"uuid"));
  EXPECT_TRUE(p->Has("appContext"));
  EXPECT_EQ(instance->GetVideoDeviceState(), Hux::CStringW(u"start"));
  EXPECT_EQ(instance->GetCallInNumber(), Hux::CStringW(u"+1 555"));
  EXPECT_EQ(instance->IsSharing(), 1);
  // Only the exact word starts sharing; anything else, "Start" too, ends it.
  for (const auto& [value, sharing] : {std::pair<const char16_t*, int>{u"Start", 0}, {u"start", 1}, {u"stop", 0}}) {
    instance->OnKeyValueUpdate(u"conf.share.status", value);
    EXPECT_EQ(instance->IsSharing(), sharing) << Hux::ToUtf8String(Hux::CStringW(value));
  }
  EXPECT_EQ(host_.freeBusy, std::vector<int>{1});
  // None of the keys sent above fell through as unknown.
  EXPECT_TRUE(sink_.Of("OnUnhandledKeyValue").empty());

  // Without launch parameters the number text is kept.
  auto bare = Make(nullptr);
  bare->OnKeyValueUpdate(u"confno", u"0");
  EXPECT_EQ(bare->GetMeetingNumberText(), Hux::CStringW(u"0"));
}

TEST_F(ConfInstanceTest, RecordItemsAreWrittenIntoTheParameters) {
  // A record travels as one text: key, value and section, joined by this separator.
  const std::u16string sep = u"__record__item__seperator__";
  auto instance = Make(MakeLaunchParams(2));
  ConfLaunchParam* p = instance->GetLaunchParams(0);
  Hux::CStringW value;
  // Two parts are too few, so nothing is written. The lookup uses "v1" as the section to show that
  // the last part was not mistaken for one.
  instance->OnKeyValueUpdate(u"com.kelu.client.meet.apprecord", Hux::CStringW(u"k1" + sep + u"v1"));
  EXPECT_FALSE(p->GetRecord(u"k1", u"v1", value));
  // Two separators in a row give three parts with an empty middle. That is a valid record whose
  // value is empty, unlike the incomplete one before.
  instance->OnKeyValueUpdate(u"com.kelu.client.meet.apprecord", Hux::CStringW(u"k2" + sep + sep + u"sec"));
  ASSERT_TRUE(p->GetRecord(u"k2", u"sec", value));
  EXPECT_EQ(value, Hux::CStringW(u""));
  instance->OnKeyValueUpdate(
      u"com.kelu.client.meet.apprecord",
      Hux::CStringW(u"recordkey.in.computer.audio" + sep + u"1" + sep + u"lcp.record.section.confagent"));
  // This record does more than get stored: it also switches the instance's own flag and raises a
  // UI event.
  EXPECT_EQ(instance->IsInComputerAudio(), 1);
  EXPECT_EQ(host_.ui.Lines(), std::vector<std::string>{"OnPTAppEventEx 23 1 null"});
  // A record with an empty key still counts as consumed, so it is not reported as an unknown key.
  instance->OnKeyValueUpdate(u"com.kelu.client.meet.apprecord", Hux::CStringW(sep + u"v" + sep + u"s"));
  EXPECT_TRUE(sink_.Of("OnUnhandledKeyValue").empty());
}

TEST_F(ConfInstanceTest, InvitationsGoOutOnceWhenAStartedMeetingRuns) {
  auto* params = MakeLaunchParams(1);
  auto instance = Make(params);
  // Handed to the instance by SetStartRequest; the test does not delete it.
  auto* request = new MeetingStartRequest();
  request->SetTopic(u"Topic");
  request->AddInvitee(u"Ann", u"ann@x", u"", u"");
  request->AddInvitee(u"Bob", u"bob@x", u"", u"555");
  instance->SetStartRequest(request);
  sink_.invitationResult = 1;
  instance->OnConferenceStatus(u"", 0, 12);
  // Ann has no phone number, so two spaces stand where Bob's line shows 555.
  EXPECT_EQ(sink_.Of("SendCallInvitation"),
            (std::vector<std::string>{"SendCallInvitation ann@x Topic 0  123456 6",
                                      "SendCallInvitation bob@x Topic 0 555 123456 6"}));
  // The sink was not cleared, so a count that stays at 2 proves that the repeated status sent
  // nothing more.
  instance->OnConferenceStatus(u"", 0, 12);
  EXPECT_EQ(sink_.Of("SendCallInvitation").size(), 2u);

  // A join keeps its request and invites nobody.
  sink_.lines.clear();
  auto join = Make(MakeLaunchParams(2));
  auto* joinRequest = new MeetingStartRequest();
  joinRequest->AddInvitee(u"Ann", u"ann@x", u"", u"");
  join->SetStartRequest(joinRequest);
  join->OnConferenceStatus(u"", 0, 11);
  EXPECT_TRUE(sink_.Of("SendCallInvitation").empty());
}

// With the process connected: the start announcement, device-ready and the adoption of a preloaded process.
class ConfInstanceChannelTest : public ConfInstanceTest {
 protected:
  // Builds a preloaded instance, without parameters, and waits until the channel is connected,
  // since a test that sends at once would otherwise race with the connection. The elevated flag
  // set here turns up later as a record in the adopted parameters.
  void SetUp() override {
    instance_ = Make(nullptr);
    LaunchResult result;
    result.processId = static_cast<uint32_t>(::getpid());
    result.startedElevated = 1;
    instance_->CreateListener(result);
    ASSERT_TRUE(peer_.Connect());
    ASSERT_TRUE(instance_->GetListener()->GetChannelThread()->WaitConnected(3000));
  }
  // Closes the instance while the peer and the data directory still exist, before the members are
  // destroyed.
  void TearDown() override { instance_->Close(); }

  // Waits for a message with this number at or after the given index and returns everything from
  // that index up to and including it. A test can thus check what came before it too: starting at
  // 0 with the match at index 1 gives two messages. If it does not arrive, the result is empty.
  std::vector<Hux::HuxMQ_Msg> ReceivedUntil(uint32_t number, size_t from) {
    int at = peer_.WaitFor(number, from);
    std::vector<Hux::HuxMQ_Msg> out;
    if (at < 0) return out;
    for (size_t i = from; i <= static_cast<size_t>(at); ++i) out.push_back(peer_.At(i));
    return out;
  }

  // Declared first, so it is destroyed after the instance and the peer.
  hux_test::ScopedDataDir dir_;
  std::unique_ptr<CQVXConfInstance> instance_;
  ipc_test::TestPeer peer_;
};

// Follows one preloaded process through adoption, start, device-ready and login. Adopting sends
// the launch parameters (10038) and then the selection (10020). The later start sends the
// protector password first and the parameters after it.
TEST_F(ConfInstanceChannelTest, StartAnnouncementSendsProtectorKeyAndParameters) {
  EXPECT_EQ(instance_->IsProcessStarted(), 1);
  EXPECT_EQ(instance_->GetProcessId(), static_cast<uint32_t>(::getpid()));
  // Set before the start, when the instance needs it for the first message of the announcement.
  sink_.dataProtectorPassword = u"secret";
  // A preloaded process adopts the next meeting.
  EXPECT_EQ(instance_->AdoptLaunchParams(MakeLaunchParams(2)), 1);
  EXPECT_EQ(instance_->GetState(), 4);
  Hux::CStringW value;
  EXPECT_TRUE(
      instance_->GetLaunchParams(0)->GetRecord(u"recordkey.admin.already_is", u"lcp.record.section.confagent", value));
  std::vector<Hux::HuxMQ_Msg> sent = ReceivedUntil(10020, 0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].number, 10038u);
  CQVMBMessage_NotifyConfSelected selected;
  ASSERT_TRUE(selected.ParseMsg(sent[1]));
  EXPECT_EQ(selected.Get_Reason(), 2u);

  // Adoption already sent a 10038. Counting from here keeps the next wait from finding that old
  // message.
  size_t before = peer_.Count();
  instance_->OnConfStart(1, u"", u"");
  EXPECT_EQ(instance_->GetState(), 4);  // joining stays joining
  EXPECT_EQ(host_.startHooks, 1);
  sent = ReceivedUntil(10038, before);
  ASSERT_EQ(sent.size(), 2u);
  CQVMBMessage_UpdateKeyValueInfo kv;
  ASSERT_TRUE(kv.ParseMsg(sent[0]));
  EXPECT_EQ(kv.Get_Key(), Hux::CStringW(u"com.kelu.security.dataprotector.password"));
  EXPECT_EQ(kv.Get_Value(), Hux::CStringW(u"secret"));
  CQVMBMessage_UpdateLaunchConfParam lp;
  ASSERT_TRUE(lp.ParseMsg(sent[1]));
  // The text sent to the process must load into an empty object on the other side and give the
  // same meeting number.
  ConfLaunchParam loaded;
  ASSERT_TRUE(loaded.Load(lp.Get_B64String()));
  EXPECT_EQ(loaded.GetMeetingItem()->GetMeetingNumber(), 123456);

  before = peer_.Count();
  instance_->OnConferenceStatus(u"", 0, 2);
  // A size of 1 means that nothing else was sent ahead of the 10029 that status 2 sets off.
  EXPECT_EQ(ReceivedUntil(10029, before).size(), 1u);
  EXPECT_EQ(instance_->SendLeaveConf(u"9"), 1);
  EXPECT_EQ(instance_->SendPTLoginInfo(4, 11, 1, u"", 22), 1);
  // The last argument of the login call is also kept in the launch parameters, so a later copy of
  // them carries it.
  EXPECT_EQ(instance_->GetLaunchParams(0)->GetUserOption2(), 22);
}

TEST_F(ConfInstanceChannelTest, MessagesFromTheProcessReachTheSinkThroughTheDrain) {
  CQVMBMessage_NotifyConfPListChanged plist;
  plist.Set_MeetingID(u"m");
  plist.Set_cmd(1);
  plist.Set_userFBID(u"u@x");
  ASSERT_EQ(peer_.Send(plist), 1);
  // Received messages wait in a queue until this thread drains it, so the loop drains and pauses
  // in turn. It gives up after 300 rounds of 5 ms, about 1.5 seconds.
  for (int i = 0; i < 300 && sink_.Of("OnConfPListChanged").empty(); ++i) {
    instance_->GetListener()->DispatchQueuedMessages();
    usleep(5000);
  }
  EXPECT_EQ(sink_.Of("OnConfPListChanged"), std::vector<std::string>{"OnConfPListChanged m 1 u@x "});
  // Index 0 means that the acknowledgement was the first thing the peer received.
  EXPECT_EQ(peer_.WaitFor(10007), 0);
}

// Here the instance has no sink and no listener. Sends must answer 0 instead of failing on the
// absent listener.
TEST(ConfInstanceNoListenerTest, SendsAnswerZero) {
  CQVXConfInstance instance(MakeLaunchParams(2));
  EXPECT_EQ(instance.SendLaunchParams(), 0);
  EXPECT_EQ(instance.SendLeaveConf(u"9"), 0);
  // Unlike the other sends this one answers 1, and the user option is stored in the parameters.
  // Its result therefore does not tell whether a process received anything.
  EXPECT_EQ(instance.SendPTLoginInfo(0, 1, 0, u"", 2), 1);
  EXPECT_EQ(instance.GetLaunchParams(0)->GetUserOption(), 1);
  EXPECT_EQ(instance.SendCustomMessage(1, "x", 1), 0);
  EXPECT_EQ(instance.AdoptLaunchParams(nullptr), 0);
}

}  // namespace
