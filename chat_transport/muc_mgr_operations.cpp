// Group operations the user starts, their completions, the reconnect failure of pending requests and
// the history carried into a new group.

#include <algorithm>
#include <utility>

#include "chat_transport/mm_xmpp_wrapper.h"
#include "chat_transport/muc_mgr.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

namespace {

// CreateGroup adds this bit when the caller asks for encryption, and CompleteCreate tests it again
// to set the flag reported to the sink.
constexpr uint64_t kOptionEncrypted = 1;
// This bit skips the check for a name already in use, unless kOptionNameCheckOn is set as well.
// Options 16 skip the check, while 0, 8 and 24 keep it.
constexpr uint64_t kOptionNameCheckOff = 16;
constexpr uint64_t kOptionNameCheckOn = 8;

// Folds the second success code into 0. Member removal and group deletion apply it; the other
// completions compare the code with 0 directly, so there this code counts as a failure.
int32_t ElevenIsSuccess(int32_t code) { return code == kMucCodeAlsoSuccess ? 0 : code; }

// The item time: the message's UTC calendar fields read as local ones; a receiver reads them back
// through the local calendar.
int32_t ItemSeconds(const Hux::Time& time) {
  // A message sent at 09:30 UTC yields the instant at which the local clock shows 09:30, which in
  // a zone two hours ahead is 07:30 UTC. The value is therefore no true timestamp and must not be
  // compared with one.
  Hux::Time::Exploded fields;
  time.UTCExplode(&fields);
  return static_cast<int32_t>(Hux::Time::FromLocalExploded(fields).ToTimeT());
}

}  // namespace

// Sends the request and returns; the group enters the store in CompleteCreate when the answer
// comes. A false result means nothing is pending. The error value is written only for a name
// already in use, so a caller should preset it to tell the other failures apart.
bool CMUCMgr::CreateGroup(Hux::CStringW* requestId, const GroupCreateRecord& record,
                          const std::vector<qvx_xmpp::RoomMemberParam>& members, bool encrypted, int32_t* error) {
  if (!Wired() || !LoggedIn()) return false;
  // The trimmed, lower-case copy serves the comparison only. The server and the pending request
  // get the name as the user typed it.
  Hux::CStringW folded = record.name;
  folded.Trim();
  folded.MakeLower();
  const bool checkName = !((record.options & kOptionNameCheckOff) && !(record.options & kOptionNameCheckOn));
  if (checkName && data_->IsGroupNameUsed(folded)) {
    if (error) *error = kMucCodeFailed;
    return false;
  }
  auto request = std::make_unique<MucPendingRequest>();
  request->kind = kMucCreate;
  // The encryption bit is merged before the send, because CreateRoom and the kept request both
  // read this field and must agree on it.
  request->room.room.options = static_cast<int64_t>(record.options | (encrypted ? kOptionEncrypted : 0));
  request->room.room.name = record.name;
  request->room.room.sourceText = record.sourceSession;
  request->room.members = members;
  Hux::CStringW id;
  // The session fills in the id that the answer will carry. The request is kept only after a
  // successful send, so a failed one leaves no entry waiting for an answer.
  if (!session_->CreateRoom(request->room.room, members, &id)) return false;
  if (requestId) *requestId = id;
  Keep(id, std::move(request));
  return true;
}

// The stored name stays as it is until CompleteRename handles the answer. An empty room jid, a
// missing login or a name already in use ends the call before anything is sent.
bool CMUCMgr::RenameGroup(const Hux::CStringW& roomJid, const Hux::CStringW& name) {
  if (!Wired() || roomJid.IsEmpty() || !LoggedIn()) return false;
  Hux::CStringW folded = name;
  folded.Trim();
  folded.MakeLower();
  if (data_->IsGroupNameUsed(folded)) return false;
  Hux::CStringW id;
  if (!session_->RenameRoom(roomJid, name, &id)) return false;
  auto request = std::make_unique<MucPendingRequest>();
  request->kind = kMucRename;
  // The request keeps the wanted name, since OnRoomChangeResult copies only the version fields
  // from the answer.
  request->room.room.roomJid = roomJid;
  request->room.room.name = name;
  Keep(id, std::move(request));
  return true;
}

