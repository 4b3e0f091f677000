// What arrives from the chat server: messages, presences, iq requests and answers.

#include <algorithm>
#include <string>
#include <string_view>

#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "qvx_xmpp/private_store_request.h"
#include "qvx_xmpp/stanza_codec.h"
#include "qvx_xmpp/strophe_client_factory.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace {

// Presences kept until the first roster answer; a roster is far smaller.
constexpr size_t kMaxHeldPresences = 10000;
// Live presence changes handed to the sink at once, at most.
constexpr size_t kPresenceBatch = 256;
// An archive id longer than this is no server's: such a message is kept without one.
constexpr size_t kMaxArchiveIdLength = 256;

Hux::CStringW W(const std::string& text) { return Hux::FromUtf8(text); }

// The session's show values: 0 available, 1 chat, 2 away, 3 do not disturb, 4 extended away, 5 unavailable.
int32_t StateOfShow(const std::string& show) {
  if (show == "chat") return 1;
  if (show == "away") return 2;
  if (show == "dnd") return 3;
  if (show == "xa") return 4;
  return 0;
}

// The children a message is sorted by, found in one walk over them: each look-up by name and namespace walks the
// children again, and each namespace is a look-up in the child's attribute hash. Each is the first child of its
// name in its namespace, as such a look-up finds it; `content` is a body (in any namespace) or a payload that
// carries a message without one.
struct MessageChildren {
  xmpp_stanza_t* archiveResult = nullptr;
  xmpp_stanza_t* received = nullptr;
  xmpp_stanza_t* mucUser = nullptr;
  xmpp_stanza_t* request = nullptr;
  bool content = false;
  bool delay = false;
  bool stanzaId = false;
};

MessageChildren SortChildren(xmpp_stanza_t* stanza) {
  MessageChildren found;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(stanza); c; c = xmpp_stanza_get_next(c)) {
    if (!xmpp_stanza_is_tag(c)) continue;
    const char* rawName = xmpp_stanza_get_name(c);
    if (!rawName) continue;
    const std::string_view name(rawName);
    const auto inNs = [c](const char* ns) {
      const char* own = xmpp_stanza_get_ns(c);
      return own && std::string_view(own) == ns;
    };
    const auto first = [&](xmpp_stanza_t** slot, const char* ns) {
      if (!*slot && inNs(ns)) *slot = c;
    };
    if (name == "body") {
      found.content = true;
    } else if (name == "result") {
      first(&found.archiveResult, kNsMam);
    } else if (name == "received") {
      first(&found.received, kNsReceipts);
    } else if (name == "x") {
      first(&found.mucUser, kNsMucUser);
    } else if (name == "request") {
      first(&found.request, kNsReceipts);
    } else if (name == "delay") {
      found.delay = found.delay || inNs(kNsDelay);
    } else if (name == "stanza-id") {
      found.stanzaId = found.stanzaId || inNs(kNsStanzaId);
    } else if (!found.content &&
               ((name == "e2e" && inNs("kelu:xmpp:e2e")) || (name == "invite" && inNs("kelu:xmpp:invite")) ||
                (name == "ref" && inNs("kelu:xmpp:ref")) || (name == "update" && inNs("kelu:imcmd")))) {
      found.content = true;
    }
  }
  return found;
}

}  // namespace

// Milliseconds, not whole seconds: a read position compares them with the archive's stamps.
int64_t strophe::ServerNowMs() {
  return (Hux::Time::MM_Now().ToInternalValue() - Hux::Time::kTimeTToMicrosecondsOffset) / 1000;
}

bool StropheClient::WithinBounds(xmpp_stanza_t* stanza, size_t maxBytes) {
  const StanzaError error = CheckStanzaTree(stanza, maxBytes);
  if (error == StanzaError::kNone) return true;
  Hux::LogWarning("xmpp", "dropped a %s from %s that failed the stanza checks (%d)",
                  xmpp_stanza_get_name(stanza) ? xmpp_stanza_get_name(stanza) : "stanza", BareJid(Attr(stanza, "from")),
                  static_cast<int>(error));
  return false;
}

