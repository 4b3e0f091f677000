#pragma once
// The cached messages of one chat session, owned by local id, with an index by message id and by server
// time so that a look-up costs the same in a chat of ten messages and of fifty thousand (the duplicate
// check of every received and archived message makes one). Each cached message tells the index when a key
// it is found by changes. Where several cached messages share a key, the look-up answers the first in
// local id order, as a walk of the owning map did.
//
// The caches of one store share a budget: how many messages they hold that may be released, and their order of
// use. A message the user interface paged in is kept (pinned) until it is erased or the cache cleared; the
// others may be released, least recently used first, and are read again from the store when asked for.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "hux/cstring.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

// A cached message's place in its budget's order of use.
struct MessageCacheLink {
  mutable const MessageCacheLink* older = nullptr;
  mutable const MessageCacheLink* newer = nullptr;
  bool Linked() const { return newer != nullptr; }
};

// Shared by the caches of one store; it must outlive them.
struct MessageCacheBudget {
  MessageCacheBudget() { uses.older = uses.newer = &uses; }
  MessageCacheBudget(const MessageCacheBudget&) = delete;
  MessageCacheBudget& operator=(const MessageCacheBudget&) = delete;
  // Messages cached and not pinned, over every cache of the budget.
  size_t unpinned = 0;
  // Those messages in a ring, least recently used first after this link: a trim reads the messages it releases
  // or keeps, not every cached one.
  MessageCacheLink uses;
};

class SessionMessageCache : private IKeluMessageKeyIndex {
  // The keys point into the message and into the owning map's node, both stable while the entry is held.
  // Ordered by a hash of the message id first: ids of one server share long prefixes, and a comparison of
  // two such ids read both messages, at every level of the tree.
  struct IdEntry {
    size_t hash;
    const Hux::CStringW* messageId;
    const Hux::CStringW* localId;
    CKeluMessage* message;
    bool operator<(const IdEntry& o) const {
      if (hash != o.hash) return hash < o.hash;
      if (int c = messageId->view().compare(o.messageId->view())) return c < 0;
      return *localId < *o.localId;
    }
  };
  static size_t HashOf(const Hux::CStringW& messageId) { return std::hash<Hux::CStringW>()(messageId); }
  static uint64_t IdBit(size_t hash) { return uint64_t{1} << (hash >> (sizeof(size_t) * 8 - 6)); }
  // Up to this many ids the bits are made again from the index once most of them are stale.
  static constexpr size_t kIdBitsRemadeUpTo = 16;
  struct TimeEntry {
    int64_t serverTimeMs;
    const Hux::CStringW* localId;
    CKeluMessage* message;
    bool operator<(const TimeEntry& o) const {
      if (serverTimeMs != o.serverTimeMs) return serverTimeMs < o.serverTimeMs;
      return *localId < *o.localId;
    }
  };

 public:
  // Linked in the budget's ring while the message may be released.
  struct Slot : MessageCacheLink {
    std::unique_ptr<CKeluMessage> message;
    // For a trim that reaches the slot through the ring: its cache and its key in that cache.
    SessionMessageCache* owner = nullptr;
    const Hux::CStringW* localId = nullptr;
    // The message's entries in the indexes, while it has them: a release erases them without a search.
    std::set<IdEntry>::iterator byId;
    std::set<TimeEntry>::iterator byTime;
    bool indexed = false;
    bool pinned = false;
  };
  using Map = std::map<Hux::CStringW, Slot>;

  explicit SessionMessageCache(MessageCacheBudget* budget = nullptr) : budget_(budget) {}
  ~SessionMessageCache();
  SessionMessageCache(const SessionMessageCache&) = delete;
  SessionMessageCache& operator=(const SessionMessageCache&) = delete;

  CKeluMessage* Find(const Hux::CStringW& localId) const;
  CKeluMessage* FindByMessageId(const Hux::CStringW& messageId) const;
  CKeluMessage* FindByServerTime(int64_t serverTimeMs) const;
  // Takes the message under its local id (which must not change while it is cached) unless one is cached
  // under that id already, and then leaves `message` as it was; answers the cached one and whether it is
  // the new one.
  std::pair<CKeluMessage*, bool> Emplace(std::unique_ptr<CKeluMessage>& message);
  // Deletes the message cached under the local id, if any.
  void Erase(const Hux::CStringW& localId);
  // Hands the message cached under the local id back to the caller (null when none is).
  std::unique_ptr<CKeluMessage> Release(const Hux::CStringW& localId);
  void Clear();
  // Keeps the message cached under the local id until it is erased or the cache cleared.
  void Pin(const Hux::CStringW& localId);
  bool IsPinned(const Hux::CStringW& localId) const;
  // Takes every message of `other` whose local id is not cached here; the others stay there.
  void Merge(SessionMessageCache& other);
  size_t Size() const { return byLocalId_.size(); }
  // The slot of a link of the budget's ring (every link but the ring's own is a slot's).
  static const Slot& SlotOf(const MessageCacheLink& link) { return static_cast<const Slot&>(link); }
  // The key its store files this cache under, kept by the store (null until it sets one).
  const Hux::CStringW* SessionKey() const { return sessionKey_; }
  void SetSessionKey(const Hux::CStringW* key) { sessionKey_ = key; }
  Map::const_iterator begin() const { return byLocalId_.begin(); }
  Map::const_iterator end() const { return byLocalId_.end(); }

 private:
  void Unindex(CKeluMessage* message) override;
  void Reindex(CKeluMessage* message) override;
  void Index(Slot& slot, const Hux::CStringW* localKey);
  void Unindex(Slot& slot);
  CKeluMessage* Used(const Slot& slot) const;

  MessageCacheBudget* budget_ = nullptr;
  const Hux::CStringW* sessionKey_ = nullptr;
  Map byLocalId_;
  std::set<IdEntry> byMessageId_;
  // A bit for each message id hash the index may hold. Most ids asked for are new ones (the duplicate check of
  // every received message): their missing bit answers without a walk of the index, whose nodes are cold.
  uint64_t idBits_ = 0;
  std::set<TimeEntry> byServerTime_;
};

}  // namespace ns_kelu_messager
