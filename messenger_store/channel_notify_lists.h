#pragma once
// The channels whose notifications are off or limited to mentions, as the session order reads them.
// The notification setting manager offers them through this interface; the store asks for it with a
// dynamic cast, so a manager without the lists simply leaves the order to its other rules.

#include <vector>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IChannelNotifyLists {
 public:
  virtual ~IChannelNotifyLists() = default;
  // Each appends the channel jids; nonzero on success.
  virtual int GetMutedChannels(std::vector<Hux::CStringW>& out) = 0;
  virtual int GetMentionOnlyChannels(std::vector<Hux::CStringW>& out) = 0;
};

}  // namespace ns_kelu_messager
