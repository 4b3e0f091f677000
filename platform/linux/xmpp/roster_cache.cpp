/*
 * Turns a roster record into compact JSON text and back. Both directions walk one table of field
 * names by index, with FieldOf giving the matching member, so writer and reader agree on the
 * layout. Decoding is all or nothing: one bad entry refuses the whole text, and the caller's
 * record is replaced just once everything has been read.
 */
#include "qvx_xmpp/roster_cache.h"

#include <json/value.h>
#include <json/writer.h>

#include "hux/outside_json.h"
#include "hux/string_convert.h"

namespace qvx_xmpp {
namespace {

// The position here is the case number in FieldOf: index 2 stores text3 under "subscription".
// Reordering or adding a name means changing that switch and both loops' bound of 5 too.
constexpr const char* kFields[] = {"jid", "name", "subscription", "groups", "ask"};

Hux::CStringW* FieldOf(RosterItemParam& item, int field) {
  switch (field) {
    case 0:
      return &item.jid;
    case 1:
      return &item.name;
    case 2:
      return &item.text3;
    case 3:
      return &item.text4;
    default:
      return &item.text5;
  }
}

// A member that is absent reads as empty; one of another type or over the bound refuses the record.
bool TextMember(const Json::Value& object, const char* name, std::string* out) {
  const Json::Value* value = Hux::OutsideMember(object, name);
  if (!value || value->isNull()) {
    out->clear();
    return true;
  }
  if (!value->isString()) return false;
  *out = value->asString();
  return out->size() <= kRosterCacheMaxText;
}

}  // namespace

std::string EncodeRosterCache(const RosterCacheRecord& record) {
  Json::Value root(Json::objectValue);
  root["version"] = record.version;
  Json::Value& items = root["items"] = Json::Value(Json::arrayValue);
  // Taken by value because FieldOf needs a non-const item, while the record is const.
  for (RosterItemParam item : record.items) {
    Json::Value entry(Json::objectValue);
    for (int f = 0; f < 5; ++f) entry[kFields[f]] = Hux::ToUtf8String(*FieldOf(item, f));
    items.append(entry);
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root);
}

bool DecodeRosterCache(std::string_view text, RosterCacheRecord* record) {
  Json::Value root;
  Hux::OutsideJsonLimits limits;
  limits.max_depth = 4;
  if (!record || !Hux::ParseOutsideJsonObject(text, &root, nullptr, limits)) return false;
  RosterCacheRecord read;
  if (!TextMember(root, "version", &read.version) || read.version.empty()) return false;
  // Bytes that are no UTF-8 read as replacement characters, as every text of the record does.
  read.version = Hux::ToUtf8String(Hux::FromUtf8(read.version));
  const Json::Value* items = Hux::OutsideMember(root, "items");
  // An empty array passes and gives a roster without items; a missing one refuses the text.
  if (!items || !items->isArray() || items->size() > kRosterCacheMaxItems) return false;
  for (Json::ArrayIndex i = 0; i < items->size(); ++i) {
    const Json::Value& entry = (*items)[i];
    if (!entry.isObject()) return false;
    RosterItemParam item;
    for (int f = 0; f < 5; ++f) {
      std::string value;
      if (!TextMember(entry, kFields[f], &value)) return false;
      *FieldOf(item, f) = Hux::FromUtf8(value);
    }
    // Catches a jid that is absent, null or empty, since TextMember reads all three as empty text.
    if (item.jid.IsEmpty()) return false;
    read.items.push_back(std::move(item));
  }
  *record = std::move(read);
  return true;
}

}  // namespace qvx_xmpp
