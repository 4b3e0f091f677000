#include "messenger_db/message_id_filter.h"

bool MessageIdFilter::MayHold(const Hux::CStringW& session, std::u16string_view messageId) const {
  auto it = sessions_.find(session);
  return it == sessions_.end() || it->second.MayContain(Hux::IdHashSet::HashOf(messageId));
}

void MessageIdFilter::Add(const Hux::CStringW& session, std::u16string_view messageId) {
  auto it = sessions_.find(session);
  if (it != sessions_.end()) it->second.AddIfAbsent(Hux::IdHashSet::HashOf(messageId));
}
