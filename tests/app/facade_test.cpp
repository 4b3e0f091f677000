/*
 * Checks the free functions that reach the application on behalf of their callers, first while no
 * application exists and then with one alive. Without it, each function in the table has to return
 * its fixed fallback, and those without a result must simply return. With it, the two login-state
 * functions are run from several starting states, and the state they lead to is read from the
 * application itself. Folder creation and the launch-text check are tested apart, as they need no
 * application.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/pt_app.h"
#include "app/pt_app_facade.h"
#include "hux/file.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/scoped_data_dir.h"
#include "qv_webservice/web_service_records.h"
#include "qvx_xmpp/xmpp_sinks.h"

namespace {

TEST(FacadeFallbackTest, EveryFunctionAnswersItsFallbackWithoutTheApplication) {
  // A precondition for the whole test: with an application alive, these calls would act on it
  // instead of falling back, so the test stops here.
  ASSERT_EQ(GetPTApp(), nullptr);
  Hux::CStringW id;
  AccountUserItem user;
  struct Case {
    const char* name;
    // Pointers and integers are all brought to intptr_t, so one table holds every function and a
    // null pointer compares equal to 0. The lambdas that capture by reference write to id and user
    // above, which therefore have to outlive the table.
    std::function<intptr_t()> call;
    intptr_t fallback;
  } cases[] = {
      {"GetPTAppWebService", [] { return reinterpret_cast<intptr_t>(GetPTAppWebService()); }, 0},
      {"GetPTAppUISink", [] { return reinterpret_cast<intptr_t>(GetPTAppUISink()); }, 0},
      {"GetPTAppEnabledMessenger", [] { return reinterpret_cast<intptr_t>(GetPTAppEnabledMessenger()); }, 0},
      {"GetPTAppDataHelper", [] { return reinterpret_cast<intptr_t>(GetPTAppDataHelper()); }, 0},
      {"GetPTAppPTXmppMgr", [] { return reinterpret_cast<intptr_t>(GetPTAppPTXmppMgr()); }, 0},
      {"IsPTAppLoginTypeFacebook", [] { return intptr_t{IsPTAppLoginTypeFacebook()}; }, 0},
      {"IsPTAppLoginTypeGoogle", [] { return intptr_t{IsPTAppLoginTypeGoogle()}; }, 0},
      {"IsPTAppLoginTypeEmail", [] { return intptr_t{IsPTAppLoginTypeEmail()}; }, 0},
      {"IsPTAppLoginTypeSSO", [] { return intptr_t{IsPTAppLoginTypeSSO()}; }, 0},
      {"IsPTAppLoginType97", [] { return intptr_t{IsPTAppLoginType97()}; }, 0},
      {"IsPTAppLoginType98", [] { return intptr_t{IsPTAppLoginType98()}; }, 0},
      {"HasPTAppUsableAccount", [] { return intptr_t{HasPTAppUsableAccount()}; }, 0},
      {"PTAppStartDownload", [&] { return intptr_t{PTAppStartDownload(u"https://a/x", u"/tmp/x", 0, id)}; }, 0},
      {"GetPTAppConfSinkValue37", [] { return reinterpret_cast<intptr_t>(GetPTAppConfSinkValue37()); }, 0},
      {"CallPTAppCalendarAPIOp3", [] { return CallPTAppCalendarAPIOp3(1); }, 0},
      {"CallPTAppCalendarAPIOp4", [] { return CallPTAppCalendarAPIOp4(u"x"); }, 0},
      {"CallPTAppCalendarAPIOp5", [] { return CallPTAppCalendarAPIOp5(1, 2, 3, 4, 5, 6); }, 0},
      {"CallPTAppCalendarAPIOp6", [] { return CallPTAppCalendarAPIOp6(1, 2, 3, 4, 5, 6, 7); }, 0},
      {"CallPTAppCalendarAPIOp7", [] { return CallPTAppCalendarAPIOp7(1, 2); }, 0},
      {"CallPTAppWebServiceIface4Op2",
       [] {
         std::vector<qvx_xmpp::ProxyRecord> proxies;
         return intptr_t{CallPTAppWebServiceIface4Op2("https://a/", proxies)};
       },
       0},
      {"CallPTAppWebServiceIface4Op4",
       [] {
         intptr_t v = 1;
         return intptr_t{CallPTAppWebServiceIface4Op4(&v, 1, 2, 3, 4)};
       },
       0},
      {"GetPTAppXmppBuddyValue", [] { return GetPTAppXmppBuddyValue(u"a@x"); }, 0},
      {"GetPTAppMeetingMgr", [] { return reinterpret_cast<intptr_t>(GetPTAppMeetingMgr()); }, 0},
      {"IsPTAppMessengerEnabled", [] { return intptr_t{IsPTAppMessengerEnabled()}; }, 0},
      {"PTAppOpenURL", [] { return intptr_t{PTAppOpenURL(3, u"")}; }, 1},
      {"PTAppIsProfileOptionBit28", [] { return intptr_t{PTAppIsProfileOptionBit28()}; }, 0},
      {"GetPTAppActiveMeetingItem", [] { return reinterpret_cast<intptr_t>(GetPTAppActiveMeetingItem()); }, 0},
      {"GetPTAppScheduleForUserCount", [] { return intptr_t{GetPTAppScheduleForUserCount()}; }, 0},
      {"GetPTAppScheduleForUser", [&] { return intptr_t{GetPTAppScheduleForUser(user, 0)}; }, 0},
  };
  // PTAppOpenURL is the one entry with a nonzero fallback, 1. A mismatch does not end the loop,
  // and the name tells which function failed.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.fallback) << c.name;

  // Out texts: emptied where the fallback is an empty text, untouched where it is nothing.
  Hux::CStringW text = u"stale";
  // The text is refilled before each call, so an empty result can only come from that call and not
  // from the one before.
  EXPECT_TRUE(GetPTAppWebDomain(text, 0).IsEmpty());
  text = u"stale";
  EXPECT_TRUE(GetPTAppWebServiceText(text).IsEmpty());
  text = u"stale";
  IsPTAppMyAccount(text);
  EXPECT_EQ(text, Hux::CStringW(u"stale"));

  // Operations without a result only have to be safe.
  PTAppEnterLoginState6();
  PTAppEnterLoginState9();
  PTAppRecreateDataHelper(0);
  PTAppSignOutThirdParty(1);
  PTAppClearGoogleAccount(1);
  PTAppUpdateXmppBuddy(nullptr, 1);
  SetPTAppOption71(1);
  PTAppSetMyAvatarFile(u"/tmp/a.png");
  PTAppSetMyName(u"Ann");
  PTAppSendToOutlookPlugin(9, u"x", u"");
  PTAppDoNothing();
  PTAppLogMonitorEvent17();
  PTAppScheduleDataHelperRefresh();
}

TEST(CoreHelpersTest, FolderIsMadeOnceUnderAnExistingParentAndLaunchTargetNeedsBothTexts) {
  hux_test::ScopedDataDir dir;
  const Hux::CStringW folder = dir.wpath() + u"/made";
  // The answer is 1 only when this call made the folder. A 0 does not mean that the folder is
  // absent, as the second call on the same path shows.
  EXPECT_EQ(CreateFolder(folder), 1);
  EXPECT_TRUE(Hux::CFileName::IsDirectory(folder));
  EXPECT_EQ(CreateFolder(folder), 0) << "it exists already";
  // Only the last level is made: with "missing" absent, "child" is refused and no parent is
  // created for it.
  EXPECT_EQ(CreateFolder(dir.wpath() + u"/missing/child"), 0);
  EXPECT_EQ(CreateFolder(u""), 0);

  const struct {
    const char16_t* seventh;
    const char16_t* ninth;
    int has;
  } cases[] = {{u"2", u"tok", 1}, {u"2", u"", 0}, {u"", u"tok", 0}, {u"", u"", 0}};
  for (const auto& c : cases) {
    // A new record for each case, so that no text is left over from the case before. The seventh
    // and ninth texts are at indexes 6 and 8, counted from zero.
    LaunchParameters launch;
    launch.texts[6] = c.seventh;
    launch.texts[8] = c.ninth;
    EXPECT_EQ(HasLaunchTargetTexts(launch), c.has) << Hux::Utf16ToUtf8(c.seventh) << "/" << Hux::Utf16ToUtf8(c.ninth);
  }
}

TEST(FacadeWithApplicationTest, LoginStateFunctionsMoveTheApplicationsState) {
  hux_test::ScopedFakeClock clock;
  hux_test::MemoryAccountStore accounts;
  hux_test::MemoryAppPropData props;
  Hux::HostInstallKeluAccountManager(&accounts);
  Hux::HostInstallKeluAppPropData(&props);
  {
    // The inner block ends the application's life before the two stores it uses are uninstalled
    // below.
    auto app = std::make_unique<CQVPTApp>();
    // States 5 and 7 form a pair of their own: from either, entering 6 leads to 7 and entering 9
    // leads to 5. From 0, 6 and 9 the state becomes the one asked for. So a start at 5 gives 7 and
    // 5, and a start at 0 gives 6 and 9.
    struct Case {
      int from;
      int after6;
      int after9;
    } cases[] = {{5, 7, 5}, {6, 6, 9}, {7, 7, 5}, {0, 6, 9}, {9, 6, 9}};
    for (const Case& c : cases) {
      app->SetLoginState(c.from);
      PTAppEnterLoginState6();
      EXPECT_EQ(app->GetLoginState(), c.after6) << "from " << c.from;
      // Set again because the first function has moved the state; from 0 it would already be 6,
      // and the second check would not start where the table says.
      app->SetLoginState(c.from);
      PTAppEnterLoginState9();
      EXPECT_EQ(app->GetLoginState(), c.after9) << "from " << c.from;
    }
    // With an application alive the function returns its real manager, not the null fallback seen
    // in the first test.
    EXPECT_EQ(GetPTAppPTXmppMgr(), app->PTXmppMgr());
  }
  Hux::HostInstallKeluAppPropData(nullptr);
  Hux::HostInstallKeluAccountManager(nullptr);
}

}  // namespace
