// The order of the UI's conversation list (recent conversations first, then contacts) and its badge count.

#include <algorithm>
#include <unordered_map>

#include "messenger/messenger.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"

namespace ns_kelu_messager {

namespace {

// Presence for ordering: a higher value first.
int OrderPresence(const IKeluBuddy* buddy) { return buddy ? buddy->GetPresence() : -1; }

}  // namespace

int CKeluMessenger::MergeSessionLists(const TextList& ids, int skip, TextList* out, const Hux::CStringW&) {
  if (skip || !out) return 0;
  const int opened = data_.BeginTransaction();
  // Whole seconds of each session's last message, looked up once per id.
  std::vector<std::pair<int64_t, const Hux::CStringW*>> timed;
  std::vector<const Hux::CStringW*> rest;
  timed.reserve(ids.size());
  for (const Hux::CStringW& id : ids) {
    const CKeluChatSession* session = data_.FindSession(id);
    if (session && !session->GetLastMessageTime().is_null()) {
      timed.emplace_back(session->GetLastMessageTime().ToTimeT(), &id);
    } else {
      rest.push_back(&id);
    }
  }
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  struct Contact {
    int presence;
    Hux::CStringW name;
    const Hux::CStringW* id;
  };
  std::vector<Contact> contacts;
  contacts.reserve(rest.size());
  for (const Hux::CStringW* id : rest) {
    const IKeluBuddy* buddy = data_.GetBuddy(*id, 0);
    contacts.push_back({OrderPresence(buddy), buddy ? buddy->GetDisplayName() : *id, id});
  }
  std::stable_sort(contacts.begin(), contacts.end(), [](const Contact& a, const Contact& b) {
    if (a.presence != b.presence) return a.presence > b.presence;
    return a.name < b.name;
  });
  out->reserve(out->size() + ids.size());
  for (const auto& [seconds, id] : timed) out->push_back(*id);
  for (const Contact& contact : contacts) out->push_back(*contact.id);
  if (opened) data_.EndTransaction();
  return 1;
}

int CKeluMessenger::QueryUnreadOfSessions(const TextList& ids, TextList* copy, int* count) {
  if (count) *count = 0;
  if (copy) *copy = ids;
  for (const Hux::CStringW& id : ids) {
    const CKeluChatSession* session = data_.FindSession(id);
    if (session && count) *count += session->GetUnreadCount();
  }
  return 1;
}

}  // namespace ns_kelu_messager
