/*
 * Stores a meeting item's values by number and converts them to and from JSON text. The setters
 * put text, a number or a list of texts into slots_, and the read side converts where it can and
 * gives an empty value instead of failing. ToText and LoadFromText carry the whole bag through
 * JSON, where the type of a JSON value tells which kind of slot to restore, so a loaded item reads
 * like the one that was written.
 */
#include "platform/testing/fake_meeting_item.h"

#include <json/json.h>


#include "hux/number.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"

namespace hux_test {

FakeMeetingItem& FakeMeetingItem::Set(int place, const Hux::CStringW& text) {
  slots_[place] = text;
  return *this;
}

FakeMeetingItem& FakeMeetingItem::Set(int place, int64_t value) {
  slots_[place] = value;
  return *this;
}

FakeMeetingItem& FakeMeetingItem::Set(int place, const std::vector<Hux::CStringW>& list) {
  slots_[place] = list;
  return *this;
}

// A number reads as its decimal text, so 42 stored as a number comes back as "42". A place that
// was not set and a place holding a list both read as empty text.
Hux::CStringW FakeMeetingItem::TextAt(int place) const {
  auto it = slots_.find(place);
  if (it == slots_.end()) return Hux::CStringW();
  if (const auto* text = std::get_if<Hux::CStringW>(&it->second)) return *text;
  if (const auto* number = std::get_if<int64_t>(&it->second)) return Hux::Int64ToStringW(*number);
  return Hux::CStringW();
}

// Text is parsed: "42" gives 42, while text that is no number gives 0, just like a list or an
// absent place. Has tells a stored 0 from an absent place.
int64_t FakeMeetingItem::NumberAt(int place) const {
  auto it = slots_.find(place);
  if (it == slots_.end()) return 0;
  if (const auto* number = std::get_if<int64_t>(&it->second)) return *number;
  int64_t parsed = 0;
  if (const auto* text = std::get_if<Hux::CStringW>(&it->second))
    return Hux::StringToInt64(*text, &parsed) ? parsed : 0;
  return 0;
}

std::vector<Hux::CStringW> FakeMeetingItem::ListAt(int place) const {
  auto it = slots_.find(place);
  if (it == slots_.end()) return {};
  if (const auto* list = std::get_if<std::vector<Hux::CStringW>>(&it->second)) return *list;
  return {};
}

FakeMeetingItem& FakeMeetingItem::SetServers(int place, const std::vector<CallOutServerText>& servers) {
  std::vector<Hux::CStringW> list;
  for (const CallOutServerText& s : servers) {
    list.push_back(s.name);
    list.push_back(s.address);
  }
  return Set(place, list);
}

std::vector<CallOutServerText> FakeMeetingItem::ServersAt(int place) const {
  const std::vector<Hux::CStringW> list = ListAt(place);
  std::vector<CallOutServerText> out;
  // Testing i + 1 keeps the loop off an empty list, where size() - 1 would wrap around, and leaves
  // out a last name without an address: three texts give one server.
  for (size_t i = 0; i + 1 < list.size(); i += 2) out.push_back({list[i], list[i + 1]});
  return out;
}

std::string FakeMeetingItem::ToText() const {
  Json::Value root(Json::objectValue);
  for (const auto& [place, slot] : slots_) {
    Json::Value& v = root[std::to_string(place)];
    if (const auto* number = std::get_if<int64_t>(&slot)) {
      v = Json::Value(static_cast<Json::Int64>(*number));
    } else if (const auto* text = std::get_if<Hux::CStringW>(&slot)) {
      v = Hux::Utf16ToUtf8(text->view());
    } else {
      v = Json::Value(Json::arrayValue);
      for (const auto& item : std::get<std::vector<Hux::CStringW>>(slot)) v.append(Hux::Utf16ToUtf8(item.view()));
    }
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root);
}

int FakeMeetingItem::LoadFromText(const Hux::CStringW& text) {
  std::string utf8 = Hux::Utf16ToUtf8(text.view());
  Json::Value root;
  if (!Hux::ParseOutsideJsonObject(utf8, &root)) return 0;
  // Filled aside and moved into slots_ only at the end, so a bad key or value returns 0 and leaves
  // the old contents untouched.
  std::map<int, Slot> loaded;
  for (const auto& key : root.getMemberNames()) {
    int place = 0;
    if (!Hux::StringToInt(key.c_str(), &place) || place < 0) return 0;
    const Json::Value& v = root[key];
    if (v.isString()) {
      loaded[place] = Hux::CStringW(Hux::Utf8ToUtf16(v.asString()));
    } else if (v.isInt64()) {
      loaded[place] = static_cast<int64_t>(v.asInt64());
    } else if (v.isArray()) {
      std::vector<Hux::CStringW> list;
      for (const auto& item : v) {
        if (!item.isString()) return 0;
        list.emplace_back(Hux::Utf8ToUtf16(item.asString()));
      }
      loaded[place] = std::move(list);
    } else {
      return 0;
    }
  }
  slots_ = std::move(loaded);
  return 1;
}

void FakeMeetingItem::SetAlternateHosts(const std::vector<AccountUserItem>& hosts) {
  std::vector<Hux::CStringW> emails;
  for (const auto& host : hosts) emails.push_back(host.email);
  Set(kAlternateHosts, emails);
}

void FakeMeetingItem::SetTrackingFields(const std::vector<TrackingFieldEntry>& fields) {
  std::vector<Hux::CStringW> lines;
  for (const auto& f : fields) {
    // One text per field in the form id|trackingField|trackingValue|mtValue|1, with 0 as the last
    // part when the field is not required.
    lines.push_back(f.id + u"|" + f.trackingField + u"|" + f.trackingValue + u"|" + f.mtValue + u"|" +
                    (f.required ? u"1" : u"0"));
  }
  Set(kTrackingFields, lines);
}

}  // namespace hux_test
