// Entering the account's rooms at each login and catching up on what they said meanwhile. A stock server keeps no
// room presence across a connection and no per-user room list: the messenger names its rooms, each is asked for its
// features, joined, and read from its own archive (XEP-0313 addressed to the room) from the time named; a room
// without an archive is asked for its history since then in the join itself (XEP-0045). Live messages that arrive
// meanwhile wait, so the messenger stores the room's messages once each and in the room's order.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "qvx_xmpp/stanza_codec.h"
#include "qvx_xmpp/strophe_answers.h"
#include "qvx_xmpp/strophe_client_factory.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace {

// Archive pages read per room and login, at most (100 messages each); the rest is left to the room's history.
constexpr int kMaxCatchUpPages = 50;
// Live messages a room holds during its catch-up, at most; past that they go on at once.
constexpr size_t kMaxHeldMessages = 5000;
// An archive id longer than this is no server's: such a message is timed by its stamp alone.
constexpr size_t kMaxRoomArchiveIdLength = 256;

std::string U(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }
Hux::CStringW W(const std::string& text) { return Hux::FromUtf8(text); }

// The stamp of a delay element; false when there is none or it does not read.
bool DelayStamp(xmpp_stanza_t* parent, int64_t* ms) {
  xmpp_stanza_t* delay = parent ? xmpp_stanza_get_child_by_name_and_ns(parent, "delay", kNsDelay) : nullptr;
  return delay && ParseXmppTimeStamp(Attr(delay, "stamp"), ms);
}

// The id the room's archive gave the message (a stanza-id by the room itself), empty when none.
std::string RoomStanzaId(xmpp_stanza_t* message, const std::string& roomJid) {
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(message); c; c = xmpp_stanza_get_next(c)) {
    const char* name = xmpp_stanza_get_name(c);
    const char* ns = xmpp_stanza_get_ns(c);
    if (name && ns && std::string(name) == "stanza-id" && std::string(ns) == kNsStanzaId && Attr(c, "by") == roomJid) {
      return Attr(c, "id");
    }
  }
  return std::string();
}

// The writer's real jid as the room tells it in the message's muc#user items, empty when there is none. A writer may
// put an item of its own beside the room's: items that disagree name no one.
std::string RoomVouchedJid(xmpp_stanza_t* message) {
  std::string real;
  for (xmpp_stanza_t* x = xmpp_stanza_get_children(message); x; x = xmpp_stanza_get_next(x)) {
    const char* name = xmpp_stanza_get_name(x);
    const char* ns = xmpp_stanza_get_ns(x);
    if (!name || !ns || std::string_view(name) != "x" || std::string_view(ns) != kNsMucUser) continue;
    for (xmpp_stanza_t* item = xmpp_stanza_get_children(x); item; item = xmpp_stanza_get_next(item)) {
      const char* itemName = xmpp_stanza_get_name(item);
      const std::string full = Attr(item, "jid");
      if (!itemName || std::string_view(itemName) != "item" || full.empty()) continue;
      const std::string jid = BareJid(full);
      if (!IsBareJid(jid) || (!real.empty() && jid != real)) return std::string();
      real = jid;
    }
  }
  return real;
}

bool CarriesMessage(xmpp_stanza_t* message) {
  return xmpp_stanza_get_child_by_name(message, "body") ||
         xmpp_stanza_get_child_by_name_and_ns(message, "e2e", "kelu:xmpp:e2e") ||
         xmpp_stanza_get_child_by_name_and_ns(message, "ref", "kelu:xmpp:ref") ||
         xmpp_stanza_get_child_by_name_and_ns(message, "update", "kelu:imcmd");
}

