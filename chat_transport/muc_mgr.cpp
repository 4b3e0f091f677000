// The group-chat manager's state, the room list, room information with its paging and the
// public-room join.

#include "chat_transport/muc_mgr.h"

#include <algorithm>
#include <utility>

#include "chat_transport/mm_xmpp_wrapper.h"
#include "hux/log.h"
#include "kelu_data/messenger_db.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

// Turns the session's answers about rooms into changes of the stored groups and tells the sink. A
// request waits in pending_ under its id until its answer takes it out, and meanwhile its room
// gets no new information request. The room list adds, renames or drops groups and asks for
// information where a row is still bare; the pages of that answer are gathered in the waiting
// request and applied together after the last. A public-room join builds on this, adding oneself
// and then fetching the room, with its progress in joins_. Init must come first.
std::vector<Hux::CStringW> MemberJids(const std::vector<qvx_xmpp::RoomMemberParam>& members) {
  std::vector<Hux::CStringW> jids;
  jids.reserve(members.size());
  for (const auto& m : members)
    if (!m.jid.IsEmpty()) jids.push_back(m.jid);
  return jids;
}

std::vector<std::u16string_view> MemberJidViews(const std::vector<qvx_xmpp::RoomMemberParam>& members) {
  std::vector<std::u16string_view> jids;
  jids.reserve(members.size());
  for (const auto& m : members)
    if (!m.jid.IsEmpty()) jids.push_back(m.jid.view());
  return jids;
}

Hux::CStringW RoomOwnerOf(const std::vector<qvx_xmpp::RoomMemberParam>& members) {
  for (const auto& m : members)
    if (m.IsOwner()) return m.jid;
  return {};
}

CMUCMgr::~CMUCMgr() {
  sink_ = nullptr;
  session_ = nullptr;
  data_ = nullptr;
}

// The three objects are borrowed and must outlive their use here. While one is null Wired() is
// false, and callbacks that test it do nothing.
void CMUCMgr::Init(IMUCSink* sink, CKeluMMXmppWrapper* session, CKeluMessengerData* data) {
  sink_ = sink;
  session_ = session;
  data_ = data;
}

// The same account keeps everything. Another one drops waiting requests and joins without
// completing them, so OnRoomInfo ignores a late answer for the old account.
void CMUCMgr::SetAccount(const Hux::CStringW& jid) {
  if (jid == account_) return;
  pending_.clear();
  joins_.clear();
  account_ = jid;
}

bool CMUCMgr::LoggedIn() { return session_ && session_->IsLoggedIn(); }

// The kind is not looked at: a waiting group operation that names the room blocks RequestRoomInfo
// just as a waiting fetch does.
bool CMUCMgr::HasPendingFor(const Hux::CStringW& roomJid) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const auto& entry) { return entry.second->room.GetRoomJid() == roomJid; });
}

void CMUCMgr::Keep(const Hux::CStringW& requestId, std::unique_ptr<MucPendingRequest> request) {
  // Adding never replaces a waiting request.
  pending_.emplace(requestId, std::move(request));
}

// Removes the entry before the answer is handled, so a repeated answer gets null and the room is
// free for a follow-up request unless another still waits.
std::unique_ptr<MucPendingRequest> CMUCMgr::Take(const Hux::CStringW& requestId) {
  auto it = pending_.find(requestId);
  if (it == pending_.end()) return nullptr;
  std::unique_ptr<MucPendingRequest> request = std::move(it->second);
  pending_.erase(it);
  return request;
}

// A null stored version means there is no such group; an empty one means a group whose version is
// unknown. Call this before storing the new version, or that version is compared with itself.
std::optional<RoomVersionCheck> CMUCMgr::Check(const Hux::CStringW& roomJid,
                                               const qvx_xmpp::RoomItemParam& item) const {
  CKeluGroup* group = data_ ? data_->FindGroup(roomJid) : nullptr;
  const Hux::CStringW stored = group ? group->GetRoomVersion() : Hux::CStringW();
  return CheckRoomVersion(group ? &stored : nullptr, item.version, item.versionRange);
}

void CMUCMgr::StoreMemberBuddies(const std::vector<qvx_xmpp::RoomMemberParam>& members) {
  CKeluMessengerData::BuddyRun run = data_->BeginBuddyRun();
  for (const auto& m : members) {
    if (m.jid.IsEmpty()) continue;
    data_->AddOrUpdateGroupMemberBuddy(run, m.jid, m.email, Hux::CStringW(), m.firstName, Hux::CStringW(), -1,
                                       m.IsSpecial() ? 1 : 0, m.buddyText1, m.buddyText2);
  }
}

