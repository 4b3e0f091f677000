#include "maintenance/auto_updata_mgr.h"

#include <gtest/gtest.h>

#include "fake_clock.h"

namespace {

TEST(AutoUpdataMgrTest, DownloadStallsOnlyAfterAUserRequestAnd120Seconds) {
  hux_test::ScopedFakeClock clock;
  CQVXAutoUpdataMgr m;
  m.ResetProgressTime();
  clock.Advance(Hux::TimeDelta::FromSeconds(300));
  EXPECT_EQ(m.IsDownloadStalled(), 0);  // no user request
  m.OnUserCheckForUpdate();
  EXPECT_EQ(m.IsUserRequested(), 1);
  m.ResetProgressTime();
  clock.Advance(Hux::TimeDelta::FromSeconds(119));
  EXPECT_EQ(m.IsDownloadStalled(), 0);
  clock.Advance(Hux::TimeDelta::FromSeconds(1));
  EXPECT_EQ(m.IsDownloadStalled(), 1);
}

TEST(AutoUpdataMgrTest, AnnouncementNeedsVersionAndNotes) {
  CQVXAutoUpdataMgr m;
  EXPECT_EQ(m.OnUpdateAvailable(u"2.0", u"", u"a", u"b", u"c", 0), 0);
  EXPECT_EQ(m.OnUpdateAvailable(u"2.0", u"notes", u"a", u"b", u"c", 0), 1);
  EXPECT_EQ(m.GetNewVersion(), u"2.0");
  EXPECT_EQ(m.GetFourthText(), u"b");
  int ready = -1;
  EXPECT_EQ(m.IsPackageReady(ready), 1);
  EXPECT_EQ(ready, 0);
}

}  // namespace
