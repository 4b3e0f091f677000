/*
 * Declares the callbacks that carry group results out of the manager. A user's operation ends in
 * one result method with a code, where 0 means success, the acting account, the room and a time;
 * the completions call it for refused requests and reconnect failures too. Control also passes the
 * other way for services the manager needs, such as the user's own name or sending a record into a
 * room. After a successful creation the result is reported first, then the history records are
 * sent, and the carried-over event closes the sequence.
 */
#pragma once
// How the group-chat manager reports to the messenger core, and the record the core hands it to
// create a group. Main thread only; records passed in are valid during the call only.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "qvx_xmpp/message_payloads.h"
#include "qvx_xmpp/session_records.h"

namespace ns_kelu_messager {

class CKeluChatSession;

// What the user asked for when creating a group.
struct GroupCreateRecord {
  std::vector<Hux::CStringW> memberJids;
  Hux::CStringW name;
  Hux::CStringW sourceSession;  // the conversation whose history is carried into the new group
  // CreateGroup reads bits 8 and 16 to decide on the name check and adds bit 1 itself from its
  // separate encryption argument.
  uint64_t options = 0;
};

// The trailing numbers follow the declaration order, so inserting a method shifts all those after
// it.
class IMUCSink {
 public:
  virtual void RefreshGroupSession(const Hux::CStringW& roomJid) = 0;   // 0
  virtual int32_t GetMyDisplayName(qvx_xmpp::RoomMemberParam* me) = 0;  // 1
  // On success the flag is 1 for an encrypted group, else 0, and the jids are the members the
  // server refused.
  virtual void OnGroupCreated(const qvx_xmpp::RoomInfoParam& room, int32_t code, const Hux::CStringW& actorJid,
                              const Hux::CStringW& roomJid, const Hux::Time& time, int32_t flag,
                              const std::vector<Hux::CStringW>& jids) = 0;  // 2
  virtual void OnGroupDeleteResult(int32_t code, const Hux::CStringW& accountJid, const Hux::CStringW& roomJid,
                                   const Hux::Time& time) = 0;  // 3
  // After a failure newName still holds the name that was asked for, not the current one.
  virtual void OnGroupRenamed(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                              const Hux::CStringW& newName, const Hux::Time& time) = 0;  // 4
  virtual void OnGroupOptionsChanged(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                                     uint32_t optionsLow, uint32_t optionsHigh, const Hux::Time& time) = 0;  // 5
  // On success the two lists split the requested members into added and refused; on failure both
  // are empty.
  virtual void OnGroupMembersChanged(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                                     const std::vector<qvx_xmpp::RoomMemberParam>& members, const Hux::Time& time,
                                     const std::vector<qvx_xmpp::RoomMemberParam>& notAdded) = 0;  // 6
  virtual void OnGroupMemberEvent(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                                  const Hux::CStringW& memberJid, const Hux::Time& time) = 0;  // 7
  virtual void OnGroupMembersEvent(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                                   const std::vector<qvx_xmpp::RoomMemberParam>& members,
                                   const Hux::Time& time) = 0;  // 8
  virtual void OnGroupGone(const Hux::CStringW& roomJid, const Hux::CStringW& roomName,
                           const Hux::Time& time) = 0;  // 9
  // The name was saved when the request was sent, because the local group is gone by now if the
  // code is 0.
  virtual void OnGroupLeaveResult(int32_t code, const Hux::CStringW& accountJid, const Hux::CStringW& roomJid,
                                  const Hux::CStringW& roomName, const Hux::Time& time) = 0;  // 10
  virtual void OnGroupAdminsAdded(int32_t code, const Hux::CStringW& actorJid, const Hux::CStringW& roomJid,
                                  const std::vector<Hux::CStringW>& jids, const Hux::Time& time) = 0;        // 11
  virtual void OnGroupHistoryCarriedOver(const Hux::CStringW& roomJid) = 0;                                  // 12
  virtual void OnGroupListChanged() = 0;                                                                     // 13
  virtual void OnRoomMessageStateChanged(const Hux::CStringW& roomJid, const Hux::CStringW& messageId) = 0;  // 14
  virtual void OnPublicRoomsResult(const Hux::CStringW& roomJid, int32_t code) = 0;                          // 15
  // Sends `text` into the room with the batched items it was built from.
  virtual int32_t SendSessionRecord(const Hux::CStringW& roomJid, const Hux::CStringW& text,
                                    const std::vector<qvx_xmpp::BatchItem>& items) = 0;  // 16
  virtual void SyncClearedHistory(CKeluChatSession* session) = 0;                        // 17

 protected:
  // Protected and not virtual: the manager cannot delete the sink through this interface, so its
  // lifetime stays with the implementer.
  ~IMUCSink() = default;
};

}  // namespace ns_kelu_messager
