/*
 * Turns JSON text into a ChatScript: the size is checked, the text parsed, the top-level names and
 * list shapes verified, and then each section is read by its own function into a local script,
 * moved to the caller only when all of them succeed. The section functions read members through a
 * Reader, which knows which object it is in and writes the error text. Their `||` chains stop at
 * the first failure, so the first reason is the one reported. CheckList has to run before the list
 * readers, which index their value without looking at its type.
 */
#include "chat_script.h"

#include <json/value.h>

#include <algorithm>
#include <set>

#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "qvx_xmpp/im_message_param.h"
#include "qvx_xmpp/stanza_codec.h"

namespace hux_test {

namespace {

// Reads the members of one object, refusing any member it was not told about.
class Reader {
 public:
  // The object is held by reference and must outlive the Reader. `where` opens each error, so a
  // stray member in the third roster entry reads: roster[2] has an unknown member "nick".
  Reader(const Json::Value& object, std::string where, std::string* error)
      : object_(object), where_(std::move(where)), error_(error) {}

  // Call this before the other readers: it turns away anything that is not an object, and they
  // look members up by name without checking that.
  bool Known(std::initializer_list<const char*> names) {
    if (!object_.isObject()) return Fail("is not an object");
    const std::set<std::string> allowed(names.begin(), names.end());
    for (const std::string& name : object_.getMemberNames()) {
      if (!allowed.count(name)) return Fail("has an unknown member \"" + name + "\"");
    }
    return true;
  }
  // A text of at most `limit` bytes; `required` refuses a missing or empty one.
  bool Text(const char* name, bool required, size_t limit, std::string* out) {
    // The const lookup yields a null value for a missing member and adds nothing to the object, so
    // a missing member and an explicit null are treated alike. When optional, either one leaves
    // `out` at the default the caller put there.
    const Json::Value& v = object_[name];
    if (v.isNull() && !required) return true;
    if (!v.isString()) return Fail(std::string("needs \"") + name + "\" as a text");
    const std::string text = v.asString();
    if (required && text.empty()) return Fail(std::string("has an empty \"") + name + "\"");
    // The limit counts UTF-8 bytes, not characters: 1024 bytes hold 512 two-byte letters.
    if (text.size() > limit)
      return Fail(std::string("has a \"") + name + "\" over " + std::to_string(limit) + " bytes");
    // The section functions convert these texts through c_str(), which would silently cut them at
    // an embedded NUL.
    if (text.find('\0') != std::string::npos) return Fail(std::string("has a NUL in \"") + name + "\"");
    *out = text;
    return true;
  }
  bool Jid(const char* name, std::string* out) {
    if (!Text(name, true, ChatScript::kMaxTextBytes, out)) return false;
    const size_t at = out->find('@');
    if (at == 0 || at == std::string::npos || at + 1 == out->size() || out->find('/') != std::string::npos ||
        out->find(' ') != std::string::npos) {
      return Fail(std::string("has \"") + name + "\" that is not a bare jid name@domain");
    }
    return true;
  }
  bool Bool(const char* name, bool* out) {
    const Json::Value& v = object_[name];
    if (v.isNull()) return true;
    if (!v.isBool()) return Fail(std::string("needs \"") + name + "\" as true or false");
    *out = v.asBool();
    return true;
  }
  bool Int(const char* name, int64_t low, int64_t high, int64_t* out) {
    const Json::Value& v = object_[name];
    if (v.isNull()) return true;
    // The type test comes first so that asInt64 is only called on a value that fits. Both ends of
    // the range are allowed.
    if (!v.isInt64() || v.asInt64() < low || v.asInt64() > high) {
      return Fail(std::string("needs \"") + name + "\" as a whole number from " + std::to_string(low) + " to " +
                  std::to_string(high));
    }
    *out = v.asInt64();
    return true;
  }
  // Returns false in every case, so a caller can report and leave in one statement.
  bool Fail(const std::string& why) {
    *error_ = where_ + " " + why;
    return false;
  }

