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

inline constexpr char kFilesCommandsHelp[] =
    "files <chatId>|all|mine|shared|pictures [before-ms] [count] (a page of shared files up to a time in ms since\n"
    "  1970, default now: a chat's or group's, yours and those shared with you, yours only, shared with you only,\n"
    "  or pictures of all; the server sync each starts is shown),\n"
    "files list <chatId> [count] (a chat's or group's shared files up to now),\n"
    "files search <text>, file-search <text> (cached chat files whose names hold every word, any letter case),\n"
    "file-info <webFileId> (one file's information from the server; msg.OnFileInfoRecord when it arrives; the\n"
    "  file lists' server answers print msg.OnFileInfoEventA (all) B (group) C (owner) D (shared with you)),\n"
    "web-search <text>, web-search-more <cursor> <text> (the server's search of your files and those shared with\n"
    "  you by name; msg.OnFileQueryResult <id> <code> <count> and a line per file, code -1 when none matched),\n"
    "file-content <text> (the server's query of the files' contents; msg.OnFileQueryResultEx likewise),\n";
