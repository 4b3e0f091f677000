#include "qvx_xmpp/archive_order.h"

#include <algorithm>

namespace qvx_xmpp {

namespace {
constexpr int64_t kSecondMs = 1000;
constexpr int64_t kPositionSlackMs = 60 * kSecondMs;
}  // namespace

ArchiveOrder::Peer& ArchiveOrder::PeerOf(const std::string& peer) {
  if (peers_.size() >= kMaxPeers && peers_.count(peer) == 0) peers_.clear();
  return peers_[peer];
}

void ArchiveOrder::Keep(Peer& p, const std::string& archiveId, int64_t ms) {
  if (archiveId.empty()) return;
  auto known = p.times.find(archiveId);
  if (known != p.times.end()) {
    // Its old time may have gone to another message since.
    auto at = p.ids.find(known->second);
    if (at != p.ids.end() && at->second == archiveId) p.ids.erase(at);
    known->second = ms;
    p.ids[ms] = archiveId;
    return;
  }
  p.times[archiveId] = ms;
  p.ids[ms] = archiveId;
  p.order.push_back(archiveId);
  while (p.order.size() > kRememberedPerPeer) {
    auto old = p.times.find(p.order.front());
    if (old != p.times.end()) {
      auto at = p.ids.find(old->second);
      if (at != p.ids.end() && at->second == old->first) p.ids.erase(at);
      p.times.erase(old);
    }
    p.order.pop_front();
  }
}

void ArchiveOrder::Remember(const std::string& peer, const std::string& archiveId, int64_t ms) {
  if (peer.empty() || archiveId.empty()) return;
  Peer& p = PeerOf(peer);
  Keep(p, archiveId, ms);
  if (ms >= p.floor) {
    p.floor = ms;
    p.floorStamp = ms - ms % kSecondMs;
  }
}

int64_t ArchiveOrder::NextForward(const std::string& peer, const std::string& archiveId, int64_t stampMs) {
  Peer& p = PeerOf(peer);
  auto known = p.times.find(archiveId);
  int64_t ms = stampMs;
  if (known != p.times.end()) {
    ms = known->second;
  } else if (stampMs >= p.floorStamp && p.floor >= stampMs) {
    // Archived after the one before it, which was timed at or past this stamp.
    ms = p.floor + 1;
  }
  if (!p.positionId.empty() && archiveId == p.positionId) {
    // The read message takes the time the reading host gave it, so what follows it in the archive comes after the
    // read also within one second; a time far from the stamp (another clock) is not taken.
    if (p.positionMs >= stampMs && p.positionMs - stampMs < kPositionSlackMs) ms = std::max(ms, p.positionMs);
    p.positionId.clear();
  }
  if (known == p.times.end()) {
    // Never the time of another remembered message (a live message of a later second may have moved the
    // floor past this stamp): a read position at that time would name either.
    for (auto at = p.ids.find(ms); at != p.ids.end() && at->first == ms && at->second != archiveId; ++at) ++ms;
  }
  if (ms >= p.floor) {
    p.floor = ms;
    p.floorStamp = stampMs;
  }
  Keep(p, archiveId, ms);
  return ms;
}

std::vector<int64_t> ArchiveOrder::BackwardPage(const std::string& peer, const std::string& beforeId,
                                                const std::vector<std::pair<std::string, int64_t>>& idsAndStamps) {
  Peer& p = PeerOf(peer);
  std::vector<int64_t> times(idsAndStamps.size());
  int64_t ceiling = INT64_MAX;
  auto before = beforeId.empty() ? p.times.end() : p.times.find(beforeId);
  if (before != p.times.end()) ceiling = before->second;
  for (size_t i = idsAndStamps.size(); i-- > 0;) {
    const auto& [id, stamp] = idsAndStamps[i];
    auto known = p.times.find(id);
    int64_t ms = known != p.times.end() ? known->second : std::min(stamp + kSecondMs - 1, ceiling - 1);
    times[i] = ms;
    ceiling = std::min(ceiling, ms);
  }
  for (size_t i = 0; i < idsAndStamps.size(); ++i) Keep(p, idsAndStamps[i].first, times[i]);
  return times;
}

std::string ArchiveOrder::IdAt(const std::string& peer, int64_t ms) const {
  auto p = peers_.find(peer);
  if (p == peers_.end()) return std::string();
  auto at = p->second.ids.find(ms);
  return at == p->second.ids.end() ? std::string() : at->second;
}

void ArchiveOrder::SetReadPosition(const std::string& peer, const std::string& archiveId, int64_t ms) {
  if (peer.empty() || archiveId.empty() || ms <= 0) return;
  Peer& p = PeerOf(peer);
  p.positionId = archiveId;
  p.positionMs = ms;
}

}  // namespace qvx_xmpp