bool ReadRoomArchiveItem(xmpp_stanza_t* stanza, const std::string& roomJid, RoomArchiveItem* item) {
  *item = RoomArchiveItem();
  xmpp_stanza_t* result = stanza ? xmpp_stanza_get_child_by_name_and_ns(stanza, "result", kNsMam) : nullptr;
  xmpp_stanza_t* forwarded = result ? xmpp_stanza_get_child_by_name_and_ns(result, "forwarded", kNsForward) : nullptr;
  xmpp_stanza_t* message = forwarded ? xmpp_stanza_get_child_by_name(forwarded, "message") : nullptr;
  if (!message || Attr(message, "type") != "groupchat" || !CarriesMessage(message)) return false;
  const std::string from = Attr(message, "from");
  if (BareJid(from) != roomJid || ResourceOf(from).empty()) return false;
  item->queryId = Attr(result, "queryid");
  item->archiveId = Attr(result, "id");
  item->messageId = Attr(message, "id");
  if (item->messageId.empty()) item->messageId = item->archiveId;
  // A copy without an id could never be told from one already stored.
  if (item->messageId.empty()) return false;
  item->nick = ResourceOf(from);
  item->realJid = RoomVouchedJid(message);
  // Anyone may hold a nick, the user's too while the user is away: without the room's word the writer is that
  // occupant, whoever holds the nick now.
  item->sender = item->realJid.empty() ? from : item->realJid;
  int64_t ms = 0;
  if (DelayStamp(forwarded, &ms)) item->stampMs = ms;
  char* buffer = nullptr;
  size_t length = 0;
  if (xmpp_stanza_to_text(message, &buffer, &length) != XMPP_EOK || !buffer) return false;
  item->message.assign(buffer, length);
  xmpp_free(xmpp_stanza_get_context(message), buffer);
  return true;
}

bool RoomGone(xmpp_stanza_t* stanza, bool join) {
  if (!stanza || Attr(stanza, "type") != "error") return false;
  if (HasErrorCondition(stanza, "item-not-found") || HasErrorCondition(stanza, "gone")) return true;
  return join && (HasErrorCondition(stanza, "registration-required") || HasErrorCondition(stanza, "forbidden"));
}

}  // namespace

bool IsRoomGoneAnswer(const std::string& stanza, bool join) {
  return ReadStanzaText(stanza, [&](xmpp_stanza_t* parsed) { return RoomGone(parsed, join); });
}

bool StropheClient::LeaveGoneRoom(const std::string& roomJid, xmpp_stanza_t* answer, bool join) {
  auto it = rooms_.find(roomJid);
  if (it == rooms_.end() || !it->second.entering || !RoomGone(answer, join)) return false;
  // Deleted, or we were removed, while we were away: the room is gone for us as if we had seen it happen (a join
  // would make a deleted room anew, with us as its owner).
  Hux::LogWarning("xmpp", "room %s is gone for us (%s)", roomJid, join ? "its join was refused" : "no longer there");
  ReportRoomEvent(kEventRoomGone, roomJid, std::string(), roomJid);
  rooms_.erase(roomJid);
  return true;
}

bool ReadRoomArchiveResult(const std::string& stanza, const std::string& roomJid, RoomArchiveItem* item) {
  if (!ReadStanzaText(stanza, [&](xmpp_stanza_t* parsed) { return ReadRoomArchiveItem(parsed, roomJid, item); })) {
    *item = RoomArchiveItem();
    return false;
  }
  return true;
}

std::string strophe::XmppTimeStampOf(int64_t ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm utc {};
  if (ms < 0 || !gmtime_r(&seconds, &utc)) return std::string();
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

int32_t StropheClient::EnterRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId) {
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string jid = U(roomJid);
  if (!IsBareJid(jid) || sinceMs < 0) return kXmppBadInput;
  auto it = rooms_.find(jid);
  // Joined on this connection already (an invitation, a create), or on its way: nothing more to do.
  if (it != rooms_.end() && !it->second.rejoin) return 0;
  Room& room = rooms_[jid];
  room.rejoin = false;
  room.entering = true;
  room.sinceMs = sinceMs;
  room.afterId = U(afterId);
  // Its features first: whether it keeps an archive, and whether it is there at all (a join would make it anew).
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
  xmpp_stanza_set_to(iq, jid.c_str());
  AddChild(ctx_, iq, "query", kNsDiscoInfo);
  Pending pending;
  pending.kind = Pending::kRoomEnter;
  pending.jid = jid;
  SendIq(iq, std::move(pending));
  return 0;
}

void StropheClient::OnRoomEnterAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  auto it = rooms_.find(pending.jid);
  if (it == rooms_.end() || !it->second.entering || it->second.joined) return;
  if (!ok && LeaveGoneRoom(pending.jid, stanza, false)) return;
  Room& room = it->second;
  room.hasArchive = false;
  room.featuresRead = true;
  xmpp_stanza_t* query = ok ? xmpp_stanza_get_child_by_name_and_ns(stanza, "query", kNsDiscoInfo) : nullptr;
  for (xmpp_stanza_t* c = query ? xmpp_stanza_get_children(query) : nullptr; c; c = xmpp_stanza_get_next(c)) {
    const char* name = xmpp_stanza_get_name(c);
    if (name && std::string(name) == "feature" && Attr(c, "var") == kNsMam) room.hasArchive = true;
  }
  JoinRoom(pending.jid, room.hasArchive ? 0 : room.sinceMs);
}

