#pragma once
// The host's contact commands over the signed-in account's data store: the contacts of the contact groups,
// filtered by a keyword, and the stored friend (subscription) requests. Virtual operations only.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// "contacts [search <text>]" and "friend-requests"; false when the line is not a contact command.
bool RunContactCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kContactCommandsHelp[] =
    "contacts [search <text>] (the contact-group members, or those whose names, e-mail or phone contain the\n"
    "text, as host: contact <jid> \"<display name>\"),\n"
    "friend-requests (the stored friend requests, newest first, as host: request <jid> <kind> <state> \"<text>\"),\n";