int StropheClient::MessageHandler(xmpp_conn_t* /*conn*/, xmpp_stanza_t* stanza, void* userdata) {
  auto* self = static_cast<StropheClient*>(userdata);
  if (self->WithinBounds(stanza)) self->OnMessage(stanza);
  return 1;
}

int StropheClient::PresenceHandler(xmpp_conn_t* /*conn*/, xmpp_stanza_t* stanza, void* userdata) {
  auto* self = static_cast<StropheClient*>(userdata);
  if (self->WithinBounds(stanza)) self->OnPresence(stanza);
  return 1;
}

int StropheClient::IqHandler(xmpp_conn_t* /*conn*/, xmpp_stanza_t* stanza, void* userdata) {
  auto* self = static_cast<StropheClient*>(userdata);
  // A roster is one answer however many contacts it holds; every other iq keeps the codec's bound.
  const bool roster = xmpp_stanza_get_child_by_name_and_ns(stanza, "query", XMPP_NS_ROSTER) != nullptr;
  if (self->WithinBounds(stanza, roster ? XmppStreamGuard::kMaxAnswerBytes : StanzaCodec::kMaxStanzaBytes)) {
    self->OnIq(stanza);
  }
  self->FitStreamToAnswers();
  return 1;
}

void StropheClient::FitStreamToAnswers() {
  if (!stream_) return;
  const bool rosterDue = std::any_of(pending_.begin(), pending_.end(),
                                     [](const auto& entry) { return entry.second.kind == Pending::kRoster; });
  stream_->guard.AllowLargeAnswer(rosterDue);
}

void StropheClient::ReportAck(const std::string& messageId, const std::string& room) {
  int64_t ms = ServerNowMs();
  if (Room::SentText* text = SentRoomText(room, messageId)) {
    // A text the room showed already has its place in the room's order; one it has yet to show is placed at or
    // after now, its time from here on.
    if (text->placed) {
      ms = text->ms;
    } else {
      text->ms = std::max(text->ms, ms);
    }
  }
  if (imSink_) imSink_->OnMessageUpdated(W(messageId), W(messageId), Hux::Int64ToStringW(ms), Hux::CStringW());
}

