// The partner application object's task queues and command-line entry.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/fake_web_service.h"
#include "tests/signin/sink_test_app.h"

namespace {

// Writes its run and its deletion to a log, so that tests can check order and ownership as well as
// execution. With requeueTo set, running it queues a second task named with a plus sign. The log
// must outlive the task, because the destructor writes to it.
class LoggingTask : public ITaskBase {
 public:
  LoggingTask(std::string name, std::vector<std::string>* log, CQVPTAppVaz::TaskQueue* requeueTo = nullptr)
      : name_(std::move(name)), log_(log), requeueTo_(requeueTo) {}
  ~LoggingTask() override { log_->push_back("delete " + name_); }
  void Run() override {
    log_->push_back("run " + name_);
    // The new task gets no queue of its own, so the chain ends after one step.
    if (requeueTo_) requeueTo_->push_back(std::make_unique<LoggingTask>(name_ + "+", log_));
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  CQVPTAppVaz::TaskQueue* requeueTo_;
};

TEST(PartnerTaskQueueTest, DrainRunsWhatWasQueuedBeforeIt) {
  // Declared before the queue so that it is destroyed after it; tasks still queued at the end can
  // then write their deletion.
  std::vector<std::string> log;
  CQVPTAppVaz::TaskQueue queue;
  queue.push_back(std::make_unique<LoggingTask>("a", &log, &queue));
  queue.push_back(std::make_unique<LoggingTask>("b", &log));
  CQVPTAppVaz::DrainTaskQueue(queue, true);
  // Each task is deleted before the next one runs, not all together at the end.
  EXPECT_EQ(log, (std::vector<std::string>{"run a", "delete a", "run b", "delete b"}));
  // The task queued while the drain ran waits for the next one.
  ASSERT_EQ(queue.size(), 1u);
  log.clear();
  // With false the tasks are dropped without being run, so only the deletion is logged.
  CQVPTAppVaz::DrainTaskQueue(queue, false);
  EXPECT_EQ(log, (std::vector<std::string>{"delete a+"}));
  EXPECT_TRUE(queue.empty());
}

TEST(PartnerTaskQueueTest, IdleTickRunsIdleTasksAndDestructionDropsThemUnrun) {
  std::vector<std::string> log;
  {
    // The fixture lives in an inner scope, so the application is destroyed while the log can still
    // be read.
    sink_test::SinkFixture f;
    f.app->AddIdleTask(std::make_unique<LoggingTask>("tick", &log));
    f.app->OnIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"run tick", "delete tick"}));
    log.clear();
    f.app->AddIdleTask(std::make_unique<LoggingTask>("late", &log));
    f.app->AddLoginResultTask(std::make_unique<LoggingTask>("login", &log));
  }
  // Login result tasks are dropped before idle tasks, although the idle one was added first.
  EXPECT_EQ(log, (std::vector<std::string>{"delete login", "delete late"}));
}

TEST(PartnerCommandLineTest, MeetingLaunchesStartWithVideoMuted) {
  struct Case {
    int launchType;
    bool parsed;
    bool muted;
  };
  for (const Case& c : {Case{1, true, true}, Case{2, true, true}, Case{8, true, false}, Case{1, false, false}}) {
    // A new fixture for each case keeps a mute setting from one launch out of the next.
    sink_test::SinkFixture f;
    hux_test::FakeWebService ws;
    ws.SetLaunchParser(
        [&c](const Hux::CStringW&, LaunchParameters* out) { out->values[kLaunchValueType] = c.launchType; });
    // Answer 0 makes the parse fail, so a launch type of 1 must not mute the video here.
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
    // ws is destroyed before f, so the application must let go of it first.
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
  // The answers 40, 41 and 42 differ so that each result shows which place was called.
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
  // The cast is needed because the sink is one of several bases of the application, and its
  // address may differ from the object's own.
  ASSERT_EQ(sink, static_cast<QV_webservice::IKeluVAZWebAPISink*>(f.app.get()));
  // Place 2 of the partner interface hands out the user API, so answer 0 takes it away while the
  // web service itself stays.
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
  // With no UI sink set, the result is dropped without a trace.
  sink->OnVAZWebResult1(3, 4, &record);
  EXPECT_TRUE(f.ui.Lines().empty());
  f.app->webService = nullptr;
}

TEST(PartnerPellwayTest, SignInResultsBecomeUIEvents) {
  sink_test::SinkFixture f;
  const int32_t record[2] = {7, 9};
  // Event 63 passes on its first argument, and event 64 passes the second number of the record,
  // here 9. A null record posts no event, so three lines come from four calls.
  f.app->OnPellwayLoginEvent63(5, 6);
  f.app->OnPellwayLoginEvent64(1, record);
  f.app->OnPellwayLoginEvent64(1, nullptr);
  f.app->OnPellwayLoginEvent65(4);
  EXPECT_EQ(f.ui.ArgsOf("OnPTAppEvent"), (std::vector<std::string>{"63 5", "64 9", "65 4"}));
}

}  // namespace
