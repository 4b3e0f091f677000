/*
 * Exercises the machine-level helpers against doubles: registry reads, the system name, idle time,
 * the Exec value and the desktop, applications and autostart entries. The helpers take no registry
 * or folder argument, so the tests steer them through process-wide state, namely the installed
 * host registry and the XDG and HOME variables. Each fixture sets that state up before the helper
 * runs and takes it away again afterwards. Shortcut saving and the shortcut-needed question also
 * remember, inside the helpers, that they already ran in this process, so their tests depend on
 * being the first to call them.
 */
#include "maintenance/os_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hux/os_info.h"
#include "hux/registry.h"
#include "hux/string_convert.h"
#include "scoped_host_doubles.h"

namespace {

class OsHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs from sharing one registry file.
    path_ = std::filesystem::temp_directory_path() / ("kchat-os-helpers-" + std::to_string(::getpid()) + ".ini");
    registry_ = platform::OpenFileRegistry(path_.string());
    ASSERT_TRUE(registry_);
    // The host gets a raw pointer while registry_ keeps ownership, so the pointer must be
    // withdrawn before the object goes.
    platform::HostInstallRegistry(registry_.get());
  }
  void TearDown() override {
    // Uninstall first, then destroy, then delete the file: the host must not hold a dead pointer,
    // and the next test reuses the same path and expects an empty registry.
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
  // The user value is still present here, so the answer shows which root wins when both are
  // filled.
  platform::WriteRegistryString(platform::RegistryRoot::kLocalMachine, key, u"ssohost", u"machine.example");
  EXPECT_EQ(GetSsoHost(), u"machine.example");
}

}  // namespace

