#pragma once
// Host commands for private stickers, the GIF info cache and link previews: "stickers", "stickers fetch",
// "sticker add <webFileId>|<path>", "sticker delete <id>", "gif info <gifId>", "gif hot" and
// "preview <session> <link>".

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// True when the words were one of these commands (handled, with its output).
bool RunStickerCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line,
                       std::ostream& out);
// The steps of "sticker add <path>" after its upload and after the uploaded file's information, told by the
// messenger's UI sink; other uploads and files are left alone.
void StickerChainOnUploadDone(const std::string& requestId, const std::string& webFileId, int result,
                              std::ostream& out);
void StickerChainOnFileInfo(const std::string& webFileId, std::ostream& out);

inline constexpr char kStickerCommandsHelp[] =
    "stickers (the private stickers: state 0 synced, 1 uploading, 2 being added; or none before the list is\n"
    "  loaded), stickers fetch (the list as the server has it), sticker add <webFileId> | sticker delete <id>\n"
    "  (the result code: 0 failed, 1 done, 2 listed already, 3 not listed, 5 too large; the server's answer\n"
    "  prints as sticker.OnAddStickerResult <code> <webFileId> <stickerId>), sticker add <path> (uploads the\n"
    "  picture to your files, asks for its information, then adds it by id as above), sticker send <jid> <path> (sends "
    "a local picture as a sticker: its\n"
    "  upload runs like a file's, with transfer lines and \"sent\"; prints the result and the local id),\n"
    "gif info <gifId> (the cached GIF description), gif hot (the featured GIFs, once all are cached),\n"
    "preview <session> <link> (the cached link preview of a chat: a peer's preview arrives as a link-preview\n"
    "  payload, e.g. a chat script message with \"link_preview\"),\n";
