#pragma once
// The host's subscription and contact-group commands, each through the messenger interface, printing its
// result (1 done, 0 not: signed out of chat, not a bare jid, or nothing to change):
// subscribe/accept/decline <jid>, favorite/unfavorite <jid> (the "Favorites" roster group), and
// idle <minutes> (the input-idle time the idle rule reads from now on; negative: unknown), resolve <email> [jid]
// (a contact by e-mail) and user-profile <jid> [first] [last] (a web profile), answered by the stand-in.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// False when the line is not a subscription command.
bool RunSubscriptionCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
