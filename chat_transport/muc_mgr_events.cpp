// Room events, renames reported by the room and the send results of room messages.

#include <algorithm>

#include "chat_transport/mm_xmpp_wrapper.h"
#include "chat_transport/muc_mgr.h"
#include "hux/log.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

namespace {

// Applies what a room reports to the stored group and then tells the sink. OnRoomEvent picks a
// handler by event type, after dropping member changes whose stamp was already seen. Most handlers
// compare the event's version with the stored one: if it applies, the change is written directly,
// otherwise the room information is fetched again. A room that is not stored yet gets a
// provisional row with version "-1" before that fetch. Renames and failed room messages arrive
// through their own callbacks.
constexpr int32_t kEventNewRoom = 1;
constexpr int32_t kEventMembersAdded = 2;
constexpr int32_t kEventMembersRemoved = 3;
constexpr int32_t kEventMemberLeft = 4;
constexpr int32_t kEventRoomGone = 5;
constexpr int32_t kEventRenamed = 6;
constexpr int32_t kEventOptions = 7;
constexpr int32_t kEventMemberJids = 8;
constexpr int32_t kEventAdmins = 9;

// Compared only with room-message results. kMucCodeAlsoSuccess is 11 as well, so the two sets of
// codes must not be mixed.
constexpr int32_t kRoomCodeNotDelivered = 11;
constexpr int32_t kRoomCodeNotMember = 12;

// Without a slash, find gives npos and substr keeps the whole jid.
Hux::CStringW BareJid(const Hux::CStringW& jid) {
  const std::u16string_view v = jid.view();
  return Hux::CStringW(v.substr(0, v.find(u'/')));
}

// The room itself or its service (the room jid's domain) speaks for the room.
bool FromRoomService(const Hux::CStringW& actor, const Hux::CStringW& roomJid) {
  // An empty actor does not count as the service, so a jid change that names no actor is ignored.
  const Hux::CStringW bare = BareJid(actor);
  if (bare.IsEmpty()) return false;
  if (bare == roomJid) return true;
  const std::u16string_view room = roomJid.view();
  const size_t at = room.find(u'@');
  return at != std::u16string_view::npos && bare.view() == room.substr(at + 1);
}

}  // namespace

// True means the event should be handled; events without a stamp always are. The set answers
// lookups and the deque keeps the order, so both must hold the same stamps. With 4096 kept, one
// more makes 4097 and the oldest goes.
bool CMUCMgr::RememberStamp(const Hux::CStringW& stamp) {
  if (stamp.IsEmpty()) return true;
  if (!stamps_.insert(stamp).second) return false;
  stampOrder_.push_back(stamp);
  if (stampOrder_.size() > kMaxStamps) {
    // Erase before pop_front, as the key is read from the deque's front.
    stamps_.erase(stampOrder_.front());
    stampOrder_.pop_front();
  }
  return true;
}

CKeluGroup* CMUCMgr::AddGroupFromEvent(const qvx_xmpp::RoomInfoParam& event, const Hux::CStringW& owner,
                                       const Hux::CStringW& version) {
  const uint64_t options = static_cast<uint64_t>(event.room.options);
  return data_->AddOrUpdateGroup(event.GetRoomJid(), owner, event.GetRoomName(), version, OptionsLow(options),
                                 OptionsHigh(options));
}

int32_t CMUCMgr::OnRoomEvent(int32_t eventType, const qvx_xmpp::RoomInfoParam& event) {
  if (!Wired() || event.GetRoomJid().IsEmpty()) return 0;
  switch (eventType) {
    case kEventNewRoom:
      OnNewRoom(event);
      break;
    case kEventMembersAdded:
      if (RememberStamp(event.stamp)) OnMembersAdded(event);
      break;
    case kEventMembersRemoved:
      if (RememberStamp(event.stamp)) OnMembersRemoved(event);
      break;
    case kEventMemberLeft:
      if (RememberStamp(event.stamp)) OnMemberLeft(event);
      break;
    case kEventRoomGone:
      OnRoomGone(event);
      break;
    case kEventRenamed:
      CompleteRename(0, event);
      break;
    case kEventOptions:
      CompleteOptions(0, event);
      break;
    case kEventMemberJids:
      OnMemberJidsChanged(event);
      break;
    case kEventAdmins:
      OnAdminsAdded(event);
      break;
    default:
      break;
  }
  return 0;
}

