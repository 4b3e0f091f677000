// The group-chat link: room events and answers from the client to the group-chat manager, and the
// manager's room requests to the client.

#include "chat_transport/kelu_mm_xmpp_sink.h"
#include "chat_transport/mm_xmpp_wrapper.h"
#include "chat_transport/msg_xmpp_muc_sink.h"

namespace ns_kelu_messager {

// Both ids must be non-empty, otherwise kSinkMissing is returned. An unset mucSink_ is not
// reported that way: the event is dropped and the answer is 0. The last two arguments are ignored.
int32_t CKeluMMXmppWrapper::OnRoomEventStub(const Hux::CStringW& a, const Hux::CStringW& b, int32_t value, int32_t,
                                            int32_t) {
  if (a.IsEmpty() || b.IsEmpty()) return kSinkMissing;
  if (mucSink_) mucSink_->RoomEventStub(a, b, value);
  return 0;
}

int32_t CKeluMMXmppWrapper::OnRoomNameChanged(const Hux::CStringW& roomJid, const Hux::CStringW& memberJid,
                                              const Hux::CStringW& newName, int32_t) {
  // The room id is checked before the sinks, so an empty one returns kSinkMissing even when no
  // sink is set.
  if (roomJid.IsEmpty()) return kSinkMissing;
  if (!sink_ || !mucSink_) return 0;
  // A rename whose memberJid equals GetMyJid() is not forwarded. For other members the manager
  // gets the local time of this call, since the callback's parameters carry no time.
  if (memberJid != GetMyJid()) mucSink_->OnRoomRenamed(0, roomJid, memberJid, newName, Hux::Time::MM_Now());
  return 0;
}

int32_t CKeluMMXmppWrapper::OnRoomList(int32_t result, const std::vector<qvx_xmpp::RoomItemParam>& rooms,
                                       const Hux::CStringW& text) {
  // A failed list is dropped here and still returns 0, so the manager keeps its fetch time and
  // gets no empty list in place of a real one.
  if (result == 0 && mucSink_) {
    mucSink_->SetRoomVersionFetchTime();
    mucSink_->OnRoomList(text, rooms);
  }
  return 0;
}

int32_t CKeluMMXmppWrapper::OnPublicRoomSearchResult(int32_t a, int32_t b,
                                                     const std::vector<qvx_xmpp::RoomItemParam>& rooms,
                                                     const Hux::CStringW& text) {
  return sink_ ? sink_->OnPublicRoomSearchResult(a, b, rooms, text) : 0;
}

int32_t CKeluMMXmppWrapper::OnRoomInfo(int32_t result, const qvx_xmpp::RoomInfoParam& room) {
  // Both sinks are required before either is called, so the manager never takes in room info
  // without the general sink being there to hear of it.
  if (!mucSink_ || !sink_) return 0;
  mucSink_->OnRoomInfo(result, room);
  // Runs after the manager has been given the room, and only on success. A failed result reaches
  // the manager alone.
  if (result == 0) sink_->NotifyRoomInfoReceived(room.GetRoomJid());
  return 0;
}

int32_t CKeluMMXmppWrapper::OnCreateRoomResult(int32_t result, const qvx_xmpp::RoomInfoParam& room) {
  // The manager's return value is passed back unchanged. Without a manager the answer is 0, so 0
  // does not prove that the result was handled.
  return mucSink_ ? mucSink_->OnCreateResult(result, room) : 0;
}

int32_t CKeluMMXmppWrapper::OnAddMembersResult(int32_t result, const qvx_xmpp::RoomInfoParam& room) {
  return mucSink_ ? mucSink_->OnAddMembersResult(result, room) : 0;
}

int32_t CKeluMMXmppWrapper::OnRemoveMembersResult(int32_t result, const qvx_xmpp::RoomInfoParam& answer) {
  return mucSink_ ? mucSink_->OnRemoveMembersResult(result, answer) : 0;
}

int32_t CKeluMMXmppWrapper::OnRoomChangeResult(const qvx_xmpp::RoomInfoParam& result) {
  return mucSink_ ? mucSink_->OnRoomChangeResult(result) : 0;
}

int32_t CKeluMMXmppWrapper::OnRoomEvent(int32_t eventType, const qvx_xmpp::RoomInfoParam& event) {
  // The receipt goes out before the pending-request check, so events dropped below are
  // acknowledged too. Moving it after that check would leave them without a receipt.
  if (client_ && !event.receiptText.IsEmpty()) client_->SendReceipt(event.GetRoomJid(), event.receiptText, 0);
  // An answer to the user's own request was already handled through its result.
  if (IsPendingRequest(event.requestId)) return 0;
  if (mucSink_) mucSink_->OnRoomEvent(eventType, event);
  return 0;
}

int32_t CKeluMMXmppWrapper::OnRoomHistoryResult(const Hux::CStringW& requestId, int32_t value) {
  if (sink_) {
    const int32_t result = sink_->OnHistorySyncResult(requestId, value);
    // A nonzero answer from the sink leaves early and keeps the id in pendingRequests_. The id is
    // erased when the sink returns 0 or when there is no sink.
    if (result != 0) return result;
  }
  pendingRequests_.erase(requestId);
  return 0;
}

int32_t CKeluMMXmppWrapper::OnDeleteRoomResult(const qvx_xmpp::RoomInfoParam& result) {
  return mucSink_ ? mucSink_->OnDeleteResult(result) : 0;
}

int32_t CKeluMMXmppWrapper::OnRoomMessageResult(const Hux::CStringW& roomJid, int32_t result,
                                                const Hux::CStringW& messageId) {
  return mucSink_ ? mucSink_->OnRoomMessageResult(roomJid, result, messageId) : 0;
}

// ---- Room requests ----

bool CKeluMMXmppWrapper::CreateRoom(const qvx_xmpp::RoomItemParam& room,
                                    const std::vector<qvx_xmpp::RoomMemberParam>& members, Hux::CStringW* requestId) {
  // An empty member list is refused before the manager is looked up, and requestId is left
  // untouched.
  if (members.empty()) return false;
  qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
  // The manager reports success as 0, which becomes true here: a return of 0 gives true, while 5
  // or a missing manager gives false. The other room requests convert their results the same way.
  return mgr && mgr->CreateRoom(room, members, requestId) == 0;
}

bool CKeluMMXmppWrapper::RenameRoom(const Hux::CStringW& roomJid, const Hux::CStringW& name, Hux::CStringW* requestId) {
  qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
  return mgr && mgr->RenameRoom(roomJid, name, requestId) == 0;
}

bool CKeluMMXmppWrapper::SetRoomOptions(const Hux::CStringW& roomJid, int64_t options, int64_t mask,
                                        Hux::CStringW* requestId) {
  qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
  return mgr && mgr->SetRoomOptions(roomJid, options, mask, requestId) == 0;
}

bool CKeluMMXmppWrapper::AddRoomMembers(const Hux::CStringW& roomJid,
                                        const std::vector<qvx_xmpp::RoomMemberParam>& members,
                                        Hux::CStringW* requestId) {
  qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
  // The empty string and the 0 fill two manager arguments that callers of this wrapper cannot set.
  return mgr && mgr->AddMembers(roomJid, Hux::CStringW(), 0, members, requestId) == 0;
}

bool CKeluMMXmppWrapper::LeaveRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) {
  if (roomJid.IsEmpty()) return false;
  qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
  return mgr && mgr->LeaveRoom(roomJid, requestId) == 0;
}

