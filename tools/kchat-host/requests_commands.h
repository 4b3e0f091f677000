#pragma once
// The host's commands for the messenger's requests: buddy vCard refreshes and the meeting invitations sent
// through chat. Reached through virtual operations and inline accessors only.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// False when the line is not one of these commands.
bool RunRequestsCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
