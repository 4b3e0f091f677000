// The group-chat manager's calls into the messenger: room and member events go to the UI listener; a
// refreshed group receives its parked messages, an encrypted new group gets a session key and new members
// get the group's current one.

#include "hux/log.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/myself.h"

namespace ns_kelu_messager {

void CKeluMessenger::RefreshGroupSession(const Hux::CStringW& roomJid) {
  ReleaseParkedMessages(roomJid);
  if (ui_) ui_->OnSessionListChanged();
}

int32_t CKeluMessenger::GetMyDisplayName(qvx_xmpp::RoomMemberParam* me) {
  IKeluBuddyExt* myself = data_.GetUserKey().IsEmpty() ? nullptr : data_.GetMyself();
  if (!me || !myself) return 0;
  me->jid = myself->GetJid();
  me->firstName = myself->GetDisplayName();
  me->email = myself->GetEmail();
  return 1;
}

namespace {
// The user interface sees members as {JID, display name}, in list order.
MemberPairList PairsOf(const std::vector<qvx_xmpp::RoomMemberParam>& members) {
  MemberPairList pairs;
  pairs.reserve(members.size());
  for (const qvx_xmpp::RoomMemberParam& m : members) pairs.emplace_back(m.jid, m.firstName);
  return pairs;
}
constexpr int32_t kMembersAdded = 0;
}  // namespace

// The room is reported first; a group created encrypted then gets its first session key.
void CKeluMessenger::OnGroupCreated(const qvx_xmpp::RoomInfoParam& room, int32_t code, const Hux::CStringW& accountJid,
                                    const Hux::CStringW& roomJid, const Hux::Time& time, int32_t createKey,
                                    const std::vector<Hux::CStringW>& jids) {
  if (ui_) ui_->OnGroupEvent(room, code, accountJid, roomJid, time, jids);
  if (createKey) e2e_.CreateSessionKey(roomJid, 1, Hux::CStringW(), 1);
}

int32_t CKeluMessenger::NotifyRoomInfoReceived(const Hux::CStringW& roomJid) {
  if (ui_ && !roomJid.IsEmpty()) ui_->OnGroupJidEvent(roomJid);
  return 0;
}

void CKeluMessenger::OnGroupDeleteResult(int32_t code, const Hux::CStringW& accountJid, const Hux::CStringW& roomJid,
                                         const Hux::Time& time) {
  if (ui_) ui_->OnGroupEvent33(code, accountJid, roomJid, time);
}

void CKeluMessenger::OnGroupRenamed(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                                    const Hux::CStringW& newName, const Hux::Time& time) {
  if (ui_) ui_->OnGroupEvent31(code, actorJid, roomJid, newName, time);
}

void CKeluMessenger::OnGroupOptionsChanged(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                                           uint32_t optionsLow, uint32_t optionsHigh, const Hux::Time& time) {
  if (ui_) ui_->OnGroupEvent32(code, actorJid, roomJid, optionsLow, optionsHigh, time);
}

void CKeluMessenger::OnGroupMembersChanged(int32_t kind, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                                           const std::vector<qvx_xmpp::RoomMemberParam>& members, const Hux::Time& time,
                                           const std::vector<qvx_xmpp::RoomMemberParam>& notAdded) {
  if (kind == kMembersAdded) {
    // New members get the group's current session key (the context sends nothing without one).
    std::set<Hux::CStringW> jids;
    for (const qvx_xmpp::RoomMemberParam& m : members)
      if (!m.jid.IsEmpty()) jids.insert(m.jid);
    if (!jids.empty()) e2e_.BindToNewMembers(roomJid, std::vector<Hux::CStringW>(jids.begin(), jids.end()));
  }
  if (ui_) ui_->OnGroupMembersChanged(kind, actorJid, roomJid, PairsOf(members), time, PairsOf(notAdded));
}

void CKeluMessenger::OnGroupMemberEvent(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                                        const Hux::CStringW& memberJid, const Hux::Time& time) {
  if (ui_) ui_->OnGroupMemberEvent(code, actorJid, roomJid, memberJid, time);
}

void CKeluMessenger::OnGroupMembersEvent(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                                         const std::vector<qvx_xmpp::RoomMemberParam>& members, const Hux::Time& time) {
  if (ui_) ui_->OnGroupMembersEvent(code, actorJid, roomJid, PairsOf(members), time);
}

void CKeluMessenger::OnGroupGone(const Hux::CStringW& roomJid, const Hux::CStringW& roomName, const Hux::Time& time) {
  if (ui_) ui_->OnGroupEvent37(roomJid, roomName, time);
}

void CKeluMessenger::OnGroupLeaveResult(int32_t code, const Hux::CStringW& accountJid, const Hux::CStringW& roomJid,
                                        const Hux::CStringW& roomName, const Hux::Time& time) {
  if (ui_) ui_->OnGroupEvent38(code, accountJid, roomJid, roomName, time);
}

void CKeluMessenger::OnGroupAdminsAdded(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                                        const std::vector<Hux::CStringW>& jids, const Hux::Time& time) {
  if (ui_) ui_->OnGroupEvent39(code, actorJid, roomJid, jids, time);
}

void CKeluMessenger::OnGroupHistoryCarriedOver(const Hux::CStringW& roomJid) {
  if (ui_) ui_->OnGroupEvent41(roomJid);
}

void CKeluMessenger::OnGroupListChanged() {
  if (ui_) ui_->OnSessionListChanged();
}

// The group-chat manager has stored the room's answer (failed, or not a member). That answer ends the send:
// it is taken out of the pending sends so that a later acknowledgement or a dropped link cannot report it
// again, and the UI hears of the failure once.
void CKeluMessenger::OnRoomMessageStateChanged(const Hux::CStringW& roomJid, const Hux::CStringW& messageId) {
  CKeluMessage* message = data_.FindMessage(roomJid, messageId);
  if (!message || !message->IsSendFailed()) return;
  xmpp_.TakePendingSend(messageId, nullptr, true);
  if (IsFileShareMessage(message->GetOwnerSessionId(), messageId)) CompleteFileShareMessage(messageId, message, 0);
  if (ui_) ui_->OnMessageSendResult(message->GetOwnerSessionId(), message->GetLocalId(), -1);
}

// SendSessionRecord (the history carry-over) is in messenger_send.cpp.

}  // namespace ns_kelu_messager
