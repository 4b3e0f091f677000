#pragma once
// The host's subscription command: "subscribe <jid>" asks the contact for a presence subscription through
// the messenger interface and prints the result (1 sent, 0 not: signed out of chat or not a bare jid).

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// False when the line is not a subscription command.
bool RunSubscriptionCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kSubscriptionCommandsHelp[] =
    "subscribe <jid> (asks the contact for a presence subscription; prints 1 when the request went out),\n";
