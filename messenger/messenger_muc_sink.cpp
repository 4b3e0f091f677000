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

void CKeluMessenger::OnGroupCreated(const qvx_xmpp::RoomInfoParam&, int32_t, const Hux::CStringW&,
                                    const Hux::CStringW&, const Hux::Time&, int32_t,
                                    const std::vector<Hux::CStringW>&) {
  if (ui_) ui_->OnSessionListChanged();
}

void CKeluMessenger::OnGroupDeleteResult(int32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::Time&) {
  if (ui_) ui_->OnSessionListChanged();
}

void CKeluMessenger::OnGroupRenamed(int32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                                    const Hux::Time&) {
  if (ui_) ui_->OnSessionListChanged();
}

void CKeluMessenger::OnGroupOptionsChanged(int32_t, const Hux::CStringW&, const Hux::CStringW&, uint32_t, uint32_t,
                                           const Hux::Time&) {}

void CKeluMessenger::OnGroupMembersChanged(int32_t, const Hux::CStringW&, const Hux::CStringW&,
                                           const std::vector<qvx_xmpp::RoomMemberParam>&, const Hux::Time&,
                                           const std::vector<qvx_xmpp::RoomMemberParam>&) {}

void CKeluMessenger::OnGroupMemberEvent(int32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                                        const Hux::Time&) {}

void CKeluMessenger::OnGroupMembersEvent(int32_t, const Hux::CStringW&, const Hux::CStringW&,
                                         const std::vector<qvx_xmpp::RoomMemberParam>&, const Hux::Time&) {}

void CKeluMessenger::OnGroupGone(const Hux::CStringW&, const Hux::CStringW&, const Hux::Time&) {
  if (ui_) ui_->OnSessionListChanged();
}

void CKeluMessenger::OnGroupLeaveResult(int32_t, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                                        const Hux::Time&) {
  if (ui_) ui_->OnSessionListChanged();
}

void CKeluMessenger::OnGroupAdminsAdded(int32_t, const Hux::CStringW&, const Hux::CStringW&,
                                        const std::vector<Hux::CStringW>&, const Hux::Time&) {}

void CKeluMessenger::OnGroupHistoryCarriedOver(const Hux::CStringW&) {}

void CKeluMessenger::OnGroupListChanged() {
  if (ui_) ui_->OnSessionListChanged();
}

void CKeluMessenger::OnRoomMessageStateChanged(const Hux::CStringW&, const Hux::CStringW&) {}

void CKeluMessenger::OnPublicRoomsResult(const Hux::CStringW&, int32_t) {}

int32_t CKeluMessenger::SendSessionRecord(const Hux::CStringW&, const Hux::CStringW&,
                                          const std::vector<qvx_xmpp::BatchItem>&) {
  return 1;
}

}  // namespace ns_kelu_messager
