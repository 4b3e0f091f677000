/*
 * Drives a conference pool of size zero first without a sink and then with one that records each
 * call as a text line, so the recorded lines show exactly what the pool passed on.
 */
#include "meetings/pre_scheduled_conf_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qv_webservice/conf_launch_param.h"

namespace {

class RecordingPoolSink : public IFNPreScheduleConfPoolSink {
 public:
  void Op0() override { lines.push_back("Op0"); }
  int RequestPreScheduledConfs(Hux::CStringW&, int count) override {
    lines.push_back("Request " + std::to_string(count));
    return 1;
  }
  void ReleasePoolMeetingItem(MeetingItem*) override { lines.push_back("Release"); }

  std::vector<std::string> lines;
};

TEST(PreScheduledConfPoolTest, SizeZeroPoolNeverRequestsAndGivesBackWhatItIsHanded) {
  RecordingPoolSink sink;
  CPreScheduledConfPool pool(0);
  QV_webservice::LaunchMeetingItem item;

  // Without a sink nothing happens at all.
  pool.Tick();
  pool.ReleaseItem(&item);
  pool.Clear();
  EXPECT_TRUE(sink.lines.empty());

  pool.SetSink(&sink);
  for (int i = 0; i < 100; ++i) pool.Tick();
  pool.Clear();
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_EQ(pool.GetHeldCount(), 0u);

  // The null item leaves no line, so the single "Release" stems from the real item, which the pool
  // passes on although it holds nothing.
  pool.ReleaseItem(nullptr);
  pool.ReleaseItem(&item);
  EXPECT_EQ(sink.lines, std::vector<std::string>{"Release"});
}

}  // namespace
