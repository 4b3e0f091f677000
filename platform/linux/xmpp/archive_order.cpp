#include "qvx_xmpp/archive_order.h"

#include <algorithm>
#include <set>

namespace qvx_xmpp {

namespace {
constexpr int64_t kSecondMs = 1000;
constexpr int64_t kPositionSlackMs = 60 * kSecondMs;
constexpr int64_t kStepMs = ArchiveOrder::kStepMs;

// The time after `ms` for a message stamped `stampMs`: a step apart while its second has room, so that a message the
// archive took between the two and that comes later (lost on the way) still fits between them; 1 ms past that.
int64_t After(int64_t ms, int64_t stampMs) {
  return ms + kStepMs < stampMs + kSecondMs ? ms + kStepMs : ms + 1;
}

bool InPage(const std::vector<ArchiveOrder::ForwardItem>& items, const std::string& archiveId) {
  return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.archiveId == archiveId; });
}
}  // namespace

ArchiveOrder::Peer& ArchiveOrder::Made(const std::string& peer) const {
  auto known = peers_.find(peer);
  if (known != peers_.end()) return known->second;
  if (peers_.size() >= kMaxPeers) {
    // Full: the conversation quiet longest makes room, not every other one.
    peers_.erase(std::min_element(peers_.begin(), peers_.end(),
                                  [](const auto& a, const auto& b) { return a.second.floor < b.second.floor; }));
  }
  return peers_[peer];
}

ArchiveOrder::Peer& ArchiveOrder::PeerOf(const std::string& peer) const {
  Peer& p = Made(peer);
  if (p.asked != round_) {
    // Asked once a round, also when it has nothing stored.
    p.asked = round_;
    Stored stored;
    if (asker_ && !peer.empty() && asker_(peer, &stored)) FollowIn(p, stored.archiveId, stored.ms);
  }
  return p;
}

const ArchiveOrder::Peer* ArchiveOrder::Find(const std::string& peer) const {
  if (asker_ && !peer.empty()) return &PeerOf(peer);
  auto known = peers_.find(peer);
  return known == peers_.end() ? nullptr : &known->second;
}

