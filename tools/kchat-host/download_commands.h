#pragma once
// The host's file download command: downloads a received message's file through the messenger; the
// web-service stand-in plays the file server and finishes the transfer at once.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// "download <jid> <localId> [path]", "pause|resume|cancel <jid> <localId>" and the share commands
// ("forward", "share", "file-share", "unshare", "web-share"); false when the line is none of these.
bool RunDownloadCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