void StropheClient::OnMessage(xmpp_stanza_t* stanza) {
  const char* fromValue = xmpp_stanza_get_attribute(stanza, "from");
  // Kept as read: a chat message needs only its bare jid as a string of its own.
  const std::string_view from = fromValue ? fromValue : "";
  const char* typeValue = xmpp_stanza_get_attribute(stanza, "type");
  const std::string_view type = typeValue ? typeValue : "";
  const char* idValue = xmpp_stanza_get_attribute(stanza, "id");
  const std::string_view id = idValue ? idValue : "";
  const size_t fromSlash = from.find('/');
  const std::string bare(from.substr(0, fromSlash));
  const std::string_view resource =
      fromSlash == std::string_view::npos ? std::string_view() : from.substr(fromSlash + 1);
  if (type == "error") {
    Hux::LogWarning("xmpp", "the chat server returned message %s as undeliverable", std::string(id));
    OnMessageBounced(stanza);
    return;
  }
  const MessageChildren children = SortChildren(stanza);
  if (children.archiveResult && (OnRoomArchiveResult(stanza) || OnArchiveResult(stanza))) return;

  // A delivery receipt counts only from the peer the message went to.
  if (xmpp_stanza_t* received = children.received) {
    const std::string acked = Attr(received, "id");
    auto it = awaitingReceipt_.find(acked);
    if (it != awaitingReceipt_.end() && it->second == bare) {
      awaitingReceipt_.erase(it);
      ReportAck(acked);
    }
    return;
  }

  xmpp_stanza_t* mucUser = children.mucUser;
  xmpp_stanza_t* invite = mucUser ? xmpp_stanza_get_child_by_name(mucUser, "invite") : nullptr;
  if (invite && type != "groupchat") {
    if (rooms_.count(bare) == 0 && bare.find('@') != std::string::npos) {
      Room& room = rooms_[bare];
      room.invitedBy = BareJid(Attr(invite, "from"));
      JoinRoom(bare);
    }
    return;
  }
  // A room's configuration changed (its name, its options): read them again.
  if (mucUser && type == "groupchat" && resource.empty() && rooms_.count(bare) && HasStatusCode(mucUser, "104")) {
    RequestRoomName(bare, false);
    return;
  }
  // Chat states and subjects carry neither; an encrypted message carries its text in the e2e payload only,
  // a deletion or an edit of a message its reference or update element only, a call or meeting invitation its
  // invitation payload only.
  if (!children.content) return;

  IMMessageParam record;
  // The sender, type and id read above; the addressee is replaced by the account below.
  const StanzaError error = DecodeStanzaTreeIntoNew(stanza, &record, {typeValue, idValue, fromValue, false});
  if (error != StanzaError::kNone) {
    Hux::LogWarning("xmpp", "dropped a message from %s that failed the stanza checks (%d)", bare,
                    static_cast<int>(error));
    return;
  }
  // Who sent it, to whom and under which id is the server's word, not the payload's: the decode read the id and
  // the sender from the stanza's own attributes.
  record.serverTimeText = record.messageId;
  // A message the server kept for us (its offline store) is timed when the server took it; only a live one when
  // it arrives.
  int64_t delayedMs = 0;
  if (children.delay && ServerDelayStamp(stanza, &delayedMs)) {
    SetServerTime(&record, delayedMs);
  } else {
    record.serverTimeValue = Hux::Int64ToStringW(ServerNowMs());
  }
  record.to = ownBareJidWide_;

  if (type == "groupchat") {
    auto room = rooms_.find(bare);
    if (room == rooms_.end()) return;
    const std::string nick(resource);
    // Said now: by whoever holds the nick now, as the room showed it. Replayed from the room's history at the join:
    // by the occupant of that nick back then, whom the room names by nick alone.
    auto occupant = room->second.occupants.find(nick);
    const std::string sender = occupant != room->second.occupants.end() && !ReplayedByRoom(stanza, bare)
                                   ? occupant->second
                                   : std::string(from);
    if (nick.empty()) return;
    record.type = kMessageTypeRoom;
    record.sessionJid = W(bare);
    record.from = W(sender);
    record.senderResource = Hux::CStringW();
    record.receiptRequested = 0;  // a receipt to a room would reach every occupant
    HandOnRoomMessage(bare, stanza, record);
    return;
  }

  record.type = kMessageTypeChat;
  // The sender as the decode widened it: its bare jid and its resource are cut from it in place.
  std::u16string& sender = record.from.str();
  const size_t slash = sender.find(u'/');
  if (slash == std::u16string::npos) {
    record.senderResource = Hux::CStringW();
  } else {
    record.senderResource.str().assign(sender, slash + 1);
    sender.resize(slash);
  }
  if (sender.empty()) record.from = domainWide_;
  record.sessionJid = Hux::CStringW();
  record.realTo = Hux::CStringW();
  const std::string archiveId = children.stanzaId ? OwnArchiveId(stanza) : std::string();
  record.archiveId = W(archiveId);
  if (!archiveId.empty()) {
    // One time for every copy of a message, whichever road brought it: the server's second (its stamp for a copy it
    // kept, now for a live one) counted up in archive order, as the archive's own results are.
    int64_t stampMs = delayedMs;
    if (stampMs <= 0) Hux::StringToInt64(record.serverTimeValue, &stampMs);
    SetServerTime(&record, archiveOrder_.NextForward(bare, archiveId, stampMs - stampMs % 1000));
  }
  record.receiptRequested = !id.empty() && children.request != nullptr ? 1 : 0;
  if (imSink_) imSink_->OnIMMessageTaken(record);
}