Hux::Time CMUCMgr::GetRoomVersionFetchTime() { return data_ ? data_->LoadMucVersionFetchTime() : Hux::Time(); }

void CMUCMgr::SetRoomVersionFetchTime() {
  if (data_) data_->SaveMucVersionFetchTime();
}

// The empty jid is refused first, since a group stored without a known owner could otherwise match
// it.
bool CMUCMgr::MayCarryHistory(const Hux::CStringW& roomJid, const Hux::CStringW& jid) {
  if (!data_ || jid.IsEmpty()) return false;
  CKeluGroup* group = data_->FindGroup(roomJid);
  return group && group->GetOwnerJid() == jid;
}

bool CMUCMgr::IsRoomMember(const Hux::CStringW& roomJid, const Hux::CStringW& jid) {
  if (!data_ || jid.IsEmpty()) return false;
  CKeluGroup* group = data_->FindGroup(roomJid);
  return group && (group->HasMember(jid) || group->GetOwnerJid() == jid);
}

bool CMUCMgr::IsStoredRoom(const Hux::CStringW& jid) { return data_ && !jid.IsEmpty() && data_->FindGroup(jid); }

int64_t CMUCMgr::RoomCatchUpSince(const Hux::CStringW& roomJid) const {
  CKeluChatSession* session = data_->FindSession(roomJid);
  if (!session || session->GetLastMessageTime().is_null()) return 0;
  // Seconds become milliseconds in 64 bits, then the margin of 300,000 comes off: a last message
  // at 1,000,000 s gives 999,700,000.
  const int64_t sinceMs = static_cast<int64_t>(session->GetLastMessageTime().ToTimeT()) * 1000 - kRoomCatchUpMarginMs;
  // Kept at 1 or more because 0 stands for a room with no stored messages; a message at 200 s
  // would give -100,000.
  return sinceMs < 1 ? 1 : sinceMs;
}

// The jids are copied first, so no group pointer or index is held while the session enters rooms.
int CMUCMgr::EnterStoredRooms() {
  if (!Wired()) return 0;
  std::vector<Hux::CStringW> rooms;
  for (int i = 0; i < data_->GetGroupCount(); ++i) {
    CKeluGroup* group = data_->GetGroupAt(i);
    if (group && !group->GetJid().IsEmpty()) rooms.push_back(group->GetJid());
  }
  int entered = 0;
  for (const Hux::CStringW& jid : rooms) {
    if (session_->EnterRoom(jid, RoomCatchUpSince(jid), data_->LoadRoomArchiveLastId(jid))) ++entered;
  }
  return entered;
}

bool CMUCMgr::CatchUpRoom(const Hux::CStringW& roomJid) {
  if (!Wired() || !data_->FindGroup(roomJid)) return false;
  return session_->CatchUpRoom(roomJid, RoomCatchUpSince(roomJid), data_->LoadRoomArchiveLastId(roomJid));
}

// ---- room list ----

int32_t CMUCMgr::OnRoomList(const Hux::CStringW& text, const std::vector<qvx_xmpp::RoomItemParam>& rooms) {
  if (!Wired()) return 0;
  IMessengerDB* db = data_->Database();
  if (db) db->MarkGroupVersionChecked(text);
  std::set<Hux::CStringW> listed;
  bool complete = !rooms.empty();
  for (const auto& item : rooms) {
    if (!item.nextPageMarker.IsEmpty()) complete = false;
    if (item.roomJid.IsEmpty()) continue;
    listed.insert(item.roomJid);
    CKeluGroup* group = data_->FindGroup(item.roomJid);
    if (!group) {
      // A bare row without owner or version; RequestRoomInfo then sends the empty version as "-1".
      data_->AddOrUpdateGroup(item.roomJid, Hux::CStringW(), item.name, Hux::CStringW(), 0, 0);
      RequestRoomInfo(item.roomJid, false);
      continue;
    }
    if (!item.name.IsEmpty() && item.name != group->GetName()) data_->RenameGroup(item.roomJid, item.name);
    if (group->GetName().IsEmpty() && group->GetRoomVersion().IsEmpty()) RequestRoomInfo(item.roomJid, false);
    if ((item.version != group->GetRoomVersion() || item.version == u"-1") && db)
      db->ClearGroupRefreshTime(item.roomJid);
  }
  // Collected first and deleted afterwards, because deleting here could shift the indices of this
  // loop. With A, B and C stored and a partial page listing A, B stays if it has a last message,
  // while C without one goes.
  std::vector<Hux::CStringW> gone;
  for (int i = 0; i < data_->GetGroupCount(); ++i) {
    CKeluGroup* group = data_->GetGroupAt(i);
    if (!group || listed.count(group->GetJid())) continue;
    CKeluChatSession* session = data_->FindSession(group->GetJid());
    // History is only given up on a complete list.
    if (!complete && session && session->GetLastMessage()) {
      Hux::LogInfo("muc", "room list leaves out a group with history; kept until a complete list");
      continue;
    }
    gone.push_back(group->GetJid());
  }
  for (const auto& jid : gone) data_->DeleteGroup(jid);
  return 0;
}

