#include "tools/kchat-host/sticker_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "chat_transport/giphy_info.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_files/link_crawler_impl.h"
#include "messenger_files/private_sticker_mgr_imp.h"

namespace {

std::string Utf8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }
Hux::CStringW Wide(const std::string& text) { return Hux::FromUtf8(text.c_str()); }

// Reached only through virtual operations: the module exports no symbols.
void Stickers(ns_kelu_messager::PrivateStickerMgr* mgr, const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() == 1) {
    std::vector<ns_kelu_messager::StickerItem> items;
    if (!mgr->GetStickers(items)) {
      out << "host: stickers none" << std::endl;
      return;
    }
    out << "host: stickers " << items.size() << std::endl;
    for (const auto& item : items) out << "host: sticker " << item.state << " " << Utf8(item.id) << std::endl;
    return;
  }
  if (words[1] == "add") {
    out << "host: sticker add " << words[2] << " -> " << mgr->AddStickerById(Wide(words[2])) << std::endl;
  } else {
    ns_kelu_messager::StickerItem item;
    item.id = Wide(words[2]);
    out << "host: sticker delete " << words[2] << " -> " << mgr->DeleteSticker(item) << std::endl;
  }
}

// "sticker send <jid> <path>": a local picture sent as a sticker through the manager's delegate, the messenger.
void SendSticker(ns_kelu_messager::CKeluMessenger* messenger, const std::vector<std::string>& words,
                 const std::string& path, std::ostream& out) {
  ns_kelu_messager::PrivateStickerMgrImp::StickerOperationDelegate* delegate = messenger;
  ns_kelu_messager::StickerItem item;
  item.state = ns_kelu_messager::StickerItem::kUploading;
  item.id = u"local-sticker";
  item.localPath = Wide(path);
  Hux::CStringW localId;
  const int result = delegate->SendStickerMessage(item, Wide(words[2]), localId);
  out << "host: sticker send " << words[2] << " -> " << result << " " << (localId.IsEmpty() ? "-" : Utf8(localId))
      << std::endl;
}

void Preview(ns_im_crawler::LinkCrawler* crawler, const std::vector<std::string>& words, std::ostream& out) {
  ns_im_crawler::LinkMetaInfo meta;
  if (!crawler || !crawler->GetCachedMeta(Wide(words[1]), Wide(words[2]), &meta)) {
    out << "host: preview " << words[1] << " " << words[2] << " -> none" << std::endl;
    return;
  }
  out << "host: preview " << words[1] << " " << Utf8(meta.link) << " site \"" << Utf8(meta.siteName) << "\" title \""
      << Utf8(meta.title) << "\" image " << Utf8(meta.imageUrl) << std::endl;
}

void Gif(ns_kelu_messager::IKeluMessenger* messenger, const std::vector<std::string>& words, std::ostream& out) {
  if (words[1] == "hot") {
    std::vector<ns_kelu_messager::GiphyInfo> hot;
    messenger->GetHotGiphy(&hot);
    out << "host: gif hot " << hot.size();
    for (const auto& info : hot) out << " " << Utf8(info.gifId);
    out << std::endl;
    return;
  }
  ns_kelu_messager::GiphyInfo info;
  if (!messenger->GetGiphyInfo(Wide(words[2]), &info)) {
    out << "host: gif info " << words[2] << " -> none" << std::endl;
    return;
  }
  out << "host: gif info " << Utf8(info.gifId) << " \"" << Utf8(info.secondText) << "\" "
      << Utf8(info.renditions[0].url) << std::endl;
}

}  // namespace

bool RunStickerCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line,
                       std::ostream& out) {
  if (words.size() >= 4 && words[0] == "sticker" && words[1] == "send") {
    ns_kelu_messager::CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
    if (!messenger) {
      out << "host: sticker send -> no messenger account" << std::endl;
      return true;
    }
    // The path is the rest of the line, so it may hold blanks.
    size_t at = line.find(words[2], line.find("send") + 4) + words[2].size();
    while (at < line.size() && line[at] == ' ') ++at;
    SendSticker(messenger, words, line.substr(at), out);
    return true;
  }
  const bool stickers = (words.size() == 1 && words[0] == "stickers") ||
                        (words.size() == 3 && words[0] == "sticker" && (words[1] == "add" || words[1] == "delete"));
  const bool gif = (words.size() == 2 && words[0] == "gif" && words[1] == "hot") ||
                   (words.size() == 3 && words[0] == "gif" && words[1] == "info");
  const bool preview = words.size() == 3 && words[0] == "preview";
  if (!stickers && !gif && !preview) return false;
  if (stickers) {
    ns_kelu_messager::PrivateStickerMgrImp* mgr = api ? api->GetStickerMgr() : nullptr;
    if (!mgr) {
      out << "host: " << words[0] << " -> no sticker manager" << std::endl;
      return true;
    }
    Stickers(mgr, words, out);
  } else if (gif) {
    ns_kelu_messager::IKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
    if (!messenger) {
      out << "host: gif -> no messenger account" << std::endl;
      return true;
    }
    Gif(messenger, words, out);
  } else {
    Preview(api ? api->GetLinkCrawler() : nullptr, words, out);
  }
  return true;
}
