#pragma once
// Host commands for the meeting manager: "meetings" lists the scheduled meetings, "schedule <topic>
// <YYYY-MM-DDTHH:MM> <minutes>" (UTC) schedules one through the web-service stand-in, which answers with a new
// meeting number, and writes its .ics file. "dial <dial string> [<call type> [<option>]]" phones someone into
// the active meeting through its call server, "hangup" ends that call, "dial-status" shows it and the servers.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// True when the words were a meeting command (handled, with its output).
bool RunMeetingCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
