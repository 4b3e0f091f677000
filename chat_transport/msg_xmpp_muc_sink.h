#pragma once
// How the XMPP session reports group-chat answers and room events to the group-chat manager.
// Main thread only; records are valid during the call only.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "qvx_xmpp/session_records.h"

namespace ns_kelu_messager {

class IMSGXmppMUCSink {
 public:
  virtual int32_t OnRoomList(const Hux::CStringW& text, const std::vector<qvx_xmpp::RoomItemParam>& rooms) = 0;  // 0
  virtual int32_t OnRoomInfo(int32_t result, const qvx_xmpp::RoomInfoParam& room) = 0;                           // 1
  virtual int32_t OnCreateResult(int32_t result, const qvx_xmpp::RoomInfoParam& room) = 0;                       // 2
  virtual int32_t RoomEventStub(const Hux::CStringW& a, const Hux::CStringW& b, int32_t value) = 0;              // 3
  virtual int32_t OnRoomRenamed(int32_t result, const Hux::CStringW& roomJid, const Hux::CStringW& actorJid,
                                const Hux::CStringW& newName, const Hux::Time& time) = 0;            // 4
  virtual int32_t OnAddMembersResult(int32_t result, const qvx_xmpp::RoomInfoParam& room) = 0;       // 5
  virtual int32_t OnRemoveMembersResult(int32_t result, const qvx_xmpp::RoomInfoParam& answer) = 0;  // 6
  virtual int32_t OnRoomEvent(int32_t eventType, const qvx_xmpp::RoomInfoParam& event) = 0;          // 7
  virtual int32_t OnDeleteResult(const qvx_xmpp::RoomInfoParam& result) = 0;                         // 8
  virtual Hux::Time GetRoomVersionFetchTime() = 0;                                                   // 9
  virtual void SetRoomVersionFetchTime() = 0;                                                        // 10
  virtual int32_t OnRoomMessageResult(const Hux::CStringW& roomJid, int32_t result,
                                      const Hux::CStringW& messageId) = 0;        // 11
  virtual int32_t OnRoomChangeResult(const qvx_xmpp::RoomInfoParam& result) = 0;  // 12
  // True when `jid` owns the room and so may carry earlier messages into it under their first
  // senders' names; the session re-attributes batched items of anyone else to the poster.
  virtual bool MayCarryHistory(const Hux::CStringW& roomJid, const Hux::CStringW& jid) = 0;  // 13
  // True when `jid` is on the stored room's member list (its owner among them).
  virtual bool IsRoomMember(const Hux::CStringW& roomJid, const Hux::CStringW& jid) = 0;  // 14
  // True when `jid` is one of the user's stored rooms.
  virtual bool IsStoredRoom(const Hux::CStringW& jid) = 0;  // 15

 protected:
  ~IMSGXmppMUCSink() = default;
};

}  // namespace ns_kelu_messager
