#pragma once
// The host's commands for the messenger's requests: buddy vCard refreshes and the meeting invitations sent
// through chat. Reached through virtual operations and inline accessors only.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// False when the line is not one of these commands.
bool RunRequestsCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kRequestsCommandsHelp[] =
    "vcards [force] <jid>... (asks the chat server for buddies' vCards; without force only unfetched ones),\n"
    "invitations [withdraw <meeting number>] (meeting invitations sent through chat; withdraw takes back those sent\n"
    "  in the last 60 seconds and forgets the meeting),\n";
