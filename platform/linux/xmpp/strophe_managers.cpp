// What goes to the chat server: roster, presence, messages, rooms, vCards and private storage.

#include <algorithm>
#include <string>

#include "hux/log.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "qvx_xmpp/private_store_request.h"
#include "qvx_xmpp/stanza_codec.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace {

// The stanza side works in UTF-8 std::string, and so do the keys of rooms_ and awaitingReceipt_.
// The records and sinks use CStringW. U and W convert at that border, so an id has to go through U
// before it is looked up in either map.
std::string U(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }
Hux::CStringW W(const std::string& text) { return Hux::FromUtf8(text); }

// Delivery receipts awaited at once; the oldest are forgotten past this.
constexpr size_t kMaxAwaitedReceipts = 4096;
// Ids of room sends kept per room to know the room's copies of them; a copy comes back within moments.
constexpr size_t kMaxRoomSentIds = 1024;

}  // namespace

// ---- Messages ----------------------------------------------------------------------------------

int32_t StropheClient::SendRecord(IMMessageParam& message, bool room) {
  // Sends one record in four steps: fix its address and id, encode a copy, note what is needed to
  // recognise later answers, then send a ping behind it. A return of 0 means the stanza was handed
  // to the stream. Whether the server took it is learned later, from the ping's answer or from
  // OnMessageBounced.
  if (!Connected()) return kXmppNotLoggedIn;
  // For a room the session's address comes first and the record's own address is the fallback.
  // BareJid runs before the check, so an address with a resource, such as room@host/nick, is sent
  // to room@host.
  const std::string to =
      BareJid(U(room ? (message.sessionJid.IsEmpty() ? message.to : message.sessionJid) : message.to));
  if (!IsBareJid(to)) return kXmppBadInput;
  // An entry in rooms_ is required here because the lookup by rooms_[to] further down would
  // otherwise create an empty room for an unknown address.
  if (room && rooms_.count(to) == 0) return kXmppBadInput;
  // A new id is written into the caller's record, so the caller can match later reports to it. An
  // id already set is kept, which lets the same message be sent again under the same id. The
  // generated string belongs to libstrophe and is released through xmpp_free.
  if (message.messageId.IsEmpty()) {
    char* uuid = xmpp_uuid_gen(ctx_);
    if (!uuid) return kXmppFailed;
    message.messageId = W(uuid);
    xmpp_free(ctx_, uuid);
  }
  // The server stamps the sender; the record keeps what the caller set.
  IMMessageParam wire = message;
  wire.from = Hux::CStringW();
  wire.to = W(to);
  wire.type = room ? kMessageTypeRoom : kMessageTypeChat;
  std::string text;
  // Both failure exits, here and at the parse below, come before any bookkeeping: a record that
  // cannot be encoded leaves no awaited receipt, no room id and no pending ping behind.
  if (StanzaCodec::Encode(wire, &text) != StanzaError::kNone) return kXmppBadInput;
  xmpp_stanza_t* stanza = xmpp_stanza_new_from_string(ctx_, text.c_str());
  if (!stanza) return kXmppFailed;
  const std::string id = U(message.messageId);
  // The map remembers which peer the message went to, so that OnMessageBounced can compare it with
  // the sender of a bounce. receiptOrder_ holds the ids in sending order: when the 4097th is
  // added, the front one leaves both containers. If a bounce has already removed that id from the
  // map, the erase does nothing.
  if (!room && message.receiptRequested) {
    AddChild(ctx_, stanza, "request", kNsReceipts);
    awaitingReceipt_[id] = to;
    receiptOrder_.push_back(id);
    if (receiptOrder_.size() > kMaxAwaitedReceipts) {
      awaitingReceipt_.erase(receiptOrder_.front());
      receiptOrder_.erase(receiptOrder_.begin());
    }
  }
  Send(stanza);
  if (room) {
    Room& sentTo = rooms_[to];
    // An id sent again finds its entry and is not queued a second time, so sentOrder has one place
    // per id and trimming the front never drops an id that is queued again behind it. The repeat
    // refreshes the time but keeps its old place in the queue.
    auto [text, added] = sentTo.sent.try_emplace(id);
    if (added) sentTo.sentOrder.push_back(id);
    // Listed from about now (sent again: from now again); the room's copy places it in the room's order.
    text->second = Room::SentText{ServerNowMs(), false};
    // Checked after the insertion, so the 1025th id pushes out the oldest one, from the map and
    // the queue together.
    if (sentTo.sentOrder.size() > kMaxRoomSentIds) {
      sentTo.sent.erase(sentTo.sentOrder.front());
      sentTo.sentOrder.pop_front();
    }
  } else {
    // A reply the archive takes within this second is timed after what the user wrote.
    archiveOrder_.Sent(to, ServerNowMs());
  }
  // The server handles a stream in order: its answer to this ping says it took the message.
  const std::string pingId = NextId();
  xmpp_stanza_t* ping = xmpp_iq_new(ctx_, "get", pingId.c_str());
  xmpp_stanza_set_to(ping, domain_.c_str());
  AddChild(ctx_, ping, "ping", kNsPing);
  Pending pending;
  pending.kind = Pending::kAck;
  // The pending entry carries the message's id, not the ping's. For message m1 followed by ping p1
  // the entry says kAck for m1, which is how OnMessageBounced finds it when the bounce names m1.
  pending.requestId = message.messageId;
  pending.jid = domain_;
  if (room) pending.room = to;
  SendIq(ping, std::move(pending));
  return 0;
}