// Takes the 64 option bits as two halves. They replace the group's flags in CompleteOptions once
// the server has accepted them.
bool CMUCMgr::SetGroupOptions(const Hux::CStringW& roomJid, uint32_t low, uint32_t high) {
  if (!Wired() || roomJid.IsEmpty() || !LoggedIn()) return false;
  Hux::CStringW id;
  if (!session_->SetRoomOptions(roomJid, low, high, &id)) return false;
  auto request = std::make_unique<MucPendingRequest>();
  request->kind = kMucOptions;
  request->room.room.roomJid = roomJid;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // With high 1 and low 8 the result is 0x100000008.
  request->room.room.options = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  Keep(id, std::move(request));
  return true;
}

bool CMUCMgr::AddGroupMembers(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& members) {
  if (!Wired() || roomJid.IsEmpty() || members.empty() || !LoggedIn()) return false;
  Hux::CStringW id;
  if (!session_->AddRoomMembers(roomJid, members, &id)) return false;
  auto request = std::make_unique<MucPendingRequest>();
  request->kind = kMucAddMembers;
  request->room.room.roomJid = roomJid;
  // The whole list is kept because the answer names only the refused members; CompleteAddMembers
  // subtracts those to learn who was added.
  request->room.members = members;
  Keep(id, std::move(request));
  return true;
}

bool CMUCMgr::RemoveGroupMembers(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& members) {
  if (!Wired() || roomJid.IsEmpty()) return false;
  Hux::CStringW id;
  if (!session_->RemoveRoomMembers(roomJid, members, &id)) return false;
  auto request = std::make_unique<MucPendingRequest>();
  request->kind = kMucRemoveMembers;
  request->room.room.roomJid = roomJid;
  // CompleteRemoveMembers needs this list twice: to take the members out of the local group, and
  // to choose by its size which sink event to send.
  request->room.members = members;
  Keep(id, std::move(request));
  return true;
}

bool CMUCMgr::DeleteGroup(const Hux::CStringW& roomJid) {
  if (!Wired() || roomJid.IsEmpty()) return false;
  Hux::CStringW id;
  if (!session_->DeleteRoom(roomJid, &id)) return false;
  auto request = std::make_unique<MucPendingRequest>();
  request->kind = kMucDelete;
  // The jid is remembered here because OnDeleteResult takes the room from the request and not from
  // the answer.
  request->room.room.roomJid = roomJid;
  Keep(id, std::move(request));
  return true;
}

bool CMUCMgr::LeaveGroup(const Hux::CStringW& roomJid) {
  if (!Wired() || roomJid.IsEmpty() || !LoggedIn()) return false;
  Hux::CStringW id;
  if (!session_->LeaveRoom(roomJid, &id)) return false;
  auto request = std::make_unique<MucPendingRequest>();
  request->kind = kMucLeave;
  request->room.room.roomJid = roomJid;
  // The name is saved now because CompleteLeave removes the local group before it reports, and
  // could not look it up any more. For a group missing from the store the name stays empty.
  if (CKeluGroup* group = data_->FindGroup(roomJid)) request->room.room.name = group->GetName();
  Keep(id, std::move(request));
  return true;
}

bool CMUCMgr::AddGroupAdmins(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& jids) {
  if (!Wired() || roomJid.IsEmpty() || jids.empty() || !LoggedIn()) return false;
  Hux::CStringW id;
  if (!session_->AddRoomAdmins(roomJid, jids, &id)) return false;
  auto request = std::make_unique<MucPendingRequest>();
  request->kind = kMucAddAdmins;
  request->room.room.roomJid = roomJid;
  // CompleteAdmins reads the new admins from this list, as the answer contributes nothing but a
  // code and version fields.
  request->room.members = jids;
  Keep(id, std::move(request));
  return true;
}

