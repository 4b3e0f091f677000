// The group-chat manager's calls into the messenger: the UI hears about group changes through the
// session list; sending into a room goes through the XMPP session.

#include "hux/log.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/myself.h"

namespace ns_kelu_messager {

void CKeluMessenger::RefreshGroupSession(const Hux::CStringW&) {
  if (ui_) ui_->OnSessionListChanged();
}

int32_t CKeluMessenger::GetMyDisplayName(qvx_xmpp::RoomMemberParam* me) {
  if (!me) return 0;
  me->jid = GetMyJID();
  IKeluBuddyExt* myself = data_.GetMyself();
  if (myself) {
    me->text = myself->GetScreenName();
    me->email = myself->GetEmail();
  }
  return me->jid.IsEmpty() ? 0 : 1;
}

// The end-to-end context is absent here: a group created with the encrypted flag gets no session key.
void CKeluMessenger::OnGroupCreated(const qvx_xmpp::RoomInfoParam& room, int32_t code, const Hux::CStringW& accountJid,
                                    const Hux::CStringW& roomJid, const Hux::Time& time, int32_t,
                                    const std::vector<Hux::CStringW>& jids) {
  if (ui_) ui_->OnGroupEvent(room, code, accountJid, roomJid, time, jids);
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

void CKeluMessenger::OnGroupMembersChanged(int32_t, const Hux::CStringW&, const Hux::CStringW&,
                                           const std::vector<qvx_xmpp::RoomMemberParam>&, const Hux::Time&,
                                           const std::vector<qvx_xmpp::RoomMemberParam>&) {}

void CKeluMessenger::OnGroupMemberEvent(int32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                                        const Hux::Time&) {}

void CKeluMessenger::OnGroupMembersEvent(int32_t, const Hux::CStringW&, const Hux::CStringW&,
                                         const std::vector<qvx_xmpp::RoomMemberParam>&, const Hux::Time&) {}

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

void CKeluMessenger::OnRoomMessageStateChanged(const Hux::CStringW&, const Hux::CStringW&) {}


// SendSessionRecord (the history carry-over) is in messenger_send.cpp.

}  // namespace ns_kelu_messager
