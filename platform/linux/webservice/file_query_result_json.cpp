/*
 * Reads a JSON answer about files into a FileQueryResult within fixed limits. The top level is
 * strict: a document that is too large, too deep or has a wrongly typed "files" or "shared" is
 * refused. Inside a file the reading is lenient, and an unfit list is skipped while the rest of
 * the item is kept. ReadItem serves both the ordered list and the map of shared files.
 */
#include <json/value.h>

#include <string>

#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "qv_webservice/file_query_result.h"

namespace QV_webservice {

namespace {

// An answer is a page of files; a larger one is no answer.
constexpr size_t kMaxDocumentBytes = 4u << 20;
// These limits cap the memory one answer can claim. kMaxFiles applies to "files", to "shared" and
// to the raw list of attribute codes.
constexpr Json::ArrayIndex kMaxFiles = 2048;
constexpr Json::ArrayIndex kMaxShares = 1024;
constexpr Json::ArrayIndex kMaxPairs = 256;
constexpr Json::ArrayIndex kMaxGroups = 256;
constexpr size_t kMaxAttributes = 6;
constexpr size_t kMaxTextBytes = 4096;

const Json::Value* Find(const Json::Value& object, const char* name) { return Hux::OutsideMember(object, name); }
Hux::CStringW TextOf(const Json::Value* v) { return Hux::OutsideText(v, kMaxTextBytes); }
Hux::CStringW Text(const Json::Value& object, const char* name) {
  return Hux::OutsideText(object, name, kMaxTextBytes);
}
using Hux::OutsideInt32;
using Hux::OutsideInt64;
using Hux::OutsideUInt64;

// An array member within its bound; null when absent, of another type or too long.
const Json::Value* Array(const Json::Value& object, const char* name, Json::ArrayIndex bound) {
  const Json::Value* v = Find(object, name);
  return v && v->isArray() && v->size() <= bound ? v : nullptr;
}

std::vector<WebTextPair> Pairs(const Json::Value& object) {
  std::vector<WebTextPair> pairs;
  if (const Json::Value* list = Array(object, "pairs", kMaxPairs)) {
    for (const Json::Value& pair : *list) {
      // An entry that is not an array of exactly two elements is dropped without affecting its
      // neighbours.
      if (pair.isArray() && pair.size() == 2) pairs.emplace_back(TextOf(&pair[0]), TextOf(&pair[1]));
    }
  }
  return pairs;
}

// Returns null for a value that is not an object. The caller stores that null, so items keeps the
// length and order of the JSON array and its readers must expect null entries.
std::unique_ptr<FileQueryItem> ReadItem(const Json::Value& file) {
  if (!file.isObject()) return nullptr;
  auto item = std::make_unique<FileQueryItem>();
  item->webFileId = Text(file, "id");
  item->ownerJid = Text(file, "owner");
  item->name = Text(file, "name");
  item->text4 = Text(file, "text");
  item->text5 = Text(file, "text5");
  item->text6 = Text(file, "text6");
  item->size = OutsideInt64(file, "size");
  // A negative size is stored as 0, so later code can rely on a size of at least 0.
  if (item->size < 0) item->size = 0;
  item->time = OutsideInt64(file, "time");
  item->time2 = OutsideInt64(file, "time2");
  item->value = OutsideInt32(file, "value");
  item->flags = OutsideUInt64(file, "flags");
  if (const Json::Value* codes = Array(file, "attributes", kMaxFiles)) {
    for (const Json::Value& code : *codes) {
      // The cap counts accepted codes, so skipped ones use up no room: [9, 2, 3] gives 2 and 3.
      // Repeated codes are kept.
      if (item->attributes.size() >= kMaxAttributes) break;
      if (code.isInt() && code.asInt() >= 1 && code.asInt() <= 6) item->attributes.push_back(code.asInt());
    }
  }
  if (const Json::Value* shares = Array(file, "shares", kMaxShares)) {
    for (const Json::Value& share : *shares) {
      FileQueryShare entry{Text(share, "session"), OutsideInt64(share, "time")};
      // A share without a session id is dropped.
      if (!entry.sessionId.IsEmpty()) item->shares.push_back(std::move(entry));
    }
  }
  item->pairs = Pairs(file);
  if (const Json::Value* groups = Array(file, "groups", kMaxGroups)) {
    for (const Json::Value& group : *groups) {
      if (group.isObject()) item->groups.push_back({OutsideInt32(group, "value"), Text(group, "text"), Pairs(group)});
    }
  }
  return item;
}

}  // namespace

bool ReadFileQueryResultJson(std::string_view text, FileQueryResult* out) {
  if (!out) return false;
  Json::Value root;
  Hux::OutsideJsonLimits limits;
  limits.max_bytes = kMaxDocumentBytes;
  // The deepest texts lie inside seven containers: root, files, file, groups, group, pairs, pair.
  limits.max_depth = 8;
  if (!Hux::ParseOutsideJsonObject(text, &root, nullptr, limits)) return false;
  const Json::Value* files = Find(root, "files");
  const Json::Value* shared = Find(root, "shared");
  // Both members are optional, but a present one must have the right type and size.
  if ((files && (!files->isArray() || files->size() > kMaxFiles)) ||
      (shared && (!shared->isObject() || shared->size() > kMaxFiles))) {
    return false;
  }
  FileQueryResult result;
  result.value = OutsideInt64(root, "value");
  if (files) {
    for (const Json::Value& file : *files) result.items.push_back(ReadItem(file));
  }
  if (shared) {
    for (auto it = shared->begin(); it != shared->end(); ++it) {
      const Hux::CStringW key(Hux::Utf8ToUtf16(it.name()));
      // The length limit counts the key's UTF-8 bytes, not its UTF-16 units.
      if (!key.IsEmpty() && it.name().size() <= kMaxTextBytes) result.shared[key] = ReadItem(*it);
    }
  }
  // The output is touched only from here on, so a refused document leaves the caller's earlier
  // result as it was.
  out->value = result.value;
  out->items = std::move(result.items);
  out->shared = std::move(result.shared);
  return true;
}

}  // namespace QV_webservice