bool StropheClient::ReplayedByRoom(xmpp_stanza_t* stanza, const std::string& roomJid) {
  // The room strips a delay in its name from what occupants say, so such a stamp is the room's own.
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(stanza); c; c = xmpp_stanza_get_next(c)) {
    const char* name = xmpp_stanza_get_name(c);
    const char* ns = xmpp_stanza_get_ns(c);
    if (name && ns && std::string_view(name) == "delay" && std::string_view(ns) == kNsDelay &&
        Attr(c, "from") == roomJid) {
      return true;
    }
  }
  return false;
}

std::string StropheClient::OwnArchiveId(xmpp_stanza_t* stanza) const {
  // The account's archive names the message in a stanza-id of its own (XEP-0359); others' claims are not ours.
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(stanza); c; c = xmpp_stanza_get_next(c)) {
    const char* name = xmpp_stanza_get_name(c);
    const char* ns = xmpp_stanza_get_ns(c);
    if (!name || !ns || std::string_view(name) != "stanza-id" || std::string_view(ns) != kNsStanzaId) continue;
    if (Attr(c, "by") != ownBareJid_) continue;
    const std::string archiveId = Attr(c, "id");
    if (archiveId.size() > kMaxArchiveIdLength) return std::string();
    return archiveId;
  }
  return std::string();
}

bool StropheClient::ServerDelayStamp(xmpp_stanza_t* stanza, int64_t* ms) const {
  // A stamp the sender put in is its own claim: only the account's server (or the account) times a message.
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(stanza); c; c = xmpp_stanza_get_next(c)) {
    const char* name = xmpp_stanza_get_name(c);
    const char* ns = xmpp_stanza_get_ns(c);
    if (!name || !ns || std::string_view(name) != "delay" || std::string_view(ns) != kNsDelay) continue;
    const std::string by = Attr(c, "from");
    if (by != domain_ && BareJid(by) != ownBareJid_) continue;
    if (ParseXmppTimeStamp(Attr(c, "stamp"), ms) && *ms > 0) return true;
  }
  return false;
}

void StropheClient::OnPresence(xmpp_stanza_t* stanza) {
  const std::string from = Attr(stanza, "from");
  const std::string type = Attr(stanza, "type");
  const std::string bare = BareJid(from);
  if (bare.empty()) return;
  if (rooms_.count(bare)) {
    OnRoomPresence(bare, ResourceOf(from), stanza, xmpp_stanza_get_child_by_name_and_ns(stanza, "x", kNsMucUser));
    return;
  }
  const Hux::CStringW jid = W(bare);
  const Hux::CStringW status = W(ChildText(stanza, "status"));
  if (type == "subscribe" || type == "subscribed" || type == "unsubscribe" || type == "unsubscribed") {
    if (!rosterSink_) return;
    // A contact we asked ourselves is let in at once: the user already chose it, and both sides end "both".
    if (type == "subscribe" && AskedForSubscription(bare)) {
      AnswerSubscription(jid, 1);
      return;
    }
    if (type == "subscribe") rosterSink_->OnSubscriptionRequest(jid, status);
    if (type == "subscribed") rosterSink_->OnSubscriptionAccepted(jid, status);
    if (type == "unsubscribe") rosterSink_->OnSubscriptionWithdrawn(jid, status);
    if (type == "unsubscribed") rosterSink_->OnSubscriptionRejected(jid, status);
    return;
  }
  if (type == "error" || type == "probe") return;
  if (bare == ownBareJid_ && ResourceOf(from) == Hux::ToUtf8String(login_.resource)) return;
  PresenceResourceRecord resource;
  resource.resource = W(ResourceOf(from));
  resource.statusText = status;
  resource.state = type == "unavailable" ? 5 : StateOfShow(ChildText(stanza, "show"));
  BuddyPresenceRecord record;
  record.jid = jid;
  record.resources.push_back(resource);
  if (!rosterAnswered_) {
    // One record per contact: its latest resource state is what counts once the roster is in.
    if (heldPresence_.size() < kMaxHeldPresences || heldPresence_.count(bare)) heldPresence_[bare] = record;
    return;
  }
  // Only contacts and the own account have a presence to show; the rest is another's directed
  // presence or a flood.
  if (bare != ownBareJid_ && !roster_.Contains(bare)) return;
  livePresence_[{bare, ResourceOf(from)}] = resource;
  if (livePresence_.size() >= kPresenceBatch) FlushPresence();
}

