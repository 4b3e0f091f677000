#pragma once
// kchat-host commands for the running meeting, its log and pages, the device name and automatic sign-in.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// Runs the command when it is one of these; false when the words name none of them.
bool RunMeetingFacadeCommand(IQVPTAppAPI& api, const std::vector<std::string>& words, const std::string& line,
                             std::ostream& out);