// A group already stored makes a repeated event harmless, so no stamp is needed. If the version
// check gives no result, "-1" is stored and the group is still created.
void CMUCMgr::OnNewRoom(const qvx_xmpp::RoomInfoParam& event) {
  const Hux::CStringW& roomJid = event.GetRoomJid();
  if (data_->FindGroup(roomJid)) return;
  auto check = Check(roomJid, event.room);
  if (!AddGroupFromEvent(event, RoomOwnerOf(event.members), check ? check->version : Hux::CStringW(u"-1"))) return;
  StoreMemberBuddies(event.members);
  data_->SetGroupMemberViews(roomJid, MemberJidViews(event.members), nullptr);
  sink_->RefreshGroupSession(roomJid);
  sink_->OnGroupCreated(event, 0, event.actorJid, roomJid, event.time, 0, {});
}

void CMUCMgr::OnMembersAdded(const qvx_xmpp::RoomInfoParam& event) {
  const Hux::CStringW& roomJid = event.GetRoomJid();
  const std::vector<Hux::CStringW> jids = MemberJids(event.members);
  if (CKeluGroup* group = data_->FindGroup(roomJid)) {
    auto check = Check(roomJid, event.room);
    if (check && check->applies) {
      data_->UpdateGroup(group, RoomOwnerOf(event.members), event.GetRoomName(), OptionsLow(event.room.options),
                         OptionsHigh(event.room.options), check->version);
      StoreMemberBuddies(event.members);
      AddMembers(roomJid, jids);
    } else {
      // The event does not follow on from the stored version, so its members are not added; the
      // reset fetch rebuilds the list instead.
      RequestRoomInfo(roomJid, true);
    }
  } else {
    // The event names only the added members, so they are stored at once and the fetch has to
    // supply the rest.
    AddGroupFromEvent(event, Hux::CStringW(), u"-1");
    StoreMemberBuddies(event.members);
    AddMembers(roomJid, jids);
    RequestRoomInfo(roomJid, false);
  }
  // The sink hears only of members flagged as new: of three listed with one flagged, it is told of
  // one, whichever branch ran above.
  std::vector<qvx_xmpp::RoomMemberParam> fresh;
  std::copy_if(event.members.begin(), event.members.end(), std::back_inserter(fresh),
               [](const auto& m) { return m.newMember != 0; });
  if (!fresh.empty()) sink_->OnGroupMembersChanged(0, event.actorJid, roomJid, fresh, event.time, {});
}

void CMUCMgr::OnMembersRemoved(const qvx_xmpp::RoomInfoParam& event) {
  const Hux::CStringW& roomJid = event.GetRoomJid();
  if (CKeluGroup* group = data_->FindGroup(roomJid)) {
    auto check = Check(roomJid, event.room);
    if (check && check->applies) {
      // The owner is passed empty because this event lists the members who were removed.
      data_->UpdateGroup(group, Hux::CStringW(), event.GetRoomName(), OptionsLow(event.room.options),
                         OptionsHigh(event.room.options), check->version);
      RemoveMembers(roomJid, MemberJids(event.members));
    } else {
      RequestRoomInfo(roomJid, true);
    }
  } else {
    AddGroupFromEvent(event, Hux::CStringW(), u"-1");
    RequestRoomInfo(roomJid, false);
  }
  // An empty list also takes the second call, since front() needs at least one member.
  if (event.members.size() == 1)
    sink_->OnGroupMemberEvent(0, event.actorJid, roomJid, event.members.front().jid, event.time);
  else
    sink_->OnGroupMembersEvent(0, event.actorJid, roomJid, event.members, event.time);
}

void CMUCMgr::OnMemberLeft(const qvx_xmpp::RoomInfoParam& event) {
  const Hux::CStringW& roomJid = event.GetRoomJid();
  // An event without members means the actor is the one who left.
  const Hux::CStringW member = event.members.empty() ? event.actorJid : event.members.front().jid;
  CKeluGroup* group = data_->FindGroup(roomJid);
  auto check = group ? Check(roomJid, event.room) : std::nullopt;
  if (group && check && check->applies) {
    if (!event.GetRoomName().IsEmpty()) group->SetName(event.GetRoomName());
    group->RemoveAdmin(member);
    RemoveMembers(roomJid, {member});
    group->SetRoomVersion(check->version);
    group->SetFlags(static_cast<uint64_t>(event.room.options));
    data_->SaveGroup(group);
  } else {
    if (!group) AddGroupFromEvent(event, Hux::CStringW(), u"-1");
    // `group` still holds the result from before the add, so a room stored just now is fetched
    // without a reset.
    RequestRoomInfo(roomJid, group != nullptr);
  }
  sink_->OnGroupMemberEvent(0, member, roomJid, member, event.time);
}