namespace {

TEST(OsHelpersPureTest, InstallOptionIsAPositiveNumber) {
  hux_test::ScopedHostDoubles doubles;
  const char16_t* key = u"Software\\Corvel\\UserConfig";
  struct {
    const char16_t* option;
    const char16_t* cmdParam;
    // A positive option is taken as it is, a negative or non-numeric one gives 0, and an empty
    // option falls back to the command parameter, as in "" with "2" giving 2.
    int64_t expected;
  } cases[] = {{u"12", u"", 12}, {u"-3", u"", 0}, {u"", u"2", 2}, {u"x1", u"", 0}, {u"", u"", 0}};
  for (const auto& k : cases) {
    // Both values are rewritten in each round, so nothing from the previous case can leak into the
    // fallback.
    platform::WriteRegistryString(platform::RegistryRoot::kCurrentUser, key, u"kInstallOption", k.option);
    platform::WriteRegistryString(platform::RegistryRoot::kCurrentUser, key, u"kCmdParam_InstallOption", k.cmdParam);
    EXPECT_EQ(GetInstallOption(), k.expected) << Hux::ToUtf8String(k.option);
  }
}

TEST(OsHelpersPureTest, OsNameComesFromOsRelease) {
  // PRETTY_NAME wins over NAME when both are there.
  EXPECT_EQ(Hux::OsReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  // Without PRETTY_NAME the result is NAME, a space and VERSION, with the quotes removed.
  EXPECT_EQ(Hux::OsReleaseName("NAME=Fedora\nVERSION=\"39 (Workstation)\"\n"), "Fedora 39 (Workstation)");
  // Lines without a usable key are skipped, single quotes work like double ones, the escaped quote
  // is unescaped, and a last line without a line break still counts.
  EXPECT_EQ(Hux::OsReleaseName("garbage\n=\nPRETTY_NAME='a\\\"b'"), "a\"b");
  EXPECT_EQ(Hux::OsReleaseName(""), "");
  Hux::CStringW name;
  EXPECT_EQ(GetOSVersionName(name), 1);
  EXPECT_EQ(name.Find(u"Linux"), 0) << "never a Windows name";
  // 10.0.0 passes and 10.1.0 does not, so version checks in callers see a system of at least 10.0
  // but below 10.1.
  EXPECT_EQ(IsWindowsVersionAtLeast(10, 0, 0), 1);
  EXPECT_EQ(IsWindowsVersionAtLeast(10, 1, 0), 0);
  EXPECT_EQ(IsBeforeVista(), 0);
}

TEST(OsHelpersPureTest, IdleTimeAcrossTheTickWrap) {
  EXPECT_EQ(IdleMillisecondsBetween(1000, 4000), 3000u);
  // The expected 30 is the 10 ticks left up to UINT32_MAX plus the 20 counted from zero.
  EXPECT_EQ(IdleMillisecondsBetween(UINT32_MAX - 10, 20), 30u);
}

TEST(OsHelpersPureTest, MachineDescriptionText) {
  EXPECT_EQ(FormatMachineDescription(8, 2.5f, 16000, "Cpu X", "Gpu Y"),
            u"CPU Core:8 Frenquency:2.5 G Memory size:16000MB CPU Brand:Cpu X GPU Brand:Gpu Y");
}

TEST(OsHelpersPureTest, DesktopExecValueQuotesAndEscapes) {
  EXPECT_EQ(DesktopExecValue(u"/opt/k chat/Corvel").str(), "\"/opt/k chat/Corvel\"");
  // Two levels of escaping add up: a quote, dollar or backtick ends up behind two backslashes, a
  // single backslash becomes four, and a percent sign is doubled so it is not read as a field
  // code.
  EXPECT_EQ(DesktopExecValue(u"/a\"b$c`d\\e%f").str(), "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"");
  // A line break would end the Exec line and start another key, so the whole path is refused
  // instead of escaped.
  EXPECT_TRUE(DesktopExecValue(u"/a\nExec=/bin/evil").IsEmpty());
  EXPECT_TRUE(DesktopExecValue(u"").IsEmpty());
}

class DesktopEntryTest : public ::testing::Test {
 protected:
  // Desktop and autostart folders are moved into the test's data directory, so the real ones of
  // the user running the tests stay untouched.
  void SetUp() override {
    ::setenv("XDG_DESKTOP_DIR", (doubles_.dataDir.path() + "/Desktop").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (doubles_.dataDir.path() + "/config").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DESKTOP_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // A missing file reads as an empty string, so comparing two reads proves nothing until the
  // content itself is checked.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  hux_test::ScopedHostDoubles doubles_;
};

TEST_F(DesktopEntryTest, ShortcutIsWrittenOncePerProcessWithAQuotedExec) {
  ::setenv("XDG_DATA_HOME", (doubles_.dataDir.path() + "/share").c_str(), 1);
  ASSERT_EQ(DesktopShortcutExists(), 0);
  ASSERT_EQ(InstallDesktopShortcut(), 1);
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(Read(doubles_.dataDir.path() + "/share/applications/Corvel.desktop"),
            Read(doubles_.dataDir.path() + "/Desktop/Corvel.desktop"))
      << "the applications folder gets the same entry";
  std::string path = doubles_.dataDir.path() + "/Desktop/Corvel.desktop";
  std::string text = Read(path);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // check.
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nExec=\""), std::string::npos) << text;
  // The folder of the program differs between machines, so only the end of the quoted path is
  // compared.
  EXPECT_NE(text.find("/Corvel\"\n"), std::string::npos) << text;
  EXPECT_EQ((std::filesystem::status(path).permissions() & std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  uint32_t marked = 0;
  EXPECT_TRUE(platform::ReadRegistryDword(platform::RegistryRoot::kCurrentUser, u"Software\\Corvel\\PerInstall",
                                          u"InstalledShortcut", marked));
  EXPECT_EQ(marked, 1u);
  EXPECT_EQ(DesktopShortcutExists(), 1);
  std::filesystem::remove(path);
  // The call still reports success although it writes nothing, which the missing file below shows.
  EXPECT_EQ(InstallDesktopShortcut(), 1);
  EXPECT_FALSE(std::filesystem::exists(path)) << "saved once per process";
}

// The shortcut is needed while the applications folder lacks the client's entry, and asked once per process.
TEST_F(DesktopEntryTest, ShortcutIsNeededWhileTheApplicationsEntryIsMissing) {
  const std::string data = doubles_.dataDir.path() + "/share";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  Hux::CStringW entry;
  ASSERT_EQ(GetApplicationsEntryPath(entry), 1);
  EXPECT_EQ(Hux::ToUtf8String(entry), data + "/applications/Corvel.desktop");
  ::unsetenv("XDG_DATA_HOME");
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", doubles_.dataDir.path().c_str(), 1);
  // With XDG_DATA_HOME unset the path is built from HOME plus .local/share.
  ASSERT_EQ(GetApplicationsEntryPath(entry), 1);
  EXPECT_EQ(Hux::ToUtf8String(entry), doubles_.dataDir.path() + "/.local/share/applications/Corvel.desktop");
  ::setenv("HOME", "relative", 1);
  // A relative HOME cannot anchor an absolute entry path, so no path is given.
  EXPECT_EQ(GetApplicationsEntryPath(entry), 0);
  ::setenv("HOME", home.c_str(), 1);

  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // Starts at -1 so that a call that leaves the flag alone would be noticed.
  int flag = -1;
  CheckDesktopShortcutNeeded(flag);
  EXPECT_EQ(flag, 1) << "no entry yet";
  CheckDesktopShortcutNeeded(flag);
  EXPECT_EQ(flag, 0) << "asked once per process";
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(DesktopEntryTest, AutostartEntryIsPerUser) {
  EXPECT_EQ(IsAutoStartSet(), 0);
  EXPECT_EQ(SetAutoStart(1), 0) << "all users is not this client's to set";
  // Argument 0 is the current user, whose entry lands in the config folder set by the fixture.
  ASSERT_EQ(SetAutoStart(0), 1);
  EXPECT_EQ(IsAutoStartSet(), 1);
  EXPECT_NE(Read(doubles_.dataDir.path() + "/config/autostart/Corvel.desktop").find("Exec=\""), std::string::npos);
  EXPECT_EQ(RemoveAutoStart(0), 1);
  EXPECT_EQ(IsAutoStartSet(), 0);
  EXPECT_EQ(RebootWindows(), 0);
}

}  // namespace