void StropheClient::FlushPresence() {
  std::map<std::pair<std::string, std::string>, PresenceResourceRecord> batch;
  batch.swap(livePresence_);
  // A live change names one resource: it replaces that resource's state (a list would only add to it).
  for (const auto& [key, resource] : batch) {
    if (presenceSink_) presenceSink_->OnPresence(W(key.first), resource.resource, resource.state, resource);
  }
}

void StropheClient::ReportPresence(const BuddyPresenceRecord& record) {
  if (presenceSink_) presenceSink_->OnPresenceList({record}, 0);
}

void StropheClient::OnRoomPresence(const std::string& roomJid, const std::string& nick, xmpp_stanza_t* stanza,
                                   xmpp_stanza_t* x) {
  const std::string type = Attr(stanza, "type");
  const bool self = nick == ownBareJid_ || (x && HasStatusCode(x, "110"));
  if (OnRoomLeavePresence(roomJid, self, type, stanza)) return;
  Room& room = rooms_[roomJid];
  if (type == "error") {
    if (!self && !nick.empty() && nick != ownBareJid_) return;
    if (LeaveGoneRoom(roomJid, stanza, true)) return;
    Hux::LogWarning("xmpp", "could not join room %s", roomJid);
    RoomInfoParam info;
    info.requestId = W(room.requestId);
    info.resultCode = 1;
    info.room.roomJid = W(roomJid);
    const bool creating = room.creating;
    const bool asked = !room.requestId.empty();
    rooms_.erase(roomJid);
    if (!groupSink_) return;
    if (creating) {
      groupSink_->OnCreateRoomResult(1, info);
    } else if (asked) {
      groupSink_->OnRoomInfo(1, info);
    }
    return;
  }
  if (OnRoomAdminPresence(roomJid, nick, type, x)) return;
  xmpp_stanza_t* item = x ? xmpp_stanza_get_child_by_name(x, "item") : nullptr;
  if (type == "unavailable") {
    room.occupants.erase(nick);
    if (self) room.joined = false;
    return;
  }
  const std::string real = BareJid(Attr(item, "jid"));
  if (!real.empty()) room.occupants[nick] = real;
  if (!self || room.joined) return;
  if (x && HasStatusCode(x, "201")) {
    // A new room stays locked until its owner accepts a configuration.
    const std::string id = NextId();
    xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", id.c_str());
    xmpp_stanza_set_to(iq, roomJid.c_str());
    xmpp_stanza_t* query = AddChild(ctx_, iq, "query", kNsMucOwner);
    xmpp_stanza_t* form = AddChild(ctx_, query, "x", kNsData);
    xmpp_stanza_set_type(form, "submit");
    const std::pair<const char*, const char*> fields[] = {{"FORM_TYPE", "http://jabber.org/protocol/muc#roomconfig"},
                                                          {"muc#roomconfig_whois", "anyone"},
                                                          {"muc#roomconfig_persistentroom", "1"},
                                                          {"muc#roomconfig_membersonly", "1"}};
    for (const auto& [var, value] : fields) {
      xmpp_stanza_t* field = AddChild(ctx_, form, "field");
      xmpp_stanza_set_attribute(field, "var", var);
      AddTextChild(ctx_, field, "value", value);
    }
    // The name every member and any stock client reads from the room's information.
    if (!room.name.empty()) {
      xmpp_stanza_t* field = AddChild(ctx_, form, "field");
      xmpp_stanza_set_attribute(field, "var", "muc#roomconfig_roomname");
      AddTextChild(ctx_, field, "value", room.name);
    }
    Pending pending;
    pending.kind = Pending::kRoomConfig;
    pending.jid = roomJid;
    SendIq(iq, std::move(pending));
    return;
  }
  FinishRoomJoin(roomJid);
}

