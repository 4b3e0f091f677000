/*
 * Exercises the registry calls from both ends: free functions that go through whichever registry
 * HostInstallRegistry last installed, and the Registry object itself. The fixture seeds an ini
 * file in a temporary data directory, opens the default registry over it and installs it, so a
 * test can write through the functions and check through a second instance. The installed pointer
 * is global state shared by the tests, so each test that sets it must clear it before its registry
 * is destroyed. The last test uses an in-memory double instead of the file.
 */
#include "hux/registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "memory_registry.h"
#include "scoped_data_dir.h"

namespace {

using platform::RegistryRoot;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary stream closes at the end of this statement, so the seed is on disk before the
    // registry is opened. A section names root and key, and an entry is name=type:value, with s
    // for text and d for a number.
    std::ofstream(dir_.File("registry.ini"))
        << "[HKLM\\SOFTWARE\\Corvel\\MSI]\nDisableUpdate=s:true\n"
           "[HKCU\\Software\\Corvel\\PerInstall]\nInstalledShortcut=d:1\nssohost=s:sso.example.com\n"
           "[HKCR\\Outlook.Application\\CurVer]\n=s:Outlook.Application.16\n"
           "[HKCU\\Software\\Corvel\\UserConfig]\nkInstallOption=s:12\nbad=d:12x\nhex=d:0x10\n";
    registry_ = platform::OpenDefaultRegistry();
    ASSERT_TRUE(registry_);
    platform::HostInstallRegistry(registry_.get());
  }
  // Runs before the fixture's members are destroyed, so the global pointer is cleared while
  // registry_ still exists.
  void TearDown() override { platform::HostInstallRegistry(nullptr); }

  // Declared before registry_ so that the directory is made first and outlives the registry that
  // works in it.
  hux_test::ScopedDataDir dir_;
  std::unique_ptr<platform::Registry> registry_;
};

TEST_F(RegistryTest, SeededValuesReadByTypeAndWithoutRegardToCase) {
  Hux::CStringW text;
  uint32_t number = 0;
  EXPECT_EQ(platform::ReadRegistryString(RegistryRoot::kLocalMachine, u"SOFTWARE\\Corvel\\MSI", u"DisableUpdate", text),
            1);
  EXPECT_EQ(text, u"true");
  // A trailing backslash on the key is ignored as well as the case.
  EXPECT_EQ(
      platform::ReadRegistryString(RegistryRoot::kLocalMachine, u"software\\corvel\\msi\\", u"disableupdate", text), 1);
  EXPECT_EQ(platform::ReadRegistryDword(RegistryRoot::kCurrentUser, u"Software\\Corvel\\PerInstall",
                                        u"InstalledShortcut", number),
            1);
  EXPECT_EQ(number, 1u);
  // An empty name reads the key's default value, seeded as the line that starts with the equals
  // sign.
  EXPECT_EQ(platform::ReadRegistryString(RegistryRoot::kClassesRoot, u"Outlook.Application\\CurVer", u"", text), 1);
  EXPECT_EQ(text, u"Outlook.Application.16");
  EXPECT_EQ(platform::ReadRegistryDword(RegistryRoot::kCurrentUser, u"Software\\Corvel\\UserConfig", u"hex", number),
            1);
  EXPECT_EQ(number, 16u);

  // A marker: the failing string reads below must leave the caller's text as it was.
  text = u"kept";
  // Wrong type, wrong root, missing value, malformed number, too long for the caller.
  EXPECT_EQ(platform::ReadRegistryString(RegistryRoot::kCurrentUser, u"Software\\Corvel\\PerInstall",
                                         u"InstalledShortcut", text),
            0);
  EXPECT_EQ(platform::ReadRegistryString(RegistryRoot::kCurrentUser, u"SOFTWARE\\Corvel\\MSI", u"DisableUpdate", text),
            0);
  EXPECT_EQ(platform::ReadRegistryString(RegistryRoot::kLocalMachine, u"SOFTWARE\\Corvel\\MSI", u"Other", text), 0);
  EXPECT_EQ(platform::ReadRegistryDword(RegistryRoot::kCurrentUser, u"Software\\Corvel\\UserConfig", u"bad", number),
            0);
  // The stored host has 15 characters and the limit is 5; the read fails instead of returning a
  // cut text.
  EXPECT_EQ(
      platform::ReadRegistryString(RegistryRoot::kCurrentUser, u"Software\\Corvel\\PerInstall", u"ssohost", text, 5),
      0);
  EXPECT_EQ(text, u"kept");
  EXPECT_TRUE(registry_->KeyExists(RegistryRoot::kClassesRoot, u"outlook.application\\curver"));
  EXPECT_FALSE(registry_->KeyExists(RegistryRoot::kClassesRoot, u"CLSID\\{X}\\InprocServer32"));
}

