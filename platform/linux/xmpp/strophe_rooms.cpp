// The member lists of rooms (XEP-0045 affiliations): a room's members are its owners, admins and members,
// not the occupants present.

#include <algorithm>
#include <string>

#include "hux/log.h"
#include "hux/string_convert.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace {

// The affiliations that make a room's member list, each asked for on its own.
constexpr const char* kMemberAffiliations[] = {"owner", "admin", "member"};
// A room member list larger than this is cut (a hostile room cannot grow the client without bound).
constexpr size_t kMaxRoomMembers = 50000;

std::string U(const Hux::CStringW& text) { return Hux::ToUtf8String(text); }
Hux::CStringW W(const std::string& text) { return Hux::FromUtf8(text); }

}  // namespace

// Starts a read of the room's member list, one request per affiliation. OnRoomMembersAnswer
// collects the answers, RoomReadAnswered counts them down, and the last one leads to
// ReportRoomJoin.
void StropheClient::RequestRoomMembers(const std::string& roomJid) {
  // Creates the entry for a room not yet known; OnRoomMembersAnswer drops answers for a room with
  // no entry.
  Room& room = rooms_[roomJid];
  // A read already running answers this request too.
  if (room.membersAwaited > 0) return;
  room.memberList.clear();
  room.memberListFailed = false;
  // Each affiliation's list and the room's name.
  room.membersAwaited = static_cast<int>(std::size(kMemberAffiliations)) + 1;
  // The count already stands at 4 (three lists and the name) before the first request goes out, so
  // no answer can find it at 0 and be ignored.
  RequestRoomName(roomJid, true);
  for (const char* affiliation : kMemberAffiliations) {
    const std::string id = NextId();
    xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
    xmpp_stanza_set_to(iq, roomJid.c_str());
    xmpp_stanza_t* item = AddChild(ctx_, AddChild(ctx_, iq, "query", kNsMucAdmin), "item");
    xmpp_stanza_set_attribute(item, "affiliation", affiliation);
    Pending pending;
    pending.kind = Pending::kRoomMembers;
    pending.jid = roomJid;
    SendIq(iq, std::move(pending));
  }
}

// Adds one affiliation's items to the list. A failed answer is counted too, otherwise the read
// would never end and RequestRoomMembers would refuse every later one.
void StropheClient::OnRoomMembersAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  auto it = rooms_.find(pending.jid);
  if (it == rooms_.end()) return;
  Room& room = it->second;
  xmpp_stanza_t* query = ok ? xmpp_stanza_get_child_by_name_and_ns(stanza, "query", kNsMucAdmin) : nullptr;
  // A result without the query element counts as a failure, and one failure spoils the whole read.
  if (!query) room.memberListFailed = true;
  for (xmpp_stanza_t* item = query ? xmpp_stanza_get_children(query) : nullptr; item;
       item = xmpp_stanza_get_next(item)) {
    const char* name = xmpp_stanza_get_name(item);
    if (!name || std::string(name) != "item") continue;
    // A resource is cut off first, so "a@b/x" is listed as "a@b".
    const std::string jid = BareJid(Attr(item, "jid"));
    const std::string affiliation = Attr(item, "affiliation");
    // Items past the limit are skipped without marking the read as failed: the cut list is still
    // reported.
    if (!IsBareJid(jid) || room.memberList.size() >= kMaxRoomMembers) continue;
    if (affiliation != "owner" && affiliation != "admin" && affiliation != "member") continue;
    // A jid named in two answers keeps its first entry, and with it the role from that answer.
    if (std::any_of(room.memberList.begin(), room.memberList.end(),
                    [&](const RoomMemberParam& m) { return m.jid == W(jid); })) {
      continue;
    }
    RoomMemberParam member;
    member.jid = W(jid);
    // Admins and plain members both keep the role a new RoomMemberParam starts with.
    if (affiliation == "owner") member.role = RoomMemberParam::kRoleOwner;
    room.memberList.push_back(std::move(member));
  }
  RoomReadAnswered(pending.jid);
}

void StropheClient::RoomReadAnswered(const std::string& roomJid) {
  auto it = rooms_.find(roomJid);
  if (it == rooms_.end() || it->second.membersAwaited <= 0) return;
  Room& room = it->second;
  // Going from 4, the first three answers stop here and the fourth reports.
  if (--room.membersAwaited > 0) return;
  if (room.memberListFailed) {
    Hux::LogWarning("xmpp", "the member list of room %s could not be read", roomJid);
    // A partial list would pass for the full one, so it is emptied; the join is reported all the
    // same.
    room.memberList.clear();
  }
  ReportRoomJoin(roomJid);
}

void StropheClient::SetRoomAffiliations(const std::string& roomJid, const std::vector<RoomMemberParam>& members) {
  SetRoomAffiliations(roomJid, members, "member", Pending{});
}

// Sends one request that gives every usable jid the same affiliation. Returns false, with nothing
// sent, when no jid is left.
bool StropheClient::SetRoomAffiliations(const std::string& roomJid, const std::vector<RoomMemberParam>& members,
                                        const char* affiliation, Pending pending) {
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", id.c_str());
  xmpp_stanza_set_to(iq, roomJid.c_str());
  xmpp_stanza_t* query = AddChild(ctx_, iq, "query", kNsMucAdmin);
  bool any = false;
  for (const auto& member : members) {
    const std::string jid = U(member.jid);
    // Our own jid is left out, so this request cannot change our own affiliation.
    if (!IsBareJid(jid) || jid == ownBareJid_) continue;
    xmpp_stanza_t* item = AddChild(ctx_, query, "item");
    xmpp_stanza_set_attribute(item, "affiliation", affiliation);
    xmpp_stanza_set_attribute(item, "jid", jid.c_str());
    any = true;
  }
  if (!any) {
    // This iq never reaches SendIq, so it has to be released here.
    xmpp_stanza_release(iq);
    return false;
  }
  pending.jid = roomJid;
  SendIq(iq, std::move(pending));
  return true;
}

}  // namespace qvx_xmpp
