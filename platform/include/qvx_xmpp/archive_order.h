#pragma once
// The archive stamps whole seconds; its own order within a second shows only in the order of its results and in
// the archive ids. Each chat message handed on gets a millisecond time that keeps that order, so a list sorted by
// time and a read position compared by time follow the archive:
// - a message timed otherwise (by the local clock) is remembered under its archive id; the room's copy of a message
//   the account sent keeps the time that message is listed at where its second's count is below it;
// - forward results (oldest first) of one conversation count up within their second in steps, from a step into it,
//   after the previous one
//   (also with a live message or a read position between), and a new one never takes the time of another
//   remembered message; live and offline copies are timed as forward results of their server second, so every
//   road gives one message one time; a message the archive took before or between them that comes later (lost on
//   the way, brought by a catch-up) goes into the room the steps left;
// - what this account stored before (an earlier run) is followed: a message of its second comes after it; a
//   conversation not named at the start is asked for its stored newest message when the order first meets it;
// - a backward page is timed from its newest message down, below the message it pages back from, oldest first;
// - a read position another host shared names its message's archive id: results of that conversation after it
//   come later than the position, also within the same second.
// Bounded: a few hundred remembered messages per conversation, and kMaxPeers conversations (when full, the one whose
// newest message is oldest is forgotten). One connection's client, main thread only.

#include <cstdint>
#include <deque>
#include <functional>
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
  // Within a second, forward results count up this far apart (1 ms once the second is full).
  static constexpr int64_t kStepMs = 16;

  // A message handed on live (or otherwise timed) with its archive id.
  void Remember(const std::string& peer, const std::string& archiveId, int64_t ms);
  // The newest message of `peer` stored before (an earlier run), named `archiveId` where known: messages archived
  // after it in its second come after `ms`, and a read position at `ms` names it. The teller names the newest, so
  // the conversation is not asked.
  void Follow(const std::string& peer, const std::string& archiveId, int64_t ms);
  // Where a conversation's newest stored message stands: its archive id (empty when unknown) and time in ms.
  struct Stored {
    std::string archiveId;
    int64_t ms = 0;
  };
  // Answers a conversation's newest message stored before (false when none).
  using StoredAsker = std::function<bool(const std::string& peer, Stored* stored)>;
  // From now on each conversation the order meets (any operation on it but a read position, the look-ups too) is
  // asked for once and follows the answer as Follow does, also one known from before (what was stored since it was
  // last asked); one named through Follow is not asked. An empty asker asks nothing.
  void SetStoredAsker(StoredAsker asker);
  // A message the account sent now (`ms`): what the archive takes after it within its second comes after it.
  void Sent(const std::string& peer, int64_t ms);
  // The next forward result of `peer` in archive order, stamped `stampMs` (whole seconds).
  int64_t NextForward(const std::string& peer, const std::string& archiveId, int64_t stampMs);
  // The room's copy of a message the account sent, which is listed at `listedMs`: timed as NextForward does but
  // never below `listedMs` (a stored time does not go back), so what the archive takes after it comes after it.
  // One timed before keeps its time.
  int64_t NextSent(const std::string& peer, const std::string& archiveId, int64_t stampMs, int64_t listedMs);
  struct ForwardItem {
    std::string peer;
    std::string archiveId;
    int64_t stampMs = 0;
  };
  // One forward page (of any conversations, oldest first as the archive sends it): the results' times. Each is timed
  // as NextForward does, and a new one that would come at or after a message of its conversation the page brings
  // later but that was handed on before (the offline store brought it, this one was lost on the way) is put below it.
  // A new result after the message the page goes on from (`afterId`, the previous result of its conversation in the
  // page, or, when the page `continued` the query's previous one, that page's last of its conversation) also goes
  // below a message handed on before that the archive took after it, though only a later page brings that one.
  std::vector<int64_t> ForwardPage(const std::vector<ForwardItem>& items, const std::string& afterId = std::string(),
                                   bool continued = false);
  // A forward result of a read of a room's archive, stamped `stampMs` (whole seconds), while `*floor` is the room's
  // newest time when the read began: timed as NextForward does, but one this order had not met before that would
  // come at or before the floor comes 1 ms after it (a live copy was timed when this client took it, which may be a
  // second after the archive's stamp). The floor moves on to each result's time.
  int64_t NextAboveFloor(const std::string& peer, const std::string& archiveId, int64_t stampMs, int64_t* floor);
  // One backward page of `peer`, oldest first as the archive sends it: its times, oldest first.
  std::vector<int64_t> BackwardPage(const std::string& peer, const std::string& beforeId,
                                    const std::vector<std::pair<std::string, int64_t>>& idsAndStamps);
  // The time the peer's message `archiveId` was handed on with, 0 when not remembered.
  int64_t TimeOf(const std::string& peer, const std::string& archiveId) const;
  // The time of the peer's newest message handed on or followed, 0 when none.
  int64_t Newest(const std::string& peer) const;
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
    int64_t lastForward = 0;               // the time of the last forward result
    int64_t lastForwardStamp = 0;          // and its stamp
    std::string positionId;                // the read position's message, until its result passes
    int64_t positionMs = 0;
    uint32_t asked = 0;                    // the asker's round that answered it
  };
  // Made when first met (bounded), and asked once per round: the look-ups fill it too.
  Peer& Made(const std::string& peer) const;
  Peer& PeerOf(const std::string& peer) const;
  // For the look-ups: without an asker, only a peer already made.
  const Peer* Find(const std::string& peer) const;
  static void Keep(Peer& p, const std::string& archiveId, int64_t ms);
  static void FollowIn(Peer& p, const std::string& archiveId, int64_t ms);
  mutable std::map<std::string, Peer> peers_;
  StoredAsker asker_;
  uint32_t round_ = 0;
};

}  // namespace qvx_xmpp
