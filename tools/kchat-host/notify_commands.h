#pragma once
// The host's notification settings: "dnd <HH:MM> <HH:MM>" (a do-not-disturb period, local time; "dnd off"
// clears it), "snooze <minutes>" (0 ends a snooze), "mute|mentions|all <jid>" (a channel's setting),
// "notify-settings" (what is stored and whether each time state applies now). Each prints one line
// "host: <command> -> <result>"; notify-settings prints "host: notify-settings ..." lines. Main thread.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// False when the line is none of them.
bool RunNotifyCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