// Handles a message that came back as an error. It finds the ping that is still to confirm this
// message, takes the confirmation away from it and reports the error condition to the sink in its
// place. A bounce without an id cannot be matched and is dropped.
void StropheClient::OnMessageBounced(xmpp_stanza_t* stanza) {
  const std::string id = Attr(stanza, "id");
  if (id.empty()) return;
  // Only a message still waiting for the server, and only from the peer it went to when that is known.
  auto awaited = awaitingReceipt_.find(id);
  // Sends without a receipt request, room messages among them, have no entry here. For those the
  // sender is not compared, and the search for a pending ack below decides alone.
  if (awaited != awaitingReceipt_.end() && awaited->second != BareJid(Attr(stanza, "from"))) return;
  const Hux::CStringW wideId = W(id);
  // pending_ is searched by value because the bounce gives the message's id, which is held in the
  // entry's requestId.
  auto ack = std::find_if(pending_.begin(), pending_.end(), [&](const auto& entry) {
    return entry.second.kind == Pending::kAck && entry.second.requestId == wideId;
  });
  // No waiting ack means there is no send left to fail, so nothing is reported. The same holds for
  // a second bounce of one message, since the first turned the entry into kPing.
  if (ack == pending_.end()) return;
  // The ping's answer that follows no longer means the server took it.
  ack->second.kind = Pending::kPing;
  if (awaited != awaitingReceipt_.end()) awaitingReceipt_.erase(awaited);
  // Stands when the bounce has no error element, or one that holds nothing but a text element.
  std::string condition = "undeliverable";
  xmpp_stanza_t* error = xmpp_stanza_get_child_by_name(stanza, "error");
  for (xmpp_stanza_t* child = error ? xmpp_stanza_get_children(error) : nullptr; child;
       child = xmpp_stanza_get_next(child)) {
    const char* name = xmpp_stanza_get_name(child);
    // The first named child other than the human-readable text is the condition: text followed by
    // item-not-found gives "item-not-found". Plain text nodes between the elements have no name in
    // libstrophe and are passed over.
    if (name && std::string(name) != "text") {
      condition = name;
      break;
    }
  }
  if (imSink_) {
    // The clock is read in whole seconds and turned into milliseconds, so 1700000000 becomes
    // "1700000000000" and the last three digits are zeros.
    const Hux::CStringW now = W(std::to_string(Hux::Time::MM_Now().ToTimeT() * 1000));
    imSink_->OnMessageUpdated(wideId, wideId, now, W(condition));
  }
}

int32_t StropheClient::SendMessage(IMMessageParam& message) { return SendRecord(message, false); }
int32_t StropheClient::SendMessageAlt(IMMessageParam& message) { return SendRecord(message, false); }
// An edit travels as a message carrying its update element; the peer's client applies it.
int32_t StropheClient::SendMessageUpdate(IMMessageParam& update, IMMessageParam& /*message*/) {
  return SendRecord(update, false);
}

int32_t StropheClient::SendChatState(const Hux::CStringW& jid, int32_t state) {
  // State 1 is sent as composing and every other value as paused. The message has no id and no
  // ping follows it, so its loss is not noticed here.
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string to = U(jid);
  if (!IsBareJid(to)) return kXmppBadInput;
  xmpp_stanza_t* message = xmpp_message_new(ctx_, "chat", to.c_str(), nullptr);
  AddChild(ctx_, message, state == 1 ? "composing" : "paused", kNsChatStates);
  Send(message);
  return 0;
}

