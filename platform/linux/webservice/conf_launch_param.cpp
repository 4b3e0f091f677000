/*
 * Holds the parameters for launching a meeting and carries them as JSON text. NamedValues gives
 * typed access to a map of texts and numbers; the meeting item and the launch parameters both
 * build on it, the latter adding records and an optional owned item. Serialize writes these parts
 * through shared helpers, and Load reads them into locals first and replaces the object's state
 * once the whole text has proved valid. A failed Load therefore leaves the earlier contents in
 * place.
 */
#include "qv_webservice/conf_launch_param.h"

#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <sstream>
#include <string>

#include "hux/outside_json.h"
#include "hux/string_convert.h"

// Text form: one JSON object {"values": {name: text or number}, "records": [[section, key, value]],
// "item": {"values": {...}}}, texts in UTF-8.

namespace QV_webservice {

// A missing name and a name that holds a number both give an empty text; use Has where the
// difference matters.
Hux::CStringW NamedValues::GetText(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return Hux::CStringW();
  const Hux::CStringW* text = std::get_if<Hux::CStringW>(&it->second);
  return text ? *text : Hux::CStringW();
}

// The counterpart for numbers: a missing name or a stored text gives 0, and a text such as "12" is
// not converted.
int64_t NamedValues::GetInt(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return 0;
  const int64_t* number = std::get_if<int64_t>(&it->second);
  return number ? *number : 0;
}

}  // namespace QV_webservice

namespace {

using QV_webservice::NamedValues;

// The JSON type carries the kind of value: a number stays a number and a text a string, which is
// how ValuesFromJson tells them apart again.
Json::Value ValuesToJson(const NamedValues& values) {
  Json::Value out(Json::objectValue);
  for (const auto& [name, value] : values.values()) {
    if (const int64_t* number = std::get_if<int64_t>(&value)) {
      out[name] = Json::Value(static_cast<Json::Int64>(*number));
    } else {
      out[name] = Json::Value(Hux::ToUtf8String(std::get<Hux::CStringW>(value)));
    }
  }
  return out;
}

// One value of another kind, such as true, null, 1.5 or a number beyond int64_t, fails the whole
// object. Entries read before it stay in the map, so callers pass a local map and drop it on
// failure.
bool ValuesFromJson(const Json::Value& in, std::map<std::string, NamedValues::Value>* out) {
  if (!in.isObject()) return false;
  for (const std::string& name : in.getMemberNames()) {
    const Json::Value& v = in[name];
    if (v.isString()) {
      (*out)[name] = Hux::FromUtf8(v.asString());
    } else if (v.isIntegral() && v.isInt64()) {
      (*out)[name] = static_cast<int64_t>(v.asInt64());
    } else {
      return false;
    }
  }
  return true;
}

Hux::CStringA WriteJson(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Hux::CStringA(Json::writeString(builder, root));
}

// The text comes from a meeting process or a stored record: bounded, and never a throw.
bool ReadJson(const Hux::CStringA& text, Json::Value* root) {
  if (text.IsEmpty()) return false;
  return Hux::ParseOutsideJsonObject(text.str(), root);
}

// A missing "values" member means an empty set, while one that is present but not an object is an
// error.
bool ItemFromJson(const Json::Value& in, std::map<std::string, NamedValues::Value>* values) {
  return in.isObject() && ValuesFromJson(in.isMember("values") ? in["values"] : Json::Value(Json::objectValue), values);
}

Json::Value ItemToJson(const QV_webservice::LaunchMeetingItem& item) {
  Json::Value out(Json::objectValue);
  out["values"] = ValuesToJson(item);
  return out;
}

}  // namespace

