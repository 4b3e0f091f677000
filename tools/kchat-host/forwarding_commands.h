#pragma once
// The host's commands over the messenger's list orders, badge counts and host calls, each printing what the
// messenger answered: session-order <id>... (the conversation order, the contact order and the three badge
// counts of those ids), host-call <kind> <value> <text> <a> <b> <c> (a call record for the host's call
// interface), ws-values <text> <value> [item...] (two values, or a value, a list and a value, for the web service).

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// False when the line is not one of these commands.
bool RunForwardingCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