int32_t StropheClient::SendReceipt(const Hux::CStringW& peer, const Hux::CStringW& serverTimeText, int32_t /*flag*/) {
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string to = U(peer);
  if (!IsBareJid(to) || serverTimeText.IsEmpty()) return kXmppBadInput;
  xmpp_stanza_t* message = xmpp_message_new(ctx_, "chat", to.c_str(), nullptr);
  xmpp_stanza_t* received = AddChild(ctx_, message, "received", kNsReceipts);
  xmpp_stanza_set_attribute(received, "id", U(serverTimeText).c_str());
  Send(message);
  return 0;
}

int32_t StropheClient::ParseStanza(const Hux::CStringA& stanza) {
  IMMessageParam record;
  // Decoding happens before the return, so the caller learns at once of bad input. Delivery goes
  // through Defer with a copy of the record, since the local one ends with this call, and the sink
  // is tested when the deferred step runs.
  if (StanzaCodec::Decode(stanza.view(), &record, StanzaPath::kHistory) != StanzaError::kNone) return kXmppBadInput;
  Defer([this, record] {
    if (imSink_) imSink_->OnIMMessage(record);
  });
  return 0;
}

// ---- Presence ----------------------------------------------------------------------------------

void StropheClient::SendPresence(int32_t state, const std::string& status) {
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  static const char* const kShows[] = {nullptr, "chat", "away", "dnd", "xa"};
  // State 2, for example, gives away. State 0 and values outside the table add no show element,
  // which in XMPP means plainly available. The range test also keeps the null first entry and
  // indexes past the end from being used.
  if (state > 0 && state < 5) AddTextChild(ctx_, presence, "show", kShows[state]);
  if (!status.empty()) AddTextChild(ctx_, presence, "status", status);
  Send(presence);
}

int32_t StropheClient::SetPresence(int32_t state, const Hux::CStringW& statusText) {
  if (!Connected()) return kXmppNotLoggedIn;
  // State and text are kept because each presence stanza replaces the one before it: GoAway
  // resends the stored text with a new state, and SetStatusText the stored state with a new text.
  presenceState_ = state;
  statusText_ = U(statusText);
  SendPresence(state, statusText_);
  return 0;
}

int32_t StropheClient::GoAway() { return SetPresence(2, W(statusText_)); }

int32_t StropheClient::SetStatusText(const Hux::CStringW& text, int32_t /*value*/) {
  return SetPresence(presenceState_, text);
}

int32_t StropheClient::RequestVCard(const Hux::CStringW& jid) {
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string owner = U(jid);
  if (!IsBareJid(owner)) return kXmppBadInput;
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
  xmpp_stanza_set_to(iq, owner.c_str());
  AddChild(ctx_, iq, "vCard", kNsVCard);
  Pending pending;
  pending.kind = Pending::kVCard;
  pending.requestId = W(id);
  // The caller gets no request id from this method, so the entry keeps whose card was asked for.
  pending.jid = owner;
  SendIq(iq, std::move(pending));
  return 0;
}

int32_t StropheClient::PublishVCard(const VCardParam& vcard) {
  // The request has no recipient, so the server applies it to the user's own account. A vCard set
  // replaces the stored card as a whole, which is why the fields go out together. texts is read at
  // indexes 1 to 7 and must reach that far.
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", id.c_str());
  xmpp_stanza_t* card = AddChild(ctx_, iq, "vCard", kNsVCard);
  AddTextChild(ctx_, AddChild(ctx_, card, "EMAIL"), "USERID", U(vcard.texts[1]));
  AddTextChild(ctx_, AddChild(ctx_, card, "TEL"), "NUMBER", U(vcard.texts[2]));
  xmpp_stanza_t* n = AddChild(ctx_, card, "N");
  AddTextChild(ctx_, n, "GIVEN", U(vcard.texts[3]));
  AddTextChild(ctx_, n, "FAMILY", U(vcard.texts[4]));
  AddTextChild(ctx_, card, "NICKNAME", U(vcard.texts[5]));
  AddTextChild(ctx_, card, "URL", U(vcard.texts[6]));
  AddTextChild(ctx_, card, "FN", U(vcard.texts[7]));
  SendIq(iq, Pending{});
  return 0;
}

// ---- Roster ------------------------------------------------------------------------------------

