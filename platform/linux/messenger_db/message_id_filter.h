#pragma once
// Which message ids a session's rows may hold, so that looking up an id no row holds (the duplicate check
// of every new incoming message) reads nothing from the file. A session's ids are read once, on its first
// look-up; from then on every stored or changed id of that session is added. Only hashes are kept and
// nothing is ever removed: a deleted row's id or a shared hash costs a read, as every look-up did before,
// while an id missing here is surely missing from the file. The hashes sit in one flat table per session,
// about a dozen bytes an id where a node set took forty: the filter is the one thing the store keeps for
// every message of a long chat.

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "hux/cstring.h"
#include "hux/id_hash_set.h"

class MessageIdFilter {
 public:
  // Whether the session's ids were read.
  bool Knows(const Hux::CStringW& session) const { return sessions_.count(session) != 0; }
  // Starts knowing the session: the caller adds every id its rows hold.
  void Learn(const Hux::CStringW& session) { sessions_[session]; }
  // False only when the session is known and no row of it may hold the id.
  bool MayHold(const Hux::CStringW& session, std::u16string_view messageId) const;
  // An id a row of the session now holds; nothing for a session not yet known (its read will see it).
  void Add(const Hux::CStringW& session, std::u16string_view messageId);
  void Forget(const Hux::CStringW& session) { sessions_.erase(session); }
  void Clear() { sessions_.clear(); }

 private:
  std::unordered_map<Hux::CStringW, Hux::IdHashSet> sessions_;
};
