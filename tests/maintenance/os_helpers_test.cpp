#include "maintenance/os_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "hux/registry.h"

namespace {

class OsHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("kchat-os-helpers-" + std::to_string(::getpid()) + ".ini");
    registry_ = platform::OpenFileRegistry(path_.string());
    ASSERT_TRUE(registry_);
    platform::HostInstallRegistry(registry_.get());
  }
  void TearDown() override {
    platform::HostInstallRegistry(nullptr);
    registry_.reset();
    std::filesystem::remove(path_);
  }
  std::filesystem::path path_;
  std::unique_ptr<platform::Registry> registry_;
};

TEST_F(OsHelpersTest, SsoHostPrefersTheMachineValue) {
  const char16_t* key = u"Software\\Corvel\\PerInstall";
  EXPECT_TRUE(GetSsoHost().IsEmpty());
  platform::WriteRegistryString(platform::RegistryRoot::kCurrentUser, key, u"ssohost", u"user.example");
  EXPECT_EQ(GetSsoHost(), u"user.example");
  platform::WriteRegistryString(platform::RegistryRoot::kLocalMachine, key, u"ssohost", u"machine.example");
  EXPECT_EQ(GetSsoHost(), u"machine.example");
}

TEST_F(OsHelpersTest, DesktopShortcutIsOfferedOncePerProcess) {
  int yes = -1;
  ShouldInstallDesktopShortcut(yes);
  EXPECT_EQ(yes, 1);
  ShouldInstallDesktopShortcut(yes);
  EXPECT_EQ(yes, 0);
}

}  // namespace
