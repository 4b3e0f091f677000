#pragma once
// The host's chat-group and session commands: "group <name> <jid>...", "groups", the administration of a
// group ("group-rename", "group-admins", "group-remove", "group-delete", "group-leave") and "delete-session <jid>".
// Results print as "host: ..." lines; the group events that follow print through the messenger UI listener as
// msg.<operation> lines.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// False when the line is not one of these commands.
bool RunGroupCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
