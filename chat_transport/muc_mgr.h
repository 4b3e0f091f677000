#pragma once
// The group-chat manager: keeps the stored groups in step with the server's rooms, applies room
// events and sends the user's group operations, remembering each until its answer.
//
// As built:
// - A room-list answer deletes a stored group it leaves out only when the group has no stored
//   messages or the answer is complete (not empty and no item carries a next-page marker), so an
//   empty or partial page never wipes history.
// - A member-jid change (event 8) is applied only when it comes from the room service itself (no
//   actor, or an actor without a user part); the data store persists the change.
// - Handled event stamps are kept for the latest kMaxStamps only, oldest forgotten first.
// - A request outstanding when the session logs in again completes with kCodeReconnected.
// Main thread only; no locks.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "chat_transport/msg_xmpp_muc_sink.h"
#include "chat_transport/muc_sink.h"
#include "chat_transport/room_version.h"
#include "hux/cstring.h"
#include "hux/time.h"
#include "qvx_xmpp/session_records.h"

namespace ns_kelu_messager {

class CKeluGroup;
class CKeluMessengerData;
class CKeluMMXmppWrapper;

enum MucRequestKind : int32_t {
  kMucCreate = 1,
  kMucRename = 2,
  kMucAddMembers = 3,
  kMucRemoveMembers = 4,
  kMucDelete = 5,
  kMucOptions = 6,
  kMucLeave = 7,
  kMucAddAdmins = 8,
  kMucRoomInfo = 10,
  kMucRoomInfoReset = 11,
};

constexpr int32_t kMucCodeFailed = 1;
constexpr int32_t kCodeReconnected = 10;
constexpr int32_t kMucCodeAlsoSuccess = 11;

struct MucPendingRequest {
  int32_t kind = 0;
  qvx_xmpp::RoomInfoParam room;
  int32_t continued = 0;
};

// Public-room join states.
enum MucJoinState : int32_t {
  kJoinNew = 0,
  kJoinAdding = 5,
  kJoinFailed = 8,
  kJoinFetching = 15,
  kJoinFetchFailed = 16,
  kJoinDone = 50,
};

struct MucJoinRecord {
  int32_t code = 0;
  int32_t state = kJoinNew;
  Hux::CStringW roomJid;
};

class CMUCMgr : public IMSGXmppMUCSink {
 public:
  static constexpr size_t kMaxStamps = 4096;
  static constexpr int kCarryOverCount = 500;
  static constexpr int kCarryOverChunk = 4096;

  CMUCMgr() = default;
  virtual ~CMUCMgr();
  CMUCMgr(const CMUCMgr&) = delete;
  CMUCMgr& operator=(const CMUCMgr&) = delete;

  void Init(IMUCSink* sink, CKeluMMXmppWrapper* session, CKeluMessengerData* data);
  void SetAccount(const Hux::CStringW& jid);
  const Hux::CStringW& Account() const { return account_; }

  // ---- room sync (muc_mgr.cpp)
  bool RequestRoomInfo(const Hux::CStringW& roomJid, bool reset);
  bool CheckRoom(const Hux::CStringW& roomJid);
  // At every login: each stored group's room is entered again, asking for the room messages after the last room
  // archive id stored for it, or, where none is known, since the newest message its session stores (less a margin;
  // copies are dropped by their ids), or for all the room keeps when it stores none. The number of rooms handed to
  // the session.
  int EnterStoredRooms();
  // Reads a room we are in again the same way (its messages the store refused); false when that cannot be asked now.
  bool CatchUpRoom(const Hux::CStringW& roomJid);
  static constexpr int64_t kRoomCatchUpMarginMs = 5 * 60 * 1000;
  // Where no archive id is known: since the newest message the room's session stores, less the margin; 0 when it
  // stores none.
  int64_t RoomCatchUpSince(const Hux::CStringW& roomJid) const;

  // ---- group operations (muc_mgr_operations.cpp)
  bool CreateGroup(Hux::CStringW* requestId, const GroupCreateRecord& record,
                   const std::vector<qvx_xmpp::RoomMemberParam>& members, bool encrypted, int32_t* error);
  bool RenameGroup(const Hux::CStringW& roomJid, const Hux::CStringW& name);
  bool SetGroupOptions(const Hux::CStringW& roomJid, uint32_t low, uint32_t high);
  bool AddGroupMembers(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& members);
  bool RemoveGroupMembers(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& members);
  bool DeleteGroup(const Hux::CStringW& roomJid);
  bool LeaveGroup(const Hux::CStringW& roomJid);
  bool AddGroupAdmins(const Hux::CStringW& roomJid, const std::vector<qvx_xmpp::RoomMemberParam>& jids);
  void FailPendingRequests();
  // Sends up to `count` messages of `sourceSession` into the room as text, in chunks.
  void CarryOverHistory(const Hux::CStringW& roomJid, const Hux::CStringW& sourceSession, int count);