void CMUCMgr::OnRoomGone(const qvx_xmpp::RoomInfoParam& event) {
  const Hux::CStringW& roomJid = event.GetRoomJid();
  Hux::CStringW name = event.GetRoomName();
  // The name is copied now because RemoveGroupLocally deletes the group it comes from.
  if (CKeluGroup* group = data_->FindGroup(roomJid); group && name.IsEmpty()) name = group->GetName();
  RemoveGroupLocally(roomJid, true);
  sink_->OnGroupGone(roomJid, name, event.time);
}

void CMUCMgr::OnMemberJidsChanged(const qvx_xmpp::RoomInfoParam& event) {
  const Hux::CStringW& roomJid = event.GetRoomJid();
  if (!FromRoomService(event.actorJid, roomJid)) {
    Hux::LogWarning("muc", "member jid change not from the room service ignored");
    return;
  }
  for (const auto& m : event.members) {
    // A change needs the email and both jids; incomplete entries are skipped and the others still
    // applied.
    if (m.jid.IsEmpty() || m.email.IsEmpty() || m.newJid.IsEmpty()) continue;
    data_->ChangeBuddyJid(m.email, m.jid, m.newJid);
  }
  RequestRoomInfo(roomJid, false);
}

void CMUCMgr::OnAdminsAdded(const qvx_xmpp::RoomInfoParam& event) {
  const Hux::CStringW& roomJid = event.GetRoomJid();
  CKeluGroup* group = data_->FindGroup(roomJid);
  if (!group) {
    AddGroupFromEvent(event, Hux::CStringW(), u"-1");
    RequestRoomInfo(roomJid, false);
  } else if (auto check = Check(roomJid, event.room); check && check->applies) {
    const std::vector<Hux::CStringW> jids = MemberJids(event.members);
    for (const auto& jid : jids) group->AddAdmin(jid);
    group->SetRoomVersion(check->version);
    data_->SaveGroup(group);
    StoreMemberBuddies(event.members);
    sink_->OnGroupAdminsAdded(0, event.actorJid, roomJid, jids, event.time);
  } else {
    // Unlike the member events, this fetch is no reset: the stored version stays, and the sink is
    // not told of the admins.
    RequestRoomInfo(roomJid, false);
  }
  CompleteRename(0, event);
}

int32_t CMUCMgr::OnRoomRenamed(int32_t result, const Hux::CStringW& roomJid, const Hux::CStringW& actorJid,
                               const Hux::CStringW& newName, const Hux::Time& time) {
  if (!Wired()) return 0;
  // A failure is reported without touching the store. A success is reported only if RenameGroup
  // returns true, so a rename that changes nothing stays silent.
  const bool changed = result == 0 && data_->RenameGroup(roomJid, newName);
  if (result != 0 || changed) sink_->OnGroupRenamed(result, actorJid, roomJid, newName, time);
  return 0;
}

int32_t CMUCMgr::OnRoomMessageResult(const Hux::CStringW& roomJid, int32_t result, const Hux::CStringW& messageId) {
  if (!Wired() || roomJid.IsEmpty() || result == 0 || messageId.IsEmpty()) return 0;
  CKeluChatSession* session = data_->FindSession(roomJid);
  CKeluMessage* message = session ? session->FindMessageById(messageId) : nullptr;
  if (!message) return 0;
  // Code 12 marks the message as not a member's and fetches the room; 11 marks it failed and
  // fetches too; another code, say 7, only marks it failed. The state is set before the row is
  // written below.
  if (result == kRoomCodeNotMember) {
    message->SetState(kMessageStateNotMember);
    RequestRoomInfo(roomJid, false);
  } else {
    message->SetState(kMessageStateSendFailed);
    if (result == kRoomCodeNotDelivered) RequestRoomInfo(roomJid, false);
  }
  data_->UpdateMessageRow(message, 0, nullptr);
  sink_->OnRoomMessageStateChanged(roomJid, messageId);
  return 0;
}

}  // namespace ns_kelu_messager