// ---- room information ----

bool CMUCMgr::RequestRoomInfo(const Hux::CStringW& roomJid, bool reset) {
  if (!Wired() || !LoggedIn() || HasPendingFor(roomJid)) return false;
  CKeluGroup* group = data_->FindGroup(roomJid);
  Hux::CStringW version = group ? group->GetRoomVersion() : Hux::CStringW();
  // Saved before sending, so that if the send fails the next request still asks with "-1".
  if (reset && group) {
    group->SetRoomVersion(u"-1");
    data_->SaveGroup(group);
    version = u"-1";
  }
  if (version.IsEmpty()) version = u"-1";
  Hux::CStringW requestId;
  if (!session_->RequestRoomInfo(roomJid, version, u"1", &requestId)) return false;
  auto request = std::make_unique<MucPendingRequest>();
  request->kind = reset ? kMucRoomInfoReset : kMucRoomInfo;
  // HasPendingFor and OnRoomInfo read the jid from the request, so it must be set before Keep.
  request->room.room.roomJid = roomJid;
  request->room.room.version = version;
  Keep(requestId, std::move(request));
  return true;
}

int32_t CMUCMgr::OnRoomInfo(int32_t result, const qvx_xmpp::RoomInfoParam& room) {
  if (!Wired() || room.GetRoomJid().IsEmpty()) return 0;
  std::unique_ptr<MucPendingRequest> request = Take(room.requestId);
  if (!request) return 0;
  const Hux::CStringW roomJid = request->room.GetRoomJid();
  if (result != 0) {
    AdvanceJoin(roomJid, 2, result);
    return 0;
  }
  // Version and range come from the first page; later pages add only members. The jid asked for is
  // put back, as ApplyRoomInfo looks the group up by it.
  if (!request->continued && (!room.room.version.IsEmpty() || !room.room.versionRange.IsEmpty())) {
    request->room.room = room.room;
    request->room.room.roomJid = roomJid;
  }
  // A page without members ends the paging even if it carries a marker, so empty pages cannot
  // prolong the fetch.
  const bool last = room.room.nextPageMarker.IsEmpty() || room.members.empty();
  // A room answered in one page is applied from the answer itself, without a copy of its members.
  const bool onePage = last && request->room.members.empty();
  // Pages of 50 and 20 members collect to 70 here; a lone page of 50 skips the copy.
  if (!onePage) request->room.members.insert(request->room.members.end(), room.members.begin(), room.members.end());
  if (last) {
    if (ApplyRoomInfo(*request, onePage ? room.members : request->room.members)) {
      AdvanceJoin(roomJid, 2, 0);
      sink_->RefreshGroupSession(roomJid);
    } else {
      AdvanceJoin(roomJid, 2, kMucCodeFailed);
    }
    return 0;
  }
  Hux::CStringW requestId;
  if (session_->RequestRoomInfo(roomJid, Hux::CStringW(), room.room.nextPageMarker, &requestId)) {
    request->continued = 1;
    Keep(requestId, std::move(request));
  }
  return 0;
}

bool CMUCMgr::ApplyRoomInfo(const MucPendingRequest& request, const std::vector<qvx_xmpp::RoomMemberParam>& members) {
  const qvx_xmpp::RoomItemParam& item = request.room.room;
  const Hux::CStringW& roomJid = item.roomJid;
  // Checked while the stored version is still the old one. Without a result nothing is written,
  // and a join waiting for this fetch fails.
  auto check = Check(roomJid, item);
  if (!check) return false;
  const Hux::CStringW owner = RoomOwnerOf(members);
  CKeluGroup* group = data_->FindGroup(roomJid);
  if (group) {
    // A reset fetch passes even when the version does not apply, since it rebuilds the group
    // whatever is stored.
    if (!check->applies && request.kind != kMucRoomInfoReset) return false;
    data_->UpdateGroup(group, owner, item.name, OptionsLow(item.options), OptionsHigh(item.options), check->version);
  } else {
    group = data_->AddOrUpdateGroup(roomJid, owner, item.name, check->version, OptionsLow(item.options),
                                    OptionsHigh(item.options));
    if (!group) return false;
    // A change cannot be applied to a group that was not stored.
    if (check->delta && check->fromVersion >= 0) return false;
  }
  if (members.empty()) return true;
  if (request.kind == kMucRoomInfoReset) data_->DeleteGroupMembers(roomJid);
  StoreMemberBuddies(members);
  // A delta carries changes only: with A, B and C stored, a plain D and a removed B leave A, C and
  // D.
  if (check->delta) {
    for (const auto& m : members) {
      if (m.jid.IsEmpty()) continue;
      if (m.removed) {
        RemoveMembers(roomJid, {m.jid});
      } else {
        data_->AddGroupMember(roomJid, m.jid);
      }
    }
  } else {
    data_->SetGroupMemberViews(roomJid, MemberJidViews(members), nullptr);
  }
  return true;
}

