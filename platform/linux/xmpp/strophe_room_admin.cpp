// Room administration over XEP-0045 on a stock MUC service: administrators and removals are affiliation
// changes, a rename and the option word go through the room's configuration form, a deletion is the owner's
// destroy. Every occupant learns them from the room: presences with the new affiliation (321 for a removal,
// <destroy/> for a deleted room) and a configuration-change message (104) after which the name and options
// are read again from the room's information.

#include <charconv>
#include <string>

#include "hux/log.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "qvx_xmpp/strophe_answers.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace {

constexpr char kNsRoomConfig[] = "http://jabber.org/protocol/muc#roomconfig";
constexpr char kNsRoomInfo[] = "http://jabber.org/protocol/muc#roominfo";
// A stock room has no field for the option word: the room description carries it, behind this mark.
constexpr char kOptionsMark[] = "kelu-options:";
// Room event types of the group-chat sink.
constexpr int32_t kEventMembersRemoved = 3;
constexpr int32_t kEventOptions = 7;
constexpr int32_t kEventAdmins = 9;
// Affiliations remembered per room, at most (a hostile room cannot grow the client without bound).
constexpr size_t kMaxKnownAffiliations = 50000;
// Answer codes besides 0 and 1: the room or member is gone already (a removal or deletion then counts as done).
constexpr int32_t kCodeGone = 11;

std::string U(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }
Hux::CStringW W(const std::string& text) { return Hux::FromUtf8(text); }

bool Raised(const std::string& affiliation) { return affiliation == "admin" || affiliation == "owner"; }

// The value of a data form's field, empty when there is none.
std::string FormValue(xmpp_stanza_t* form, const char* var) {
  for (xmpp_stanza_t* f = xmpp_stanza_get_children(form); f; f = xmpp_stanza_get_next(f)) {
    const char* name = xmpp_stanza_get_name(f);
    if (name && std::string(name) == "field" && Attr(f, "var") == var) return ChildText(f, "value");
  }
  return std::string();
}

// The name and option word in a room's disco#info answer; false when it is no such answer.
bool ReadRoomInfo(xmpp_stanza_t* answer, std::string* name, int64_t* options, bool* hasOptions) {
  name->clear();
  *hasOptions = false;
  xmpp_stanza_t* query = answer ? xmpp_stanza_get_child_by_name_and_ns(answer, "query", kNsDiscoInfo) : nullptr;
  if (!query) return false;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(query); c; c = xmpp_stanza_get_next(c)) {
    const char* element = xmpp_stanza_get_name(c);
    if (!element || xmpp_stanza_is_text(c)) continue;
    if (std::string(element) == "identity" && Attr(c, "category") == "conference" && name->empty()) {
      *name = Attr(c, "name");
    }
    const char* ns = xmpp_stanza_get_ns(c);
    if (std::string(element) != "x" || !ns || std::string(ns) != kNsData) continue;
    if (FormValue(c, "FORM_TYPE") != kNsRoomInfo) continue;
    const std::string description = FormValue(c, "muc#roominfo_description");
    if (description.rfind(kOptionsMark, 0) != 0) continue;
    const char* first = description.data() + std::size(kOptionsMark) - 1;
    const char* last = description.data() + description.size();
    int64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc() && end == last && first != last) {
      *options = value;
      *hasOptions = true;
    }
  }
  return true;
}

// The answer code of a failed request: 11 when the server says the room or item is not there.
int32_t ErrorCodeOf(xmpp_stanza_t* stanza) {
  xmpp_stanza_t* error = xmpp_stanza_get_child_by_name(stanza, "error");
  return error && xmpp_stanza_get_child_by_name(error, "item-not-found") ? kCodeGone : kXmppFailed;
}

}  // namespace

bool ReadRoomInfoAnswer(const std::string& stanza, std::string* name, int64_t* options, bool* hasOptions) {
  name->clear();
  *hasOptions = false;
  return ReadStanzaText(stanza, [&](xmpp_stanza_t* parsed) { return ReadRoomInfo(parsed, name, options, hasOptions); });
}

// ---- Requests ----------------------------------------------------------------------------------

