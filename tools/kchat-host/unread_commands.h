#pragma once
// The host's unread commands: each session's unread count with the messages marked unread (also those
// marked on the user's other devices once the marks are known), and marking a message unread.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// "unread", "unread mark <jid> <message id>", "unread unmark <jid> <message id>"; false for another line.
bool RunUnreadCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kUnreadCommandsHelp[] =
    "unread (each session's unread count with its marked-unread messages: marks of messages this device does\n"
    "  not hold count once the session's marks are known, or for all sessions after the first marks event),\n"
    "unread mark|unmark <jid> <message id> (marks a stored message unread again, or takes the mark off),\n";
