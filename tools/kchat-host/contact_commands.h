#pragma once
// The host's contact commands over the messenger: the contacts of the contact groups, filtered by a keyword
// and ranked by the contact cache, the friend (subscription) requests, and the public-room search. Virtual
// operations only.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// "contacts [search <text>]", "contact-query ...", "friend-requests" and "rooms [search <text>]"; false for
// other lines.
bool RunContactCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kContactCommandsHelp[] =
    "contacts [search <text>] (the contact-group members, or those whose names, e-mail or phone contain the\n"
    "text, most dealt with first, as host: contact <jid> \"<display name>\"),\n"
    "contact-query ex <max> <text> | directory | online | org <jid> | sessions <text> | group-sessions <text> |\n"
    "  group <key>\n"
    "(the store's queries: word-matched members up to max, the organisation groups' members, the buddies\n"
    "online, whether a jid is in the organisation, sessions or group sessions matching a text; as\n"
    "host: contact-query <kind> -> <result> <count> and host: found <id>),\n"
    "friend-requests (the stored friend requests, newest first, as host: request <jid> <kind> <state> \"<text>\";\n"
    "then the open incoming ones the messenger lists, as host: new-friend \"<name>\" \"<text>\"),\n"
    "rooms search <text> (asks the chat server for public rooms; answers print as rooms.OnSearchResult <code>\n"
    "<before> <added>), rooms (the rooms found so far, as host: room <jid> \"<name>\"),\n";