void StropheClient::OnIq(xmpp_stanza_t* stanza) {
  const std::string type = Attr(stanza, "type");
  const std::string id = Attr(stanza, "id");
  const std::string from = Attr(stanza, "from");
  if (type == "result" || type == "error") {
    auto it = pending_.find(id);
    // An answer counts only from the entity that was asked.
    if (it == pending_.end()) return;
    const std::string asked = it->second.jid.empty() ? ownBareJid_ : it->second.jid;
    if (!from.empty() && BareJid(from) != asked && from != domain_) return;
    Pending pending = std::move(it->second);
    pending_.erase(it);
    OnIqAnswer(pending, stanza, type == "result");
    return;
  }
  if (type != "get" && type != "set") return;
  xmpp_stanza_t* roster = xmpp_stanza_get_child_by_name_and_ns(stanza, "query", XMPP_NS_ROSTER);
  if (type == "set" && roster) {
    // Roster pushes come from the own account only.
    if (!from.empty() && BareJid(from) != ownBareJid_) return;
    OnRosterItems(roster, true);
  }
  if ((type == "set" && roster) || (type == "get" && xmpp_stanza_get_child_by_name_and_ns(stanza, "ping", kNsPing))) {
    xmpp_stanza_t* reply = xmpp_iq_new(ctx_, "result", id.c_str());
    if (!from.empty()) xmpp_stanza_set_to(reply, from.c_str());
    Send(reply);
    return;
  }
  xmpp_stanza_t* reply = xmpp_iq_new(ctx_, "error", id.c_str());
  if (!from.empty()) xmpp_stanza_set_to(reply, from.c_str());
  xmpp_stanza_t* error = AddChild(ctx_, reply, "error");
  xmpp_stanza_set_type(error, "cancel");
  AddChild(ctx_, error, "service-unavailable", XMPP_NS_STANZAS_IETF);
  Send(reply);
}

void StropheClient::OnRosterItems(xmpp_stanza_t* query, bool push) {
  // Presences received before this change reach the sink before it.
  FlushPresence();
  std::vector<RosterItemParam> changed;
  for (xmpp_stanza_t* item = xmpp_stanza_get_children(query); item; item = xmpp_stanza_get_next(item)) {
    const char* name = xmpp_stanza_get_name(item);
    if (!name || std::string(name) != "item") continue;
    RosterItemParam entry;
    entry.jid = W(BareJid(Attr(item, "jid")));
    entry.name = W(Attr(item, "name"));
    entry.text3 = W(Attr(item, "subscription"));
    entry.text4 = W(RosterGroupsOf(item));
    entry.text5 = W(Attr(item, "ask"));
    if (entry.jid.IsEmpty()) continue;
    if (Attr(item, "subscription") == "remove") {
      roster_.Remove(Hux::ToUtf8String(entry.jid));
      if (push && rosterSink_) rosterSink_->OnBuddyRemoved(entry.jid);
      continue;
    }
    roster_.Put(entry);
    changed.push_back(std::move(entry));
  }
  // A versioned answer or push names the version the roster now stands at.
  if (rosterVersions_ && xmpp_stanza_get_attribute(query, "ver")) {
    rosterVersion_ = Attr(query, "ver");
    rosterCacheDue_ = true;
  }
  if (push && !changed.empty() && rosterSink_) rosterSink_->OnBuddiesUpdated(changed);
  // A stock roster has none of the service's group sync: each contact is reported as a roster item, so the
  // messenger knows it (and can open a chat with it) before the roster counts as received.
  for (const RosterItemParam& entry : changed) {
    if (rosterSink_) rosterSink_->OnRosterItemAdded(entry.jid);
  }
}