int32_t StropheClient::RequestRoster(Hux::CStringW* requestId) {
  // Asks for the roster, as a difference where the server supports versions. The entry carries the
  // version asked with and the items that belong to it, because a server that finds the version
  // still valid may answer without any items.
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
  xmpp_stanza_t* query = AddChild(ctx_, iq, "query", XMPP_NS_ROSTER);
  Pending pending;
  pending.kind = Pending::kRoster;
  if (rosterVersions_) {
    // This session's roster when it has a version, else the one the last session of the account ended with.
    const bool current = !rosterVersion_.empty();
    // Version and items must come from the same source. With rosterVersion_ empty and keptVersion_
    // "v7", the request says v7 and carries keptRoster_. With both empty, ver is sent empty,
    // rosterVersioned stays false and no items are attached.
    pending.rosterVersion = current ? rosterVersion_ : keptVersion_;
    pending.rosterVersioned = !pending.rosterVersion.empty();
    if (pending.rosterVersioned) pending.rosterItems = current ? roster_.Items() : keptRoster_;
    // An empty version asks for the whole roster with its version.
    xmpp_stanza_set_attribute(query, "ver", pending.rosterVersion.c_str());
  }
  pending.requestId = W(id);
  SendIq(iq, std::move(pending));
  FitStreamToAnswers();
  if (requestId) *requestId = W(id);
  return 0;
}

int32_t StropheClient::ReadRoster(Hux::CStringW* ownJid, std::set<Hux::CStringW>* jids,
                                  std::vector<RosterItemParam>* items) {
  // Answers from the roster held in memory, so it needs no connection and sends nothing. Any of
  // the three outputs may be null. Jids are added to what the set already contains, while items is
  // overwritten.
  if (ownJid) *ownJid = W(ownBareJid_);
  if (jids) {
    for (const auto& item : roster_) jids->insert(item.jid);
  }
  if (items) *items = roster_.Items();
  return 0;
}

int32_t StropheClient::GetUpdatedBuddies(std::vector<RosterItemParam>* items) {
  // Gives the whole roster in memory, not a difference since an earlier call.
  if (items) *items = roster_.Items();
  return 0;
}

int32_t StropheClient::AddBuddy(const Hux::CStringW& jid, int32_t /*value*/, const Hux::CStringW& text) {
  // Two steps: the contact is put on the roster, then its presence is asked for. The second does
  // not wait for the server's answer to the first, and the value returned is that of the second.
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string buddy = U(jid);
  if (!IsBareJid(buddy)) return kXmppBadInput;
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", id.c_str());
  xmpp_stanza_t* item = AddChild(ctx_, AddChild(ctx_, iq, "query", XMPP_NS_ROSTER), "item");
  xmpp_stanza_set_attribute(item, "jid", buddy.c_str());
  if (!text.IsEmpty()) xmpp_stanza_set_attribute(item, "name", U(text).c_str());
  SendIq(iq, Pending{});
  // The kind is left at its default, and RequestSubscription reads 0 as unsubscribe. This call
  // therefore depends on that default not being 0.
  SubscriptionRequestParam request;
  request.jid = jid;
  return RequestSubscription(request);
}

int32_t StropheClient::RemoveBuddy(const Hux::CStringW& jid, int32_t /*value*/, const Hux::CStringW& text) {
  return RemoveContact(jid, text);
}

int32_t StropheClient::RemoveContact(const Hux::CStringW& jid, const Hux::CStringW& /*text*/) {
  // Setting the subscription to remove deletes the roster item, and the server ends the presence
  // subscriptions in both directions with it, so no unsubscribe is sent. roster_ is not changed
  // here.
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string buddy = U(jid);
  if (!IsBareJid(buddy)) return kXmppBadInput;
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", id.c_str());
  xmpp_stanza_t* item = AddChild(ctx_, AddChild(ctx_, iq, "query", XMPP_NS_ROSTER), "item");
  xmpp_stanza_set_attribute(item, "jid", buddy.c_str());
  xmpp_stanza_set_attribute(item, "subscription", "remove");
  SendIq(iq, Pending{});
  return 0;
}

int32_t StropheClient::Op8(const Hux::CStringW& jid, const Hux::CStringW& text) { return RemoveContact(jid, text); }

int32_t StropheClient::ReadRosterItem(const Hux::CStringW& jid, RosterItemParam* item) {
  const RosterItemParam* found = roster_.Find(U(jid));
  if (!found) return kXmppFailed;
  // A null item turns the call into a test of whether the contact is on the roster.
  if (item) *item = *found;
  return 0;
}

