/*
 * Turns the web service's JSON answer into FileSyncItem records and back. Parse reads into local
 * storage and replaces the document's items only once the whole text has passed its checks, then
 * builds one Info per item as a view onto it. Reply hands out pointers to those views, so its map
 * is good until the next successful Parse or the end of the document. Write goes the opposite way
 * and needs no document.
 */
#include "messenger_files/file_sync_reply_json.h"

#include <json/value.h>

#include <limits>

#include "sync/json_writer.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"

namespace ns_kelu_messager {

namespace {

// A page of a file list is at most a few hundred files; a larger answer is no answer.
constexpr size_t kMaxDocumentBytes = 4u << 20;
// The limits act differently: more files than this fail the whole parse, more shares than
// kMaxShares drop just the one file, and surplus attributes are cut off while the file stays.
constexpr Json::ArrayIndex kMaxFiles = 2048;
constexpr Json::ArrayIndex kMaxShares = 1024;
constexpr Json::ArrayIndex kMaxAttributes = 6;
constexpr size_t kMaxTextBytes = 4096;

const Json::Value* Find(const Json::Value& object, const char* name) { return Hux::OutsideMember(object, name); }
Hux::CStringW Text(const Json::Value& object, const char* name) {
  return Hux::OutsideText(object, name, kMaxTextBytes);
}
using Hux::OutsideInt32;
using Hux::OutsideInt64;
using Hux::OutsideUInt64;

bool ReadFile(const Json::Value& file, FileSyncItem* out) {
  if (!file.isObject()) return false;
  FileSyncItem item;
  item.fileId = Text(file, "id");
  if (item.fileId.IsEmpty()) return false;
  item.ownerJid = Text(file, "owner");
  item.text2 = Text(file, "name");
  item.text3 = Text(file, "text");
  item.fileSize = OutsideInt64(file, "size");
  if (item.fileSize < 0) item.fileSize = 0;
  item.itemTime = OutsideInt64(file, "time");
  item.secondTime = OutsideInt64(file, "time2");
  item.value = OutsideInt32(file, "value");
  item.flags = OutsideUInt64(file, "flags");
  if (const Json::Value* codes = Find(file, "attributes"); codes && codes->isArray()) {
    for (const Json::Value& code : *codes) {
      if (item.attributes.size() >= kMaxAttributes) break;
      // The document carries only the codes, so the text half of the pair stays empty. A code
      // outside 1 to 6 is skipped and uses up no place.
      if (code.isInt() && code.asInt() >= 1 && code.asInt() <= 6) item.attributes.emplace_back(u"", code.asInt());
    }
  }
  if (const Json::Value* shares = Find(file, "shares"); shares && shares->isArray()) {
    if (shares->size() > kMaxShares) return false;
    for (const Json::Value& share : *shares) {
      if (!share.isObject()) continue;
      FileSyncShare entry;
      entry.sessionId = Text(share, "session");
      entry.shareTime = OutsideInt64(share, "time");
      if (!entry.sessionId.IsEmpty()) item.shares.push_back(std::move(entry));
    }
  }
  *out = std::move(item);
  return true;
}

std::string U8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

}  // namespace

bool FileSyncReplyDocument::Parse(std::string_view text) {
  Json::Value root;
  Hux::OutsideJsonLimits limits;
  limits.max_bytes = kMaxDocumentBytes;
  limits.max_depth = 8;
  if (!Hux::ParseOutsideJsonObject(text, &root, nullptr, limits)) return false;
  const Json::Value* files = Find(root, "files");
  // An object without "files" is a valid answer with an empty list; a "files" of another type
  // rejects the answer.
  if (files && !files->isArray()) return false;
  std::vector<FileSyncItem> items;
  if (files) {
    if (files->size() > kMaxFiles) return false;
    for (const Json::Value& file : *files) {
      FileSyncItem item;
      if (ReadFile(file, &item)) items.push_back(std::move(item));
    }
  }
  // The infos refer to elements of items_, so they are dropped before the move and rebuilt after
  // it. Changing items_ later without rebuilding them would leave those references dangling.
  infos_.clear();
  items_ = std::move(items);
  infos_.reserve(items_.size());
  for (const FileSyncItem& item : items_) infos_.emplace_back(item);
  return true;
}

// Both vectors share one order, so infos_[i] describes items_[i].
FileSyncReply FileSyncReplyDocument::Reply() const {
  FileSyncReply reply;
  // A file named twice keeps its first record.
  for (size_t i = 0; i < items_.size(); ++i) reply.emplace(items_[i].fileId, &infos_[i]);
  return reply;
}

std::string FileSyncReplyDocument::Write(const std::vector<FileSyncItem>& items) {
  Json::Value root(Json::objectValue);
  Json::Value& files = root["files"] = Json::Value(Json::arrayValue);
  for (const FileSyncItem& item : items) {
    Json::Value file(Json::objectValue);
    file["id"] = U8(item.fileId);
    file["owner"] = U8(item.ownerJid);
    file["name"] = U8(item.text2);
    file["text"] = U8(item.text3);
    file["size"] = Json::Int64(item.fileSize);
    file["time"] = Json::Int64(item.itemTime);
    file["time2"] = Json::Int64(item.secondTime);
    file["value"] = item.value;
    file["flags"] = Json::UInt64(item.flags);
    Json::Value& codes = file["attributes"] = Json::Value(Json::arrayValue);
    // The text of a pair is not written: a pair ("x", 3) comes back from Parse with an empty text
    // and code 3.
    for (const auto& [text, code] : item.attributes) codes.append(code);
    Json::Value& shares = file["shares"] = Json::Value(Json::arrayValue);
    for (const FileSyncShare& share : item.shares) {
      Json::Value entry(Json::objectValue);
      entry["session"] = U8(share.sessionId);
      entry["time"] = Json::Int64(share.shareTime);
      shares.append(entry);
    }
    // Appending copies the value, so the file must be complete by here.
    files.append(file);
  }
  ns_json::FastWriter writer;
  return writer.write(root);
}

}  // namespace ns_kelu_messager
