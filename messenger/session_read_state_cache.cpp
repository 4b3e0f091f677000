#include "messenger/session_read_state_cache.h"

#include "hux/number.h"
#include "messenger/read_state_sink.h"

namespace ns_kelu_messager {

namespace {
// The user part of a jid ("12" of "12@host/res").
Hux::CStringW UserPart(const Hux::CStringW& jid) {
  const int at = jid.Find(u'@');
  return at < 0 ? jid : jid.Left(at);
}
}  // namespace

int CSessionReadStateCache::Sync(const std::vector<ReadStateEntry>& entries, int64_t nowMs,
                                 std::set<Hux::CStringW>* synced) {
  if (!sink_) return 0;
  lastSyncMs_ = nowMs;
  resolved_.clear();
  unresolved_.clear();
  int changed = 0;
  for (ReadStateEntry entry : entries) {
    Hux::CStringW jid;
    if (!sink_->ResolveSessionJID(entry.sessionId, &jid) || jid.IsEmpty()) {
      unresolved_[entry.sessionId] = entry;
      continue;
    }
    entry.sessionId = jid;
    const ReadStateResult applied = sink_->GetSessionReadState({jid, entry.position, 1, entry.archiveId});
    if (applied.position > 0) entry.position = applied.position;
    resolved_[jid] = entry;
    if (synced) synced->insert(jid);
    if (applied.changed) changed = 1;
  }
  return changed;
}

void CSessionReadStateCache::SetNewestTime(const Hux::CStringW& sessionJid,
                                           const std::vector<Hux::CStringW>& serverTimeTexts) {
  if (sessionJid.IsEmpty() || serverTimeTexts.empty()) return;
  int64_t greatest = 0;
  for (const Hux::CStringW& text : serverTimeTexts) {
    int64_t value = 0;
    Hux::StringToInt64(text, &value);
    if (value > greatest) greatest = value;
  }
  StoreReadPosition(sessionJid, greatest);
}

void CSessionReadStateCache::StoreReadPosition(const Hux::CStringW& sessionJid, int64_t position) {
  if (sessionJid.IsEmpty() || position == 0) return;
  auto it = resolved_.find(sessionJid);
  if (it == resolved_.end()) {
    ReadStateEntry entry;
    entry.sessionId = sessionJid;
    entry.position = position;
    resolved_.emplace(sessionJid, entry);
  } else if (position > it->second.position) {
    it->second.position = position;
  } else {
    return;
  }
  if (sink_) sink_->GetSessionReadState({sessionJid, position, 0, {}});
}

void CSessionReadStateCache::OnMessageStored(const Hux::CStringW& sessionJid, const Hux::CStringW& archiveId,
                                             int64_t ms) {
  if (archiveId.IsEmpty()) return;
  auto it = resolved_.find(sessionJid);
  if (it != resolved_.end() && it->second.archiveId == archiveId) StoreReadPosition(sessionJid, ms);
}

int CSessionReadStateCache::IsMessageRead(const Hux::CStringW& sessionJid, const Hux::CStringW& serverTimeText) {
  if (sessionJid.IsEmpty() || serverTimeText.IsEmpty()) return 0;
  int64_t position = 0;
  auto it = resolved_.find(sessionJid);
  if (it != resolved_.end()) {
    position = it->second.position;
  } else {
    // An id waits for the session it names whole, or whose user part it is exactly ("12" never adopts
    // "112@host").
    auto waiting = unresolved_.find(sessionJid);
    if (waiting == unresolved_.end()) waiting = unresolved_.find(UserPart(sessionJid));
    if (waiting != unresolved_.end()) {
      ReadStateEntry entry = waiting->second;
      unresolved_.erase(waiting);
      entry.sessionId = sessionJid;
      position = entry.position;
      resolved_[sessionJid] = entry;
    }
  }
  // No position: nothing read it yet on any device.
  int64_t time = 0;
  return position > 0 && Hux::StringToInt64(serverTimeText, &time) && time <= position ? 1 : 0;
}

int64_t CSessionReadStateCache::PositionOf(const Hux::CStringW& sessionJid) const {
  auto it = resolved_.find(sessionJid);
  return it == resolved_.end() ? 0 : it->second.position;
}

}  // namespace ns_kelu_messager
