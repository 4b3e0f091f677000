/*
 * Keeps one session's messages in a map that owns them by local id, and answers look-ups by
 * message id and server time through two ordered sets whose entries point back at the map's nodes.
 * A successful look-up passes through Used, which moves an unpinned slot to the newest end of the
 * ring shared through the budget. Emplace and Release keep four things in step: the map, the sets,
 * the ring and the count of unpinned messages.
 */
#include "messenger_store/session_message_cache.h"

#include <bit>

namespace ns_kelu_messager {

namespace {
const Hux::CStringW kNoLocalId;  // orders before every local id: a probe for the first of a key

// Does nothing for a link outside the ring, so Release and Clear can pass pinned slots and those
// of a cache without a budget.
void Unlink(const MessageCacheLink& link) {
  if (!link.Linked()) return;
  link.older->newer = link.newer;
  link.newer->older = link.older;
  link.older = link.newer = nullptr;
}

// Places the link as the most recently used, after every other of the ring.
void LinkNewest(const MessageCacheLink& ring, const MessageCacheLink& link) {
  // With A then B in use order, the older side of the ring's own link is B, and adding C gives A,
  // B, C. That side is overwritten last because the steps before read B from it.
  link.older = ring.older;
  link.newer = &ring;
  ring.older->newer = &link;
  ring.older = &link;
}
}  // namespace

SessionMessageCache::~SessionMessageCache() { Clear(); }

CKeluMessage* SessionMessageCache::Used(const Slot& slot) const {
  if (budget_ && !slot.pinned && budget_->uses.older != &slot) {
    Unlink(slot);
    LinkNewest(budget_->uses, slot);
  }
  return slot.message.get();
}

CKeluMessage* SessionMessageCache::Find(const Hux::CStringW& localId) const {
  auto it = byLocalId_.find(localId);
  return it == byLocalId_.end() ? nullptr : Used(it->second);
}

CKeluMessage* SessionMessageCache::FindByMessageId(const Hux::CStringW& messageId) const {
  const size_t hash = HashOf(messageId);
  if (!(idBits_ & IdBit(hash))) return nullptr;
  // The probe orders before the real entries of the same hash and id, so lower_bound lands on the
  // lowest local id; its null message is not read by the comparison.
  auto it = byMessageId_.lower_bound(IdEntry{hash, &messageId, &kNoLocalId, nullptr});
  if (it == byMessageId_.end() || it->hash != hash || *it->messageId != messageId) return nullptr;
  return Used(byLocalId_.find(*it->localId)->second);
}

CKeluMessage* SessionMessageCache::FindByServerTime(int64_t serverTimeMs) const {
  auto it = byServerTime_.lower_bound(TimeEntry{serverTimeMs, &kNoLocalId, nullptr});
  if (it == byServerTime_.end() || it->serverTimeMs != serverTimeMs) return nullptr;
  return Used(byLocalId_.find(*it->localId)->second);
}

std::pair<CKeluMessage*, bool> SessionMessageCache::Emplace(std::unique_ptr<CKeluMessage>& message) {
  if (!message) return {nullptr, false};
  // A taken id leaves the caller's message unmoved, because try_emplace gets only the key.
  auto [it, inserted] = byLocalId_.try_emplace(message->GetLocalId());
  if (!inserted) return {Used(it->second), false};
  it->second.message = std::move(message);
  it->second.owner = this;
  it->second.localId = &it->first;
  CKeluMessage* added = Used(it->second);
  Index(it->second, &it->first);
  added->SetKeyIndex(this);
  if (budget_) ++budget_->unpinned;
  return {added, true};
}

void SessionMessageCache::Erase(const Hux::CStringW& localId) { Release(localId); }

std::unique_ptr<CKeluMessage> SessionMessageCache::Release(const Hux::CStringW& localId) {
  auto it = byLocalId_.find(localId);
  if (it == byLocalId_.end()) return nullptr;
  // The set entries point into the message and the node, so they go before either does.
  Unindex(it->second);
  Unlink(it->second);
  std::unique_ptr<CKeluMessage> message = std::move(it->second.message);
  if (budget_ && !it->second.pinned) --budget_->unpinned;
  if (message) message->SetKeyIndex(nullptr);
  byLocalId_.erase(it);
  return message;
}

void SessionMessageCache::Clear() {
  byMessageId_.clear();
  idBits_ = 0;
  byServerTime_.clear();
  // The ring belongs to the budget and outlives these nodes, so each slot leaves it before the map
  // is emptied.
  for (auto& [localId, slot] : byLocalId_) {
    slot.indexed = false;
    Unlink(slot);
    if (slot.message) slot.message->SetKeyIndex(nullptr);
    if (budget_ && !slot.pinned) --budget_->unpinned;
  }
  byLocalId_.clear();
}

void SessionMessageCache::Pin(const Hux::CStringW& localId) {
  auto it = byLocalId_.find(localId);
  if (it == byLocalId_.end() || it->second.pinned) return;
  it->second.pinned = true;
  Unlink(it->second);
  if (budget_) --budget_->unpinned;
}

bool SessionMessageCache::IsPinned(const Hux::CStringW& localId) const {
  auto it = byLocalId_.find(localId);
  return it != byLocalId_.end() && it->second.pinned;
}

void SessionMessageCache::Merge(SessionMessageCache& other) {
  for (auto it = other.byLocalId_.begin(); it != other.byLocalId_.end();) {
    if (byLocalId_.count(it->first)) {
      ++it;
      continue;
    }
    const bool pinned = it->second.pinned;
    // Copied, since Release destroys the node that holds the key; the iterator moves on first for
    // the same reason.
    const Hux::CStringW localId = it->first;
    ++it;
    std::unique_ptr<CKeluMessage> moved = other.Release(localId);
    Emplace(moved);
    // Within one shared budget the unpinned count ends where it began: for a pinned message
    // Release subtracts nothing, Emplace adds 1 and Pin takes it off again.
    if (pinned) Pin(localId);
  }
}

void SessionMessageCache::Index(Slot& slot, const Hux::CStringW* localKey) {
  Unindex(slot);
  CKeluMessage* message = slot.message.get();
  const size_t hash = HashOf(message->MessageIdRef());
  slot.byId = byMessageId_.insert(IdEntry{hash, &message->MessageIdRef(), localKey, message}).first;
  idBits_ |= IdBit(hash);
  slot.byTime = byServerTime_.insert(TimeEntry{message->GetServerTimeMs(), localKey, message}).first;
  slot.indexed = true;
}

void SessionMessageCache::Unindex(Slot& slot) {
  if (!slot.indexed) return;
  byMessageId_.erase(slot.byId);
  byServerTime_.erase(slot.byTime);
  slot.indexed = false;
  // The bits of ids that left stay set (a "maybe" too many, never a "no" for an id held) until most set bits are
  // such, in a small index: it is walked then to make them again.
  const size_t held = byMessageId_.size();
  // With 3 ids held, the bits are made again once 7 or more are set.
  if (held == 0) {
    idBits_ = 0;
  } else if (held <= kIdBitsRemadeUpTo && static_cast<size_t>(std::popcount(idBits_)) > 2 * held) {
    idBits_ = 0;
    for (const IdEntry& entry : byMessageId_) idBits_ |= IdBit(entry.hash);
  }
}

// The message calls before a key it is found by changes, and again after.
void SessionMessageCache::Unindex(CKeluMessage* message) {
  // Another message may sit under the same local id, hence the comparison of pointers.
  auto it = byLocalId_.find(message->GetLocalId());
  if (it != byLocalId_.end() && it->second.message.get() == message) Unindex(it->second);
}

void SessionMessageCache::Reindex(CKeluMessage* message) {
  auto it = byLocalId_.find(message->GetLocalId());
  if (it != byLocalId_.end() && it->second.message.get() == message) Index(it->second, &it->first);
}

}  // namespace ns_kelu_messager
