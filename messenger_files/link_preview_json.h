#pragma once
// The link-preview document that travels over chat: {"messageGuid", "previews": [...], "sessionId"},
// written compact with sorted members, in UTF-8, and one closing newline.

#include <string>
#include <string_view>
#include <vector>

#include "hux/cstring.h"
#include "messenger_files/link_meta_info_cache.h"

namespace ns_im_crawler {

// One message names at most this many previews: the rest of a longer list is neither read nor written.
inline constexpr size_t kMaxPreviewsPerMessage = 10;
// A longer document is refused: ten previews of ordinary pages stay far below it.
inline constexpr size_t kMaxPreviewDocumentBytes = 64u << 10;

struct LinkPreviewDocument {
  Hux::CStringW sessionId;
  Hux::CStringW messageGuid;
  std::vector<LinkMetaInfo> previews;
  bool previewsIsArray = false;  // as read
};

// Empty when the list is empty or either id is empty; local paths are never written; the first
// kMaxPreviewsPerMessage previews only, and of those as many from the front as keep the text within
// kMaxPreviewDocumentBytes (empty when not even the first fits). `written` gets how many are in the text.
std::string BuildLinkPreviewJson(const LinkPreviewDocument& doc, size_t* written = nullptr);
// False for text that is not a JSON object of at most kMaxPreviewDocumentBytes; the first
// kMaxPreviewsPerMessage previews are read. Members are read as strings only: a missing member or
// one of another kind reads as empty; unknown members are ignored.
bool ParseLinkPreviewJson(std::string_view text, LinkPreviewDocument* out);

}  // namespace ns_im_crawler
