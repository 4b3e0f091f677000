#pragma once
// The chat server's read positions per chat session: the server time (ms) of the newest message the user
// read on any device. A full sync replaces them; positions only grow between syncs. A bare id the store
// could not turn into a session jid waits until a session of exactly that id asks. A position that names a
// message this device stores (by its archive id) stands at that message's own time here: devices time one
// message differently (on arrival, by the archive's stamp). Main thread only.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IReadStateSink;

struct ReadStateEntry {
  int32_t value1 = 0;
  int32_t value2 = 0;
  Hux::CStringW sessionId;  // a bare id until it is resolved to a session jid
  int64_t position = 0;
  Hux::CStringW archiveId;  // the message read, where the reading device knew it
};

class CSessionReadStateCache {
 public:
  void SetSink(IReadStateSink* sink) { sink_ = sink; }
  IReadStateSink* Sink() const { return sink_; }
  // Replaces the positions with the server's list at `nowMs`; the resolved sessions go to `synced`.
  // 1 when a session's read state changed.
  int Sync(const std::vector<ReadStateEntry>& entries, int64_t nowMs, std::set<Hux::CStringW>* synced);
  // The greatest of the decimal server time texts becomes the session's position when it is ahead.
  void SetNewestTime(const Hux::CStringW& sessionJid, const std::vector<Hux::CStringW>& serverTimeTexts);
  void StoreReadPosition(const Hux::CStringW& sessionJid, int64_t position);
  // A message stored here, named `archiveId` by the archive and timed `ms` on this device: when a read position names
  // it, the session is read up to it in this device's times (what the archive took before it, in its second too).
  void OnMessageStored(const Hux::CStringW& sessionJid, const Hux::CStringW& archiveId, int64_t ms);
  // 1 when a message of the session with that server time text is at or before the session's position; a session
  // without a position has nothing read.
  int IsMessageRead(const Hux::CStringW& sessionJid, const Hux::CStringW& serverTimeText);
  // Called when the XMPP login fails or ends: the unresolved ids and the last sync time stay.
  void Clear() { resolved_.clear(); }
  // 0 when the session has no position.
  int64_t PositionOf(const Hux::CStringW& sessionJid) const;
  int64_t LastSyncTime() const { return lastSyncMs_; }
  size_t UnresolvedCount() const { return unresolved_.size(); }

 private:
  std::map<Hux::CStringW, ReadStateEntry> resolved_;
  std::map<Hux::CStringW, ReadStateEntry> unresolved_;
  IReadStateSink* sink_ = nullptr;
  int64_t lastSyncMs_ = 0;
};

}  // namespace ns_kelu_messager