// ---- answers ----

int32_t CMUCMgr::OnCreateResult(int32_t result, const qvx_xmpp::RoomInfoParam& room) {
  if (!Wired()) return 0;
  // Take hands ownership of the matching request to this call, and the request ends with it. An
  // answer with an unknown id gives null and is ignored; one whose request has another kind is
  // dropped without a completion.
  std::unique_ptr<MucPendingRequest> request = Take(room.requestId);
  if (request && request->kind == kMucCreate) CompleteCreate(result, *request, room);
  return 0;
}

int32_t CMUCMgr::OnAddMembersResult(int32_t result, const qvx_xmpp::RoomInfoParam& room) {
  if (!Wired()) return 0;
  std::unique_ptr<MucPendingRequest> request = Take(room.requestId);
  if (request && request->kind == kMucAddMembers) CompleteAddMembers(result, *request, room);
  return 0;
}

int32_t CMUCMgr::OnRemoveMembersResult(int32_t result, const qvx_xmpp::RoomInfoParam& answer) {
  if (!Wired()) return 0;
  std::unique_ptr<MucPendingRequest> request = Take(answer.requestId);
  if (request && request->kind == kMucRemoveMembers) CompleteRemoveMembers(result, *request, answer);
  return 0;
}

int32_t CMUCMgr::OnDeleteResult(const qvx_xmpp::RoomInfoParam& result) {
  if (!Wired()) return 0;
  std::unique_ptr<MucPendingRequest> request = Take(result.requestId);
  // The result code comes from the answer, the room from the request that was kept when the
  // deletion was sent.
  if (request && request->kind == kMucDelete) CompleteDelete(result.resultCode, request->room.GetRoomJid());
  return 0;
}

// Shared answer handler for rename, options, leave and new admins. It completes the kept request
// with the actor, the time and the server's version, then passes it on by kind. A request of
// another kind is consumed without a report.
int32_t CMUCMgr::OnRoomChangeResult(const qvx_xmpp::RoomInfoParam& result) {
  if (!Wired()) return 0;
  std::unique_ptr<MucPendingRequest> request = Take(result.requestId);
  if (!request) return 0;
  request->room.actorJid = account_;
  request->room.time = Hux::Time::MM_Now();
  // Check compares this version with the local group, so it has to come from the answer; the name
  // and options stay those the user asked for.
  request->room.room.version = result.room.version;
  request->room.room.versionRange = result.room.versionRange;
  switch (request->kind) {
    case kMucRename:
      CompleteRename(result.resultCode, request->room);
      break;
    case kMucOptions:
      CompleteOptions(result.resultCode, request->room);
      break;
    case kMucLeave:
      CompleteLeave(result.resultCode, *request);
      break;
    case kMucAddAdmins:
      CompleteAdmins(result.resultCode, *request);
      break;
    default:
      break;
  }
  return 0;
}

// Ends each waiting request with the reconnect code by running the same completions as a real
// answer, so the sink hears of the failure. Without its collaborators wired it can report nothing
// and just drops the requests.
void CMUCMgr::FailPendingRequests() {
  if (!Wired()) {
    pending_.clear();
    return;
  }
  // Completions may send new requests; those belong to the new connection.
  auto failed = std::move(pending_);
  // A moved-from container is valid but its content is unspecified; clearing it makes sure that
  // requests added by the completions start from an empty one.
  pending_.clear();
  const Hux::Time now = Hux::Time::MM_Now();
  for (auto& [id, request] : failed) {
    const Hux::CStringW roomJid = request->room.GetRoomJid();
    request->room.actorJid = account_;
    request->room.time = now;
    switch (request->kind) {
      case kMucCreate:
        // There is no server answer, so the request's own record takes its place.
        CompleteCreate(kCodeReconnected, *request, request->room);
        break;
      case kMucRename:
        CompleteRename(kCodeReconnected, request->room);
        break;
      case kMucAddMembers:
        // Adding members can be one step of a running join. In that case the join gets the
        // failure, as in CompleteAddMembers; otherwise the sink is told, with both member lists
        // empty.
        if (joins_.count(roomJid))
          AdvanceJoin(roomJid, 1, kCodeReconnected);
        else
          sink_->OnGroupMembersChanged(kCodeReconnected, account_, roomJid, {}, now, {});
        break;
      case kMucRemoveMembers:
        CompleteRemoveMembers(kCodeReconnected, *request, request->room);
        break;
      case kMucDelete:
        CompleteDelete(kCodeReconnected, roomJid);
        break;
      case kMucOptions:
        CompleteOptions(kCodeReconnected, request->room);
        break;
      case kMucLeave:
        CompleteLeave(kCodeReconnected, *request);
        break;
      case kMucAddAdmins:
        CompleteAdmins(kCodeReconnected, *request);
        break;
      default:
        // A join waiting for room information would otherwise wait for ever.
        AdvanceJoin(roomJid, 2, kCodeReconnected);
        break;
    }
  }
}

