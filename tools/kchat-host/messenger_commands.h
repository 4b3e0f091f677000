#pragma once
// The host's side of the messenger: a UI listener that prints every call as "msg.<operation> <args>", and
// the messenger commands. Reached only through virtual operations: the module exports no symbols.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class IQVPTAppAPI;
namespace Hux {
class PrintingUISink;
}

// Attaches the printing listener once the application has a messenger for a signed-in account.
void AttachMessengerUI(IQVPTAppAPI* api, std::ostream& out);
// The host's printing UI; after each application event it attaches the messenger listener (on the main
// loop), so messages that arrive before the next typed command print too.
std::unique_ptr<Hux::PrintingUISink> MakeHostUISink(std::ostream& out, std::function<IQVPTAppAPI*()> api);
// "presence <state>" and "history <jid> [count]"; false when the line is not a messenger command.
bool RunMessengerCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
