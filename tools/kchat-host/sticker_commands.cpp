/*
 * Runs the sticker, GIF and link preview commands typed at the host and prints what they answer.
 * RunStickerCommand matches the words, takes the manager, messenger or crawler from the API and
 * hands over to a helper, so the helpers index the words without checking their count again. A
 * call's immediate result prints as a "host:" line, while what the sticker manager reports prints
 * as "sticker." lines through one shared sink. StickerMgr connects that sink, so it has to run
 * before an operation whose news should be seen.
 */
#include "tools/kchat-host/sticker_commands.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/ptapp_api.h"
#include "chat_transport/giphy_info.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/link_crawler_impl.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/shown_text.h"

namespace {

Hux::CStringW Wide(const std::string& text) { return Hux::FromUtf8(text.c_str()); }

// The manager's news, printed as "sticker.<operation> ...".
class PrintingStickerSink : public ns_kelu_messager::PrivateStickerMgrSink {
 public:
  // The stream is kept by address and must outlive the manager's later calls; until one is set,
  // the news is dropped.
  void SetOut(std::ostream* out) { out_ = out; }
  void OnUploadResult(const Hux::CStringW& id, int32_t result, const ns_kelu_messager::StickerItem& item) override {
    if (out_) {
      *out_ << "sticker.OnUploadResult " << ShownText(id) << " " << result << " "
            << (item.id.IsEmpty() ? "-" : ShownText(item.id)) << std::endl;
    }
  }
  void OnAddStickerResult(int32_t result, const Hux::CStringW& requested,
                          const ns_kelu_messager::StickerItem& item) override {
    if (out_) {
      *out_ << "sticker.OnAddStickerResult " << result << " " << ShownText(requested) << " "
            << (item.id.IsEmpty() ? "-" : ShownText(item.id)) << std::endl;
    }
  }
  void OnRemoveStickerResult(int32_t result, const ns_kelu_messager::StickerItem& item) override {
    if (out_) *out_ << "sticker.OnRemoveStickerResult " << result << " " << ShownText(item.id) << std::endl;
  }
  void OnContentDownloaded(const Hux::CStringW& id, int32_t result, const TwoTextRecord&) override {
    if (out_) *out_ << "sticker.OnContentDownloaded " << ShownText(id) << " " << result << std::endl;
  }
  void OnStickerListChanged() override {
    if (out_) *out_ << "sticker.OnStickerListChanged" << std::endl;
  }
  void OnRequestDone(const Hux::CStringW& id, int32_t result) override {
    if (out_) *out_ << "sticker.OnRequestDone " << ShownText(id) << " " << result << std::endl;
  }
  void OnStickerFileReady(const Hux::CStringW& id, const Hux::CStringW& path) override {
    if (out_) *out_ << "sticker.OnStickerFileReady " << ShownText(id) << " " << ShownText(path) << std::endl;
  }