// ---- completions ----

void CMUCMgr::CompleteCreate(int32_t code, MucPendingRequest& request, const qvx_xmpp::RoomInfoParam& answer) {
  const Hux::CStringW& roomJid = answer.GetRoomJid();
  const Hux::Time now = Hux::Time::MM_Now();
  // A failed creation is reported with flag 0 and no refused jids. Nothing is stored and no
  // history is carried over.
  if (code != 0) {
    sink_->OnGroupCreated(answer, code, account_, roomJid, now, 0, {});
    return;
  }
  const uint64_t options = static_cast<uint64_t>(request.room.room.options);
  std::vector<Hux::CStringW> refused;
  // When the store already has the room, only its second text is set; name, version and members
  // stay as they are, and the refused list remains empty.
  if (CKeluGroup* group = data_->FindGroup(roomJid)) {
    group->SetSecondText(request.room.room.sourceText);
  } else {
    // An answer without a version stores "0" as the starting version.
    const Hux::CStringW version = answer.room.version.IsEmpty() ? Hux::CStringW(u"0") : answer.room.version;
    data_->AddOrUpdateGroup(roomJid, account_, request.room.room.name, version, OptionsLow(options),
                            OptionsHigh(options));
    // Starts from the members asked for and takes out those the answer lists as refused. With A, B
    // and C requested and B in the answer, A and C are stored and B is reported.
    std::vector<Hux::CStringW> members = MemberJids(request.room.members);
    for (const auto& m : answer.members) {
      if (m.jid.IsEmpty()) continue;
      refused.push_back(m.jid);
      std::erase(members, m.jid);
    }
    data_->SetGroupMembers(roomJid, members, nullptr);
  }
  // The creation is announced before the history is carried over, so the sink knows the group by
  // the time records are to be sent into it.
  sink_->OnGroupCreated(answer, 0, account_, roomJid, now, (options & kOptionEncrypted) ? 1 : 0, refused);
  CarryOverHistory(roomJid, request.room.room.sourceText, kCarryOverCount);
}

// Moves the group to the version in the item if it applies. If it does not, or the group is not in
// the store, the full room information is requested, with the reset choice passed on. Without a
// check result nothing happens.
void CMUCMgr::ApplyVersion(const Hux::CStringW& roomJid, const qvx_xmpp::RoomItemParam& item, bool reset) {
  auto check = Check(roomJid, item);
  if (!check) return;
  CKeluGroup* group = data_->FindGroup(roomJid);
  if (check->applies && group) {
    group->SetRoomVersion(check->version);
    data_->SaveGroup(group);
  } else {
    RequestRoomInfo(roomJid, reset);
  }
}

