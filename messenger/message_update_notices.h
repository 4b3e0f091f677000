#pragma once
// What the messenger tells the user interface about updates of stored messages, invitation changes and
// group members. Plain records, copied into the listener's call.

#include <cstdint>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"

namespace ns_kelu_messager {

// A message update (a deletion by its author or a group's admin) that was sent, acknowledged or lost.
struct MessageUpdateNotice {
  Hux::CStringW myJid;
  Hux::CStringW senderJid;  // the updated message's sender
  int32_t contentKind = 0;
  Hux::CStringW sessionId;
  Hux::CStringW messageId;
  int64_t reportTimeMs = 0;
  int64_t serverTime = 0;
};

// A message-extension update (an edit of a text message) that was sent, acknowledged or lost.
struct ExtensionUpdateNotice {
  Hux::CStringW myJid;
  Hux::CStringW sessionId;
  Hux::CStringW messageId;
  int64_t reportTimeMs = 0;
  int64_t serverTime = 0;
};

// The state of a meeting invitation received through chat changed.
struct InvitationChangeNotice {
  Hux::CStringW sessionId;
  Hux::CStringW senderName;
  Hux::Time time;
  int32_t code = 100;
  Hux::CStringW messageId;
  int64_t timeMs = 0;
  int64_t previousTime = 0;
  int64_t meetingNumber = 0;
  int32_t videoFlag = 0;
};

// Group members as the user interface sees them: {JID, display name}.
using MemberPairList = std::vector<std::pair<Hux::CStringW, Hux::CStringW>>;

}  // namespace ns_kelu_messager