int32_t StropheClient::CatchUpRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId) {
  if (!Connected()) return kXmppNotLoggedIn;
  auto it = rooms_.find(U(roomJid));
  if (it == rooms_.end() || sinceMs < 0) return kXmppBadInput;
  Room& room = it->second;
  if (!room.joined || (room.featuresRead && !room.hasArchive) || room.reportingJoin || !room.catchUpId.empty()) {
    return kXmppFailed;
  }
  // A room made or joined on an invitation during this connection was never asked: its archive is tried.
  room.hasArchive = true;
  room.sinceMs = sinceMs;
  room.afterId = U(afterId);
  StartRoomCatchUp(it->first);
  return 0;
}

void StropheClient::StartRoomCatchUp(const std::string& roomJid) {
  auto it = rooms_.find(roomJid);
  if (it == rooms_.end() || !it->second.hasArchive) return;
  Room& room = it->second;
  room.catchUpId = NextId();
  // After the last message stored, where it is known; pages go on after the last one read.
  room.catchUpLast = room.afterId;
  room.catchUpPages = 0;
  room.catchUpFloor = archiveOrder_.Newest(roomJid);
  room.caughtIds.clear();
  SendRoomArchivePage(roomJid, room);
}

void StropheClient::SendRoomArchivePage(const std::string& roomJid, Room& room) {
  ++room.catchUpPages;
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", id.c_str());
  xmpp_stanza_set_to(iq, roomJid.c_str());
  xmpp_stanza_t* query = AddChild(ctx_, iq, "query", kNsMam);
  xmpp_stanza_set_attribute(query, "queryid", room.catchUpId.c_str());
  xmpp_stanza_t* form = AddChild(ctx_, query, "x", kNsData);
  xmpp_stanza_set_type(form, "submit");
  xmpp_stanza_t* formType = AddChild(ctx_, form, "field");
  xmpp_stanza_set_attribute(formType, "var", "FORM_TYPE");
  xmpp_stanza_set_attribute(formType, "type", "hidden");
  AddTextChild(ctx_, formType, "value", kNsMam);
  if (room.sinceMs > 0 && room.afterId.empty()) {
    xmpp_stanza_t* start = AddChild(ctx_, form, "field");
    xmpp_stanza_set_attribute(start, "var", "start");
    AddTextChild(ctx_, start, "value", XmppTimeStampOf(room.sinceMs));
  }
  xmpp_stanza_t* set = AddChild(ctx_, query, "set", kNsRsm);
  AddTextChild(ctx_, set, "max", std::to_string(ArchiveQuery::kMaxPageSize));
  if (!room.catchUpLast.empty()) AddTextChild(ctx_, set, "after", room.catchUpLast);
  Pending pending;
  pending.kind = Pending::kRoomArchive;
  pending.jid = roomJid;
  pending.requestId = W(room.catchUpId);
  SendIq(iq, std::move(pending));
}

