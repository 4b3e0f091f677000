#pragma once
// Host commands for GIFs and meetings from chat: "gif search <text>", "gif send <jid> <gifId>" and
// "meet <jid>" / "meet group <jid>"; GIF results arrive as msg.OnGiphy... lines.

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;
namespace ns_kelu_messager {
struct GiphyReplyRecord;
struct GiphyPictureRecord;
}  // namespace ns_kelu_messager

// True when the words were a GIF or meeting-from-chat command (handled, with its output).
bool RunGifCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

// "<code> <request id> \"<search text>\" <count> <id>..." and "<result> <request id> <gif id> <path>".
std::string GiphyReplyText(const ns_kelu_messager::GiphyReplyRecord& reply);
std::string GiphyPictureText(const ns_kelu_messager::GiphyPictureRecord& picture);
