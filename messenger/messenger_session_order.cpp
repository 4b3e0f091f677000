// The order of the UI's conversation list (recent conversations first, then contacts) and its badge count.

#include <algorithm>
#include <unordered_map>

#include "messenger/messenger.h"
#include "messenger/unread_data_adaptor_impl.h"
#include "messenger_store/buddy_order.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"

namespace ns_kelu_messager {

// Contacts in the contact order, each buddy read once; equal ones keep their order in `ids`, whose pointers
// rise with it.
void CKeluMessenger::SortByContactOrder(std::vector<const Hux::CStringW*>& ids) {
  std::vector<std::pair<BuddyOrderKey, const Hux::CStringW*>> keyed;
  keyed.reserve(ids.size());
  // How a buddy's devices are read depends on the account's level, which no buddy read changes.
  const std::optional<bool> outerPin = policyLevelTwoPinned_;
  policyLevelTwoPinned_ = IsAccountPolicyLevelTwo();
  for (const Hux::CStringW* id : ids) keyed.emplace_back(BuddyOrderKey::Of(data_.GetBuddy(*id, 1)), id);
  policyLevelTwoPinned_ = outerPin;
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first < b.first) return true;
    return !(b.first < a.first) && a.second < b.second;
  });
  for (size_t i = 0; i < keyed.size(); ++i) ids[i] = keyed[i].second;
}

int CKeluMessenger::MergeSessionLists(const TextList& ids, int skip, TextList* out, const Hux::CStringW&) {
  if (skip || !out) return 0;
  const int opened = data_.BeginTransaction();
  // Whole seconds of each session's last message, looked up once per id.
  std::vector<std::pair<int64_t, const Hux::CStringW*>>& timed = timedScratch_;
  timed.clear();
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
  // Ties keep their input order: the pointers into `ids` rise with it.
  std::sort(timed.begin(), timed.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  SortByContactOrder(rest);
  out->reserve(out->size() + ids.size());
  for (const auto& [seconds, id] : timed) out->push_back(*id);
  for (const Hux::CStringW* id : rest) out->push_back(*id);
  timed.clear();
  if (opened) data_.EndTransaction();
  return 1;
}

int CKeluMessenger::MergeSessionLists2(const TextList& list1, int32_t, TextList* list2, const Hux::CStringW&) {
  if (!list2) return 1;
  list2->insert(list2->end(), list1.begin(), list1.end());
  std::vector<const Hux::CStringW*> order;
  order.reserve(list2->size());
  for (const Hux::CStringW& id : *list2) order.push_back(&id);
  SortByContactOrder(order);
  TextList sorted;
  sorted.reserve(order.size());
  for (const Hux::CStringW* id : order) sorted.push_back(*id);
  *list2 = std::move(sorted);
  return 1;
}

// The three badge counts share one walk: the count starts at 0, the ids are copied, each listed session adds.
template <typename PerSession>
int CKeluMessenger::CountOverSessions(const TextList& ids, TextList* copy, int* count, PerSession perSession) {
  if (count) *count = 0;
  if (copy) *copy = ids;
  if (!count) return 1;
  for (const Hux::CStringW& id : ids) {
    if (const CKeluChatSession* session = data_.FindSession(id)) *count += perSession(session);
  }
  return 1;
}

// Unread messages of the listed sessions.
int CKeluMessenger::QueryUnreadOfSessions(const TextList& ids, TextList* copy, int* count) {
  return CountOverSessions(ids, copy, count, [](const CKeluChatSession* s) { return s->GetUnreadCount(); });
}

// Listed sessions with anything unread.
int CKeluMessenger::QueryUnreadOfSessions2(const TextList& ids, TextList* copy, int* count) {
  return CountOverSessions(ids, copy, count, [](const CKeluChatSession* s) { return s->GetUnreadCount() > 0 ? 1 : 0; });
}

// Unread messages counting the marked-unread ones not held here (the unread adaptor's count per session).
int CKeluMessenger::QueryUnreadOfSessions3(const TextList& ids, TextList* copy, int* count) {
  UnreadDataAdaptorImpl* adaptor = unreadAdaptor_.get();
  return CountOverSessions(ids, copy, count, [adaptor](const CKeluChatSession* s) {
    return adaptor ? static_cast<int>(adaptor->GetSessionUnreadCount(s->GetSessionId())) : s->GetUnreadCount();
  });
}

}  // namespace ns_kelu_messager
