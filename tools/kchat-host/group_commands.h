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

inline constexpr char kGroupCommandsHelp[] =
    "group <name> <jid>... (creates a chat group with those members; prints the request, then msg.OnGroupEvent),\n"
    "groups (the stored chat groups with their members and administrators),\n"
    "group-rename <group> <name>, group-admins <group> <jid>..., group-remove <group> <jid>...,\n"
    "group-delete <group> (the group's owner renames it, makes members administrators, removes members, deletes\n"
    "it; prints the request's result, then msg.OnGroupEvent31 / 39 / 33 as the answer arrives; other members'\n"
    "hosts print the same events, msg.OnGroupEvent37 for a group gone; a removal shows in groups),\n"
    "group-leave <group> (leaves the group; msg.OnGroupEvent38 once the room let the user go, and the group\n"
    "leaves groups),\n"
    "delete-session <jid> (deletes a chat session with its\n"
    "stored messages and its data folder; a group chat is left hidden, the group kept),\n";