namespace QV_webservice {

// Reads the source through its getters and stores the results as named values, so the copy can be
// serialized whatever class the source has. The post-meeting URL is read only if the source
// reports one; otherwise an empty text is stored.
std::unique_ptr<LaunchMeetingItem> LaunchMeetingItem::CopyOf(const MeetingItem& item) {
  auto copy = std::make_unique<LaunchMeetingItem>();
  copy->SetMeetingId(item.GetMeetingId());
  copy->SetMeetingNumber(item.GetMeetingNumber());
  copy->SetPassword(item.GetPassword());
  copy->SetOptionWord(item.GetOptionWord());
  copy->SetJoinUrl(item.GetJoinUrl());
  copy->SetPostMeetingUrl(item.HasPostMeetingUrl() ? item.GetPostMeetingUrl() : Hux::CStringW());
  copy->SetLeaveFlag(item.GetLeaveFlag());
  copy->SetInvitationFlag(item.GetInvitationFlag());
  copy->SetInvitationOption(item.GetInvitationOption());
  copy->SetCallOutServers(item.GetCallOutServerList(), item.GetCallOutPrimaryServers(),
                          item.GetCallOutSecondaryServers());
  return copy;
}

// The flat map has no lists, so each element has its own numbered key: two entries are
// "callOutList.0" and "callOutList.1". Reading stops at the first missing number, so the numbering
// must start at 0 and have no gaps.
std::vector<Hux::CStringW> LaunchMeetingItem::GetCallOutServerList() const {
  std::vector<Hux::CStringW> out;
  for (size_t i = 0; Has("callOutList." + std::to_string(i)); ++i)
    out.push_back(GetText("callOutList." + std::to_string(i)));
  return out;
}

std::vector<CallOutServerText> LaunchMeetingItem::Servers(const std::string& name) const {
  std::vector<CallOutServerText> out;
  for (size_t i = 0;; ++i) {
    const std::string key = name + "." + std::to_string(i);
    // The name key alone decides whether a server exists, so SetServers writes it even when the
    // name is empty. A missing address reads as an empty text.
    if (!Has(key + ".name")) break;
    out.push_back({GetText(key + ".name"), GetText(key + ".address")});
  }
  return out;
}

void LaunchMeetingItem::SetServers(const std::string& name, const std::vector<CallOutServerText>& servers) {
  for (size_t i = 0; i < servers.size(); ++i) {
    const std::string key = name + "." + std::to_string(i);
    SetText(key + ".name", servers[i].name);
    SetText(key + ".address", servers[i].address);
  }
}

void LaunchMeetingItem::SetCallOutServers(const std::vector<Hux::CStringW>& list,
                                          const std::vector<CallOutServerText>& primary,
                                          const std::vector<CallOutServerText>& secondary) {
  for (size_t i = 0; i < list.size(); ++i) SetText("callOutList." + std::to_string(i), list[i]);
  SetServers("callOutPrimary", primary);
  SetServers("callOutSecondary", secondary);
}

std::string LaunchMeetingItem::ToNarrow(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }

Hux::CStringA LaunchMeetingItem::Serialize() const { return WriteJson(ItemToJson(*this)); }

// Assign runs after the whole text has been read, so a refused text leaves the item unchanged.
bool LaunchMeetingItem::Load(const Hux::CStringA& text) {
  Json::Value root;
  std::map<std::string, NamedValues::Value> values;
  if (!ReadJson(text, &root) || !ItemFromJson(root, &values)) return false;
  Assign(std::move(values));
  return true;
}

std::unique_ptr<LaunchMeetingItem> LaunchMeetingItem::Clone() const {
  auto copy = std::make_unique<LaunchMeetingItem>();
  copy->Assign(values());
  return copy;
}

}  // namespace QV_webservice

ConfLaunchParam::ConfLaunchParam() = default;
ConfLaunchParam::~ConfLaunchParam() = default;

// The map key is section first, then key, unlike the parameter order here. Setting the same pair
// again replaces its value.
void ConfLaunchParam::SetRecord(const Hux::CStringW& key, const Hux::CStringW& value, const Hux::CStringW& section) {
  records_[{section, key}] = value;
}

// On false the caller's value is left untouched, so a default placed there beforehand survives.
bool ConfLaunchParam::GetRecord(const Hux::CStringW& key, const Hux::CStringW& section, Hux::CStringW& value) const {
  auto it = records_.find({section, key});
  if (it == records_.end()) return false;
  value = it->second;
  return true;
}

Hux::CStringA ConfLaunchParam::Serialize() const {
  Json::Value root(Json::objectValue);
  root["values"] = ValuesToJson(*this);
  Json::Value records(Json::arrayValue);
  for (const auto& [where, value] : records_) {
    Json::Value r(Json::arrayValue);
    r.append(Hux::ToUtf8String(where.first));
    r.append(Hux::ToUtf8String(where.second));
    r.append(Hux::ToUtf8String(value));
    records.append(r);
  }
  root["records"] = records;
  // An absent item is left out of the text, and Load turns the missing member back into a null
  // item.
  if (item_) root["item"] = ItemToJson(*item_);
  return WriteJson(root);
}

// Each of the three members may be missing and then counts as empty, but a malformed one refuses
// the whole text.
bool ConfLaunchParam::Load(const Hux::CStringA& text) {
  Json::Value root;
  if (!ReadJson(text, &root)) return false;
  std::map<std::string, Value> values;
  if (!ValuesFromJson(root.isMember("values") ? root["values"] : Json::Value(Json::objectValue), &values)) {
    return false;
  }
  decltype(records_) records;
  if (root.isMember("records")) {
    const Json::Value& list = root["records"];
    if (!list.isArray()) return false;
    for (const Json::Value& r : list) {
      if (!r.isArray() || r.size() != 3 || !r[0].isString() || !r[1].isString() || !r[2].isString()) return false;
      // Repeated section and key pairs are accepted, and the last one wins.
      records[{Hux::FromUtf8(r[0].asString()), Hux::FromUtf8(r[1].asString())}] = Hux::FromUtf8(r[2].asString());
    }
  }
  std::unique_ptr<QV_webservice::LaunchMeetingItem> item;
  if (root.isMember("item")) {
    std::map<std::string, Value> itemValues;
    if (!ItemFromJson(root["item"], &itemValues)) return false;
    item = std::make_unique<QV_webservice::LaunchMeetingItem>();
    item->Assign(std::move(itemValues));
  }
  // Nothing below can refuse the text any more. The records and the item are replaced even when
  // the text had none, so no part of the earlier state remains.
  Assign(std::move(values));
  records_ = std::move(records);
  item_ = std::move(item);
  return true;
}

std::unique_ptr<ConfLaunchParam> ConfLaunchParam::Clone() const {
  auto copy = std::make_unique<ConfLaunchParam>();
  copy->Assign(values());
  copy->records_ = records_;
  // The item has a single owner, so the copy gets its own clone and later changes to one do not
  // reach the other.
  if (item_) copy->item_ = item_->Clone();
  return copy;
}
