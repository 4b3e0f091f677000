#pragma once
// Operating-system, install and plug-in helpers the application asks for.
// As built on Linux: the version tests answer as a current desktop system; the OS name comes from
// os-release with the kernel release; the user's identity is the uid; the desktop shortcut and the
// start at log-on are XDG ".desktop" files; a reboot is refused as not available here.

#include <cstdint>

#include "hux/cstring.h"

// Version tests.
int IsWindowsVersionAtLeast(int major, int minor, int servicePackMajor);
int VerifyWindowsVersion(int major, int minor, int servicePackMajor);
int IsVistaOrLater();
int IsWindows7OrLater();
int IsBeforeVista();
// 1 when a name was found.
int GetOSVersionName(Hux::CStringW& outName);

// Computer and user.
// Milliseconds since the last user input: `now` minus `lastInput` on a 32-bit tick counter that wraps.
uint32_t IdleMillisecondsBetween(uint32_t lastInput, uint32_t now);
// Milliseconds since the user's last input as the host's installed source tells it (systemd-logind's idle
// hint in the host program); 0 when it is unknown.
uint32_t GetUserIdleTime();
// 1 when the computer name is not empty.
int GetComputerNameText(Hux::CStringW& outName);
// The user's identity as text, read once per process.
const Hux::CStringW& GetWindowsUserSidText();
// 1 when a description was built.
int GetMachineDescription(Hux::CStringW& outText);
// The description text from its facts.
Hux::CStringW FormatMachineDescription(int cores, float frequencyGhz, int memoryMb, const Hux::CStringA& cpuBrand,
                                       const Hux::CStringA& gpuBrand);

// Installation.
// 1 when the path lies under the 32-bit program-files folder; this system has none.
int IsInstalledPathUnderProgramFilesX86(const Hux::CStringA& path);
int IsModuleUnderProgramFilesX86();
// 1 with the desktop entry's path (desktop folder + the product's entry name).
int GetDesktopShortcutPath(Hux::CStringW& outPath);
int DesktopShortcutExists();
// 1 when the shortcut was saved (on the desktop, and the entry in the applications folder); at most one save
// per process.
int InstallDesktopShortcut();
// The client's entry in the user's applications folder ($XDG_DATA_HOME/applications, else
// ~/.local/share/applications); 0 without a home.
int GetApplicationsEntryPath(Hux::CStringW& outPath);
// Writes 1, once per process, when the desktop shortcut is still to be installed (the applications folder
// lacks the client's entry); later calls write 0.
void CheckDesktopShortcutNeeded(int& outFlag);
// Lets the next CheckDesktopShortcutNeeded ask again, as in a new process.
void ResetDesktopShortcutCheckForTesting();
// "ssohost" of the per-install key, machine-wide first; empty when neither has one.
Hux::CStringW GetSsoHost();
Hux::CStringW GetUserConfigFromRegistry(const Hux::CStringW& name);
// The installer's option as a positive 64-bit number, else 0.
int64_t GetInstallOption();

// Registry and system actions.
// The Exec value of a desktop entry that runs `program`: quoted and escaped as the entry format asks;
// empty for a path holding control characters, which no entry line can carry.
Hux::CStringA DesktopExecValue(const Hux::CStringW& program);
// Start at log-on: a per-user autostart entry; all users is not available (0).
int IsAutoStartSet();
int SetAutoStart(int allUsers);
int RemoveAutoStart(int allUsers);
// 0: the client does not restart the computer here.
int RebootWindows();

// 1 when automatic update is switched off (policy or customised edition).
int IsUpdateDisabled();
