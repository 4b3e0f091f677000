/*
 * Answers whether a session may hold a message id, erring only towards yes: unread and overfull
 * sessions answer true.
 */
#include "messenger_db/message_id_filter.h"

bool MessageIdFilter::Ids::Add(std::u16string_view messageId) {
  if (tooMany_) return false;
  hashes_.AddIfAbsent(Hux::IdHashSet::HashOf(messageId));
  // The 5,000th hash still fits; the 5,001st drops them all, and tooMany_ makes MayHold true from
  // then on.
  if (hashes_.size() <= kMostIds) return true;
  tooMany_ = true;
  hashes_.clear();
  return false;
}

bool MessageIdFilter::Ids::MayHold(std::u16string_view messageId) const {
  return tooMany_ || hashes_.MayContain(Hux::IdHashSet::HashOf(messageId));
}

bool MessageIdFilter::MayHold(const Hux::CStringW& session, std::u16string_view messageId) const {
  auto it = sessions_.find(session);
  return it == sessions_.end() || it->second.MayHold(messageId);
}

void MessageIdFilter::Add(const Hux::CStringW& session, std::u16string_view messageId) {
  auto it = sessions_.find(session);
  if (it != sessions_.end()) it->second.Add(messageId);
}
