/*
 * Test classes derive from this one to share the stores and the clock, and fill the stores in
 * their test bodies, after SetUp has installed them.
 */
#pragma once
// Installs an in-memory account store, a property store and a fake clock for one test.

#include <gtest/gtest.h>

#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_app_prop_data.h"

class SigninStoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hux::HostInstallKeluAccountManager(&accounts_);
    Hux::HostInstallKeluAppPropData(&props_);
  }
  // Runs before the members are destroyed, so the host is not left pointing at dead stores.
  void TearDown() override {
    Hux::HostInstallKeluAccountManager(nullptr);
    Hux::HostInstallKeluAppPropData(nullptr);
  }

  // Fields not given here keep the defaults of a fresh record.
  static UserAccountInfo Account(int32_t type, const char16_t* loginName, const char16_t* userId) {
    UserAccountInfo a;
    a.loginType = type;
    a.loginName = loginName;
    a.userId = userId;
    return a;
  }

  hux_test::ScopedFakeClock clock_;
  hux_test::MemoryAccountStore accounts_;
  hux_test::MemoryAppPropData props_;
};
