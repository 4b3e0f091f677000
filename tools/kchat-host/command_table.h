#pragma once
// Every command the host reads, in one place: its spellings, its arguments, what it does and what runs it.
// The help's command list, the usage lines, the closest names of a mistyped command and the command list of
// docs/host.md are all made from this table; a new command is a row here and its handler in its subject's
// *_commands file.

#include <iosfwd>
#include <string>
#include <vector>

class HostSession;
class IQVPTAppAPI;

struct HostCommandContext {
  HostSession& session;
  IQVPTAppAPI* api;
  std::ostream& out;
};

// Runs a line whose first word is one of the command's names; false when the words do not fit the command
// (the caller then prints its usage).
using HostCommandHandler = bool (*)(HostCommandContext& context, const std::vector<std::string>& words,
                                    const std::string& line);

struct HostCommand {
  std::vector<std::string> names;  // every spelling, each taking the same arguments
  std::string args;                // as its usage shows them after the name; "a | b" are alternative forms
  std::string help;                // what it does
  HostCommandHandler handler;      // null: read by the input thread itself (await, crash, quit)
};

// The table, in the order the help lists it.
const std::vector<HostCommand>& HostCommands();
// The row of a spelling, or null.
const HostCommand* FindHostCommand(const std::string& name);
// "host: usage: <name> <args>" for a spelling of the table.
std::string UsageLine(const std::string& name);
// The help's command list: a line per command and its arguments, then what it does, indented.
std::string CommandsHelp();
// The command list of docs/host.md: one "- `name args`: help" item per command.
std::string CommandsMarkdown();
