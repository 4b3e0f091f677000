/*
 * Keeps pending friend requests in a vector with at most one entry per jid, found by linear
 * search, and resolves a request's jid to a buddy only when it is read.
 */
#include "messenger_store/new_friend_data.h"

#include <algorithm>

#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/containers.h"

namespace ns_kelu_messager {

// An index out of range or a missing container leaves text untouched, while a failed buddy look-up
// still returns null with text filled.
IKeluBuddy* CKeluNewFriendData::GetRequestAt(int index, Hux::CStringW& text) {
  if (!buddies_ || index < 0 || index >= GetCount()) return nullptr;
  const NewFriendRequest& request = requests_[static_cast<size_t>(index)];
  text = request.text;
  return buddies_->GetBuddy(request.jid, 1);
}

void CKeluNewFriendData::AddOrUpdateRequest(const Hux::CStringW& jid, const Hux::CStringW& text, int* existed) {
  if (jid.IsEmpty()) return;
  auto it = std::find_if(requests_.begin(), requests_.end(), [&jid](const auto& r) { return r.jid == jid; });
  if (it != requests_.end()) {
    it->text = text;
    if (existed) *existed = 1;
    return;
  }
  // *existed is not written here, so the caller must set it to 0 beforehand.
  requests_.push_back({jid, text});
}

void CKeluNewFriendData::RemoveRequest(const Hux::CStringW& jid) {
  auto it = std::find_if(requests_.begin(), requests_.end(), [&jid](const auto& r) { return r.jid == jid; });
  if (it != requests_.end()) requests_.erase(it);
}

}  // namespace ns_kelu_messager
