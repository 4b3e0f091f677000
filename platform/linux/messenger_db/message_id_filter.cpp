#include "messenger_db/message_id_filter.h"

#include <functional>

uint64_t MessageIdFilter::Hash(std::u16string_view id) { return std::hash<std::u16string_view>{}(id); }

bool MessageIdFilter::MayHold(const Hux::CStringW& session, std::u16string_view messageId) const {
  auto it = sessions_.find(session);
  return it == sessions_.end() || it->second.count(Hash(messageId)) != 0;
}

void MessageIdFilter::Add(const Hux::CStringW& session, std::u16string_view messageId) {
  auto it = sessions_.find(session);
  if (it != sessions_.end()) it->second.insert(Hash(messageId));
}