  // ---- IMSGXmppMUCSink
  int32_t OnRoomList(const Hux::CStringW& text, const std::vector<qvx_xmpp::RoomItemParam>& rooms) override;
  int32_t OnRoomInfo(int32_t result, const qvx_xmpp::RoomInfoParam& room) override;
  int32_t OnCreateResult(int32_t result, const qvx_xmpp::RoomInfoParam& room) override;
  int32_t RoomEventStub(const Hux::CStringW&, const Hux::CStringW&, int32_t) override { return 0; }
  int32_t OnRoomRenamed(int32_t result, const Hux::CStringW& roomJid, const Hux::CStringW& actorJid,
                        const Hux::CStringW& newName, const Hux::Time& time) override;
  int32_t OnAddMembersResult(int32_t result, const qvx_xmpp::RoomInfoParam& room) override;
  int32_t OnRemoveMembersResult(int32_t result, const qvx_xmpp::RoomInfoParam& answer) override;
  int32_t OnRoomEvent(int32_t eventType, const qvx_xmpp::RoomInfoParam& event) override;
  int32_t OnDeleteResult(const qvx_xmpp::RoomInfoParam& result) override;
  Hux::Time GetRoomVersionFetchTime() override;
  void SetRoomVersionFetchTime() override;
  int32_t OnRoomMessageResult(const Hux::CStringW& roomJid, int32_t result, const Hux::CStringW& messageId) override;
  int32_t OnRoomChangeResult(const qvx_xmpp::RoomInfoParam& result) override;
  bool MayCarryHistory(const Hux::CStringW& roomJid, const Hux::CStringW& jid) override;
  bool IsRoomMember(const Hux::CStringW& roomJid, const Hux::CStringW& jid) override;
  bool IsStoredRoom(const Hux::CStringW& jid) override;

  // For the host and tests.
  size_t PendingCount() const { return pending_.size(); }
  size_t StampCount() const { return stamps_.size(); }
  const MucJoinRecord* FindJoin(const Hux::CStringW& roomJid) const;

 private:
  bool Wired() const { return sink_ && session_ && data_; }
  bool LoggedIn();
  bool HasPendingFor(const Hux::CStringW& roomJid) const;
  void Keep(const Hux::CStringW& requestId, std::unique_ptr<MucPendingRequest> request);
  std::unique_ptr<MucPendingRequest> Take(const Hux::CStringW& requestId);
  std::optional<RoomVersionCheck> Check(const Hux::CStringW& roomJid, const qvx_xmpp::RoomItemParam& item) const;
  bool ApplyRoomInfo(const MucPendingRequest& request, const std::vector<qvx_xmpp::RoomMemberParam>& members);
  void StoreMemberBuddies(const std::vector<qvx_xmpp::RoomMemberParam>& members);
  CKeluGroup* AddGroupFromEvent(const qvx_xmpp::RoomInfoParam& event, const Hux::CStringW& owner,
                                const Hux::CStringW& version);
  bool RememberStamp(const Hux::CStringW& stamp);
  void RemoveGroupLocally(const Hux::CStringW& roomJid, bool tellList);
  void RemoveMembers(const Hux::CStringW& roomJid, const std::vector<Hux::CStringW>& jids);
  void AddMembers(const Hux::CStringW& roomJid, const std::vector<Hux::CStringW>& jids);
  void AdvanceJoin(const Hux::CStringW& roomJid, int32_t type, int32_t code);

  // completions (muc_mgr_operations.cpp)
  void CompleteCreate(int32_t code, MucPendingRequest& request, const qvx_xmpp::RoomInfoParam& answer);
  void CompleteRename(int32_t code, const qvx_xmpp::RoomInfoParam& record);
  void CompleteOptions(int32_t code, const qvx_xmpp::RoomInfoParam& record);
  void CompleteAddMembers(int32_t code, MucPendingRequest& request, const qvx_xmpp::RoomInfoParam& answer);
  void CompleteRemoveMembers(int32_t code, const MucPendingRequest& request, const qvx_xmpp::RoomInfoParam& answer);
  void CompleteDelete(int32_t code, const Hux::CStringW& roomJid);
  void CompleteLeave(int32_t code, const MucPendingRequest& request);
  void CompleteAdmins(int32_t code, const MucPendingRequest& request);
  void ApplyVersion(const Hux::CStringW& roomJid, const qvx_xmpp::RoomItemParam& item, bool reset);

  // events (muc_mgr_events.cpp)
  void OnNewRoom(const qvx_xmpp::RoomInfoParam& event);
  void OnMembersAdded(const qvx_xmpp::RoomInfoParam& event);
  void OnMembersRemoved(const qvx_xmpp::RoomInfoParam& event);
  void OnMemberLeft(const qvx_xmpp::RoomInfoParam& event);
  void OnRoomGone(const qvx_xmpp::RoomInfoParam& event);
  void OnMemberJidsChanged(const qvx_xmpp::RoomInfoParam& event);
  void OnAdminsAdded(const qvx_xmpp::RoomInfoParam& event);

  IMUCSink* sink_ = nullptr;
  CKeluMMXmppWrapper* session_ = nullptr;
  CKeluMessengerData* data_ = nullptr;
  Hux::CStringW account_;
  std::map<Hux::CStringW, std::unique_ptr<MucPendingRequest>> pending_;
  std::map<Hux::CStringW, MucJoinRecord> joins_;
  std::set<Hux::CStringW> stamps_;
  std::deque<Hux::CStringW> stampOrder_;
};

// Member jids of a member list, in order, empty jids left out.
std::vector<Hux::CStringW> MemberJids(const std::vector<qvx_xmpp::RoomMemberParam>& members);
// The same as views into the list, valid while it is.
std::vector<std::u16string_view> MemberJidViews(const std::vector<qvx_xmpp::RoomMemberParam>& members);
// The jid of the first member with the owner role; empty when none has it.
Hux::CStringW RoomOwnerOf(const std::vector<qvx_xmpp::RoomMemberParam>& members);
inline uint32_t OptionsLow(uint64_t options) { return static_cast<uint32_t>(options); }
inline uint32_t OptionsHigh(uint64_t options) { return static_cast<uint32_t>(options >> 32); }

}  // namespace ns_kelu_messager