void CMUCMgr::CompleteRename(int32_t code, const qvx_xmpp::RoomInfoParam& record) {
  const Hux::CStringW& roomJid = record.GetRoomJid();
  if (code != 0) {
    sink_->OnGroupRenamed(code, record.actorJid, roomJid, record.GetRoomName(), record.time);
    return;
  }
  ApplyVersion(roomJid, record.room, false);
  // The sink hears of a successful rename only if the store accepted the new name.
  if (data_->RenameGroup(roomJid, record.GetRoomName()))
    sink_->OnGroupRenamed(0, record.actorJid, roomJid, record.GetRoomName(), record.time);
}

void CMUCMgr::CompleteOptions(int32_t code, const qvx_xmpp::RoomInfoParam& record) {
  const Hux::CStringW& roomJid = record.GetRoomJid();
  const uint64_t options = static_cast<uint64_t>(record.room.options);
  if (code == 0) {
    auto check = Check(roomJid, record.room);
    CKeluGroup* group = data_->FindGroup(roomJid);
    // Differs from ApplyVersion in that a missing check result also leads to a request for the
    // room information.
    if (check && check->applies && group)
      group->SetRoomVersion(check->version);
    else
      RequestRoomInfo(roomJid, false);
    // The accepted flags are stored even when the version did not apply. The single save covers
    // both the version set above and the flags.
    if (group) {
      group->SetFlags(options);
      data_->SaveGroup(group);
    }
  }
  sink_->OnGroupOptionsChanged(code, record.actorJid, roomJid, OptionsLow(options), OptionsHigh(options), record.time);
}

void CMUCMgr::CompleteAddMembers(int32_t code, MucPendingRequest& request, const qvx_xmpp::RoomInfoParam& answer) {
  const Hux::CStringW roomJid = request.room.GetRoomJid();
  // While a join is running for this room, the answer belongs to it: the code goes to the join and
  // no member change is reported here.
  if (joins_.count(roomJid)) {
    AdvanceJoin(roomJid, 1, code);
    return;
  }
  std::vector<qvx_xmpp::RoomMemberParam> added, refused;
  if (code == 0) {
    added = request.room.members;
    for (const auto& m : answer.members) {
      if (m.jid.IsEmpty()) continue;
      refused.push_back(m);
      // If A and B were requested and the answer lists B, A remains in added and B stands in
      // refused.
      std::erase_if(added, [&](const auto& r) { return r.jid == m.jid; });
    }
    auto check = Check(roomJid, answer.room);
    CKeluGroup* group = data_->FindGroup(roomJid);
    // The local list is changed only if the version applies and the group is known. Otherwise the
    // room information is requested, and without a check result neither happens. The sink is told
    // in each case.
    if (check && check->applies && group) {
      group->SetRoomVersion(check->version);
      data_->SaveGroup(group);
      StoreMemberBuddies(added);
      AddMembers(roomJid, MemberJids(added));
    } else if (check) {
      RequestRoomInfo(roomJid, true);
    }
  }
  sink_->OnGroupMembersChanged(code, account_, roomJid, added, Hux::Time::MM_Now(), refused);
}

void CMUCMgr::CompleteRemoveMembers(int32_t code, const MucPendingRequest& request,
                                    const qvx_xmpp::RoomInfoParam& answer) {
  // Folded first, so that both the local removal and the reported code treat the second success
  // code as 0.
  code = ElevenIsSuccess(code);
  const Hux::CStringW roomJid = request.room.GetRoomJid();
  if (code == 0) {
    auto check = Check(roomJid, answer.room);
    CKeluGroup* group = data_->FindGroup(roomJid);
    if (check && check->applies && group) {
      group->SetRoomVersion(check->version);
      data_->SaveGroup(group);
      RemoveMembers(roomJid, MemberJids(request.room.members));
    } else {
      RequestRoomInfo(roomJid, true);
    }
  }
  const Hux::Time now = Hux::Time::MM_Now();
  // Exactly one member gives the single-member event; two or more, or none, give the list event.
  if (request.room.members.size() == 1)
    sink_->OnGroupMemberEvent(code, account_, roomJid, request.room.members.front().jid, now);
  else
    sink_->OnGroupMembersEvent(code, account_, roomJid, request.room.members, now);
}

