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

inline constexpr char kDownloadCommandsHelp[] =
    "download <jid> <localId> [path] (downloads the file of a stored message of a chat, listed or not; the\n"
    "  result prints as\n"
    "  msg.OnMessageFileEvent; without a path it goes to the chat's folder, a partial file resumes; with\n"
    "  --ws-files the stand-in's file server runs it in chunks, printing host: transfer <jid> <localId> <percent>%),\n"
    "pause <jid> <localId> (pauses a message's upload or download, keeping its transfer; prints 1 when one ran),\n"
    "resume <jid> <localId> (sends the message again or downloads its file again, resuming from the partial file),\n"
    "cancel <jid> <localId> (cancels a message's transfer: its file ends cancelled, an own message state 6),\n"
    "forward <fromJid> <localId> <toJid> (shares a message's stored file with another chat as a new file\n"
    "  message: the stand-in's file service shares it under a new web file id, then the message is sent),\n"
    "share <webFileId> <jid> (sends a stored file, by its web file id, into a chat the same way),\n"
    "file-share <webFileId> <jid>... (shares a listed file with chats from the file list),\n"
    "unshare <webFileId> <jid> (withdraws a listed file's share from a chat),\n"
    "web-share <url> <path> [register] (the web service's transfer of a URL to a local path, registered with\n"
    "  the transfer manager when asked; prints the result and the request id; the stand-in prints\n"
    "  ws url download <url> -> <path> result <code>; registered, its progress prints as\n"
    "  host: transfer <request id> <percent>% <bytes>),\n";
