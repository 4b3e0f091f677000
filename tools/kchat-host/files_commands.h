#pragma once
// Host commands for the messenger's shared files: "files <chatId>|all|mine|shared|pictures [before-ms]
// [count]", "files list <chatId> [count]", "files search <text>", "file-search <text>" and "file-info
// <webFileId>"; each prints
// its result line and one line per file.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// True when the words were a files command (handled, with its output).
bool RunFilesCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
