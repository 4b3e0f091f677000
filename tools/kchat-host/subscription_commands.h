#pragma once
// The host's subscription and contact-group commands, each through the messenger interface, printing its
// result (1 done, 0 not: signed out of chat, not a bare jid, or nothing to change):
// subscribe/accept/decline <jid>, favorite/unfavorite <jid> (the "Favorites" roster group), and
// idle <minutes> (the input-idle time the idle rule reads from now on; negative: unknown).

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// False when the line is not a subscription command.
bool RunSubscriptionCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kSubscriptionCommandsHelp[] =
    "subscribe <jid> (asks the contact for a presence subscription; prints 1 when the request went out),\n"
    "accept <jid>, decline <jid> (answers a friend request), favorite <jid>, unfavorite <jid> (the Favorites roster "
    "group),\n"
    "idle <minutes> (the user's input-idle time from now on, for the idle rule; -1 unknown),\n";