int32_t StropheClient::AnswerSubscription(const Hux::CStringW& jid, int32_t accept) {
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string to = U(jid);
  if (!IsBareJid(to)) return kXmppBadInput;
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  xmpp_stanza_set_to(presence, to.c_str());
  xmpp_stanza_set_type(presence, accept ? "subscribed" : "unsubscribed");
  Send(presence);
  // Accepting a contact is asking for its presence too, so both sides end "both".
  if (accept && !AskedForSubscription(to)) {
    xmpp_stanza_t* ask = xmpp_presence_new(ctx_);
    xmpp_stanza_set_to(ask, to.c_str());
    xmpp_stanza_set_type(ask, "subscribe");
    Send(ask);
  }
  return 0;
}

int32_t StropheClient::RequestSubscription(const SubscriptionRequestParam& request) {
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string to = U(request.jid);
  if (!IsBareJid(to)) return kXmppBadInput;
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  xmpp_stanza_set_to(presence, to.c_str());
  // Kind 0 withdraws the subscription to the contact's presence, and any other value asks for it.
  xmpp_stanza_set_type(presence, request.kind == 0 ? "unsubscribe" : "subscribe");
  Send(presence);
  return 0;
}

int32_t StropheClient::ChangeGroups(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& groups,
                                    int32_t /*action*/) {
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string buddy = U(jid);
  if (!IsBareJid(buddy)) return kXmppBadInput;
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", id.c_str());
  xmpp_stanza_t* item = AddChild(ctx_, AddChild(ctx_, iq, "query", XMPP_NS_ROSTER), "item");
  xmpp_stanza_set_attribute(item, "jid", buddy.c_str());
  // The list is the contact's complete new set of groups, not an addition to the old one. An empty
  // list leaves the contact in no group.
  for (const auto& group : groups) AddTextChild(ctx_, item, "group", U(group));
  SendIq(iq, Pending{});
  return 0;
}

// ---- Group chat --------------------------------------------------------------------------------

void StropheClient::JoinRoom(const std::string& room, int64_t historySinceMs) {
  // The nickname is the own bare jid; old history is replayed only when asked for (a room without archive).
  const std::string occupant = room + "/" + ownBareJid_;
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  xmpp_stanza_set_to(presence, occupant.c_str());
  xmpp_stanza_t* x = AddChild(ctx_, presence, "x", kNsMuc);
  xmpp_stanza_t* history = AddChild(ctx_, x, "history");
  // Without a limit the room would send as much history as it is set up to. With a time of 0 or
  // less, maxstanzas 0 asks for none.
  if (historySinceMs > 0) {
    xmpp_stanza_set_attribute(history, "since", XmppTimeStampOf(historySinceMs).c_str());
  } else {
    xmpp_stanza_set_attribute(history, "maxstanzas", "0");
  }
  Send(presence);
}

void StropheClient::FinishRoomJoin(const std::string& roomJid) {
  // Runs once the room has let the user in, and again through RequestRoomInfo for a room already
  // joined. A newly created room is finished here. For others, a waiting question or invitation
  // starts a member list request, and a room being entered starts its catch-up. The room may have
  // been left in between, hence the lookup.
  auto it = rooms_.find(roomJid);
  if (it == rooms_.end()) return;
  Room& room = it->second;
  room.joined = true;
  if (room.creating) {
    RoomInfoParam info;
    info.requestId = W(room.requestId);
    info.room.roomJid = W(roomJid);
    info.room.name = W(room.name);
    info.room.version = u"-1";
    // Cleared after info has taken the request id. A flag or id left standing would make the next
    // pass through this method invite again or take the creation for a question about the room.
    room.creating = false;
    room.requestId.clear();
    room.invitedBy.clear();
    // The members are the room's member list (a members-only room): each is made a member before the
    // invitation, which the server handles after it.
    SetRoomAffiliations(roomJid, room.invitees);
    for (const auto& member : room.invitees) {
      const std::string to = U(member.jid);
      if (!IsBareJid(to)) continue;
      xmpp_stanza_t* message = xmpp_message_new(ctx_, nullptr, roomJid.c_str(), nullptr);
      xmpp_stanza_t* invite = AddChild(ctx_, AddChild(ctx_, message, "x", kNsMucUser), "invite");
      xmpp_stanza_set_attribute(invite, "to", to.c_str());
      Send(message);
    }
    // The members of a create answer are those the server did not take; an invitation is never refused
    // at once, so none.
    room.invitees.clear();
    // The sink is called last and gets a record of its own, so nothing here touches the room again
    // if the sink calls back and the room is dropped.
    if (groupSink_) groupSink_->OnCreateRoomResult(0, info);
    return;
  }
  // An answer or an invitation names the room's members: read its member list first. The room's messages wait
  // for that report, which makes the room known.
  if (!room.requestId.empty() || !room.invitedBy.empty()) {
    room.reportingJoin = true;
    RequestRoomMembers(roomJid);
  }
  if (room.entering) {
    room.entering = false;
    StartRoomCatchUp(roomJid);
  }
}

