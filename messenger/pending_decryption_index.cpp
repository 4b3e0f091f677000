/*
 * Holds each parked message in a map by key and in a list by age. Park fills both, but Erase
 * touches only the map and RemoveFromList only the list, so forgetting a message takes both calls.
 */
#include "messenger/pending_decryption_index.h"

namespace ns_kelu_messager {

void PendingDecryptionIndex::Park(const PendingDecryptionRecord& record) {
  auto [it, added] = index_[record.keyId].try_emplace(record.messageId, record);
  // A repeated message adds no second list record and keeps its first parking time.
  if (added) list_.push_back(record);
}

bool PendingDecryptionIndex::IsKeyAwaited(const Hux::CStringW& keyId) const {
  auto it = index_.find(keyId);
  return it != index_.end() && !it->second.empty();
}

PendingDecryptionIndex::Inner* PendingDecryptionIndex::Find(const Hux::CStringW& keyId) {
  auto it = index_.find(keyId);
  return it == index_.end() ? nullptr : &it->second;
}

bool PendingDecryptionIndex::Erase(const Hux::CStringW& keyId, const Hux::CStringW& messageId) {
  auto it = index_.find(keyId);
  if (it == index_.end() || it->second.erase(messageId) == 0) return false;
  // This frees the map a pointer from Find leads to, so a walk over it must stop here.
  if (it->second.empty()) index_.erase(it);
  return true;
}

void PendingDecryptionIndex::RemoveFromList(const Hux::CStringW& messageId) {
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    if (it->messageId != messageId) continue;
    list_.erase(it);
    return;
  }
}

void PendingDecryptionIndex::Clear() {
  index_.clear();
  list_.clear();
}

}  // namespace ns_kelu_messager
