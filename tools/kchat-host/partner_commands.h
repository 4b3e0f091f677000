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
