#pragma once
// The link-preview document that travels over chat: {"messageGuid", "previews": [...], "sessionId"},
// written compact with sorted members, ASCII only (\u escapes) and one closing newline.

#include <string>
#include <string_view>
#include <vector>

#include "hux/cstring.h"
#include "messenger_files/link_meta_info_cache.h"

namespace ns_im_crawler {

struct LinkPreviewDocument {
  Hux::CStringW sessionId;
  Hux::CStringW messageGuid;
  std::vector<LinkMetaInfo> previews;
  bool previewsIsArray = false;  // as read
};

// Empty when the list is empty or either id is empty; local paths are never written.
std::string BuildLinkPreviewJson(const LinkPreviewDocument& doc);
// False for text that is not a bounded JSON object. Members are read as strings only: a missing member or
// one of another kind reads as empty; unknown members are ignored.
bool ParseLinkPreviewJson(std::string_view text, LinkPreviewDocument* out);

}  // namespace ns_im_crawler
