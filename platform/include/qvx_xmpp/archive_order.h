#pragma once
// The archive stamps whole seconds; its own order within a second shows only in the order of its results and in
// the archive ids. Each chat message handed on gets a millisecond time that keeps that order, so a list sorted by
// time and a read position compared by time follow the archive:
// - a message received live keeps the local clock's time and is remembered under its archive id;
// - forward results (oldest first) of one conversation count up within their second, after the previous one,
//   and a new one never takes the time of another remembered message;
// - a backward page is timed from its newest message down, below the message it pages back from;
// - a read position another host shared names its message's archive id: results of that conversation after it
//   come later than the position, also within the same second.
// Bounded: a few hundred remembered messages per conversation. One connection's client, main thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hux/export.h"

namespace qvx_xmpp {

class HUX_API ArchiveOrder {
 public:
  static constexpr size_t kRememberedPerPeer = 512;
  static constexpr size_t kMaxPeers = 4096;

  // A message handed on live (or otherwise timed) with its archive id.
  void Remember(const std::string& peer, const std::string& archiveId, int64_t ms);
  // The next forward result of `peer` in archive order, stamped `stampMs` (whole seconds).
  int64_t NextForward(const std::string& peer, const std::string& archiveId, int64_t stampMs);
  // One backward page of `peer`, oldest first as the archive sends it: its times, oldest first.
  std::vector<int64_t> BackwardPage(const std::string& peer, const std::string& beforeId,
                                    const std::vector<std::pair<std::string, int64_t>>& idsAndStamps);
  // The archive id of the peer's message handed on with that time; empty when not remembered.
  std::string IdAt(const std::string& peer, int64_t ms) const;
  // A read position of the account: the message `archiveId`, read at `ms`.
  void SetReadPosition(const std::string& peer, const std::string& archiveId, int64_t ms);
  void Clear() { peers_.clear(); }

 private:
  struct Peer {
    std::map<std::string, int64_t> times;  // by archive id
    std::map<int64_t, std::string> ids;    // by time
    std::deque<std::string> order;         // archive ids, first remembered first
    int64_t floor = 0;                     // the last forward time handed on
    int64_t floorStamp = 0;                // and the archive's stamp of that message
    std::string positionId;                // the read position's message, until its result passes
    int64_t positionMs = 0;
  };
  Peer& PeerOf(const std::string& peer);
  void Keep(Peer& p, const std::string& archiveId, int64_t ms);
  std::map<std::string, Peer> peers_;
};

}  // namespace qvx_xmpp