bool CKeluMMXmppWrapper::AddRoomAdmins(const Hux::CStringW& roomJid,
                                       const std::vector<qvx_xmpp::RoomMemberParam>& admins, Hux::CStringW* requestId) {
  qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
  return mgr && mgr->AddAdmins(roomJid, admins, requestId) == 0;
}

bool CKeluMMXmppWrapper::RemoveRoomMembers(const Hux::CStringW& roomJid,
                                           const std::vector<qvx_xmpp::RoomMemberParam>& members,
                                           Hux::CStringW* requestId) {
  qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
  return mgr && mgr->RemoveMembers(roomJid, members, requestId) == 0;
}

bool CKeluMMXmppWrapper::RequestRoomInfo(const Hux::CStringW& roomJid, const Hux::CStringW& version,
                                         const Hux::CStringW& flagText, Hux::CStringW* requestId) {
  qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
  if (!mgr) return false;
  // An empty room id counts as success, but nothing is sent and requestId is not written. Callers
  // must not take true as proof that an answer will come. The manager check comes first, so
  // without a manager even an empty id gives false.
  if (roomJid.IsEmpty()) return true;
  return mgr->RequestRoomInfo(roomJid, version, flagText, requestId) == 0;
}

bool CKeluMMXmppWrapper::DeleteRoom(const Hux::CStringW& roomJid, Hux::CStringW* requestId) {
  if (roomJid.IsEmpty()) return false;
  qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
  return mgr && mgr->DeleteRoom(roomJid, requestId) == 0;
}

bool CKeluMMXmppWrapper::EnterRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId) {
  // A sinceMs of 0 is accepted and -1 is refused. afterId is not checked and may be empty.
  if (roomJid.IsEmpty() || sinceMs < 0) return false;
  qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
  return mgr && mgr->EnterRoom(roomJid, sinceMs, afterId) == 0;
}

bool CKeluMMXmppWrapper::CatchUpRoom(const Hux::CStringW& roomJid, int64_t sinceMs, const Hux::CStringW& afterId) {
  // The guards match those of EnterRoom; the two differ only in the manager call they make, so a
  // change to the accepted range belongs in both.
  if (roomJid.IsEmpty() || sinceMs < 0) return false;
  qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
  return mgr && mgr->CatchUpRoom(roomJid, sinceMs, afterId) == 0;
}

}  // namespace ns_kelu_messager