void StropheClient::TakeKeptRoster(const Pending& pending) {
  FlushPresence();
  roster_.Assign(pending.rosterItems);
  rosterVersion_ = pending.rosterVersion;
  SaveRosterCache();
  Hux::LogInfo("xmpp", "the roster of %s is unchanged since version %s (%zu contacts)", ownBareJid_, rosterVersion_,
               roster_.size());
  // Reported as a full answer would be: the messenger takes every answer as the whole roster.
  for (const RosterItemParam& entry : roster_) {
    if (rosterSink_) rosterSink_->OnRosterItemAdded(entry.jid);
  }
}

void StropheClient::OnIqAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  switch (pending.kind) {
    case Pending::kAck:
      if (ok) ReportAck(Hux::ToUtf8String(pending.requestId), pending.room);
      break;
    case Pending::kRoster:
      if (ok) {
        roster_.Clear();
        if (xmpp_stanza_t* query = xmpp_stanza_get_child_by_name_and_ns(stanza, "query", XMPP_NS_ROSTER)) {
          OnRosterItems(query, false);
        } else if (pending.rosterVersioned) {
          TakeKeptRoster(pending);
        }
        if (rosterSink_) rosterSink_->OnRosterReceived();
      } else if (clientSink_) {
        clientSink_->OnRequestError(pending.requestId, 1);
      }
      if (!rosterAnswered_) {
        rosterAnswered_ = true;
        std::map<std::string, BuddyPresenceRecord> held;
        held.swap(heldPresence_);
        for (const auto& [jid, record] : held) {
          if (jid == ownBareJid_ || roster_.Contains(jid)) ReportPresence(record);
        }
      }
      break;
    case Pending::kVCard: {
      std::vector<VCardParam> cards;
      VCardParam v;
      if (ok && ReadVCard(stanza, pending.jid, &v)) cards.push_back(v);
      if (presenceSink_) presenceSink_->OnVCardsReceived(pending.requestId, cards);
      break;
    }
    case Pending::kPrivateFetch:
    case Pending::kPrivateStore:
      OnPrivateAnswer(pending, stanza, ok);
      break;
    case Pending::kRoomConfig:
      FinishRoomJoin(pending.jid);
      break;
    case Pending::kPing:
      break;
    case Pending::kArchive:
      OnArchiveAnswer(pending, stanza, ok);
      break;
    case Pending::kRoomMembers:
      OnRoomMembersAnswer(pending, stanza, ok);
      break;
    case Pending::kStoredList:
      OnStoredListAnswer(pending, stanza, ok);
      break;
    case Pending::kRoomChange:
      OnRoomChangeAnswer(pending, stanza, ok);
      break;
    case Pending::kRoomName:
      OnRoomNameAnswer(pending, stanza, ok);
      break;
    case Pending::kPrivateBatch:
      OnPrivateBatchAnswer(pending, stanza, ok);
      break;
    case Pending::kReadPositions:
      OnReadPositionsAnswer(pending, stanza, ok);
      break;
    case Pending::kE2EPolicy:
      OnE2EPolicyAnswer(stanza, ok);
      break;
    case Pending::kRoomEnter:
      OnRoomEnterAnswer(pending, stanza, ok);
      break;
    case Pending::kRoomArchive:
      OnRoomArchiveAnswer(pending, stanza, ok);
      break;
    case Pending::kServerTime:
      OnServerTimeAnswer(pending, stanza, ok);
      break;
  }
}

}  // namespace qvx_xmpp
