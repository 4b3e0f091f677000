// The address-book helper reaches the running application by default.

#include "app/app_ab_contacts_host.h"

#include <gtest/gtest.h>

#include "app/pt_app.h"
#include "module/module_client.h"
#include "platform/testing/scoped_host_doubles.h"

extern "C" Hux::IHuxMessageQueueClient* InitModule();
extern "C" int TermModule(Hux::IHuxMessageQueueClient* client);

namespace {

TEST(AppABContactsHostTest, TheHelperForwardsToTheRunningApplicationOnly) {
  hux_test::ScopedHostDoubles doubles;
  CKeluABContactsHelper helper;
  EXPECT_EQ(helper.ForwardToApp2({u"bob@chat"}, u"Ann"), CKeluABContactsHelper::kNoApplication);
  EXPECT_EQ(helper.ForwardToApp(1, {u"bob@chat"}, 2, 3), CKeluABContactsHelper::kNoApplication);

  Hux::IHuxMessageQueueClient* client = InitModule();
  ASSERT_NE(client, nullptr);
  // The application answers: it has no web-service module to send through.
  EXPECT_EQ(helper.ForwardToApp2({u"bob@chat"}, u"Ann"), CQVPTApp::kMeetingBadInput);
  EXPECT_EQ(helper.ForwardToApp(1, {u"bob@chat"}, 2, 3), CKeluABContactsHelper::kNotSent);
  AppABContactsHost host;
  EXPECT_EQ(host.HasUsableAccount(), 0) << "nothing signed in";
  host.PassPhoneToNotificationMgr(u"+4930123");  // no channel before after-init: nothing happens
  EXPECT_EQ(TermModule(client), 0);
}

}  // namespace
