// The meeting manager opens its web pages through the application's opener: safe links reach the desktop,
// anything else is refused, and without the application nothing opens.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/pt_app.h"
#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/recording_url_opener.h"
#include "app/app_meeting_mgr_host.h"

namespace {

// The kind passed with each link below; the same for allowed and refused ones, so only the link or
// the application's presence decides.
constexpr int kGivenLink = 5;
constexpr int kOpened = 0;
constexpr int kNotOpened = 7;

TEST(MeetingMgrHostURLsTest, WebPagesOpenThroughTheApplicationsOpener) {
  // Records what would reach the desktop. It is not passed to the host or the application.
  hux_test::RecordingURLOpener opener;
  AppMeetingMgrHost host;
  EXPECT_EQ(host.OpenURL(kGivenLink, u"https://kchat.example/webinar/edit/5"), kNotOpened) << "no application";

  hux_test::MemoryAccountStore accounts;
  hux_test::MemoryAppPropData props;
  Hux::HostInstallKeluAccountManager(&accounts);
  Hux::HostInstallKeluAppPropData(&props);
  {
    // The inner scope destroys the application before the two stores are uninstalled below.
    auto app = std::make_unique<CQVPTApp>();
    EXPECT_EQ(host.OpenURL(kGivenLink, u"https://kchat.example/webinar/edit/5"), kOpened);
    EXPECT_EQ(host.OpenURL(kGivenLink, u"file:///etc/passwd"), kNotOpened);
    // An https link is still refused when it contains a blank.
    EXPECT_EQ(host.OpenURL(kGivenLink, u"https://kchat.example/a b"), kNotOpened);
    // One entry after four calls: refused links never reached the opener, nor did the one made
    // without an application.
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://kchat.example/webinar/edit/5"}));
  }
  Hux::HostInstallKeluAppPropData(nullptr);
  Hux::HostInstallKeluAccountManager(nullptr);
}

}  // namespace