void ArchiveOrder::SetStoredAsker(StoredAsker asker) {
  asker_ = std::move(asker);
  // Round 0 is that of a peer never asked.
  if (++round_ == 0) round_ = 1;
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

void ArchiveOrder::FollowIn(Peer& p, const std::string& archiveId, int64_t ms) {
  if (ms <= 0) return;
  if (!archiveId.empty() && p.times.count(archiveId) == 0 && p.ids.count(ms) == 0) Keep(p, archiveId, ms);
  if (ms >= p.floor) {
    p.floor = ms;
    p.floorStamp = ms - ms % kSecondMs;
  }
}

void ArchiveOrder::Follow(const std::string& peer, const std::string& archiveId, int64_t ms) {
  if (peer.empty() || ms <= 0) return;
  // Named by the teller with its newest stored messages: nothing to ask.
  Peer& p = Made(peer);
  p.asked = round_;
  FollowIn(p, archiveId, ms);
}

void ArchiveOrder::Sent(const std::string& peer, int64_t ms) {
  if (peer.empty() || ms <= 0) return;
  FollowIn(PeerOf(peer), std::string(), ms);
}

int64_t ArchiveOrder::NextForward(const std::string& peer, const std::string& archiveId, int64_t stampMs) {
  Peer& p = PeerOf(peer);
  auto known = p.times.find(archiveId);
  // A step into its second: one the archive took before it that comes later still fits in that second.
  int64_t ms = stampMs + kStepMs;
  if (known != p.times.end()) {
    ms = known->second;
  } else if (stampMs >= p.floorStamp && p.floor >= stampMs) {
    // Archived after the one before it, which was timed at or past this stamp.
    ms = After(p.floor, stampMs);
  }
  if (known == p.times.end()) {
    // After every message of this conversation already timed within its second (live, offline and archive copies
    // interleave): the archive took it after them.
    auto top = p.ids.lower_bound(stampMs + kSecondMs);
    if (top != p.ids.begin() && (--top)->first >= stampMs) ms = std::max(ms, After(top->first, stampMs));
  }
  if (known == p.times.end() && stampMs >= p.lastForwardStamp && ms <= p.lastForward) {
    // Archived after the previous result, which a read position or a live message of a later second may have timed
    // past this stamp.
    ms = After(p.lastForward, stampMs);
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
  p.lastForward = ms;
  p.lastForwardStamp = stampMs;
  Keep(p, archiveId, ms);
  return ms;
}

int64_t ArchiveOrder::NextSent(const std::string& peer, const std::string& archiveId, int64_t stampMs,
                               int64_t listedMs) {
  const bool known = TimeOf(peer, archiveId) != 0;
  int64_t ms = NextForward(peer, archiveId, stampMs);
  if (known || ms >= listedMs) return ms;
  Peer& p = PeerOf(peer);
  ms = listedMs;
  for (auto at = p.ids.find(ms); at != p.ids.end() && at->second != archiveId; at = p.ids.find(ms)) ++ms;
  Keep(p, archiveId, ms);
  if (ms >= p.floor) {
    p.floor = ms;
    p.floorStamp = stampMs;
  }
  p.lastForward = ms;
  return ms;
}

int64_t ArchiveOrder::NextAboveFloor(const std::string& peer, const std::string& archiveId, int64_t stampMs,
                                     int64_t* floor) {
  const bool known = TimeOf(peer, archiveId) != 0;
  int64_t ms = NextForward(peer, archiveId, stampMs);
  if (!known && ms <= *floor) {
    ms = *floor + 1;
    Remember(peer, archiveId, ms);
  }
  *floor = std::max(*floor, ms);
  return ms;
}

std::vector<int64_t> ArchiveOrder::ForwardPage(const std::vector<ForwardItem>& items, const std::string& afterId,
                                               bool continued) {
  std::vector<int64_t> times(items.size());
  std::vector<bool> known(items.size());
  // Per conversation, the result before the page's first: the previous page's last, when this one continues it and
  // the stamp does not go back (a live message between two pages is not taken for it).
  std::map<std::string, std::pair<int64_t, int64_t>> before;
  // And the message the query goes on after, in its conversation: the page's conversations are met (and asked for
  // what they stored) first, so a stored message it names is found.
  for (const ForwardItem& item : items) PeerOf(item.peer);
  for (const auto& [peer, p] : peers_) {
    auto at = afterId.empty() ? p.times.end() : p.times.find(afterId);
    if (at != p.times.end()) before[peer] = {at->second, 0};
  }
  std::set<std::string> newInPage;
  for (size_t i = 0; i < items.size(); ++i) {
    Peer& p = PeerOf(items[i].peer);
    if (continued && p.lastForward != 0) before.emplace(items[i].peer, std::make_pair(p.lastForward, p.lastForwardStamp));
    known[i] = p.times.count(items[i].archiveId) != 0;
    if (!known[i]) newInPage.insert(items[i].archiveId);
    times[i] = NextForward(items[i].peer, items[i].archiveId, items[i].stampMs);
  }
  // Oldest first: a new result goes below a message handed on before that the archive took after it, though the
  // page does not bring that one (it comes with the next page, or a later catch-up): every message of its
  // conversation timed after the result before it in the archive was taken after it.
  for (size_t i = 0; i < items.size(); ++i) {
    const ForwardItem& item = items[i];
    auto previous = before.find(item.peer);
    const bool after = previous != before.end() && previous->second.second <= item.stampMs;
    if (!known[i] && after) {
      Peer& p = PeerOf(item.peer);
      const int64_t floor = std::max(previous->second.first, item.stampMs - 1);
      // One the page brings later leaves it to the pass below, which knows how many go below that one.
      int64_t ceiling = 0;
      for (auto at = p.ids.upper_bound(floor); at != p.ids.end() && at->first < times[i]; ++at) {
        if (newInPage.count(at->second) != 0) continue;
        if (!InPage(items, at->second)) ceiling = at->first;
        break;
      }
      // A little above the one before, so the results after it still fit in.
      const int64_t ms = floor + std::max<int64_t>(1, (ceiling - floor) / 8);
      if (ceiling != 0 && ms < ceiling && p.ids.count(ms) == 0) {
        Keep(p, item.archiveId, ms);
        times[i] = ms;
      }
    }
    before[item.peer] = {times[i], item.stampMs};
  }
  // From the newest down, per conversation: a new result stays below the known one that follows it.
  std::map<std::string, int64_t> ceilings;
  for (size_t i = items.size(); i-- > 0;) {
    const ForwardItem& item = items[i];
    auto ceiling = ceilings.find(item.peer);
    if (!known[i] && ceiling != ceilings.end() && times[i] >= ceiling->second) {
      const int64_t top = ceiling->second;
      // It and the new results of its conversation just before it that also go below `top` (lost on the way
      // together) share the room below it evenly, so a later one still fits between.
      std::set<std::string> moving = {item.archiveId};
      int64_t oldestStamp = item.stampMs;
      for (size_t j = i; j-- > 0;) {
        if (items[j].peer != item.peer) continue;
        if (known[j] || times[j] < top) break;
        moving.insert(items[j].archiveId);
        oldestStamp = items[j].stampMs;
      }
      // Above what its conversation has below it (the page's earlier results, what was handed on before), and
      // within its own second where that has room below `top`.
      Peer& p = PeerOf(item.peer);
      int64_t floor = (oldestStamp < top ? std::max(oldestStamp, top - kSecondMs) : top - kSecondMs) - 1;
      for (auto at = p.ids.lower_bound(top); at != p.ids.begin();) {
        --at;
        if (moving.count(at->second) == 0) {
          floor = std::max(floor, at->first);
          break;
        }
      }
      const auto share = static_cast<int64_t>(moving.size());
      int64_t ms = floor + (top - floor) * share / (share + 1);
      for (auto at = p.ids.find(ms); at != p.ids.end() && at->second != item.archiveId && ms > floor;
           at = p.ids.find(ms)) {
        --ms;
      }
      // No room left between the two: it keeps the time it got.
      if (ms > floor && ms < top) {
        Keep(p, item.archiveId, ms);
        times[i] = ms;
      }
    }
    if (ceiling == ceilings.end()) {
      ceilings[item.peer] = times[i];
    } else {
      ceiling->second = std::min(ceiling->second, times[i]);
    }
  }
  // The next page follows the last result of each conversation where it went.
  for (size_t i = 0; i < items.size(); ++i) before[items[i].peer] = {times[i], items[i].stampMs};
  for (const auto& [peer, last] : before) {
    Peer& p = PeerOf(peer);
    p.lastForward = last.first;
    p.lastForwardStamp = last.second;
  }
  return times;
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
    // One handed on before keeps its time: its stored copy has it.
    int64_t ms = known != p.times.end() ? known->second : std::min(stamp + kSecondMs - 1, ceiling - 1);
    if (known == p.times.end()) {
      // Never the time of another remembered message: a read position at that time would name either.
      for (auto at = p.ids.find(ms); at != p.ids.end() && at->first == ms && at->second != id; at = p.ids.find(ms)) --ms;
    }
    times[i] = ms;
    ceiling = std::min(ceiling, ms);
  }
  for (size_t i = 0; i < idsAndStamps.size(); ++i) Keep(p, idsAndStamps[i].first, times[i]);
  return times;
}

int64_t ArchiveOrder::TimeOf(const std::string& peer, const std::string& archiveId) const {
  const Peer* p = Find(peer);
  if (!p) return 0;
  auto at = p->times.find(archiveId);
  return at == p->times.end() ? 0 : at->second;
}

int64_t ArchiveOrder::Newest(const std::string& peer) const {
  const Peer* p = Find(peer);
  return p ? p->floor : 0;
}

std::string ArchiveOrder::IdAt(const std::string& peer, int64_t ms) const {
  const Peer* p = Find(peer);
  if (!p) return std::string();
  auto at = p->ids.find(ms);
  return at == p->ids.end() ? std::string() : at->second;
}

void ArchiveOrder::SetReadPosition(const std::string& peer, const std::string& archiveId, int64_t ms) {
  if (peer.empty() || archiveId.empty() || ms <= 0) return;
  // Not asked: a login brings the positions of every chat read anywhere, and the position counts only once a
  // message of its chat comes, which asks.
  Peer& p = Made(peer);
  p.positionId = archiveId;
  p.positionMs = ms;
}

}  // namespace qvx_xmpp
