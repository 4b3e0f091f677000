/*
 * Runs GIF searches, GIF sends and meetings started from a chat, and formats the GIF replies as
 * text. RunGifCommand decides from the word count and the leading words which of the three it has,
 * then makes the call and prints its immediate result. A search yields only a request id here;
 * GiphyReplyText and GiphyPictureText turn the reply records into the text of a line.
 */
#include "tools/kchat-host/gif_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "messenger/giphy_records.h"
#include "messenger/messenger.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/shown_text.h"

namespace {

using ns_kelu_messager::IKeluMessenger;

// Reached only through the interface's virtual operations: the module exports no symbols.
IKeluMessenger* MessengerOf(IQVPTAppAPI* api) { return api ? api->GetMessenger() : nullptr; }

}  // namespace

std::string GiphyReplyText(const ns_kelu_messager::GiphyReplyRecord& reply) {
  // The number of infos is written before their ids, so a reply without results ends in 0.
  std::string text = std::to_string(reply.resultCode) + " " + ShownText(reply.requestId) + " \"" +
                     ShownText(reply.searchText) + "\" " + std::to_string(reply.infos.size());
  for (const ns_kelu_messager::GiphyInfo& info : reply.infos) text += " " + ShownText(info.gifId);
  return text;
}

std::string GiphyPictureText(const ns_kelu_messager::GiphyPictureRecord& picture) {
  return std::to_string(picture.result) + " " + ShownText(picture.requestId) + " " + ShownText(picture.gifId) + " " +
         ShownText(picture.localPath);
}

bool RunGifCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  const bool search = words.size() >= 3 && words[0] == "gif" && words[1] == "search";
  const bool send = words.size() == 4 && words[0] == "gif" && words[1] == "send";
  // The word count decides the form: "meet group" has two words and so means the jid "group",
  // while "meet group g1" means the group g1. A gif or meet line of another shape returns false
  // and prints no usage text.
  const bool meet = (words.size() == 2 || (words.size() == 3 && words[1] == "group")) && words[0] == "meet";
  if (!search && !send && !meet) return false;
  IKeluMessenger* messenger = MessengerOf(api);
  if (!messenger) {
    out << "host: " << words[0] << " -> " << Word("no messenger account") << std::endl;
    return true;
  }
  if (search) {
    std::string text = words[2];
    for (size_t i = 3; i < words.size(); ++i) text += " " + words[i];
    ns_kelu_messager::GiphySearchRecord record;
    record.searchText = Hux::FromUtf8(text.c_str());
    record.serviceText = messenger->GetGiphyServiceString();
    Hux::CStringW requestId;
    const int result = messenger->SearchGiphy(record, &requestId);
    out << "host: gif search \"" << text << "\" -> " << result << " " << ShownText(requestId) << std::endl;
  } else if (send) {
    Hux::CStringW localId;
    const int result =
        messenger->SendGiphyMessage(Hux::FromUtf8(words[2].c_str()), Hux::FromUtf8(words[3].c_str()), &localId);
    // The send reports success as 0, but the line shows 1 for success and 0 for failure. A result
    // of 5 therefore prints 0, the local id or "-", and then the error text for 5.
    out << "host: gif send " << words[2] << " " << words[3] << " -> " << (result == 0 ? 1 : 0) << " "
        << (localId.IsEmpty() ? std::string("-") : ShownText(localId))
        << (result == 0 ? std::string() : " " + ErrorText(CodeFamily::kSend, result)) << std::endl;
    // The sent GIF's small picture comes into the GIF cache, as a chat window would show it.
    ns_kelu_messager::GiphyInfo info;
    // The order matters: `info` is filled by GetGiphyInfo, so its rendition may be looked at only
    // after that call succeeds. Without a picture URL no request is made, and the send line stands
    // alone.
    if (result == 0 && messenger->GetGiphyInfo(Hux::FromUtf8(words[3].c_str()), &info) &&
        !info.renditions[0].url.IsEmpty()) {
      ns_kelu_messager::GiphyPictureRequest picture;
      picture.gifId = info.gifId;
      picture.url = info.renditions[0].url;
      Hux::CStringW requestId;
      const int started = messenger->RequestGiphyPicture(picture, &requestId);
      out << "host: gif picture " << words[3] << " -> " << started << " " << ShownText(requestId) << std::endl;
    }
  } else {
    const Hux::CStringW jid = Hux::FromUtf8(words.back().c_str());
    const bool group = words.size() == 3;
    // Just one of the first two arguments is filled: the group's jid goes in the first, a single
    // contact's in the second. The jid is the last word in both forms.
    const int result =
        messenger->StartMeetingFromChat(group ? jid : Hux::CStringW(), group ? Hux::CStringW() : jid, 0, 0, 0);
    out << "host: meet " << (group ? "group " : "") << words.back() << " -> " << result << std::endl;
  }
  return true;
}
