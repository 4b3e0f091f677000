/*
 * Checks that opening the host stores publishes them through the global getters, and that
 * destroying their owner sets those getters back to null. The first test writes values through the
 * getters, lets the owner go out of scope, then opens again on the same data folder and reads the
 * values back. The second makes a similar install-and-remove check for the test doubles.
 */
#include "hux/host_stores.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "hux/app_context.h"
#include "hux/main_db.h"
#include "hux/registry.h"
#include "hux/secret_store.h"
#include "kelu_data/app_prop_data.h"
#include "scoped_data_dir.h"
#include "scoped_host_doubles.h"

namespace {

TEST(HostStoresTest, InstallsEveryStoreAndRemovesThemAgain) {
  // Declared outside the inner block so the folder outlives the first set of stores; the second
  // open has to find what the first one wrote.
  hux_test::ScopedDataDir dir;
  {
    auto stores = Hux::HostStores::OpenAndInstall();
    ASSERT_TRUE(stores);
    ASSERT_NE(Hux::GetKeluAppPropData(), nullptr);
    ASSERT_NE(Hux::GetAppContext(), nullptr);
    EXPECT_EQ(Hux::GetMainDB(), &stores->mainDb());
    EXPECT_EQ(platform::GetRegistry(), &stores->registry());
    EXPECT_EQ(Hux::GetSecretStore(), &stores->secrets());
    // Declared after stores, so it is destroyed first and the block ends while the stores still
    // exist.
    Hux::CKeluMainDBTransactionBlock block(0);
    EXPECT_TRUE(Hux::GetKeluAppPropData()->WriteText(u"com.kelu.client.GUID", u"G", u"KeluChat", 0));
    EXPECT_TRUE(Hux::GetAppContext()->WriteString(u"OutlookPlugin.version", u"1.2.3", u"CorvelChat"));
  }
  EXPECT_EQ(Hux::GetKeluAppPropData(), nullptr);
  EXPECT_EQ(Hux::GetAppContext(), nullptr);
  EXPECT_EQ(Hux::GetMainDB(), nullptr);
  EXPECT_EQ(platform::GetRegistry(), nullptr);
  EXPECT_EQ(Hux::GetSecretStore(), nullptr);

  auto again = Hux::HostStores::OpenAndInstall();
  ASSERT_TRUE(again);
  Hux::CStringW v;
  EXPECT_TRUE(again->propData().ReadText(u"com.kelu.client.GUID", v, u"KeluChat", 0));
  EXPECT_EQ(v, u"G");
  EXPECT_EQ(again->appContext()->GetString(u"OutlookPlugin.version", u"CorvelChat", u""), u"1.2.3");
  EXPECT_TRUE(std::filesystem::exists(dir.File("app_context.ini")));
}

TEST(ScopedHostDoublesTest, InstallsTheDoublesForOneTest) {
  {
    hux_test::ScopedHostDoubles doubles;
    EXPECT_EQ(Hux::GetKeluAppPropData(), &doubles.propData);
    EXPECT_EQ(Hux::GetAppContext(), &doubles.appContext);
    EXPECT_EQ(platform::GetRegistry(), &doubles.registry);
    ASSERT_NE(Hux::GetSecretStore(), nullptr);
    ASSERT_NE(Hux::GetMainDB(), nullptr);
  }
  EXPECT_EQ(Hux::GetKeluAppPropData(), nullptr);
  EXPECT_EQ(Hux::GetSecretStore(), nullptr);
}

}  // namespace
