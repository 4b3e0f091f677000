#pragma once
// The web service's answer to a file search or a file-content query, handed to the web-service sink
// (results 79 and 80; null when the query brought none). The module reads it from the service's JSON:
//   {"value": 2, "files": [{item}, null], "shared": {"wf-1": {item}}}
// an item: {"id", "owner", "name", "text", "text5", "text6" (texts), "size", "time", "time2" (64-bit),
//           "value" (32-bit), "flags" (64-bit), "attributes": [1..6], "shares": [{"session", "time"}],
//           "pairs": [["key", "value"]], "groups": [{"value", "text", "pairs": [["key", "value"]]}]}
// Members of the wrong type read as empty; the document and its lists are bounded.

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

namespace QV_webservice {

using WebTextPair = std::pair<Hux::CStringW, Hux::CStringW>;

struct FileQueryShare {
  Hux::CStringW sessionId;
  int64_t shareTime = 0;
};

struct FileQueryShareGroup {
  int32_t value = 0;
  Hux::CStringW text;
  std::vector<WebTextPair> pairs;
};

// One file of an answer. The first three texts are the web file id, the owner's jid and the file name; the
// others are the module's own.
struct FileQueryItem {
  Hux::CStringW webFileId;
  Hux::CStringW ownerJid;
  Hux::CStringW name;
  Hux::CStringW text4;
  Hux::CStringW text5;
  Hux::CStringW text6;
  int64_t size = 0;
  int64_t time = 0;
  int64_t time2 = 0;
  int32_t value = 0;
  uint64_t flags = 0;
  std::vector<int32_t> attributes;  // codes 1 to 6
  std::vector<FileQueryShare> shares;
  std::vector<WebTextPair> pairs;
  std::vector<FileQueryShareGroup> groups;
};

class FileQueryResult {
 public:
  int64_t value = 0;
  // A list entry may be null.
  std::vector<std::unique_ptr<FileQueryItem>> items;
  // By web file id; an entry may be null.
  std::map<Hux::CStringW, std::unique_ptr<FileQueryItem>> shared;
};

// False (out untouched) when the text is no JSON object within the bounds.
HUX_API bool ReadFileQueryResultJson(std::string_view text, FileQueryResult* out);

}  // namespace QV_webservice
