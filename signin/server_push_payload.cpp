/*
 * Turns server-push JSON into amendment and remote-control records, and amendments back into JSON.
 * Both parsers pass the text through ParseObject, which applies the size and depth bounds, then
 * pull members out with small typed readers that report failure as false. They fill a local record
 * and move it to the caller's only after the last check, so a refused payload leaves the caller's
 * record as it was. The formatter writes the same member names the amendment parser reads, so the
 * two must change together.
 */
#include "signin/server_push_payload.h"

#include <json/value.h>

#include <limits>
#include <string>

#include "sync/json_writer.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"

namespace server_push {
namespace {

// The documented form nests four levels at its deepest (root, delayed_amendment, items, entry),
// which leaves room for unknown members that nest further.
constexpr int kMaxDepth = 8;

// Each reader answers false when the member is present with the wrong type or out of range.
bool ReadText(const Json::Value& object, const char* name, Hux::CStringW& out, bool* present = nullptr) {
  // JsonCpp's const lookup yields a null value for an absent name, so absent and explicit null
  // look alike here: both succeed and leave `out` at its default. `object` must be an object or
  // null, since the lookup asserts on other types.
  const Json::Value& v = object[name];
  if (present) *present = !v.isNull();
  if (v.isNull()) return true;
  if (!v.isString()) return false;
  out = Hux::FromUtf8(std::string_view(v.asString()));
  return true;
}

bool ReadOptionalText(const Json::Value& object, const char* name, OptionalText& out) {
  bool present = false;
  Hux::CStringW text;
  if (!ReadText(object, name, text, &present)) return false;
  if (present) out.Set(text);
  return true;
}

// A whole number that fits the target type.
template <typename T>
bool ReadNumber(const Json::Value& object, const char* name, T& out, bool* present = nullptr) {
  const Json::Value& v = object[name];
  if (present) *present = !v.isNull();
  if (v.isNull()) return true;
  // The target's size picks the range check, so 2147483648 is refused for a 32-bit member but read
  // into a 64-bit one.
  if (sizeof(T) == sizeof(int32_t) ? !v.isInt() : !v.isInt64()) return false;
  out = static_cast<T>(v.asInt64());
  return true;
}

// A bounded list of objects; absent is an empty list.
bool ReadObjectList(const Json::Value& object, const char* name, const Json::Value** out) {
  // The pointer handed back refers into the parsed tree, so it may be used only while the root
  // value lives. For an absent list it points to a null value, which callers test before looping.
  const Json::Value& v = object[name];
  *out = &v;
  if (v.isNull()) return true;
  if (!v.isArray() || v.size() > kMaxListEntries) return false;
  for (const Json::Value& entry : v) {
    // Checking each entry here lets callers look up members by name without a type test of their
    // own.
    if (!entry.isObject()) return false;
  }
  return true;
}

// Entries read before a bad one stay in `out`, so callers pass a record they drop on failure.
bool ReadItems(const Json::Value& object, std::vector<AmendmentItem>& out) {
  const Json::Value* list = nullptr;
  if (!ReadObjectList(object, "items", &list)) return false;
  if (list->isNull()) return true;
  for (const Json::Value& entry : *list) {
    AmendmentItem item;
    if (!ReadNumber(entry, "kind", item.kind) || !ReadText(entry, "name", item.name) ||
        !ReadText(entry, "value", item.value)) {
      return false;
    }
    out.push_back(item);
  }
  return true;
}

bool ParseObject(const Hux::CStringA& utf8, Json::Value& root) {
  if (static_cast<size_t>(utf8.GetLength()) > kMaxPayloadBytes) return false;
  Hux::OutsideJsonLimits limits;
  limits.max_bytes = kMaxPayloadBytes;
  limits.max_depth = kMaxDepth;
  return Hux::ParseOutsideJsonObject(utf8.view(), &root, nullptr, limits);
}

bool ReadDelayed(const Json::Value& v, DelayedAmendment& out) {
  if (!v.isObject()) return false;
  if (!ReadNumber(v, "min_delay", out.minDelaySeconds) || !ReadNumber(v, "max_delay", out.maxDelaySeconds)) {
    return false;
  }
  // Both ends are inclusive: 0 and 86400 pass, -1 and 86401 refuse the payload. An absent delay
  // stays 0.
  if (out.minDelaySeconds < 0 || out.maxDelaySeconds < 0 || out.minDelaySeconds > kMaxDelaySeconds ||
      out.maxDelaySeconds > kMaxDelaySeconds) {
    return false;
  }
  return ReadItems(v, out.items);
}

bool ReadProfile(const Json::Value& v, UserProfileRecord& out) {
  if (!v.isObject()) return false;
  return ReadText(v, "user_id", out.userId) && ReadOptionalText(v, "display_name", out.displayName) &&
         ReadOptionalText(v, "email", out.email) && ReadOptionalText(v, "avatar_url", out.avatarUrl) &&
         ReadOptionalText(v, "first_name", out.firstName) && ReadOptionalText(v, "last_name", out.lastName);
}

Json::Value ItemsValue(const std::vector<AmendmentItem>& items) {
  Json::Value list(Json::arrayValue);
  for (const AmendmentItem& item : items) {
    Json::Value entry(Json::objectValue);
    entry["kind"] = item.kind;
    entry["name"] = Hux::Utf16ToUtf8(item.name.view());
    entry["value"] = Hux::Utf16ToUtf8(item.value.view());
    list.append(entry);
  }
  return list;
}

// An unset text is left out rather than written as "", so unset and empty remain distinct when the
// text is parsed again.
void PutText(Json::Value& object, const char* name, const OptionalText& text) {
  if (text.HasValue()) object[name] = Hux::Utf16ToUtf8(text.Value().view());
}

}  // namespace

int ParseRemoteControlRequest(const Hux::CStringA& utf8, RemoteControlRequestInfo& out) {
  Json::Value root;
  if (!ParseObject(utf8, root)) return 0;
  RemoteControlRequestInfo info;
  bool hasKind = false;
  // ReadNumber accepts an absent member, so `hasKind` is what makes "kind" mandatory; without it
  // the default -1 would pass as a parsed kind.
  if (!ReadNumber(root, "kind", info.kind, &hasKind) || !hasKind || !ReadText(root, "text", info.text)) return 0;
  // isMember is also true for an explicit null, which ReadDelayed then refuses, unlike the plain
  // members where null counts as absent. The block is read whatever the kind is.
  if (root.isMember("delayed_amendment")) {
    DelayedAmendment delayed;
    if (!ReadDelayed(root["delayed_amendment"], delayed)) return 0;
    info.delayedAmendment.Set(std::move(delayed));
  }
  out = std::move(info);
  return 1;
}

int ParseProfileAmendment(const Hux::CStringA& utf8, ProfileAmendment& out) {
  Json::Value root;
  if (!ParseObject(utf8, root)) return 0;
  ProfileAmendment amendment;
  bool hasFlags = false;
  int64_t flags = 0;
  if (!ReadText(root, "text", amendment.text) || !ReadItems(root, amendment.items) ||
      !ReadNumber(root, "flags", flags, &hasFlags)) {
    return 0;
  }
  // Keeps a sent 0 apart from no flags at all.
  if (hasFlags) amendment.flags.Set(flags);
  const Json::Value* changes = nullptr;
  if (!ReadObjectList(root, "option_changes", &changes)) return 0;
  if (!changes->isNull()) {
    for (const Json::Value& entry : *changes) {
      OptionChangeItem change;
      const Json::Value& mask = entry["mask"];
      const Json::Value& set = entry["set"];
      // The mask is mandatory, as null is not an unsigned number, while a missing "set" means
      // clear: {"type": 1, "mask": 4096} gives mask 4096 with set 0.
      if (!ReadNumber(entry, "type", change.changeType) || !mask.isUInt64() || !(set.isBool() || set.isNull())) {
        return 0;
      }
      change.mask = mask.asUInt64();
      change.set = set.isBool() && set.asBool() ? 1 : 0;
      amendment.optionChanges.push_back(change);
    }
  }
  const Json::Value* scheduleFor = nullptr;
  if (!ReadObjectList(root, "schedule_for", &scheduleFor)) return 0;
  if (!scheduleFor->isNull()) {
    for (const Json::Value& entry : *scheduleFor) {
      ScheduleForEntry user;
      if (!ReadText(entry, "user_id", user.text1) || !ReadOptionalText(entry, "email", user.text2)) return 0;
      amendment.scheduleFor.push_back(user);
    }
  }
  if (root.isMember("profile")) {
    UserProfileRecord profile;
    if (!ReadProfile(root["profile"], profile)) return 0;
    amendment.profile.Set(std::move(profile));
  }
  out = std::move(amendment);
  return 1;
}

int FormatProfileAmendment(const ProfileAmendment& amendment, Hux::CStringA& out) {
  Json::Value root(Json::objectValue);
  root["text"] = Hux::Utf16ToUtf8(amendment.text.view());
  root["items"] = ItemsValue(amendment.items);
  // Flags and profile are written only when set, whereas the three lists are written even when
  // empty, which parses back to an empty list.
  if (amendment.flags.HasValue()) root["flags"] = Json::Int64(amendment.flags.Value());
  Json::Value changes(Json::arrayValue);
  for (const OptionChangeItem& change : amendment.optionChanges) {
    Json::Value entry(Json::objectValue);
    entry["type"] = change.changeType;
    // Written unsigned so that a mask with its top bit set stays positive; the parser refuses a
    // negative one.
    entry["mask"] = Json::UInt64(change.mask);
    // The parser takes only a boolean here, so a stored 2 goes out as true and comes back as 1.
    entry["set"] = change.set != 0;
    changes.append(entry);
  }
  root["option_changes"] = changes;
  Json::Value users(Json::arrayValue);
  for (const ScheduleForEntry& user : amendment.scheduleFor) {
    Json::Value entry(Json::objectValue);
    entry["user_id"] = Hux::Utf16ToUtf8(user.text1.view());
    PutText(entry, "email", user.text2);
    users.append(entry);
  }
  root["schedule_for"] = users;
  if (amendment.profile.HasValue()) {
    const UserProfileRecord& p = amendment.profile.Value();
    Json::Value profile(Json::objectValue);
    profile["user_id"] = Hux::Utf16ToUtf8(p.userId.view());
    PutText(profile, "display_name", p.displayName);
    PutText(profile, "email", p.email);
    PutText(profile, "avatar_url", p.avatarUrl);
    PutText(profile, "first_name", p.firstName);
    PutText(profile, "last_name", p.lastName);
    root["profile"] = profile;
  }
  ns_json::FastWriter writer;
  const std::string text = writer.writeNoNewline(root);
  out = Hux::CStringA(text.c_str(), static_cast<int>(text.size()));
  return 1;
}

}  // namespace server_push
