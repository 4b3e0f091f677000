// The partner application object's task queues and command-line entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_journal.h"
#include "kelu_data/account_store.h"
#include "kelu_data/meeting_history_data.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/memory_account_store.h"
#include "signin/account_manager.h"
#include "messenger_store/vaz_feature_hook.h"
#include "tests/signin/sink_test_app.h"

namespace partner_app_test {
namespace {

// Exercises the partner application object: task queues, launch texts, the partner user API,
// sign-in events, the deferred Google sign-in, the meeting-history merge and the language text. A
// fixture owns the application, and fakes around it record what goes out and choose what comes
// back, so a test makes a call and then compares the recorded lines. Where a fake web service is
// attached it is a local declared after the fixture and thus destroyed first, so those tests
// detach it before they end.
class LoggingTask : public ITaskBase {
 public:
  LoggingTask(std::string name, std::vector<std::string>* log, CQVPTAppVaz::TaskQueue* requeueTo = nullptr)
      : name_(std::move(name)), log_(log), requeueTo_(requeueTo) {}
  // Logged from the destructor, so the log tells when the queue gives up a task as well as whether
  // it ran.
  ~LoggingTask() override { log_->push_back("delete " + name_); }
  void Run() override {
    log_->push_back("run " + name_);
    // The follow-up task gets no queue of its own, so the chain stops after one: "a" queues "a+",
    // which queues nothing.
    if (requeueTo_) requeueTo_->push_back(std::make_unique<LoggingTask>(name_ + "+", log_));
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  CQVPTAppVaz::TaskQueue* requeueTo_;
};

TEST(PartnerTaskQueueTest, DrainRunsWhatWasQueuedBeforeIt) {
  std::vector<std::string> log;
  CQVPTAppVaz::TaskQueue queue;
  queue.push_back(std::make_unique<LoggingTask>("a", &log, &queue));
  queue.push_back(std::make_unique<LoggingTask>("b", &log));
  // True runs the tasks. Each is destroyed before the next one runs, as the interleaved log shows.
  CQVPTAppVaz::DrainTaskQueue(queue, true);
  EXPECT_EQ(log, (std::vector<std::string>{"run a", "delete a", "run b", "delete b"}));
  // The task queued while the drain ran waits for the next one.
  ASSERT_EQ(queue.size(), 1u);
  log.clear();
  // With false the drain destroys the tasks without running them, so a+ leaves a delete line
  // alone.
  CQVPTAppVaz::DrainTaskQueue(queue, false);
  EXPECT_EQ(log, (std::vector<std::string>{"delete a+"}));
  EXPECT_TRUE(queue.empty());
}

TEST(PartnerTaskQueueTest, IdleTickRunsIdleTasksAndDestructionDropsThemUnrun) {
  std::vector<std::string> log;
  {
    // The inner scope ends the application while the log is still alive, so what its destructor
    // does to waiting tasks can be read afterwards.
    sink_test::SinkFixture f;
    f.app->AddIdleTask(std::make_unique<LoggingTask>("tick", &log));
    f.app->OnIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"run tick", "delete tick"}));
    log.clear();
    f.app->AddIdleTask(std::make_unique<LoggingTask>("late", &log));
    f.app->AddLoginResultTask(std::make_unique<LoggingTask>("login", &log));
  }
  // The login task goes first although it was added last: the order is that of the two queues, not
  // of the adding.
  EXPECT_EQ(log, (std::vector<std::string>{"delete login", "delete late"}));
}