void CMUCMgr::RemoveMembers(const Hux::CStringW& roomJid, const std::vector<Hux::CStringW>& jids) {
  data_->RemoveGroupMembers(roomJid, jids);
  // The store forgets the rows; the model forgets the members here.
  if (CKeluGroup* group = data_->FindGroup(roomJid))
    for (const auto& jid : jids) group->RemoveMember(jid);
}

void CMUCMgr::AddMembers(const Hux::CStringW& roomJid, const std::vector<Hux::CStringW>& jids) {
  for (const auto& jid : jids) data_->AddGroupMember(roomJid, jid);
}

// The session goes to the sink while it still exists, and `stored` is read before DeleteGroup,
// after which the group could no longer be found.
void CMUCMgr::RemoveGroupLocally(const Hux::CStringW& roomJid, bool tellList) {
  if (CKeluChatSession* session = data_->FindSession(roomJid)) sink_->SyncClearedHistory(session);
  const bool stored = data_->FindGroup(roomJid) != nullptr;
  data_->DeleteGroup(roomJid);
  if (tellList && stored) sink_->OnGroupListChanged();
}

// ---- public-room join ----

const MucJoinRecord* CMUCMgr::FindJoin(const Hux::CStringW& roomJid) const {
  auto it = joins_.find(roomJid);
  return it == joins_.end() ? nullptr : &it->second;
}

// Starts or retries a join. A new or failed one begins by adding oneself; a failed fetch repeats
// only the fetch. While a step is under way nothing is sent. True means not failed, which is less
// than joined.
bool CMUCMgr::CheckRoom(const Hux::CStringW& roomJid) {
  if (!Wired() || roomJid.IsEmpty()) return false;
  auto [it, created] = joins_.try_emplace(roomJid);
  MucJoinRecord& join = it->second;
  if (created) join.roomJid = roomJid;
  if (join.state == kJoinNew || join.state == kJoinFailed) {
    qvx_xmpp::RoomMemberParam me;
    bool sent = sink_->GetMyDisplayName(&me) && AddGroupMembers(roomJid, {me});
    join.state = sent ? kJoinAdding : kJoinFailed;
  } else if (join.state == kJoinFetchFailed) {
    join.state = RequestRoomInfo(roomJid, false) ? kJoinFetching : kJoinFetchFailed;
  }
  const bool failed = join.state == kJoinFailed || join.state == kJoinFetchFailed;
  if (join.state == kJoinDone) joins_.erase(it);
  return !failed;
}

// type 1: the add-members answer; type 2: the room-information answer.
void CMUCMgr::AdvanceJoin(const Hux::CStringW& roomJid, int32_t type, int32_t code) {
  auto it = joins_.find(roomJid);
  if (it == joins_.end()) return;
  MucJoinRecord& join = it->second;
  // The answer must fit the state, so unrelated adds and fetches change nothing. Success moves 5
  // to 15 silently, then 15 to 50, where the sink is told and the record erased; errors give 8 or
  // 16 and keep the record for CheckRoom. The add request must already be out of pending_, or
  // RequestRoomInfo refuses.
  if (type == 1 && join.state == kJoinAdding) {
    if (code != 0) {
      join.code = code;
      join.state = kJoinFailed;
      sink_->OnPublicRoomsResult(roomJid, code);
    } else if (RequestRoomInfo(roomJid, false)) {
      join.state = kJoinFetching;
    } else {
      join.state = kJoinFetchFailed;
      sink_->OnPublicRoomsResult(roomJid, kMucCodeFailed);
    }
  } else if (type == 2 && join.state == kJoinFetching) {
    join.code = code;
    join.state = code == 0 ? kJoinDone : kJoinFetchFailed;
    sink_->OnPublicRoomsResult(roomJid, code);
  }
  if (join.state == kJoinDone) joins_.erase(it);
}

}  // namespace ns_kelu_messager
