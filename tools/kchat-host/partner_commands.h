#pragma once
// The host's partner-edition commands: partner meetings, the joining name, the language text, the partner user
// API, the web-join sign-in's results and the meeting-history merge.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// "partner-meeting ...", "partner-name", "partner-language ...", "partner-api ...", "partner-ext ...",
// "partner-pellway ...", "partner-merge-history ..."; false for another line.
bool RunPartnerCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kPartnerCommandsHelp[] =
    "partner-meeting <number> [user name] [password] (leaves the running meeting and launches this one),\n"
    "partner-name (the name the user joins meetings with: first name, short name, else the stock choice),\n"
    "partner-language <text> (web-service option 54; the partner edition keeps the text as its language),\n"
    "partner-api 0|1|2 <value>... (the partner user API: 2, 6 and 2 values; its results print as\n"
    "  ui.OnPartnerWebResult0..2),\n"
    "partner-ext <slot> [value]... (one slot of the partner API as the partner UI calls it: 3 SSO list listener,\n"
    "  4 SSO list state and request, 22 key/value to the meeting, 23 no gateway, 24 start with options,\n"
    "  27 serial number, 28 device login on, 29 partner token present, 30 device refresh token needed,\n"
    "  31/32 upgrade page, 33/34 profile page, 35/36 contact id, 37/38 contact e-mail, 39 device login off,\n"
    "  40 sign in with a partner record, 41 feature controller),\n"
    "partner-pellway 63|64|65 <value> (a web-join sign-in result as the web-service module reports it),\n"
    "partner-merge-history <user id>... (merges those accounts' meeting history into the signed-in user's),\n"
    "partner-policy (the chat policy level: 2, restricted, on a meeting-room device whatever the account says),\n";