int32_t StropheClient::ChangeRoomAffiliations(const Hux::CStringW& roomJid, const std::vector<RoomMemberParam>& members,
                                              const char* affiliation, int op, Hux::CStringW* requestId) {
  if (requestId) *requestId = Hux::CStringW();
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string jid = U(roomJid);
  if (!IsBareJid(jid)) return kXmppBadInput;
  Pending pending;
  pending.kind = Pending::kRoomChange;
  pending.roomOp = op;
  pending.requestId = W(NextId());
  for (const auto& member : members) {
    const std::string bare = U(member.jid);
    if (IsBareJid(bare) && bare != ownBareJid_) pending.roomMembers.push_back(bare);
  }
  const Hux::CStringW id = pending.requestId;
  const std::vector<std::string> changed = pending.roomMembers;
  if (!SetRoomAffiliations(jid, members, affiliation, std::move(pending))) return kXmppBadInput;
  // The room tells every occupant, this client too: that presence is no news here.
  auto room = rooms_.find(jid);
  if (room != rooms_.end()) {
    for (const auto& bare : changed) room->second.ownChanges[bare] = affiliation;
  }
  if (requestId) *requestId = id;
  return 0;
}

int32_t StropheClient::SendRoomOwnerRequest(const Hux::CStringW& roomJid, Pending pending,
                                            const std::function<void(xmpp_stanza_t*)>& fill, Hux::CStringW* requestId) {
  if (requestId) *requestId = Hux::CStringW();
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string jid = U(roomJid);
  if (!IsBareJid(jid)) return kXmppBadInput;
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", id.c_str());
  xmpp_stanza_set_to(iq, jid.c_str());
  fill(AddChild(ctx_, iq, "query", kNsMucOwner));
  pending.kind = Pending::kRoomChange;
  pending.jid = jid;
  pending.requestId = W(NextId());
  if (requestId) *requestId = pending.requestId;
  SendIq(iq, std::move(pending));
  return 0;
}

int32_t StropheClient::ConfigureRoom(const Hux::CStringW& roomJid, const std::string& var, const std::string& value,
                                     Pending pending, Hux::CStringW* requestId) {
  // A submitted form changes the fields it names and keeps the others.
  return SendRoomOwnerRequest(
      roomJid, std::move(pending),
      [&](xmpp_stanza_t* query) {
        xmpp_stanza_t* form = AddChild(ctx_, query, "x", kNsData);
        xmpp_stanza_set_type(form, "submit");
        const std::pair<std::string, std::string> fields[] = {{"FORM_TYPE", kNsRoomConfig}, {var, value}};
        for (const auto& [name, text] : fields) {
          xmpp_stanza_t* field = AddChild(ctx_, form, "field");
          xmpp_stanza_set_attribute(field, "var", name.c_str());
          AddTextChild(ctx_, field, "value", text);
        }
      },
      requestId);
}

int32_t StropheClient::AddAdmins(const Hux::CStringW& roomJid, const std::vector<RoomMemberParam>& admins,
                                 Hux::CStringW* requestId) {
  return ChangeRoomAffiliations(roomJid, admins, "admin", kRoomAdmins, requestId);
}

int32_t StropheClient::RemoveMembers(const Hux::CStringW& roomJid, const std::vector<RoomMemberParam>& members,
                                     Hux::CStringW* requestId) {
  // A members-only room lets no one in without the affiliation; the server removes one present.
  return ChangeRoomAffiliations(roomJid, members, "none", kRoomRemove, requestId);
}

int32_t StropheClient::RenameRoom(const Hux::CStringW& roomJid, const Hux::CStringW& name, Hux::CStringW* requestId) {
  if (name.IsEmpty()) {
    if (requestId) *requestId = Hux::CStringW();
    return kXmppBadInput;
  }
  Pending pending;
  pending.roomOp = kRoomRename;
  const std::string text = U(name);
  pending.roomText = text;
  return ConfigureRoom(roomJid, "muc#roomconfig_roomname", text, std::move(pending), requestId);
}

int32_t StropheClient::SetRoomOptions(const Hux::CStringW& roomJid, int64_t options, int64_t mask,
                                      Hux::CStringW* requestId) {
  // The two values are the option word's low and high halves.
  const uint64_t word = (static_cast<uint64_t>(mask) << 32) | static_cast<uint32_t>(options);
  Pending pending;
  pending.roomOp = kRoomOptions;
  pending.roomOptions = static_cast<int64_t>(word);
  const std::string description = kOptionsMark + std::to_string(pending.roomOptions);
  return ConfigureRoom(roomJid, "muc#roomconfig_roomdesc", description, std::move(pending), requestId);
}

