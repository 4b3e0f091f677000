#pragma once
// Host commands for private stickers, the GIF info cache and link previews: "stickers",
// "sticker add <webFileId>", "sticker delete <id>", "gif info <gifId>", "gif hot" and
// "preview <session> <link>".

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// True when the words were one of these commands (handled, with its output).
bool RunStickerCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line,
                       std::ostream& out);

inline constexpr char kStickerCommandsHelp[] =
    "stickers (the private stickers: state 0 synced, 1 uploading, 2 being added; or none before the list is\n"
    "  loaded), sticker add <webFileId> | sticker delete <id> (the result code: 0 failed, 1 done, 2 listed\n"
    "  already, 3 not listed, 5 too large), sticker send <jid> <path> (sends a local picture as a sticker: its\n"
    "  upload runs like a file's, with transfer lines and \"sent\"; prints the result and the local id),\n"
    "gif info <gifId> (the cached GIF description), gif hot (the featured GIFs, once all are cached),\n"
    "preview <session> <link> (the cached link preview of a chat: a peer's preview arrives as a link-preview\n"
    "  payload, e.g. a chat script message with \"link_preview\"),\n";