void StropheClient::ReportRoomJoin(const std::string& roomJid) {
  // Second half of a join that somebody waits for, after FinishRoomJoin has asked for the members.
  // A question from this client is answered with OnRoomInfo, an invitation with OnRoomEvent. If
  // both are set, the question wins and the invitation is cleared with it.
  auto it = rooms_.find(roomJid);
  if (it == rooms_.end()) return;
  Room& room = it->second;
  RoomInfoParam info;
  info.requestId = W(room.requestId);
  info.room.roomJid = W(roomJid);
  info.room.name = W(room.name);
  info.room.version = u"-1";
  info.members = std::move(room.memberList);
  // A moved-from vector has no promised content, so it is emptied explicitly for the next member
  // list.
  room.memberList.clear();
  // Both reasons are copied and then cleared before the sink runs, so a new request made from
  // inside the sink keeps its id.
  const bool asked = !room.requestId.empty();
  const std::string inviter = room.invitedBy;
  room.requestId.clear();
  room.invitedBy.clear();
  if (asked) {
    // An unreadable list answers no member, so the stored list stays as it is.
    if (groupSink_) groupSink_->OnRoomInfo(0, info);
  } else if (!inviter.empty()) {
    // A room that keeps no readable member list (an older, open room): those present.
    if (info.members.empty()) {
      for (const auto& [nick, real] : room.occupants) {
        RoomMemberParam member;
        member.jid = W(real);
        info.members.push_back(member);
      }
    }
    info.actorJid = W(inviter);
    if (groupSink_) groupSink_->OnRoomEvent(1, info);
  }
  // Looked up again because the sink may have left the room, which can end the entry the reference
  // points to. The held messages are released after the report, so the room is known to the
  // receiver before its messages arrive.
  auto reported = rooms_.find(roomJid);
  if (reported == rooms_.end()) return;
  reported->second.reportingJoin = false;
  ReleaseHeldRoomMessages(roomJid);
}

int32_t StropheClient::CreateRoom(const RoomItemParam& room, const std::vector<RoomMemberParam>& members,
                                  Hux::CStringW* requestId) {
  // Creating a room is joining an address that does not exist yet. The result arrives through
  // OnCreateRoomResult under the id returned here, once FinishRoomJoin has run.
  if (!Connected()) return kXmppNotLoggedIn;
  std::string jid = U(room.roomJid);
  if (jid.empty()) {
    char* uuid = xmpp_uuid_gen(ctx_);
    if (!uuid) return kXmppFailed;
    jid = std::string(uuid) + "@conference." + domain_;
    xmpp_free(ctx_, uuid);
  }
  // A room that already has an entry is refused, so its state is not overwritten with that of a
  // new one.
  if (!IsBareJid(jid) || rooms_.count(jid)) return kXmppBadInput;
  const std::string id = NextId();
  // The entry is filled before the join goes out, because FinishRoomJoin takes the name, the
  // request id and the people to invite from it.
  Room& entry = rooms_[jid];
  entry.requestId = id;
  entry.name = U(room.name);
  entry.creating = true;
  entry.invitees = members;
  JoinRoom(jid);
  if (requestId) *requestId = W(id);
  return 0;
}

int32_t StropheClient::RequestRoomInfo(const Hux::CStringW& roomJid, const Hux::CStringW& /*version*/,
                                       const Hux::CStringW& /*flagText*/, Hux::CStringW* requestId) {
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string jid = U(roomJid);
  if (!IsBareJid(jid)) return kXmppBadInput;
  const std::string id = NextId();
  // Adds an entry if the room is not known yet. FinishRoomJoin sees the request id stored in it
  // and asks for the members.
  Room& room = rooms_[jid];
  room.requestId = id;
  if (requestId) *requestId = W(id);
  if (room.joined) {
    // No join is needed, so the same path is entered directly. Defer is used so that the caller
    // has its request id before an answer can come.
    Defer([this, jid] { FinishRoomJoin(jid); });
  } else {
    JoinRoom(jid);
  }
  return 0;
}

