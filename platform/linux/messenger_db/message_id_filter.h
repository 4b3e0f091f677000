#pragma once
// Which message ids a session's rows may hold, so that looking up an id no row holds (the duplicate check
// of every new incoming message) reads nothing from the file. A session's ids are read once, on its first
// look-up; from then on every stored or changed id of that session is added. Only hashes are kept and
// nothing is ever removed: a deleted row's id or a shared hash costs a read, as every look-up did before,
// while an id missing here is surely missing from the file. The hashes sit in one flat table per session,
// about a dozen bytes an id where a node set took forty.
// A session of more than kMostIds ids keeps none: its look-ups ask the file's index, whose page the write of a
// new message reads anyway, where reading every id of a long chat at its first look-up cost more than a
// thousand such look-ups, and keeping them all held memory that grew with the chat.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "hux/cstring.h"
#include "hux/id_hash_set.h"

class MessageIdFilter {
 public:
  static constexpr size_t kMostIds = 5000;

  // One session's ids.
  class Ids {
   public:
    // False once the session holds more ids than are kept: every look-up then asks the file.
    bool Add(std::u16string_view messageId);
    bool MayHold(std::u16string_view messageId) const;
    // The session holds more ids than are kept, as its count of rows told before any id was read.
    void KeepNone() {
      tooMany_ = true;
      hashes_.clear();
    }

   private:
    Hux::IdHashSet hashes_;
    bool tooMany_ = false;
  };

  // Whether the session's ids were read.
  bool Knows(const Hux::CStringW& session) const { return sessions_.count(session) != 0; }
  // Starts knowing the session: the caller adds every id its rows hold to the answer, while it takes them.
  Ids& Learn(const Hux::CStringW& session) { return sessions_[session]; }
  // False only when the session is known and no row of it may hold the id.
  bool MayHold(const Hux::CStringW& session, std::u16string_view messageId) const;
  // An id a row of the session now holds; nothing for a session not yet known (its read will see it).
  void Add(const Hux::CStringW& session, std::u16string_view messageId);
  void Forget(const Hux::CStringW& session) { sessions_.erase(session); }
  void Clear() { sessions_.clear(); }

 private:
  std::unordered_map<Hux::CStringW, Ids> sessions_;
};
