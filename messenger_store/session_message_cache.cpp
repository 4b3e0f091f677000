#include "messenger_store/session_message_cache.h"

namespace ns_kelu_messager {

namespace {
const Hux::CStringW kNoLocalId;  // orders before every local id: a probe for the first of a key
}  // namespace

SessionMessageCache::~SessionMessageCache() { Clear(); }

CKeluMessage* SessionMessageCache::Find(const Hux::CStringW& localId) const {
  auto it = byLocalId_.find(localId);
  return it == byLocalId_.end() ? nullptr : it->second.get();
}

CKeluMessage* SessionMessageCache::FindByMessageId(const Hux::CStringW& messageId) const {
  const size_t hash = HashOf(messageId);
  auto it = byMessageId_.lower_bound(IdEntry{hash, &messageId, &kNoLocalId, nullptr});
  return it != byMessageId_.end() && it->hash == hash && *it->messageId == messageId ? it->message : nullptr;
}

CKeluMessage* SessionMessageCache::FindByServerTime(int64_t serverTimeMs) const {
  auto it = byServerTime_.lower_bound(TimeEntry{serverTimeMs, &kNoLocalId, nullptr});
  return it != byServerTime_.end() && it->serverTimeMs == serverTimeMs ? it->message : nullptr;
}

std::pair<CKeluMessage*, bool> SessionMessageCache::Emplace(std::unique_ptr<CKeluMessage>& message) {
  if (!message) return {nullptr, false};
  auto [it, inserted] = byLocalId_.try_emplace(message->GetLocalId());
  if (!inserted) return {it->second.get(), false};
  it->second = std::move(message);
  CKeluMessage* added = it->second.get();
  Index(added, &it->first);
  added->SetKeyIndex(this);
  return {added, true};
}

void SessionMessageCache::Erase(const Hux::CStringW& localId) { Release(localId); }

std::unique_ptr<CKeluMessage> SessionMessageCache::Release(const Hux::CStringW& localId) {
  auto it = byLocalId_.find(localId);
  if (it == byLocalId_.end()) return nullptr;
  std::unique_ptr<CKeluMessage> message = std::move(it->second);
  if (message) {
    Unindex(message.get());
    message->SetKeyIndex(nullptr);
  }
  byLocalId_.erase(it);
  return message;
}

void SessionMessageCache::Clear() {
  byMessageId_.clear();
  byServerTime_.clear();
  for (auto& [localId, message] : byLocalId_)
    if (message) message->SetKeyIndex(nullptr);
  byLocalId_.clear();
}

void SessionMessageCache::Merge(SessionMessageCache& other) {
  for (auto it = other.byLocalId_.begin(); it != other.byLocalId_.end();) {
    if (byLocalId_.count(it->first)) {
      ++it;
      continue;
    }
    if (CKeluMessage* message = it->second.get()) other.Unindex(message);
    std::unique_ptr<CKeluMessage> moved = std::move(it->second);
    it = other.byLocalId_.erase(it);
    Emplace(moved);
  }
}

void SessionMessageCache::Index(CKeluMessage* message, const Hux::CStringW* localKey) {
  byMessageId_.insert(IdEntry{HashOf(message->MessageIdRef()), &message->MessageIdRef(), localKey, message});
  byServerTime_.insert(TimeEntry{message->GetServerTimeMs(), localKey, message});
}

// Entries are found by their keys, which the message still holds when it calls.
void SessionMessageCache::Unindex(CKeluMessage* message) {
  const Hux::CStringW localId = message->GetLocalId();
  byMessageId_.erase(IdEntry{HashOf(message->MessageIdRef()), &message->MessageIdRef(), &localId, message});
  byServerTime_.erase(TimeEntry{message->GetServerTimeMs(), &localId, message});
}

void SessionMessageCache::Reindex(CKeluMessage* message) {
  auto it = byLocalId_.find(message->GetLocalId());
  if (it != byLocalId_.end() && it->second.get() == message) Index(message, &it->first);
}

}  // namespace ns_kelu_messager