void CMUCMgr::CompleteDelete(int32_t code, const Hux::CStringW& roomJid) {
  code = ElevenIsSuccess(code);
  RemoveGroupLocally(roomJid, true);
  sink_->OnGroupDeleteResult(code, account_, roomJid, Hux::Time::MM_Now());
}

void CMUCMgr::CompleteLeave(int32_t code, const MucPendingRequest& request) {
  const Hux::CStringW roomJid = request.room.GetRoomJid();
  // A failed leave keeps the local group, since the user is still a member as far as this client
  // knows.
  if (code == 0) RemoveGroupLocally(roomJid, true);
  sink_->OnGroupLeaveResult(code, account_, roomJid, request.room.GetRoomName(), Hux::Time::MM_Now());
}

void CMUCMgr::CompleteAdmins(int32_t code, const MucPendingRequest& request) {
  const Hux::CStringW roomJid = request.room.GetRoomJid();
  const std::vector<Hux::CStringW> jids = MemberJids(request.room.members);
  // Without a room or any usable jid there is nothing to apply, and no report is made.
  if (roomJid.IsEmpty() || jids.empty()) return;
  const Hux::Time now = Hux::Time::MM_Now();
  if (code != 0) {
    sink_->OnGroupAdminsAdded(code, account_, roomJid, {}, now);
    return;
  }
  CKeluGroup* group = data_->FindGroup(roomJid);
  if (!group) return;
  for (const auto& jid : jids) group->AddAdmin(jid);
  // Success is reported only after the group was found and saved with its new admins.
  if (data_->SaveGroup(group)) sink_->OnGroupAdminsAdded(0, data_->GetMyJid(), roomJid, jids, now);
}

// ---- history carry-over ----

void CMUCMgr::CarryOverHistory(const Hux::CStringW& roomJid, const Hux::CStringW& sourceSession, int count) {
  // A group created without a source conversation ends here, so it gets neither records nor the
  // carried-over event.
  if (!Wired() || roomJid.IsEmpty() || sourceSession.IsEmpty()) return;
  int created = 0;
  CKeluChatSession* session = data_->GetOrCreateSession(sourceSession, &created);
  if (!session) return;
  std::vector<CKeluMessage*> messages;
  session->GetMessages(messages, 0, count, 0, nullptr);
  Hux::CStringW text;
  std::vector<qvx_xmpp::BatchItem> items;
  Hux::CStringW lastSender;
  for (CKeluMessage* message : messages) {
    if (!message) continue;
    const Hux::CStringW sender = message->GetSenderName();
    // The sender's name heads a run of messages and is not repeated within it. Messages from A, A
    // and B give the heading A, two lines, the heading B and one line.
    if (sender != lastSender) {
      text += sender;
      text += u'\r';
    }
    lastSender = sender;
    text += u"  ";
    // Each line is indented and stamped with month, day and time, such as "03-07 14:05:09",
    // followed by a colon and the body.
    text += Hux::CTime(message->GetTime().ToTimeT()).Format(u"%m-%d %H:%M:%S");
    text += u": ";
    text += message->GetBodyText();
    text += u'\r';
    // Each message adds one item next to its text. Text and items are sent and emptied together,
    // so a record's items match its text.
    items.push_back({message->GetBodyText(), sender, message->GetSenderJid(), ItemSeconds(message->GetTime())});
    // Cut only between messages, so no character is ever split.
    if (text.GetLength() >= kCarryOverChunk) {
      // The length is tested after a whole message was added, so a record can exceed
      // kCarryOverChunk by part of its last message.
      sink_->SendSessionRecord(roomJid, text, items);
      text.Empty();
      items.clear();
    }
  }
  // Sends what is left since the last cut. If that cut fell after the final message, the text is
  // empty and no further record goes out.
  if (!text.IsEmpty()) sink_->SendSessionRecord(roomJid, text, items);
  sink_->OnGroupHistoryCarriedOver(roomJid);
}

}  // namespace ns_kelu_messager
