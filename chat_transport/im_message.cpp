#include "chat_transport/im_message.h"

void CQVXIMMessage::SetUnreadState(int state) {
  unread_ = state;
  // The data helper's refresh is scheduled through the application object once it exists.
}