 private:
  const Json::Value& object_;
  std::string where_;
  std::string* error_;
};

bool ReadLogin(const Json::Value& v, ChatScript* script, std::string* error) {
  Reader r(v, "\"login\"", error);
  std::string outcome = "success";
  // Starts from the script's own default, so leaving "type" out keeps it.
  int64_t type = script->disconnectType;
  int64_t flags = 0;
  if (!r.Known({"outcome", "type", "flags"}) || !r.Text("outcome", false, 32, &outcome) ||
      !r.Int("type", 0, 1000, &type) || !r.Int("flags", 0, UINT32_MAX, &flags)) {
    return false;
  }
  if (outcome == "success") {
    script->login = ChatScript::Login::kSuccess;
  } else if (outcome == "refused") {
    script->login = ChatScript::Login::kRefused;
  } else if (outcome == "disconnect") {
    script->login = ChatScript::Login::kDisconnect;
  } else {
    return r.Fail("needs \"outcome\" as \"success\", \"refused\" or \"disconnect\"");
  }
  // The ranges checked above make both casts lossless. The two values are stored whatever the
  // outcome is.
  script->disconnectType = static_cast<int32_t>(type);
  script->disconnectFlags = static_cast<uint32_t>(flags);
  return true;
}

// A missing or null list passes: its size is 0, so the reader's loop does not run.
bool CheckList(const Json::Value& root, const char* name, std::string* error) {
  const Json::Value& v = root[name];
  if (v.isNull()) return true;
  if (!v.isArray()) {
    *error = std::string("\"") + name + "\" is not a list";
    return false;
  }
  if (v.size() > ChatScript::kMaxEntries) {
    *error = std::string("\"") + name + "\" has more than " + std::to_string(ChatScript::kMaxEntries) + " entries";
    return false;
  }
  return true;
}

std::string Where(const char* list, Json::ArrayIndex i) { return std::string(list) + "[" + std::to_string(i) + "]"; }

// Entries are appended as they are read, so a failure leaves earlier ones in `script`;
// ParseChatScript then drops the whole local script.
bool ReadRoster(const Json::Value& list, ChatScript* script, std::string* error) {
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    Reader r(list[i], Where("roster", i), error);
    std::string jid, name, group;
    if (!r.Known({"jid", "name", "group"}) || !r.Jid("jid", &jid) ||
        !r.Text("name", false, ChatScript::kMaxTextBytes, &name) ||
        !r.Text("group", false, ChatScript::kMaxTextBytes, &group)) {
      return false;
    }
    // As the real client reports a roster item: subscription in the third text, group in the fourth.
    qvx_xmpp::RosterItemParam item;
    item.jid = Hux::FromUtf8(jid.c_str());
    item.name = Hux::FromUtf8(name.c_str());
    item.text3 = u"both";
    item.text4 = Hux::FromUtf8(group.c_str());
    script->roster.push_back(item);
  }
  return true;
}

bool ReadPresence(const Json::Value& list, ChatScript* script, std::string* error) {
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    Reader r(list[i], Where("presence", i), error);
    std::string jid, resource, show = "available", status;
    int64_t after = 0;
    if (!r.Known({"jid", "resource", "show", "status", "after_ms"}) || !r.Jid("jid", &jid) ||
        !r.Text("resource", false, ChatScript::kMaxTextBytes, &resource) || !r.Text("show", false, 32, &show) ||
        !r.Text("status", false, ChatScript::kMaxTextBytes, &status) ||
        !r.Int("after_ms", 0, ChatScript::kMaxAfterMs, &after)) {
      return false;
    }
    // The states the real client reports for <show> and for "unavailable".
    int32_t state = 0;
    // The match is exact, case included: "Away" is refused, not taken as available.
    if (show == "available") {
      state = 0;
    } else if (show == "away") {
      state = 2;
    } else if (show == "dnd") {
      state = 3;
    } else if (show == "offline") {
      state = 5;
    } else {
      return r.Fail("needs \"show\" as \"available\", \"away\", \"dnd\" or \"offline\"");
    }
    ChatScript::Presence p;
    p.jid = Hux::FromUtf8(jid.c_str());
    p.record.resource = Hux::FromUtf8(resource.c_str());
    p.record.statusText = Hux::FromUtf8(status.c_str());
    p.record.state = state;
    p.afterMs = static_cast<int>(after);
    script->presence.push_back(p);
  }
  return true;
}

// A chat message from `from` as it travels: false when the body does not fit one stanza.
bool MakeMessage(const std::string& from, const std::string& body, const std::string& id, int64_t after,
                 ChatScript::Message* m, const std::string& linkPreview = std::string()) {
  // `m` is filled in before the encoding is tried, so on false it is incomplete and must be
  // dropped.
  m->from = Hux::FromUtf8(from.c_str());
  m->id = Hux::FromUtf8(id.c_str());
  m->afterMs = static_cast<int>(after);
  qvx_xmpp::IMMessageParam record;
  record.type = qvx_xmpp::kMessageTypeChat;
  record.from = m->from;
  record.body = Hux::FromUtf8(body.c_str());
  // A link-preview payload (the preview document as text) travels without a body.
  if (!linkPreview.empty()) record.linkPreviewUrl = Hux::FromUtf8(linkPreview.c_str());
  // Text has bounded only the bare text; here the stanza built from it is judged, and any error
  // from the codec counts as failure.
  return qvx_xmpp::StanzaCodec::Encode(record, &m->stanza) == qvx_xmpp::StanzaError::kNone;
}

