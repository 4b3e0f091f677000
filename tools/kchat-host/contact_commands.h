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
