#pragma once
// The client's start with the desktop session: an XDG autostart entry "kchat.desktop" for the current user
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart); the system folder /etc/xdg/autostart counts for the check.

#include "hux/cstring.h"

// 1 when the current user's or the system's entry exists.
int IsAutoStartSet();
// Writes the current user's entry starting the running program; 1 when written.
int SetAutoStart();
// Removes the current user's entry; 1 when it is gone.
int RemoveAutoStart();
// The current user's entry file; empty when no folder is known.
Hux::CStringW UserAutoStartPath();