int32_t StropheClient::RequestRoomList(const Hux::CStringW& /*text*/, Hux::CStringW* requestId) {
  if (!Connected()) return kXmppNotLoggedIn;
  // The rooms of this connection; a stock server keeps no per-user room list.
  std::vector<RoomItemParam> list;
  for (const auto& [jid, room] : rooms_) {
    // An entry alone is not enough: CreateRoom and RequestRoomInfo add one before the room has let
    // the user in.
    if (!room.joined && !room.entering && !room.rejoin) continue;
    RoomItemParam item;
    item.roomJid = W(jid);
    item.name = W(room.name);
    item.version = u"-1";
    list.push_back(item);
  }
  if (requestId) *requestId = W(NextId());
  Defer([this, list] {
    if (groupSink_) groupSink_->OnRoomList(0, list, Hux::CStringW());
  });
  return 0;
}

int32_t StropheClient::AddMembers(const Hux::CStringW& roomJid, const Hux::CStringW& /*text*/, int32_t /*value*/,
                                  const std::vector<RoomMemberParam>& members, Hux::CStringW* requestId) {
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string jid = U(roomJid);
  auto it = rooms_.find(jid);
  if (it == rooms_.end() || !it->second.joined) return kXmppBadInput;
  // A members-only room lets in its members: each joins the member list before the invitation.
  SetRoomAffiliations(jid, members);
  for (const auto& member : members) {
    const std::string to = U(member.jid);
    if (!IsBareJid(to)) continue;
    xmpp_stanza_t* message = xmpp_message_new(ctx_, nullptr, jid.c_str(), nullptr);
    xmpp_stanza_t* invite = AddChild(ctx_, AddChild(ctx_, message, "x", kNsMucUser), "invite");
    xmpp_stanza_set_attribute(invite, "to", to.c_str());
    Send(message);
  }
  const std::string id = NextId();
  if (requestId) *requestId = W(id);
  // This answer is made here, without waiting for the server, and is deferred so that the caller
  // holds the request id first.
  RoomInfoParam info;
  info.requestId = W(id);
  info.room.roomJid = roomJid;
  info.members = members;
  Defer([this, info] {
    if (groupSink_) groupSink_->OnAddMembersResult(0, info);
  });
  return 0;
}

int32_t StropheClient::LeaveRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) {
  // Emptied first, so that a refused call leaves no old id with the caller.
  if (requestId) *requestId = Hux::CStringW();
  if (!Connected()) return kXmppNotLoggedIn;
  const std::string jid = U(roomJid);
  auto room = rooms_.find(jid);
  if (room == rooms_.end()) return kXmppBadInput;
  const Hux::CStringW id = W(NextId());
  if (requestId) *requestId = id;
  if (!room->second.joined) {
    // Not an occupant (the join has not finished): nothing to tell the room; forgotten here, done.
    const std::string name = room->second.name;
    rooms_.erase(room);
    Defer([this, jid, name, id] { ReportLeaveResult(jid, name, id, 0); });
    return 0;
  }
  // Stored before the presence goes out, so the id is in place when the room confirms. The entry
  // stays in rooms_ until then.
  room->second.leaveRequestId = id;
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  xmpp_stanza_set_to(presence, (jid + "/" + ownBareJid_).c_str());
  xmpp_stanza_set_type(presence, "unavailable");
  Send(presence);
  return 0;
}

int32_t StropheClient::SendRoomMessage(IMMessageParam& message) { return SendRecord(message, true); }
int32_t StropheClient::SendRoomMessageAlt(IMMessageParam& message) { return SendRecord(message, true); }

int32_t StropheClient::SendRoomUpdate(IMMessageParam& update, IMMessageParam& /*message*/) {
  return SendRecord(update, true);
}

// ---- Private storage ---------------------------------------------------------------------------

int32_t StropheClient::RunPSFetch(PSFetchRequest* request, Hux::CStringW* requestId) {
  if (!Connected()) return kXmppNotLoggedIn;
  // The key is the XML namespace that private storage files an element under, so a fetch without
  // one has nothing to ask for.
  if (!request || request->key.empty()) return kXmppBadInput;
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
  xmpp_stanza_t* query = AddChild(ctx_, iq, "query", kNsPrivate);
  // The empty element names what is wanted. RunPSStore uses the same "data" default, so a value
  // stored without an element name is found again by a fetch without one.
  AddChild(ctx_, query, request->element.empty() ? "data" : request->element.c_str(), request->key.c_str());
  Pending pending;
  pending.kind = Pending::kPrivateFetch;
  pending.requestId = W(id);
  SendIq(iq, std::move(pending));
  if (requestId) *requestId = W(id);
  return 0;
}

