/*
 * Answers questions about the system, the machine and the install, and manages the program's
 * desktop, applications and autostart entries. The three entries are built by DesktopEntry and
 * written by WriteEntryFile, so quoting and replacement work the same for each. The applications
 * entry doubles as a marker: InstallDesktopShortcut writes it and CheckDesktopShortcutNeeded looks
 * for it in a later run. Windows version questions get fixed answers from constants. Most
 * functions return 1 or 0 and treat an unknown folder or an empty text as 0.
 */
#include "maintenance/os_helpers.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "hux/file.h"
#include "hux/log.h"
#include "hux/number.h"
#include "hux/os_info.h"
#include "hux/program_name.h"
#include "hux/registry.h"
#include "hux/string_convert.h"
#include "hux/user_idle.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {

constexpr const char16_t* kPerInstallKey = u"Software\\Corvel\\PerInstall";
constexpr int kSsoHostMaxChars = 259;
constexpr char16_t kProgramFile[] = u"Corvel.exe";
constexpr char16_t kDisplayName[] = u"Corvel";
constexpr char16_t kShortcutFile[] = u"Corvel.desktop";
constexpr char16_t kAutostartFile[] = u"Corvel.desktop";
// The version this system answers to the version tests: a current desktop system.
constexpr int kMajor = 10, kMinor = 0, kServicePack = 0;

Hux::CStringW ProgramPath() {
  // An empty folder is passed on as an empty path, which callers take as a reason to write no
  // entry.
  Hux::CStringW folder = Hux::CFileName::GetModuleFilePath(nullptr);
  if (folder.IsEmpty()) return folder;
  return Hux::CFileName::Join(folder, platform::MapProgramName(Hux::CStringW(kProgramFile)));
}

// A desktop entry that starts the program; empty when the program path cannot be written safely.
std::string DesktopEntry(const Hux::CStringW& program) {
  Hux::CStringA exec = DesktopExecValue(program);
  if (exec.IsEmpty()) return {};
  std::string name = Hux::ToUtf8String(Hux::CStringW(kDisplayName));
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nComment=" + name + "\nExec=" + exec.str() +
         "\nTerminal=false\nStartupWMClass=" + name + "\n";
}

// Writes the whole entry into a new file beside the target, then moves it in place.
int WriteEntryFile(const Hux::CStringW& path, const std::string& text) {
  // An empty text means DesktopEntry refused the program path, so an existing entry stays
  // untouched.
  if (text.empty()) return 0;
  // Being in the same folder keeps the later rename on one file system, where it replaces the
  // target in a single step; a reader sees the old entry or the new one, never a partial one.
  Hux::CStringW temp = path + u".tmp";
  Hux::CFile file;
  if (!file.CreateAlways(temp, Hux::CFile::kWrite) || !file.Write(text.data(), text.size()) || !file.Flush()) {
    file.Close();
    ::unlink(Hux::CFileName::ToNative(temp).c_str());
    return 0;
  }
  // The mode is set under the temporary name, before the rename, so that the entry does not show
  // up under its final name before it is executable.
  file.Close();
  // Launchers run only entries marked executable; nobody else may change it.
  ::chmod(Hux::CFileName::ToNative(temp).c_str(), 0700);
  if (::rename(Hux::CFileName::ToNative(temp).c_str(), Hux::CFileName::ToNative(path).c_str()) != 0) {
    ::unlink(Hux::CFileName::ToNative(temp).c_str());
    return 0;
  }
  return 1;
}

// $XDG_DATA_HOME/applications, else ~/.local/share/applications; empty without a home.
Hux::CStringW ApplicationsFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Only an absolute path counts. A relative or empty value is passed over and HOME decides:
  // /home/u gives /home/u/.local/share/applications.
  if (data && *data == '/') return Hux::FromUtf8(std::string(data) + "/applications");
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return Hux::FromUtf8(std::string(home) + "/.local/share/applications");
  return Hux::CStringW();
}

Hux::CStringW AutostartPath() {
  Hux::CStringW folder = Hux::GetAutostartDirectory();
  return folder.IsEmpty() ? folder : Hux::CFileName::Join(folder, kAutostartFile);
}

}  // namespace

int IsWindowsVersionAtLeast(int major, int minor, int servicePackMajor) {
  // The first part that differs decides. Against 10.0.0, a request for 6.1.0 gives 1 on the major
  // number alone, 10.1.0 gives 0 on the minor number, and 10.0.1 gives 0 on the service pack.
  if (kMajor != major) return kMajor > major;
  if (kMinor != minor) return kMinor > minor;
  return kServicePack >= servicePackMajor;
}
int VerifyWindowsVersion(int major, int minor, int servicePackMajor) {
  return IsWindowsVersionAtLeast(major, minor, servicePackMajor);
}
int IsVistaOrLater() { return VerifyWindowsVersion(6, 0, 0); }
int IsWindows7OrLater() { return VerifyWindowsVersion(6, 1, 0); }
int IsBeforeVista() { return !IsVistaOrLater(); }