bool StropheClient::OnRoomArchiveResult(xmpp_stanza_t* stanza) {
  if (!xmpp_stanza_get_child_by_name_and_ns(stanza, "result", kNsMam)) return false;
  const std::string from = Attr(stanza, "from");
  auto it = rooms_.find(BareJid(from));
  if (it == rooms_.end() || !ResourceOf(from).empty()) return false;
  const std::string roomJid = it->first;
  Room& room = it->second;
  RoomArchiveItem item;
  // Only the read running answers; another of the room's results, or one without a message, is dropped.
  if (room.catchUpId.empty() || !ReadRoomArchiveItem(stanza, roomJid, &item) || item.queryId != room.catchUpId) {
    return true;
  }
  // Reached us live after the join, before the archive was read: that copy, held, is the one handed on.
  if (room.heldIds.count(item.messageId)) return true;
  IMMessageParam record;
  const StanzaError error = StanzaCodec::Decode(item.message, &record);
  if (error != StanzaError::kNone) {
    Hux::LogWarning("xmpp", "dropped an archived message of room %s that failed the stanza checks (%d)", roomJid,
                    static_cast<int>(error));
    return true;
  }
  // The same id as the live copy, so a copy already stored is dropped.
  record.messageId = W(item.messageId);
  record.archiveId = W(item.archiveId);
  record.serverTimeText = record.messageId;
  // Counted up within its second in the archive's order, after the room's newest message handed on or stored.
  TimeRoomMessage(roomJid, item.archiveId, item.stampMs >= 0 ? item.stampMs : Hux::Time::MM_Now().ToTimeT() * 1000,
                  &record, &room.catchUpFloor);
  // Missed while away, these are news as a message held for us would be; with nothing of the room stored, what it
  // keeps is its older history, stored without being announced.
  if (room.sinceMs == 0) record.historyIq = W(room.catchUpId);
  record.receiptRequested = 0;
  record.type = kMessageTypeRoom;
  record.sessionJid = W(roomJid);
  record.from = W(item.sender);
  record.to = W(ownBareJid_);
  record.senderResource = Hux::CStringW();
  if (room.caughtIds.size() < kMaxHeldMessages * 2) room.caughtIds.insert(item.messageId);
  if (groupSink_) groupSink_->OnRoomMessage(record.sessionJid, record);
  return true;
}

void StropheClient::OnRoomArchiveAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  auto it = rooms_.find(pending.jid);
  if (it == rooms_.end() || it->second.catchUpId != U(pending.requestId)) return;
  Room& room = it->second;
  if (!ok && !room.afterId.empty() && room.catchUpPages == 1) {
    // The room no longer knows the id (its archive expired or was cleared): read it from the time instead.
    Hux::LogInfo("xmpp", "room %s does not know its last archive id; read from the time", pending.jid);
    room.afterId.clear();
    StartRoomCatchUp(pending.jid);
    return;
  }
  xmpp_stanza_t* fin = ok ? xmpp_stanza_get_child_by_name_and_ns(stanza, "fin", kNsMam) : nullptr;
  xmpp_stanza_t* set = fin ? xmpp_stanza_get_child_by_name_and_ns(fin, "set", kNsRsm) : nullptr;
  const std::string last = ChildText(set, "last");
  const std::string complete = Attr(fin, "complete");
  if (fin && complete != "true" && complete != "1" && !last.empty() && room.catchUpPages < kMaxCatchUpPages) {
    room.catchUpLast = last;
    SendRoomArchivePage(pending.jid, room);
    return;
  }
  if (!fin) {
    Hux::LogWarning("xmpp", "room %s did not answer the read of its archive", pending.jid);
  } else if (complete != "true" && complete != "1" && !last.empty()) {
    Hux::LogWarning("xmpp", "room %s keeps more than %d pages since our last message; the rest is not read",
                    pending.jid, kMaxCatchUpPages);
  }
  room.catchUpId.clear();
  ReleaseHeldRoomMessages(pending.jid);
}

void StropheClient::HandOnRoomMessage(const std::string& roomJid, xmpp_stanza_t* stanza, IMMessageParam& record) {
  auto it = rooms_.find(roomJid);
  if (it == rooms_.end()) return;
  Room& room = it->second;
  // The id the room's archive gave it; a message without an id of its own is known by it.
  record.archiveId = W(RoomStanzaId(stanza, roomJid));
  if (record.messageId.IsEmpty()) {
    record.messageId = record.archiveId;
    record.serverTimeText = record.messageId;
  }
  // Replayed by the room at the join (the history asked for) at its stamp, else now by the server's clock; counted up
  // in the room's order as it is handed on, so what waits for the catch-up follows the archive's results.
  int64_t stampMs = 0;
  if (!DelayStamp(stanza, &stampMs)) stampMs = Hux::Time::MM_Now().ToTimeT() * 1000;
  SetServerTime(&record, stampMs);
  if ((room.reportingJoin || !room.catchUpId.empty()) && room.held.size() < kMaxHeldMessages) {
    if (!record.messageId.IsEmpty()) room.heldIds.insert(U(record.messageId));
    room.held.push_back(std::move(record));
    return;
  }
  HandOnHeldRoomMessage(roomJid, record);
}