bool ReadMessages(const Json::Value& list, ChatScript* script, std::string* error) {
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    Reader r(list[i], Where("messages", i), error);
    std::string from, body, id, linkPreview;
    int64_t after = 0;
    // "link_preview" must be read before "body", because whether a body is required depends on it.
    // `||` runs left to right, so linkPreview is settled by the time linkPreview.empty() is
    // evaluated. With neither member given, the body is the one reported as missing.
    if (!r.Known({"from", "body", "id", "after_ms", "link_preview"}) || !r.Jid("from", &from) ||
        !r.Text("link_preview", false, qvx_xmpp::StanzaCodec::kMaxStanzaBytes, &linkPreview) ||
        !r.Text("body", linkPreview.empty(), qvx_xmpp::StanzaCodec::kMaxStanzaBytes, &body) ||
        !r.Text("id", false, ChatScript::kMaxTextBytes, &id) ||
        !r.Int("after_ms", 0, ChatScript::kMaxAfterMs, &after)) {
      return false;
    }
    ChatScript::Message m;
    if (!MakeMessage(from, body, id, after, &m, linkPreview)) return r.Fail("has a \"body\" too large for one message");
    script->messages.push_back(std::move(m));
  }
  // Entries with equal delays keep their script order: delays of 500, 0 and 500 come out as
  // second, first, third. Sorting after the loop keeps the index in an error message equal to the
  // position in the script.
  std::stable_sort(script->messages.begin(), script->messages.end(),
                   [](const ChatScript::Message& a, const ChatScript::Message& b) { return a.afterMs < b.afterMs; });
  return true;
}

bool ReadOutbound(const Json::Value& list, ChatScript* script, std::string* error) {
  // Rules stay in script order, unsorted, because the first one naming a recipient wins.
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    Reader r(list[i], Where("outbound", i), error);
    std::string to, reply, bounce;
    bool ack = true;
    int64_t after = 0;
    if (!r.Known({"to", "ack", "bounce", "reply", "after_ms"}) || !r.Jid("to", &to) || !r.Bool("ack", &ack) ||
        !r.Text("bounce", false, ChatScript::kMaxTextBytes, &bounce) ||
        !r.Text("reply", false, qvx_xmpp::StanzaCodec::kMaxStanzaBytes, &reply) ||
        !r.Int("after_ms", 0, ChatScript::kMaxAfterMs, &after)) {
      return false;
    }
    ChatScript::Outbound rule;
    rule.to = Hux::FromUtf8(to.c_str());
    rule.ack = ack;
    rule.bounce = Hux::FromUtf8(bounce.c_str());
    // An empty "reply" counts as none. "after_ms" is range-checked either way but stored only in
    // the answer, so it has no effect without a reply.
    rule.reply = !reply.empty();
    // The rule's recipient becomes the sender of the answer, with an empty id.
    if (rule.reply && !MakeMessage(to, reply, "", after, &rule.answer)) {
      return r.Fail("has a \"reply\" too large for one message");
    }
    script->outbound.push_back(std::move(rule));
  }
  return true;
}

bool ReadRooms(const Json::Value& list, ChatScript* script, std::string* error) {
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    Reader r(list[i], Where("rooms", i), error);
    std::string jid, name;
    // Unlike a roster entry, a room must have a name that is not empty.
    if (!r.Known({"jid", "name"}) || !r.Jid("jid", &jid) || !r.Text("name", true, ChatScript::kMaxTextBytes, &name)) {
      return false;
    }
    qvx_xmpp::RoomItemParam room;
    room.roomJid = Hux::FromUtf8(jid.c_str());
    room.name = Hux::FromUtf8(name.c_str());
    script->rooms.push_back(room);
  }
  return true;
}

}  // namespace

bool ParseChatScript(std::string_view json, ChatScript* out, std::string* error) {
  if (json.size() > ChatScript::kMaxBytes) {
    *error = "the script is larger than 1 MiB";
    return false;
  }
  Json::Value root;
  std::string why;
  if (!Hux::ParseOutsideJsonObject(json, &root, &why, Hux::OutsideJsonLimits{ChatScript::kMaxBytes, 8})) {
    *error = "the script is not a JSON object: " + why;
    return false;
  }
  Reader top(root, "the script", error);
  if (!top.Known({"login", "roster", "presence", "messages", "outbound", "rooms"})) return false;
  // Checks the shape of all five lists before any entry is read, so a list of the wrong type is
  // reported ahead of a bad entry in an earlier list.
  for (const char* list : {"roster", "presence", "messages", "outbound", "rooms"}) {
    if (!CheckList(root, list, error)) return false;
  }
  ChatScript script;
  // The isMember test keeps the defaults when "login" is absent. `root` is not const, so indexing
  // it by a missing name adds a null member; for the lists below that reads as an empty list.
  if (root.isMember("login") && !ReadLogin(root["login"], &script, error)) return false;
  if (!ReadRoster(root["roster"], &script, error) || !ReadPresence(root["presence"], &script, error) ||
      !ReadMessages(root["messages"], &script, error) || !ReadOutbound(root["outbound"], &script, error) ||
      !ReadRooms(root["rooms"], &script, error)) {
    return false;
  }
  *out = std::move(script);
  return true;
}

}  // namespace hux_test
