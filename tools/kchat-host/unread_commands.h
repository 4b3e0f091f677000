#pragma once
// The host's unread commands: each session's unread count with the messages marked unread (also those
// marked on the user's other devices once the marks are known), and marking a message unread.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// "unread", "unread mark <jid> <message id>", "unread unmark <jid> <message id>"; false for another line.
bool RunUnreadCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
