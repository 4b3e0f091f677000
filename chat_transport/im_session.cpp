/*
 * Gives access to a conversation's messages and updates their unread states as they are read.
 */
#include "chat_transport/im_session.h"

IQVXIMMessage* CQVXIMSession::GetMessageAt(int index) {
  if (index < 0 || index >= GetMessageCount()) return nullptr;
  CQVXIMMessage* m = messages_[static_cast<size_t>(index)].get();
  // Fetching a message counts as reading it and asks the message's host for a refresh.
  m->SetUnreadState(0);
  return m;
}

int CQVXIMSession::GetUnreadCount() const {
  int n = 0;
  for (const auto& m : messages_)
    if (m->GetUnreadState() != 0) ++n;
  return n;
}

int CQVXIMSession::GetUnreadMessages(std::vector<IQVXIMMessage*>& out) const {
  for (const auto& m : messages_)
    if (m->GetUnreadState() != 0) out.push_back(m.get());
  // Counts everything in out, including entries the caller left there, so pass an empty vector to
  // get the unread number.
  return static_cast<int>(out.size());
}

int CQVXIMSession::MarkAllRead() {
  for (auto& m : messages_)
    if (m->GetUnreadState() != 0) m->SetUnreadState(0);
  return 1;
}
