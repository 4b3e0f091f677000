#pragma once
// Operating-system, install and plug-in helpers the application asks for.

#include <cstdint>

#include "hux/cstring.h"

class MeetingItem;

// 1 when a name was found.
int GetOSVersionName(Hux::CStringW& outName);
// 1 when a description was built; 0 without the host's media module.
int GetMachineDescription(Hux::CStringW& outText);
// 1 when the computer name is not empty.
int GetComputerNameText(Hux::CStringW& outName);
// "ssohost" of the per-install key, machine-wide first; empty when neither has one.
Hux::CStringW GetSsoHost();
// The installer's option as a positive 64-bit number, else 0.
int64_t GetInstallOption();
// 1 when the shortcut was saved.
int InstallDesktopShortcut();
// Writes 1, once per process, when the desktop shortcut is still to be installed; later calls write 0.
void ShouldInstallDesktopShortcut(int& outYes);
// 1 when automatic update is switched off (policy or customised edition).
int IsUpdateDisabled();
// The compact UTF-8 JSON object of a meeting that the calendar plug-ins read; 1 when written.
int BuildMeetingJsonForPlugin(MeetingItem* item, Hux::CStringA& out);