int32_t StropheClient::RunPSStore(PSStoreRequest* request, Hux::CStringW* requestId) {
  if (!Connected()) return kXmppNotLoggedIn;
  if (!request || request->key.empty()) return kXmppBadInput;
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", id.c_str());
  xmpp_stanza_t* query = AddChild(ctx_, iq, "query", kNsPrivate);
  // Private storage keeps one element per namespace: a store replaces it whole.
  xmpp_stanza_t* element =
      AddChild(ctx_, query, request->element.empty() ? "data" : request->element.c_str(), request->key.c_str());
  FillPrivateElement(ctx_, element, request->elementValues, request->entries);
  Pending pending;
  // The kind makes OnPrivateAnswer report a plain result instead of looking for stored content.
  pending.kind = Pending::kPrivateStore;
  pending.requestId = W(id);
  SendIq(iq, std::move(pending));
  if (requestId) *requestId = W(id);
  return 0;
}

// Both forms of the messenger's read mark: the session's position in private storage.
int32_t StropheClient::FetchPrivate(const Hux::CStringW& key, const std::vector<Hux::CStringW>& names,
                                    int32_t /*count*/, Hux::CStringW* requestId) {
  return StoreReadPosition(key, names, requestId);
}

int32_t StropheClient::StorePrivate(const Hux::CStringW& key, const std::vector<Hux::CStringW>& values,
                                    Hux::CStringW* requestId) {
  return StoreReadPosition(key, values, requestId);
}

void StropheClient::OnPrivateAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  // Turns the server's answer into one sink call. A store reports 0 or 1, and a failed fetch is
  // reported through the same result call with 1, so a receiver waiting for fetched content must
  // listen to both.
  if (!clientSink_) return;
  if (pending.kind == Pending::kPrivateStore || !ok) {
    clientSink_->OnPrivateStoreResult(pending.requestId, ok ? 0 : 1);
    return;
  }
  PrivateStoreFetchedGroup group;
  xmpp_stanza_t* query = xmpp_stanza_get_child_by_name_and_ns(stanza, "query", kNsPrivate);
  xmpp_stanza_t* element = query ? xmpp_stanza_get_children(query) : nullptr;
  while (element && xmpp_stanza_is_text(element)) element = xmpp_stanza_get_next(element);
  // Element is null when the answer has no query or the query holds nothing but text. One group is
  // still added, so the sink gets exactly one per successful fetch.
  ReadPrivateGroup(element, &group);
  PrivateStoreFetchResult fetched;
  fetched.groups.push_back(std::move(group));
  clientSink_->OnPrivateStoreFetched(pending.requestId, fetched);
}

// ---- What a stock server does not offer ---------------------------------------------------------

int32_t StropheClient::RequestRosterItems(const std::vector<RosterItemParam>&, int32_t, Hux::CStringW* requestId) {
  // The items passed in are not used: the request is the ordinary one for the roster, and its id
  // is the one returned.
  return RequestRoster(requestId);
}
int32_t StropheClient::RequestRosterSince(const Hux::CStringW&, Hux::CStringW* requestId) {
  return RequestRoster(requestId);
}
int32_t StropheClient::SendRosterItems(int32_t, const std::vector<Hux::CStringW>&, Hux::CStringW* requestId) {
  return NotSupported("roster group upload", requestId);
}
int32_t StropheClient::RequestVCards(Hux::CStringW* requestId) {
  // Asks for the user's own card and no others. The id stays empty because RequestVCard does not
  // give out the one it uses.
  if (requestId) *requestId = Hux::CStringW();
  return RequestVCard(W(ownBareJid_));
}
int32_t StropheClient::RequestContactDetails(const std::vector<Hux::CStringW>&, Hux::CStringW* requestId) {
  return NotSupported("contact details", requestId);
}
int32_t StropheClient::QueryContactList(const Hux::CStringW&, Hux::CStringW* requestId) {
  return NotSupported("contact list query", requestId);
}
int32_t StropheClient::Search(const Hux::CStringW&, int32_t, int32_t, Hux::CStringW* requestId) {
  return NotSupported("search", requestId);
}
int32_t StropheClient::RequestDataSync(const Hux::CStringW&, Hux::CStringW* requestId) {
  return NotSupported("data sync", requestId);
}

}  // namespace qvx_xmpp
