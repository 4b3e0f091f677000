#pragma once
// Per room, the last room archive id whose message, and every one of the room before it, is stored: saved so that
// a login's room catch-up starts right after it. And the rooms whose messages the store refused (a full disk): the
// timer has each read again from its archive until a read goes through, so nothing the room said is lost while the
// host runs. Room messages reach the messenger in the room's archive order (the client holds live ones while a
// room's archive is read), so a room's id advances only while none of its messages waits for that read.
// Main thread only.

#include <functional>
#include <map>

#include "hux/cstring.h"
#include "hux/time.h"

namespace ns_kelu_messager {

class RoomArchiveIds {
 public:
  // A room whose message was refused is read again this long after the refusal, and again as long as it waits.
  static constexpr int64_t kRetrySeconds = 10;

  // A message of the room with this archive id is stored (or was stored before).
  void OnStored(const Hux::CStringW& roomJid, const Hux::CStringW& archiveId);
  // A message of the room was refused: the room's id stays before it until the room is read again.
  void OnRefused(const Hux::CStringW& roomJid, Hux::Time now);
  bool Waiting(const Hux::CStringW& roomJid) const;
  // No room waits to be read again and the last read was asked kRetrySeconds ago or more: what the reads bring is in.
  bool Settled(Hux::Time now) const;
  // Hands each id not saved yet to `save`; those it saved (true) are done.
  void SaveUnsaved(const std::function<bool(const Hux::CStringW& roomJid, const Hux::CStringW& archiveId)>& save);
  // Hands each waiting room whose retry is due to `ask`; a room it asked (true) waits no more, unless a message of
  // that read is refused again.
  void AskDue(Hux::Time now, const std::function<bool(const Hux::CStringW& roomJid)>& ask);
  void Clear() { rooms_.clear(); }

 private:
  struct Room {
    Hux::CStringW unsavedId;
    bool waiting = false;
    Hux::Time since;  // the refusal or the last retry
  };
  std::map<Hux::CStringW, Room> rooms_;
};

}  // namespace ns_kelu_messager
