#pragma once
// The host's profile and video-background commands: the signed-in profile and its amendments, and the recorded video
// backgrounds.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// "profile [amend <name> <value>]" and "backgrounds"; false when the line is
// neither command.
bool RunProfileCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
