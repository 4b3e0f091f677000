// A link-preview document from a chat peer (outside input): parsing never crashes, a parsed document
// written again is read back and written the same, and the crawler never takes it into another chat.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "messenger_files/link_crawler_impl.h"
#include "messenger_files/link_preview_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ns_im_crawler::LinkPreviewDocument doc;
  if (!ns_im_crawler::ParseLinkPreviewJson(input, &doc)) return 0;
  if (doc.previews.size() > ns_im_crawler::kMaxPreviewsPerMessage) abort();
  const std::string again = ns_im_crawler::BuildLinkPreviewJson(doc);
  if (!again.empty()) {
    ns_im_crawler::LinkPreviewDocument back;
    if (!ns_im_crawler::ParseLinkPreviewJson(again, &back)) abort();
    // Writing is stable: what was written once is written the same again.
    if (ns_im_crawler::BuildLinkPreviewJson(back) != again || back.previews.size() != doc.previews.size()) abort();
    if (again.size() > ns_im_crawler::kMaxPreviewDocumentBytes) abort();  // the reader takes what is written
  }
  struct Sink : ns_im_crawler::LinkCrawlerSink {
    void OnCrawlResult(const ns_im_crawler::LinkCrawlResult& r) override {
      if (r.key.sessionId != u"bob@chat.test" &&
          r.key.sessionId.view().find(u"@conference") == std::u16string_view::npos)
        abort();
    }
    void OnImageDownloaded(int32_t, const Hux::CStringW&) override {}
    void OnFaviconDownloaded(int32_t, const Hux::CStringW&) override {}
  } sink;
  ns_im_crawler::LinkCrawlerImpl crawler;
  crawler.SetSink(&sink);
  crawler.HandlePreviewJson(input, u"bob@chat.test/phone", u"bob@chat.test", false);
  return 0;
}