int GetOSVersionName(Hux::CStringW& outName) {
  Hux::CStringW name = Hux::GetOsName();
  // An empty answer leaves the caller's text in place, so a name passed in beforehand survives and
  // still returns 1.
  if (!name.IsEmpty()) outName = name;
  return outName.IsEmpty() ? 0 : 1;
}

uint32_t IdleMillisecondsBetween(uint32_t lastInput, uint32_t now) {
  if (now >= lastInput) return now - lastInput;
  return UINT32_MAX - lastInput + now;
}

uint32_t GetUserIdleTime() {
  const int64_t ms = Hux::GetUserIdleMilliseconds();
  if (ms <= 0) return 0;
  // Held at the largest 32-bit value, about 49.7 days, since a plain cast would wrap and make a
  // long idle time look short.
  return ms > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(ms);
}

int GetComputerNameText(Hux::CStringW& outName) {
  outName = Hux::GetHostNameText();
  if (outName.GetLength() > 1023) outName = outName.Left(1023);
  return outName.IsEmpty() ? 0 : 1;
}

const Hux::CStringW& GetWindowsUserSidText() {
  // Read on the first call and kept for the life of the process, so the returned reference stays
  // valid; an empty first answer is kept as well.
  static const Hux::CStringW identity = Hux::GetUserIdentityText();
  return identity;
}

Hux::CStringW FormatMachineDescription(int cores, float frequencyGhz, int memoryMb, const Hux::CStringA& cpuBrand,
                                       const Hux::CStringA& gpuBrand) {
  std::ostringstream out;
  out << "CPU Core:" << cores << " Frenquency:" << frequencyGhz << " G Memory size:" << memoryMb << "MB"
      << " CPU Brand:" << cpuBrand.str() << " GPU Brand:" << gpuBrand.str();
  return Hux::FromUtf8(out.str());
}

int GetMachineDescription(Hux::CStringW& outText) {
  Hux::MachineFacts facts;
  // On failure the caller's text is left unchanged.
  if (!Hux::ReadMachineFacts(&facts)) return 0;
  outText = FormatMachineDescription(facts.cores, facts.frequencyGhz, facts.memoryMb, Hux::CStringA(facts.cpuBrand),
                                     Hux::CStringA(facts.gpuBrand));
  return outText.IsEmpty() ? 0 : 1;
}

// Linux has no 32-bit program-files folder, so no path lies under it.
int IsInstalledPathUnderProgramFilesX86(const Hux::CStringA&) { return 0; }
int IsModuleUnderProgramFilesX86() {
  return IsInstalledPathUnderProgramFilesX86(Hux::ToUtf8(Hux::CFileName::GetModuleFilePath(nullptr)));
}

int GetDesktopShortcutPath(Hux::CStringW& outPath) {
  Hux::CStringW desktop = Hux::CFileName::GetSpecialDirectory(Hux::CFileName::kDesktopFolder, 0);
  if (desktop.IsEmpty()) return 0;
  outPath = Hux::CFileName::Join(desktop, kShortcutFile);
  return 1;
}

int DesktopShortcutExists() {
  Hux::CStringW path;
  // A file of zero bytes does not count as a shortcut.
  return GetDesktopShortcutPath(path) && Hux::CFileName::GetFileSize(path) > 0 ? 1 : 0;
}

