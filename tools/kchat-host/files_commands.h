#pragma once
// Host commands for the messenger's shared files: "files list <chatId> [count]", "files all [count]"
// and "files search <text>"; each prints its result line and one line per file.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// True when the words were a files command (handled, with its output).
bool RunFilesCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kFilesCommandsHelp[] =
    "files list <chatId> [count] (a chat's or group's shared files, newest page; groups also start a sync),\n"
    "files all [count] (own files and files shared with you),\n"
    "files search <text> (cached chat files whose names hold every word, any letter case),\n";