TEST_F(RegistryTest, WritesPersistAndKeepOtherValues) {
  Hux::CStringW run = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // The line break and the bracketed part would read as a new section if stored raw, so the value
  // must survive the ini form intact.
  EXPECT_EQ(platform::WriteRegistryString(RegistryRoot::kCurrentUser, run, u"Kelu", u"/opt/kchat/Corvel.exe\n[x]"), 1);
  EXPECT_EQ(platform::WriteRegistryDword(RegistryRoot::kCurrentUser, u"Software\\Corvel\\PerInstall",
                                         u"InstalledShortcut", 0),
            1);
  // A second instance has no share in the first one's memory, so what it reads went through the
  // file.
  auto reopened = platform::OpenDefaultRegistry();
  Hux::CStringW text;
  // Starts at 9 so that the 0 checked below must come from the read.
  uint32_t number = 9;
  EXPECT_TRUE(reopened->ReadString(RegistryRoot::kCurrentUser, run, u"kelu", text));
  EXPECT_EQ(text, u"/opt/kchat/Corvel.exe\n[x]");
  EXPECT_TRUE(
      reopened->ReadDword(RegistryRoot::kCurrentUser, u"Software\\Corvel\\PerInstall", u"InstalledShortcut", number));
  EXPECT_EQ(number, 0u);
  EXPECT_TRUE(reopened->ReadString(RegistryRoot::kCurrentUser, u"Software\\Corvel\\PerInstall", u"ssohost", text));
  // Deleted through the installed registry, yet the instance opened earlier sees it gone; the key
  // stays although its one value was removed.
  EXPECT_EQ(platform::DeleteRegistryValue(RegistryRoot::kCurrentUser, run, u"Kelu"), 1);
  EXPECT_FALSE(reopened->ReadString(RegistryRoot::kCurrentUser, run, u"Kelu", text));
  EXPECT_TRUE(reopened->KeyExists(RegistryRoot::kCurrentUser, run));
}

TEST_F(RegistryTest, UserConfigPrefersTheMachinesNonEmptyValue) {
  EXPECT_EQ(Hux::GetUserConfigFromRegistry(u"kInstallOption"), u"12");
  // An empty machine value counts as absent, so the user's 12 still answers; the 3 written next
  // takes over.
  registry_->WriteString(RegistryRoot::kLocalMachine, Hux::kUserConfigKey, u"kInstallOption", u"");
  EXPECT_EQ(Hux::GetUserConfigFromRegistry(u"kInstallOption"), u"12");
  registry_->WriteString(RegistryRoot::kLocalMachine, Hux::kUserConfigKey, u"kInstallOption", u"3");
  EXPECT_EQ(Hux::GetUserConfigFromRegistry(u"kInstallOption"), u"3");
  EXPECT_EQ(Hux::GetUserConfigFromRegistry(u"nogoogle"), u"");
  platform::HostInstallRegistry(nullptr);
  EXPECT_EQ(Hux::GetUserConfigFromRegistry(u"kInstallOption"), u"");
}

TEST(RegistryInjectionTest, NothingWithoutAnInstalledRegistryAndTheDoubleKeepsTypes) {
  Hux::CStringW text;
  EXPECT_EQ(platform::ReadRegistryString(RegistryRoot::kCurrentUser, u"a", u"b", text), 0);
  EXPECT_EQ(platform::WriteRegistryDword(RegistryRoot::kCurrentUser, u"a", u"b", 1), 0);
  // Lives on the stack, hence the uninstall at the end of the test.
  hux_test::MemoryRegistry reg;
  platform::HostInstallRegistry(&reg);
  EXPECT_EQ(platform::WriteRegistryDword(RegistryRoot::kCurrentUser, u"Software\\Corvel\\PerInstall",
                                         u"InstalledShortcut", 1),
            1);
  uint32_t number = 0;
  EXPECT_EQ(platform::ReadRegistryDword(RegistryRoot::kCurrentUser, u"software\\corvel\\perinstall",
                                        u"installedshortcut", number),
            1);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(platform::ReadRegistryString(RegistryRoot::kCurrentUser, u"Software\\Corvel\\PerInstall",
                                         u"InstalledShortcut", text),
            0);
  // One write gives one record; the reads in between add none.
  ASSERT_EQ(reg.changes.size(), 1u);
  EXPECT_EQ(reg.changes[0], u"HKCU\\Software\\Corvel\\PerInstall|InstalledShortcut");
  platform::HostInstallRegistry(nullptr);
}

}  // namespace
