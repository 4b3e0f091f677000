#pragma once
// The host's chat-group and session commands: "group <name> <jid>...", "groups" and
// "delete-session <jid>". Results print as "host: ..." lines; the group events that follow print
// through the messenger UI listener as msg.<operation> lines.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// False when the line is not one of these commands.
bool RunGroupCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kGroupCommandsHelp[] =
    "group <name> <jid>... (creates a chat group with those members; prints the request, then msg.OnGroupEvent),\n"
    "groups (the stored chat groups with their members), delete-session <jid> (deletes a chat session with its\n"
    "stored messages and its data folder; a group chat is left hidden, the group kept),\n";