StropheClient::Room::SentText* StropheClient::SentRoomText(const std::string& roomJid, const std::string& messageId) {
  auto room = roomJid.empty() ? rooms_.end() : rooms_.find(roomJid);
  if (room == rooms_.end()) return nullptr;
  auto text = room->second.sent.find(messageId);
  return text == room->second.sent.end() ? nullptr : &text->second;
}

void StropheClient::HandOnHeldRoomMessage(const std::string& roomJid, IMMessageParam& record) {
  int64_t stampMs = 0;
  const bool stamped = Hux::StringToInt64(record.serverTimeValue, &stampMs);
  // The room's copy of what this client said is stored already, but it shows where the room put that text among
  // the others: what the room took after it comes after it. Anything else the room shows under the user's real
  // jid another device of the account said, and it is the user's own.
  Room::SentText* sent = U(record.from) == ownBareJid_ ? SentRoomText(roomJid, U(record.messageId)) : nullptr;
  if (sent) {
    const std::string archiveId = U(record.archiveId);
    if (sent->placed) return;
    sent->placed = true;
    if (stamped && !archiveId.empty() && archiveId.size() <= kMaxRoomArchiveIdLength) {
      sent->ms = archiveOrder_.NextSent(roomJid, archiveId, stampMs - stampMs % 1000, sent->ms);
    } else {
      archiveOrder_.Sent(roomJid, sent->ms);
    }
    return;
  }
  if (stamped) TimeRoomMessage(roomJid, U(record.archiveId), stampMs, &record);
  if (groupSink_) groupSink_->OnRoomMessage(record.sessionJid, record);
}

void StropheClient::TimeRoomMessage(const std::string& roomJid, const std::string& archiveId, int64_t stampMs,
                                    IMMessageParam* record, int64_t* catchUpFloor) {
  if (archiveId.empty() || archiveId.size() > kMaxRoomArchiveIdLength || stampMs < 0) {
    // Without the room's id its order is the order texts come in: one of the second of the room's newest text (one
    // this client said, listed at its millisecond, or the newest stored before) comes just after it.
    const int64_t newest = stampMs >= 0 ? archiveOrder_.Newest(roomJid) : 0;
    SetServerTime(record, newest >= stampMs && newest - stampMs < 1000 ? newest + 1 : stampMs);
    return;
  }
  const int64_t second = stampMs - stampMs % 1000;
  SetServerTime(record, catchUpFloor ? archiveOrder_.NextAboveFloor(roomJid, archiveId, second, catchUpFloor)
                                     : archiveOrder_.NextForward(roomJid, archiveId, second));
}

void StropheClient::ReleaseHeldRoomMessages(const std::string& roomJid) {
  auto it = rooms_.find(roomJid);
  if (it == rooms_.end() || it->second.reportingJoin || !it->second.catchUpId.empty()) return;
  std::vector<IMMessageParam> held;
  held.swap(it->second.held);
  it->second.heldIds.clear();
  std::set<std::string> caught;
  caught.swap(it->second.caughtIds);
  for (IMMessageParam& record : held) {
    if (caught.count(U(record.messageId))) continue;
    HandOnHeldRoomMessage(roomJid, record);
  }
}

void StropheClient::MarkRoomsForRejoin() {
  for (auto it = rooms_.begin(); it != rooms_.end();) {
    Room& room = it->second;
    // A leave or a deletion the connection cut is over for us; a create's own join is answered by the messenger.
    if (!room.leaveRequestId.IsEmpty() || room.destroying) {
      it = rooms_.erase(it);
      continue;
    }
    if (!room.creating) {
      // What arrived before the connection ended goes on now; what it cut is read again at the next entry.
      const std::string jid = it->first;
      room.reportingJoin = false;
      room.catchUpId.clear();
      ReleaseHeldRoomMessages(jid);
      it = rooms_.find(jid);
      if (it == rooms_.end()) continue;
      Room& kept = it->second;
      // In the room, entering it, or joining on an invitation; a read of a room we are not in ends here.
      kept.rejoin = kept.joined || kept.entering || !kept.invitedBy.empty();
      kept.joined = false;
      kept.entering = false;
      kept.membersAwaited = 0;
      kept.occupants.clear();
    }
    ++it;
  }
}

void StropheClient::RejoinMarkedRooms() {
  for (auto& [jid, room] : rooms_) {
    if (!room.rejoin) continue;
    room.rejoin = false;
    JoinRoom(jid);
  }
}

}  // namespace qvx_xmpp
