/*
 * Turns a list of link previews with its session and message ids into JSON text and back. Building
 * fills a value tree, then writes it again with one preview fewer each time until the text fits
 * the byte limit. Parsing hands the same limit to the JSON reader and then picks out the known
 * members one by one. Local paths take no part in either direction.
 */
#include "messenger_files/link_preview_json.h"

#include <json/value.h>

#include "sync/json_writer.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"

namespace ns_im_crawler {

namespace {

std::string U8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

Hux::CStringW Member(const Json::Value& object, const char* name) {
  const Json::Value* v = object.find(name, name + std::char_traits<char>::length(name));
  if (!v || !v->isString()) return Hux::CStringW();
  const char* begin = nullptr;
  const char* end = nullptr;
  // Begin and end pointers carry the length, so a zero character inside the string does not cut it
  // short.
  if (!v->getString(&begin, &end)) return Hux::CStringW();
  return Hux::CStringW(Hux::Utf8ToUtf16(std::string_view(begin, static_cast<size_t>(end - begin))));
}

}  // namespace

std::string BuildLinkPreviewJson(const LinkPreviewDocument& doc, size_t* written) {
  // Set first, so every return with empty text reports zero previews.
  if (written) *written = 0;
  if (doc.previews.empty() || doc.sessionId.IsEmpty() || doc.messageGuid.IsEmpty()) return std::string();
  Json::Value root(Json::objectValue);
  root["sessionId"] = U8(doc.sessionId);
  root["messageGuid"] = U8(doc.messageGuid);
  // list refers into root, so the previews removed further down vanish from the text written next.
  Json::Value& list = root["previews"] = Json::Value(Json::arrayValue);
  for (size_t i = 0; i < doc.previews.size() && i < kMaxPreviewsPerMessage; ++i) {
    const LinkMetaInfo& m = doc.previews[i];
    Json::Value p(Json::objectValue);
    p["link"] = U8(m.link);
    p["siteName"] = U8(m.siteName);
    p["type"] = U8(m.type);
    p["title"] = U8(m.title);
    p["description"] = U8(m.description);
    p["imageUrl"] = U8(m.imageUrl);
    p["videoUrl"] = U8(m.videoUrl);
    p["favicon"] = U8(m.faviconUrl);
    list.append(p);
  }
  ns_json::FastWriter writer;
  writer.emitUTF8();
  // The partner refuses a longer document whole: previews are dropped from the end until it fits.
  while (!list.empty()) {
    std::string text = writer.write(root);
    // Bytes of UTF-8 are counted, the closing newline included: 65536 pass, 65537 cost the last
    // preview.
    if (text.size() <= kMaxPreviewDocumentBytes) {
      if (written) *written = list.size();
      return text;
    }
    Json::Value dropped;
    list.removeIndex(list.size() - 1, &dropped);
  }
  // Reached when even a single preview was too long.
  return std::string();
}

bool ParseLinkPreviewJson(std::string_view text, LinkPreviewDocument* out) {
  Json::Value root;
  Hux::OutsideJsonLimits limits;
  limits.max_bytes = kMaxPreviewDocumentBytes;
  if (text.empty() || !Hux::ParseOutsideJsonObject(text, &root, nullptr, limits)) return false;
  // Filled apart from out, which keeps its old content when the text is refused.
  LinkPreviewDocument doc;
  doc.sessionId = Member(root, "sessionId");
  doc.messageGuid = Member(root, "messageGuid");
  const Json::Value* previews = root.find("previews", "previews" + 8);
  doc.previewsIsArray = previews && previews->isArray();
  if (doc.previewsIsArray) {
    for (const Json::Value& p : *previews) {
      if (doc.previews.size() == kMaxPreviewsPerMessage) break;
      LinkMetaInfo m;
      // An element that is no object has no members: it reads as an empty preview.
      if (!p.isObject()) {
        doc.previews.push_back(std::move(m));
        continue;
      }
      m.link = Member(p, "link");
      m.siteName = Member(p, "siteName");
      m.type = Member(p, "type");
      m.title = Member(p, "title");
      m.description = Member(p, "description");
      m.imageUrl = Member(p, "imageUrl");
      m.videoUrl = Member(p, "videoUrl");
      m.faviconUrl = Member(p, "favicon");
      doc.previews.push_back(std::move(m));
    }
  }
  *out = std::move(doc);
  return true;
}

}  // namespace ns_im_crawler
