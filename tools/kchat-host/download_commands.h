#pragma once
// The host's file download command: downloads a received message's file through the messenger; the
// web-service stand-in plays the file server and finishes the transfer at once.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// "download <jid> <localId> [path]"; false when the line is not this command.
bool RunDownloadCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kDownloadCommandsHelp[] =
    "download <jid> <localId> [path] (downloads a received file of a chat; the result prints as\n"
    "  msg.OnMessageFileEvent; without a path it goes to the chat's folder, a partial file resumes),\n";
