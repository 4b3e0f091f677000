#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/pt_app.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/scoped_host_doubles.h"

namespace {

using Lines = std::vector<std::string>;

class UpdateCallbacksTest : public testing::Test {
 protected:
  void SetUp() override { app_.SetUISink(&ui_); }
  Lines TakeUI() {
    Lines lines = ui_.Lines();
    ui_.Clear();
    return lines;
  }
  // One progress report: {changed flag, UI lines}.
  std::pair<int, Lines> Progress(double total, double done) {
    int changed = 0;
    app_.OnUpdateDownloadProgress(total, done, changed);
    return {changed, TakeUI()};
  }

  hux_test::ScopedHostDoubles doubles_;
  hux_test::RecordingUISink ui_;
  CQVPTApp app_;
};

TEST_F(UpdateCallbacksTest, EventsReachTheUI) {
  app_.OnUpdateEvent25(u"5.2", 4, u"/tmp/p", u"notes");
  app_.OnUpdateEvent30();
  app_.OnUpdateEvent28();
  app_.OnUpdateEvent26(17);
  app_.LogAutoUpdateEvent(1, u"5.1", u"text");
  EXPECT_EQ(TakeUI(), (Lines{"OnPTAppEvent 25 4", "OnPTAppEvent 30 0", "OnPTAppEvent 28 0", "OnPTAppEvent 26 17"}));
  app_.SetUISink(nullptr);
  app_.OnUpdateEvent30();
  EXPECT_TRUE(TakeUI().empty());
}

TEST_F(UpdateCallbacksTest, DownloadPercentageIsCappedAndSentOnChange) {
  const double kInf = std::numeric_limits<double>::infinity();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The last percentage is module-wide: start from a known one.
  Progress(100.0, 50.0);
  struct Case {
    double total, done;
    int changed;
    Lines ui;
  };
  const std::vector<Case> cases = {
      {100.0, 50.0, 0, {}},                       // same as the last one
      {100.0, 0.0001, 0, {}},                     // too little done: nothing, last kept
      {100.0, 50.0, 0, {}},                       // so this still equals the last one
      {0.0, 10.0, 1, {"OnPTAppEvent 27 0"}},      // no total: 0, no division
      {0.0, 10.0, 0, {}},                         // sent once
      {1000.0, 10.0, 0, {}},                      // 0.95 truncates to 0
      {1000.0, 20.0, 1, {"OnPTAppEvent 27 1"}},   // 1.9 truncates to 1
      {100.0, 100.0, 1, {"OnPTAppEvent 27 95"}},  // done: 95 at most
      {100.0, 250.0, 0, {}},                      // more than announced: still 95
      {0.001, 1.0, 1, {"OnPTAppEvent 27 0"}},     // total at the threshold counts as none
      {1.0, kInf, 1, {"OnPTAppEvent 27 95"}},     // overflow stays capped
      {kNaN, 5.0, 1, {"OnPTAppEvent 27 0"}},      // unusable total
      {100.0, kNaN, 0, {}},                       // unusable done: nothing
  };
  for (const Case& c : cases) {
    auto [changed, lines] = Progress(c.total, c.done);
    EXPECT_EQ(changed, c.changed) << c.total << " " << c.done;
    EXPECT_EQ(lines, c.ui) << c.total << " " << c.done;
  }
  // Without a UI sink nothing is sent and the last value stays.
  app_.SetUISink(nullptr);
  EXPECT_EQ(Progress(100.0, 10.0).first, 0);
  app_.SetUISink(&ui_);
  EXPECT_EQ(Progress(1.0, kNaN).first, 0);
  auto [changed, lines] = Progress(100.0, 10.0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(lines, (Lines{"OnPTAppEvent 27 9"}));
}

TEST_F(UpdateCallbacksTest, Questions) {
  EXPECT_EQ(app_.IsMeetingBusyForUpdate(), 0);
  EXPECT_EQ(app_.HasUsableAccountForUpdate(), app_.HasUsableAccount());
}

}  // namespace