int32_t StropheClient::DeleteRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) {
  Pending pending;
  pending.roomOp = kRoomDestroy;
  const int32_t result = SendRoomOwnerRequest(
      roomJid, std::move(pending), [&](xmpp_stanza_t* query) { AddChild(ctx_, query, "destroy"); }, requestId);
  // The room's own word of its end is no news here: the answer reports it.
  if (auto room = rooms_.find(U(roomJid)); result == 0 && room != rooms_.end()) room->second.destroying = true;
  return result;
}

void StropheClient::RequestRoomName(const std::string& roomJid, bool forJoin) {
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
  xmpp_stanza_set_to(iq, roomJid.c_str());
  AddChild(ctx_, iq, "query", kNsDiscoInfo);
  Pending pending;
  pending.kind = Pending::kRoomName;
  pending.jid = roomJid;
  pending.roomOp = forJoin ? 1 : 0;
  SendIq(iq, std::move(pending));
}

// ---- Answers -----------------------------------------------------------------------------------

void StropheClient::OnRoomChangeAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  auto room = rooms_.find(pending.jid);
  RoomInfoParam info;
  info.requestId = pending.requestId;
  info.resultCode = ok ? 0 : ErrorCodeOf(stanza);
  info.actorJid = W(ownBareJid_);
  info.time = Hux::Time::MM_Now();
  info.room.roomJid = W(pending.jid);
  info.room.version = u"-1";
  if (room != rooms_.end()) {
    info.room.name = W(room->second.name);
    info.room.options = room->second.options;
    // Whatever the room said about these members has arrived before its answer.
    for (const auto& bare : pending.roomMembers) room->second.ownChanges.erase(bare);
  }
  if (!ok) {
    Hux::LogWarning("xmpp", "room %s refused a change (%d)", pending.jid, info.resultCode);
  }
  switch (pending.roomOp) {
    case kRoomRemove:
      if (ok && room != rooms_.end()) {
        for (const auto& bare : pending.roomMembers) room->second.affiliations.erase(bare);
      }
      if (groupSink_) groupSink_->OnRemoveMembersResult(info.resultCode, info);
      break;
    case kRoomDestroy:
      if (room != rooms_.end()) {
        if (ok || info.resultCode == kCodeGone) {
          rooms_.erase(room);
        } else {
          room->second.destroying = false;
        }
      }
      if (groupSink_) groupSink_->OnDeleteRoomResult(info);
      break;
    case kRoomRename:
      if (ok && room != rooms_.end()) room->second.name = pending.roomText;
      info.room.name = W(pending.roomText);
      if (groupSink_) groupSink_->OnRoomChangeResult(info);
      break;
    case kRoomOptions:
      if (ok && room != rooms_.end()) room->second.options = pending.roomOptions;
      info.room.options = pending.roomOptions;
      if (groupSink_) groupSink_->OnRoomChangeResult(info);
      break;
    default:
      if (groupSink_) groupSink_->OnRoomChangeResult(info);
      break;
  }
}

void StropheClient::OnRoomNameAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  auto it = rooms_.find(pending.jid);
  if (it == rooms_.end()) return;
  Room& room = it->second;
  std::string name;
  int64_t options = 0;
  bool hasOptions = false;
  if (!ok || !ReadRoomInfo(stanza, &name, &options, &hasOptions)) name.clear();
  if (pending.roomOp == 1) {
    // Part of a join: the join's report carries them.
    if (!name.empty()) room.name = name;
    if (hasOptions) room.options = options;
    RoomReadAnswered(pending.jid);
    return;
  }
  const bool renamed = !name.empty() && name != room.name;
  const bool optionsChanged = hasOptions && options != room.options;
  if (renamed) room.name = name;
  if (optionsChanged) room.options = options;
  // The change message names no actor: the room reports it.
  if (renamed && groupSink_) groupSink_->OnRoomNameChanged(W(pending.jid), W(pending.jid), W(name), 0);
  if (optionsChanged) ReportRoomEvent(kEventOptions, pending.jid, std::string(), pending.jid);
}

// ---- What the room tells its occupants ----------------------------------------------------------

void StropheClient::ReportRoomEvent(int32_t type, const std::string& roomJid, const std::string& member,
                                    const std::string& actor) {
  if (!groupSink_) return;
  RoomInfoParam info;
  info.actorJid = W(actor);
  info.time = Hux::Time::MM_Now();
  // Each event its own stamp: the group-chat manager drops one it has seen.
  if (char* uuid = xmpp_uuid_gen(ctx_)) {
    info.stamp = W(uuid);
    xmpp_free(ctx_, uuid);
  }
  info.room.roomJid = W(roomJid);
  info.room.version = u"-1";
  if (auto room = rooms_.find(roomJid); room != rooms_.end()) {
    info.room.name = W(room->second.name);
    info.room.options = room->second.options;
  }
  if (!member.empty()) {
    RoomMemberParam entry;
    entry.jid = W(member);
    info.members.push_back(entry);
  }
  groupSink_->OnRoomEvent(type, info);
}

