/*
 * Tracks per room the newest archive id not yet saved and whether a refused message holds it back.
 * OnRefused freezes the id and AskDue releases it once a new read was asked for. SaveUnsaved also
 * serves waiting rooms, since their id precedes the refusal.
 */
#include "messenger/room_archive_ids.h"

namespace ns_kelu_messager {

void RoomArchiveIds::OnStored(const Hux::CStringW& roomJid, const Hux::CStringW& archiveId) {
  if (roomJid.IsEmpty() || archiveId.IsEmpty()) return;
  Room& room = rooms_[roomJid];
  // If 5 is stored, 6 refused and 7 stored, the id stays 5, so a read after it brings 6 again.
  if (!room.waiting) room.unsavedId = archiveId;
}

void RoomArchiveIds::OnRefused(const Hux::CStringW& roomJid, Hux::Time now) {
  if (roomJid.IsEmpty()) return;
  Room& room = rooms_[roomJid];
  // Further refusals leave the time alone, so they cannot keep postponing the retry.
  if (room.waiting) return;
  room.waiting = true;
  room.since = now;
}

bool RoomArchiveIds::Waiting(const Hux::CStringW& roomJid) const {
  auto it = rooms_.find(roomJid);
  return it != rooms_.end() && it->second.waiting;
}

bool RoomArchiveIds::Settled(Hux::Time now) const {
  for (const auto& [jid, room] : rooms_) {
    if (room.waiting) return false;
    // A clock set back counts as settled.
    if (now >= room.since && (now - room.since).InSeconds() < kRetrySeconds) return false;
  }
  return true;
}

void RoomArchiveIds::SaveUnsaved(
    const std::function<bool(const Hux::CStringW& roomJid, const Hux::CStringW& archiveId)>& save) {
  for (auto& [jid, room] : rooms_) {
    if (!room.unsavedId.IsEmpty() && save(jid, room.unsavedId)) room.unsavedId = Hux::CStringW();
  }
}

void RoomArchiveIds::AskDue(Hux::Time now, const std::function<bool(const Hux::CStringW& roomJid)>& ask) {
  for (auto& [jid, room] : rooms_) {
    if (!room.waiting) continue;
    // A clock set back counts as due.
    if (now >= room.since && (now - room.since).InSeconds() < kRetrySeconds) continue;
    if (!ask(jid)) continue;
    room.waiting = false;
    // Restarts the delay for Settled: refused at second 100 and asked at 110, the room settles at
    // 120.
    room.since = now;
  }
}

}  // namespace ns_kelu_messager
