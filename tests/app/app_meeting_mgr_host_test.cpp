// The meeting manager's view of the application: the Outlook add-in's state is the registered add-in's.

#include "app/app_meeting_mgr_host.h"

#include <gtest/gtest.h>

#include "hux/registry.h"
#include "platform/testing/scoped_host_doubles.h"

namespace {

constexpr char16_t kOutlookAddInKey[] = u"CLSID\\{6C1F2E4A-3B7D-4E59-9A0C-8D2B5F7E1A34}\\InprocServer32";

TEST(AppMeetingMgrHostTest, OutlookPluginStateFollowsTheRegisteredAddIn) {
  hux_test::ScopedHostDoubles doubles;
  AppMeetingMgrHost host;
  EXPECT_EQ(host.IsOutlookPluginInstalled(), 0);
  doubles.registry.WriteString(platform::RegistryRoot::kClassesRoot, kOutlookAddInKey, u"Version", u"4.0.0");
  EXPECT_EQ(host.IsOutlookPluginInstalled(), 1);
}

}  // namespace