bool StropheClient::OnRoomLeavePresence(const std::string& roomJid, bool self, const std::string& type,
                                        xmpp_stanza_t* stanza) {
  auto room = rooms_.find(roomJid);
  if (room == rooms_.end() || room->second.leaveRequestId.IsEmpty()) return false;
  // A leave ends with our own unavailable presence; an error from the room answers it too.
  if (type == "error" ? !self && !ResourceOf(Attr(stanza, "from")).empty() : !(self && type == "unavailable")) {
    return false;
  }
  const Hux::CStringW id = room->second.leaveRequestId;
  const int32_t code = type == "error" ? ErrorCodeOf(stanza) : 0;
  if (code != 0) Hux::LogWarning("xmpp", "room %s refused our leave (%d)", roomJid, code);
  // Refused or not, the client no longer takes part in the room, as the caller asked.
  const std::string name = room->second.name;
  rooms_.erase(room);
  ReportLeaveResult(roomJid, name, id, code);
  return true;
}

void StropheClient::ReportLeaveResult(const std::string& roomJid, const std::string& name,
                                      const Hux::CStringW& requestId, int32_t code) {
  if (!groupSink_) return;
  RoomInfoParam info;
  info.requestId = requestId;
  info.resultCode = code;
  info.actorJid = W(ownBareJid_);
  info.time = Hux::Time::MM_Now();
  info.room.roomJid = W(roomJid);
  info.room.name = W(name);
  info.room.version = u"-1";
  groupSink_->OnRoomChangeResult(info);
}

bool StropheClient::OnRoomAdminPresence(const std::string& roomJid, const std::string& nick, const std::string& type,
                                        xmpp_stanza_t* x) {
  if (!x) return false;
  Room& room = rooms_[roomJid];
  xmpp_stanza_t* item = xmpp_stanza_get_child_by_name(x, "item");
  const bool self = nick == ownBareJid_ || HasStatusCode(x, "110");
  std::string real = self ? ownBareJid_ : BareJid(Attr(item, "jid"));
  if (real.empty()) {
    auto occupant = room.occupants.find(nick);
    if (occupant != room.occupants.end()) real = occupant->second;
  }
  xmpp_stanza_t* actorElement = item ? xmpp_stanza_get_child_by_name(item, "actor") : nullptr;
  std::string actor = BareJid(Attr(actorElement, "jid"));
  if (actor.empty()) actor = roomJid;
  const std::string affiliation = Attr(item, "affiliation");

  if (type == "unavailable") {
    const bool destroyed = xmpp_stanza_get_child_by_name(x, "destroy") != nullptr;
    // 321: no longer a member; 301: banned.
    const bool removed = HasStatusCode(x, "321") || HasStatusCode(x, "301");
    if (!destroyed && !removed) return false;
    if (self || destroyed) {
      // Our own deletion is reported by its answer.
      if (room.destroying) return false;
      ReportRoomEvent(kEventRoomGone, roomJid, std::string(), actor);
      rooms_.erase(roomJid);
      return true;
    }
    if (real.empty()) return false;
    room.affiliations.erase(real);
    auto own = room.ownChanges.find(real);
    if (own != room.ownChanges.end() && own->second == "none") {
      room.ownChanges.erase(own);
      return false;
    }
    ReportRoomEvent(kEventMembersRemoved, roomJid, real, actor);
    return false;
  }
  if (type != "" || real.empty() || affiliation.empty()) return false;
  auto known = room.affiliations.find(real);
  const bool raised = known != room.affiliations.end() && !Raised(known->second) && Raised(affiliation);
  if (known != room.affiliations.end()) {
    known->second = affiliation;
  } else if (room.affiliations.size() < kMaxKnownAffiliations) {
    room.affiliations.emplace(real, affiliation);
  }
  if (!raised) return false;
  auto own = room.ownChanges.find(real);
  if (own != room.ownChanges.end() && own->second == affiliation) {
    room.ownChanges.erase(own);
    return false;
  }
  ReportRoomEvent(kEventAdmins, roomJid, real, actor);
  return false;
}

}  // namespace qvx_xmpp
