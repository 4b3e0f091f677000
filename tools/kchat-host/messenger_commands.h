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

inline constexpr char kMessengerCommandsHelp[] =
    "presence <state> (sets the own chat presence: 0 offline, 1 away, 2 busy, 3 available, 4 other),\n"
    "history <jid> [count] [before <local id>] (the newest stored messages of a chat, or those stored before the\n"
    "  message with that local id, with their states, each followed by its message id, \"edited\" when its text\n"
    "  was edited and its time as local time; a file message shows \"[file <name>, <size> bytes]\"; a deleted\n"
    "  message is gone; count 1..200, default 20; \"before\" the oldest one listed pages further back; with\n"
    "  fewer stored, pages back through the server's archive: msg.OnDataSyncEvent <request> <jid> <code> <count>\n"
    "  when the page is in, then \"history\" lists it),\n"
    "read <jid> (marks the chat read; the read position goes to the server),\n"
    "edit <jid> <message id> <text> (edits the user's own acknowledged text: msg.OnMessageExtensionUpdate),\n"
    "delete-msg <jid> <message id> (deletes the user's message, or any in a group the user owns or\n"
    "  administers, for every member: msg.OnMessageUpdate),\n"
    "messenger UI calls print as msg.<operation> <args> once an account is signed in,\n";