 private:
  std::ostream* out_ = nullptr;
};

PrintingStickerSink& PrintingSink() {
  // One sink serves the whole process: the manager is given its address, which has to stay valid
  // after the command returns.
  static PrintingStickerSink sink;
  return sink;
}

// The manager made at sign-in prints its news from the first sticker command on.
ns_kelu_messager::PrivateStickerMgrImp* StickerMgr(IQVPTAppAPI* api, std::ostream& out) {
  // The sink is set again on each call, so a manager other than the last one is connected too, and
  // the news follows the latest stream.
  ns_kelu_messager::PrivateStickerMgrImp* mgr = api ? api->GetStickerMgr() : nullptr;
  if (mgr) {
    PrintingSink().SetOut(&out);
    static_cast<ns_kelu_messager::PrivateStickerMgr*>(mgr)->SetSink(&PrintingSink());
  }
  return mgr;
}

void AddById(ns_kelu_messager::PrivateStickerMgr* mgr, const std::string& id, std::ostream& out) {
  // The addition may print the manager's news before it answers.
  const int result = mgr->AddStickerById(Wide(id));
  out << "host: sticker add " << id << " -> " << result << std::endl;
}

// "sticker add <path>": the picture goes up as a sticker and is listed once the upload ends.
void AddFromFile(ns_kelu_messager::PrivateStickerMgr* mgr, const std::string& path, std::ostream& out) {
  Hux::CStringW requestId;
  const int result = mgr->AddStickerFromFile(Wide(path), requestId);
  out << "host: sticker add " << ShownText(path) << " -> " << result << " "
      << (requestId.IsEmpty() ? "-" : ShownText(requestId)) << std::endl;
}

// The picture the module keeps of a listed sticker, as a user interface shows it; "-" when it keeps none.
std::string LocalCopy(ns_kelu_messager::FileContentMgr* files, const Hux::CStringW& id) {
  ns_kelu_messager::IKeluFile* copy = files ? files->CloneFileByWebFileId(id) : nullptr;
  if (!copy) return "-";
  // A file that is known but not downloaded answers "-" as well. The path becomes a string of its
  // own before the file object it comes from is released.
  const std::string path = copy->IsDownloaded() ? ShownText(copy->GetLocalPath()) : "-";
  files->ReleaseFileCopy(copy);
  return path;
}

// Reached only through virtual operations: the module exports no symbols.
void Stickers(ns_kelu_messager::PrivateStickerMgrImp* imp, ns_kelu_messager::FileContentMgr* files,
              const std::vector<std::string>& words, std::ostream& out) {
  ns_kelu_messager::PrivateStickerMgr* mgr = imp;
  // The number of words alone picks the form, since RunStickerCommand lets through only
  // "stickers", "stickers fetch", and "sticker add" or "sticker delete" with one argument.
  if (words.size() == 2) {
    // "stickers fetch": the list as the server has it.
    const int result = static_cast<ns_kelu_messager::StickerOperator*>(imp)->FetchStickers();
    out << "host: stickers fetch -> " << result << std::endl;
    return;
  }
  if (words.size() == 1) {
    std::vector<ns_kelu_messager::StickerItem> items;
    // A refusal by the manager prints "none", which differs from the count of 0 printed for a list
    // that was answered but is empty.
    if (!mgr->GetStickers(items)) {
      out << "host: stickers none" << std::endl;
      return;
    }
    out << "host: stickers " << items.size() << std::endl;
    for (const auto& item : items) {
      out << "host: sticker " << item.state << " " << ShownText(item.id) << std::endl;
      // Only for a synced item is the id used as a web file id to look up the local copy; an item
      // in another state prints its state line alone.
      if (item.state == ns_kelu_messager::StickerItem::kSynced)
        out << "host: sticker " << ShownText(item.id) << " copy " << LocalCopy(files, item.id) << std::endl;
    }
    return;
  }
  if (words[1] == "add") {
    AddById(mgr, words[2], out);
  } else {
    ns_kelu_messager::StickerItem item;
    item.id = Wide(words[2]);
    const int result = mgr->DeleteSticker(item);
    out << "host: sticker delete " << words[2] << " -> " << result << std::endl;
  }
}

// "sticker send <jid> <path>": a local picture sent as a sticker through the manager's delegate, the messenger.
void SendSticker(ns_kelu_messager::CKeluMessenger* messenger, const std::vector<std::string>& words,
                 const std::string& path, std::ostream& out) {
  // The call is made on the messenger directly, so this command needs no sticker manager and sets
  // up no sink.
  ns_kelu_messager::PrivateStickerMgrImp::StickerOperationDelegate* delegate = messenger;
  ns_kelu_messager::StickerItem item;
  item.state = ns_kelu_messager::StickerItem::kUploading;
  item.id = u"local-sticker";
  item.localPath = Wide(path);
  Hux::CStringW localId;
  const int result = delegate->SendStickerMessage(item, Wide(words[2]), localId);
  out << "host: sticker send " << words[2] << " -> " << result << " " << (localId.IsEmpty() ? "-" : ShownText(localId))
      << std::endl;
}

void Preview(ns_im_crawler::LinkCrawler* crawler, const std::vector<std::string>& words, std::ostream& out) {
  ns_im_crawler::LinkMetaInfo meta;
  // A room keeps a preview per message: its message id is the third word.
  const ns_im_crawler::LinkCrawlKey key{Wide(words[1]), words.size() > 3 ? Wide(words[3]) : Hux::CStringW()};
  // The crawler is tested first, so a host without one prints the same "none" as a link with
  // nothing cached.
  if (!crawler || !crawler->GetCachedMeta(key, Wide(words[2]), &meta)) {
    out << "host: preview " << words[1] << " " << words[2] << " -> " << Word("none") << std::endl;
    return;
  }
  out << "host: preview " << words[1] << " " << ShownText(meta.link) << " site \"" << ShownText(meta.siteName)
      << "\" title \"" << ShownText(meta.title) << "\" image " << ShownText(meta.imageUrl) << std::endl;
}

// The messenger must not be null; RunStickerCommand answers that case itself. The third word
// exists whenever the second is not "hot", as "gif hot" is the only form with two words.
void Gif(ns_kelu_messager::IKeluMessenger* messenger, const std::vector<std::string>& words, std::ostream& out) {
  if (words[1] == "hot") {
    std::vector<ns_kelu_messager::GiphyInfo> hot;
    messenger->GetHotGiphy(&hot);
    out << "host: gif hot " << hot.size();
    for (const auto& info : hot) out << " " << ShownText(info.gifId);
    out << std::endl;
    return;
  }
  ns_kelu_messager::GiphyInfo info;
  if (!messenger->GetGiphyInfo(Wide(words[2]), &info)) {
    out << "host: gif info " << words[2] << " -> " << Word("none") << std::endl;
    return;
  }
  out << "host: gif info " << ShownText(info.gifId) << " \"" << ShownText(info.secondText) << "\" "
      << ShownText(info.renditions[0].url) << std::endl;
}

}  // namespace