// Gives the quoted program path for an Exec line, or an empty text if the path is empty or cannot
// be written. For example, /opt/a$b%c becomes "/opt/a\\$b%%c".
Hux::CStringA DesktopExecValue(const Hux::CStringW& program) {
  std::string path = Hux::ToUtf8String(program);
  if (path.empty()) return {};
  std::string out = "\"";
  for (char c : path) {
    // A line break would end the Exec line and let the rest of the path be read as further keys,
    // so a control character refuses the whole path. The unsigned cast lets UTF-8 bytes from 0x80
    // up pass.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
    // Inside the quotes these four are escaped with a backslash; the entry format then doubles every
    // backslash, and a field code sign is doubled.
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    // Three here and the character itself make four: the entry format reads four as two, and the
    // quoting reads two as one.
    if (c == '\\') out += "\\\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return Hux::CStringA(out);
}

int InstallDesktopShortcut() {
  static std::mutex once;
  // -1 means not tried yet, 0 failed and 1 saved. The lock is held for the whole attempt, so a
  // second thread waits and then gets the same result.
  static int saved = -1;
  std::lock_guard<std::mutex> guard(once);
  if (saved >= 0) return saved;
  Hux::CStringW path;
  Hux::CStringW program = ProgramPath();
  // Set before the early returns, so a failure is remembered too and later calls in this process
  // do not try again.
  saved = 0;
  if (!GetDesktopShortcutPath(path) || program.IsEmpty()) return saved;
  Hux::CFileName::CreateDirectories(Hux::CFileName::GetSpecialDirectory(Hux::CFileName::kDesktopFolder, 0));
  saved = WriteEntryFile(path, DesktopEntry(program));
  if (!saved) {
    Hux::LogWarning("install", "desktop shortcut could not be saved");
    return saved;
  }
  // The applications folder's entry is what tells a later start that the shortcut is installed.
  Hux::CStringW entry;
  if (GetApplicationsEntryPath(entry)) {
    Hux::CFileName::CreateDirectories(ApplicationsFolder());
    // A failure here is only logged and the result stays 1. If no entry exists in the next run,
    // CheckDesktopShortcutNeeded sets its flag again.
    if (!WriteEntryFile(entry, DesktopEntry(program)))
      Hux::LogWarning("install", "applications entry could not be saved");
  }
  platform::WriteRegistryDword(platform::RegistryRoot::kCurrentUser, kPerInstallKey, u"InstalledShortcut", 1);
  return saved;
}

int GetApplicationsEntryPath(Hux::CStringW& outPath) {
  const Hux::CStringW folder = ApplicationsFolder();
  if (folder.IsEmpty()) return 0;
  outPath = Hux::CFileName::Join(folder, kShortcutFile);
  return 1;
}

namespace {
// One flag for the whole process; the exchange lets a single caller through even when several
// threads ask at once.
std::atomic<bool> shortcutAsked{false};
}  // namespace

void ResetDesktopShortcutCheckForTesting() { shortcutAsked = false; }

void CheckDesktopShortcutNeeded(int& outFlag) {
  outFlag = 0;
  if (shortcutAsked.exchange(true)) return;
  Hux::CStringW entry;
  // Without a home folder there is no entry path and the flag stays 0, since the marker could not
  // be written either.
  outFlag = GetApplicationsEntryPath(entry) && !Hux::CFileName::Exists(entry) ? 1 : 0;
}

Hux::CStringW GetSsoHost() {
  // The machine-wide value wins; an empty or unreadable one falls through to the user's.
  for (platform::RegistryRoot root : {platform::RegistryRoot::kLocalMachine, platform::RegistryRoot::kCurrentUser}) {
    Hux::CStringW value;
    if (platform::ReadRegistryString(root, kPerInstallKey, u"ssohost", value, kSsoHostMaxChars) && !value.IsEmpty())
      return value;
  }
  return Hux::CStringW();
}

Hux::CStringW GetUserConfigFromRegistry(const Hux::CStringW& name) { return Hux::GetUserConfigFromRegistry(name); }

int64_t GetInstallOption() {
  Hux::CStringW text = GetUserConfigFromRegistry(u"kInstallOption");
  // The second name is tried only when the first is empty. A first value that is not a number
  // gives 0 without looking further, and so does a negative one such as -3.
  if (text.IsEmpty()) text = GetUserConfigFromRegistry(u"kCmdParam_InstallOption");
  int64_t value = 0;
  if (text.IsEmpty() || !Hux::StringToInt64(text, &value)) return 0;
  return value > 0 ? value : 0;
}

int IsAutoStartSet() {
  Hux::CStringW path = AutostartPath();
  if (path.IsEmpty()) return 0;
  Hux::CFile file;
  if (!file.OpenExisting(path, Hux::CFile::kRead)) return 0;
  // Only the first 4096 bytes are searched; the entries written by SetAutoStart have their Exec
  // line near the top.
  char buffer[4096];
  int64_t n = file.Read(buffer, sizeof(buffer));
  if (n <= 0) return 0;
  Hux::CStringW text = Hux::FromUtf8(std::string_view(buffer, static_cast<size_t>(n)));
  text.MakeLower();
  Hux::CStringW program = platform::MapProgramName(Hux::CStringW(kProgramFile));
  // Both sides are lowercased, so the comparison ignores case.
  program.MakeLower();
  return text.Find(u"exec=") >= 0 && text.Find(program.c_str()) >= 0 ? 1 : 0;
}

int SetAutoStart(int allUsers) {
  // Entries for every user belong to the system's package, not to a running client.
  if (allUsers) return 0;
  Hux::CStringW path = AutostartPath();
  Hux::CStringW program = ProgramPath();
  if (path.IsEmpty() || program.IsEmpty()) return 0;
  // WriteEntryFile creates no folders, so the autostart folder has to exist first. Calling this
  // again replaces the entry.
  if (!Hux::CFileName::CreateDirectories(Hux::GetAutostartDirectory())) return 0;
  return WriteEntryFile(path, DesktopEntry(program));
}

int RemoveAutoStart(int allUsers) {
  if (allUsers) return 0;
  Hux::CStringW path = AutostartPath();
  // A missing entry makes unlink fail and returns 0, so 1 means that there was an entry and it is
  // now gone.
  return !path.IsEmpty() && ::unlink(Hux::CFileName::ToNative(path).c_str()) == 0 ? 1 : 0;
}

int RebootWindows() {
  Hux::LogWarning("install", "restarting the computer is not available");
  return 0;
}

int IsUpdateDisabled() { return IsAutoUpdateDisabled() || IsVazCustomized() ? 1 : 0; }
