#pragma once
// The "calls" command: the signed-in user's call history.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// calls                      lists every call, missed ones marked
// calls add <type> <status>  adds a call with a new id (type 1 with status 1 is a missed call)
// calls seen                 marks the missed calls seen
void RunCallsCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