// Answers false only when the words match none of the forms; a matching command whose manager,
// messenger or crawler is missing prints a line saying so and still answers true.
bool RunStickerCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line,
                       std::ostream& out) {
  if (words.size() >= 4 && words[0] == "sticker" && words[1] == "send") {
    ns_kelu_messager::CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
    if (!messenger) {
      out << "host: sticker send -> " << Word("no messenger account") << std::endl;
      return true;
    }
    // The path is the rest of the line, so it may hold blanks.
    size_t at = line.find(words[2], line.find("send") + 4) + words[2].size();
    while (at < line.size() && line[at] == ' ') ++at;
    // For "sticker send bob /a b.png" the search starts behind "send", finds "bob", skips the
    // blank and leaves "/a b.png". Starting there keeps a recipient such as "st" from matching
    // inside "sticker".
    SendSticker(messenger, words, line.substr(at), out);
    return true;
  }
  if (words.size() == 3 && words[0] == "sticker" && words[1] == "add" && api) {
    std::error_code ec;
    ns_kelu_messager::PrivateStickerMgrImp* mgr = StickerMgr(api, out);
    // An existing regular file is uploaded; anything else falls through and is added by id below.
    // The error_code overload answers false instead of throwing when the path cannot be examined,
    // so such a word is treated as an id.
    if (mgr && std::filesystem::is_regular_file(words[2], ec)) {
      AddFromFile(mgr, words[2], out);
      return true;
    }
  }
  const bool stickers = (words.size() == 1 && words[0] == "stickers") ||
                        (words.size() == 2 && words[0] == "stickers" && words[1] == "fetch") ||
                        (words.size() == 3 && words[0] == "sticker" && (words[1] == "add" || words[1] == "delete"));
  const bool gif = (words.size() == 2 && words[0] == "gif" && words[1] == "hot") ||
                   (words.size() == 3 && words[0] == "gif" && words[1] == "info");
  const bool preview = (words.size() == 3 || words.size() == 4) && words[0] == "preview";
  if (!stickers && !gif && !preview) return false;
  if (stickers) {
    ns_kelu_messager::PrivateStickerMgrImp* mgr = StickerMgr(api, out);
    if (!mgr) {
      out << "host: " << words[0] << " -> " << Word("no sticker manager") << std::endl;
      return true;
    }
    // The API is not null here: StickerMgr answers null without one, and that case has returned.
    Stickers(mgr, api->GetFileContentMgr(), words, out);
  } else if (gif) {
    ns_kelu_messager::IKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
    if (!messenger) {
      out << "host: gif -> " << Word("no messenger account") << std::endl;
      return true;
    }
    Gif(messenger, words, out);
  } else {
    Preview(api ? api->GetLinkCrawler() : nullptr, words, out);
  }
  return true;
}