TEST(PartnerCommandLineTest, MeetingLaunchesStartWithVideoMuted) {
  struct Case {
    int launchType;
    bool parsed;
    bool muted;
  };
  // Types 1 and 2 mute the video and 8 does not; the last case repeats type 1 with a text that
  // fails to parse, which must leave the setting alone.
  for (const Case& c : {Case{1, true, true}, Case{2, true, true}, Case{8, true, false}, Case{1, false, false}}) {
    sink_test::SinkFixture f;
    hux_test::FakeWebService ws;
    ws.SetLaunchParser(
        [&c](const Hux::CStringW&, LaunchParameters* out) { out->values[kLaunchValueType] = c.launchType; });
    if (!c.parsed) ws.SetAnswer(hux_test::kWsMain, 0, 0);
    f.app->webService = &ws;
    const int result = f.app->HandleCommandLine(u"kchat://launch");
    EXPECT_EQ(f.doubles.propData.Get(u"KeluChat", u"VAZ_KEY_DEFAULT_DEFAULT_MUTE_VIDEO") == u"1", c.muted)
        << c.launchType;
    // A launch text the web service cannot read stops before the stock handling.
    if (!c.parsed) {
      EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(f.app->HandleCommandLineEx(Hux::CStringW()), 1) << "an empty text is done";
    f.app->webService = nullptr;
  }
}

// The partner user API goes through the web service's partner interface; its results reach the UI's
// partner interface, and both ends answer quietly when missing.
TEST(PartnerUserApiTest, CallsPassThroughAndResultsReachTheUI) {
  sink_test::SinkFixture f;
  EXPECT_EQ(f.app->ExtOp0(1, 2), 0) << "no web service";
  hux_test::FakeWebService ws;
  f.app->webService = &ws;
  // Places 0, 1 and 2 answer 40, 41 and 42, so a call that went to the wrong place would return
  // the wrong number.
  for (int place = 0; place < 3; ++place) ws.SetAnswer(hux_test::kWsPartnerUserAPI, place, 40 + place);
  EXPECT_EQ(f.app->ExtOp0(1, 2), 40);
  EXPECT_EQ(f.app->ExtOp1(1, 2, 3, 4, 5, 6), 41);
  EXPECT_EQ(f.app->ExtOp2(7, 8), 42);
  const std::vector<std::string> expected = {"1, 2", "1, 2, 3, 4, 5, 6", "7, 8"};
  for (int place = 0; place < 3; ++place) {
    auto calls = ws.CallsTo(hux_test::kWsPartnerUserAPI, place);
    ASSERT_EQ(calls.size(), 1u) << place;
    EXPECT_EQ(calls[0].args, expected[place]);
  }
  // Each use registers the application as the partner sink.
  QV_webservice::IKeluVAZWebAPISink* sink = ws.partner_sink();
  ASSERT_EQ(sink, static_cast<QV_webservice::IKeluVAZWebAPISink*>(f.app.get()));
  // A 0 from this place takes the partner user API away while the web service stays attached, so
  // the call gives 0 instead of 42.
  ws.SetAnswer(hux_test::kWsPartner, 2, 0);
  EXPECT_EQ(f.app->ExtOp2(7, 8), 0) << "no partner user API";

  int record = 0;
  f.ui.Clear();
  sink->OnVAZWebResult0(1, 2, nullptr);
  sink->OnVAZWebResult1(3, 4, &record);
  sink->OnVAZWebResult2(5, 6, nullptr);
  EXPECT_EQ(f.ui.ArgsOf("OnPartnerWebResult0"), (std::vector<std::string>{"1 2 null"}));
  EXPECT_EQ(f.ui.ArgsOf("OnPartnerWebResult1"), (std::vector<std::string>{"3 4 ptr"}));
  EXPECT_EQ(f.ui.ArgsOf("OnPartnerWebResult2"), (std::vector<std::string>{"5 6 null"}));
  f.ui.Clear();
  f.app->SetUISink(nullptr);
  sink->OnVAZWebResult1(3, 4, &record);
  EXPECT_TRUE(f.ui.Lines().empty());
  f.app->webService = nullptr;
}

TEST(PartnerPellwayTest, SignInResultsBecomeUIEvents) {
  sink_test::SinkFixture f;
  // Event 64 carries the record's second integer, here 9, and is dropped when the record is null,
  // so four calls give three events.
  const int32_t record[2] = {7, 9};
  f.app->OnPellwayLoginEvent63(5, 6);
  f.app->OnPellwayLoginEvent64(1, record);
  f.app->OnPellwayLoginEvent64(1, nullptr);
  f.app->OnPellwayLoginEvent65(4);
  EXPECT_EQ(f.ui.ArgsOf("OnPTAppEvent"), (std::vector<std::string>{"63 5", "64 9", "65 4"}));
}

// The partner idle step signs in with Google once the deferred time is more than 2 whole seconds old, or at
// once when the clock was set back.
TEST(PartnerIdleStepTest, DeferredGoogleSignInRunsOnceWhenDue) {
  struct Case {
    int64_t ageMs;
    int runs;
  };
  // Ages are cut to whole seconds: 2999 ms counts as 2, which is not more than 2, while 3000 ms
  // counts as 3 and runs. The negative age is the clock set back by a second.
  for (const Case& c : {Case{2500, 0}, Case{2999, 0}, Case{3000, 1}, Case{-1000, 1}}) {
    hux_test::ScopedFakeClock clock;
    sink_test::SinkFixture f;
    std::vector<std::string> journal;
    SetAppJournal(&journal);
    f.app->ArmDelayedGoogleSignIn();
    clock.AdvanceWall(Hux::TimeDelta::FromMilliseconds(c.ageMs));
    VazIdleStep(f.app.get());
    VazIdleStep(f.app.get());
    // The vector is destroyed before the fixture's application, so it is detached first.
    SetAppJournal(nullptr);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delayed Google sign-in"), c.runs) << c.ageMs;
  }
}

// A history store that records the merge steps.
class MergeRecordingHistory : public kelu_data::IKLMeetingHistoryData {
 public:
  MeetingHistoryRecord* CreateRecord() override { return nullptr; }
  int64_t StoreRecord(MeetingHistoryRecord*) override { return 0; }
  void ReleaseRecord(MeetingHistoryRecord*) override {}
  int Load() override {
    log.push_back("load");
    return 0;
  }
  int GetCount() override { return 0; }
  MeetingHistoryRecord* GetAt(int) override { return nullptr; }
  MeetingHistoryRecord* FindById(int64_t) override { return nullptr; }
  void ApplyDelete(intptr_t, intptr_t) override {}
  void ApplyUpdate(intptr_t) override {}
  void ApplyUpdateAndRefresh(intptr_t) override {}
  // The set hands the IDs over sorted and without repeats, so b, a, b is logged as a b.
  int MergeUsersHistory(const Hux::CStringW& userId, const std::set<Hux::CStringW>& ids) override {
    std::string line = "merge " + Hux::ToUtf8String(userId);
    for (const auto& id : ids) line += " " + Hux::ToUtf8String(id);
    log.push_back(line);
    return mergeAnswer;
  }
  void CompleteHistoryMerge(const Hux::CStringW& userId) override {
    log.push_back("complete " + Hux::ToUtf8String(userId));
  }
  int NeedsHistoryReload() override { return reloadAnswer; }

  std::vector<std::string> log;
  int mergeAnswer = 1;
  int reloadAnswer = 0;
};

TEST(PartnerHistoryMergeTest, MergesNonEmptyIdsThenMarksTheUserAndTellsTheList) {
  struct Case {
    std::vector<Hux::CStringW> ids;
    int mergeAnswer, reloadAnswer;
    std::vector<std::string> steps;
    bool marked;
  };
  // A merge answer of 0 ends the work there: no completion, mark or reload, even with the reload
  // answer at 1. After a successful merge the reload answer decides whether the list is loaded
  // again.
  const Case cases[] = {
      {{u"b", u"", u"a", u"b"}, 1, 0, {"merge uid-1 a b", "complete uid-1"}, true},
      {{u"a"}, 1, 1, {"merge uid-1 a", "complete uid-1", "load"}, true},
      {{u"a"}, 0, 1, {"merge uid-1 a"}, false},
      // No ids: nothing to merge, which counts as merged.
      {{}, 0, 0, {"complete uid-1"}, true},
  };
  for (const Case& c : cases) {
    hux_test::MemoryAccountStore accounts;
    Hux::HostInstallKeluAccountManager(&accounts);
    MergeRecordingHistory history;
    history.mergeAnswer = c.mergeAnswer;
    history.reloadAnswer = c.reloadAnswer;
    Hux::HostInstallMeetingHistoryData(&history);
    {
      // The application lives in this inner scope, so it is gone before the history and account
      // store it uses are uninstalled.
      sink_test::SinkFixture f;
      UserAccountInfo account;
      account.loginType = kSnsEmail;
      account.userId = u"uid-1";
      ASSERT_EQ(f.app->AccountManager().WriteStoredAccount(account, 1), 1);
      f.ui.Clear();
      f.app->MergePellwayMeetingHistory(c.ids);
      EXPECT_EQ(history.log, c.steps) << c.steps.front();
      int flag = 0;
      const bool read = f.doubles.propData.ReadFlag(u"flag.mergedhistory.pellway_upgrade_150723", flag, u"uid-1", 0);
      EXPECT_EQ(read && flag == 1, c.marked) << c.steps.front();
      EXPECT_EQ(f.ui.ArgsOf("OnMeetingHelperEvent").size(), c.marked ? 1u : 0u) << "the list is told once";
    }
    Hux::HostInstallMeetingHistoryData(nullptr);
    Hux::HostInstallKeluAccountManager(nullptr);
  }
}

// The language text reaches the hooks' shared state and the web service alike.
TEST(PartnerLanguageTest, WebServiceOption54KeepsTheTextAsTheLanguageText) {
  sink_test::SinkFixture f;
  hux_test::FakeWebService ws;
  f.app->AttachWebService(&ws);
  const Hux::CStringW text(u"zh-CN");
  CQVPTApp& base = *f.app;
  // The text travels as an address inside an integer value, so it has to stay alive for the call.
  base.SetWebServiceOption54(reinterpret_cast<QV_webservice::Value>(text.c_str()));
  EXPECT_EQ(Hux::ToUtf8String(VazLanguageText()), "zh-CN");
  EXPECT_EQ(ws.CountCalls(hux_test::kWsMain, 54), 1);
  base.SetWebServiceOption54(0);
  EXPECT_EQ(Hux::ToUtf8String(VazLanguageText()), "zh-CN") << "no text leaves it";
  f.app->AttachWebService(nullptr);
}

}  // namespace
}  // namespace partner_app_test
