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
