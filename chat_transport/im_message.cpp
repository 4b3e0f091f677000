/*
 * Stores the new state first, then asks the host, if set, to schedule a refresh.
 */
#include "chat_transport/im_message.h"

#include "chat_transport/legacy_chat_host.h"

void CQVXIMMessage::SetUnreadState(int state) {
  unread_ = state;
  if (host_) host_->ScheduleDataHelperRefresh();
}
