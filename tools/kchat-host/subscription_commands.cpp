#include "tools/kchat-host/subscription_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"

namespace {

// The injected idle time the "idle" command sets: what the messenger's idle rule reads as the user's
// input-idle time (unknown until the first command).
int64_t& InjectedIdleMs() {
  static int64_t idleMs = -1;
  return idleMs;
}

}  // namespace

bool RunSubscriptionCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty()) return false;
  const std::string& verb = words[0];
  if (verb != "subscribe" && verb != "accept" && verb != "decline" && verb != "favorite" && verb != "unfavorite" &&
      verb != "idle") {
    return false;
  }
  if (words.size() != 2) {
    out << "host: usage: " << verb << (verb == "idle" ? " <minutes>" : " <jid>") << std::endl;
    return true;
  }
  // Virtual operations and inline accessors only: the module exports no symbols.
  ns_kelu_messager::CKeluMessenger* core = api ? api->GetMessenger() : nullptr;
  ns_kelu_messager::IKeluMessenger* messenger = core;
  if (!messenger) {
    out << "host: " << verb << " -> no messenger account" << std::endl;
    return true;
  }
  const Hux::CStringW jid = Hux::FromUtf8(words[1].c_str());
  int result = 0;
  if (verb == "subscribe") {
    result = messenger->RequestSubscription(jid);
  } else if (verb == "accept" || verb == "decline") {
    result = messenger->RespondToFriendRequest(jid, verb == "accept" ? 1 : 0);
  } else if (verb == "favorite") {
    result = messenger->AddBuddyToGroup(jid, 0, u"Favorites");
  } else if (verb == "unfavorite") {
    result = messenger->RemoveBuddyFromGroup(jid, u"Favorites");
  } else {
    int minutes = 0;
    if (!Hux::StringToInt(words[1], &minutes)) {
      out << "host: usage: idle <minutes>" << std::endl;
      return true;
    }
    InjectedIdleMs() = minutes < 0 ? -1 : static_cast<int64_t>(minutes) * 60 * 1000;
    core->SetIdleSource([] { return InjectedIdleMs(); });
    result = 1;
  }
  out << "host: " << verb << " " << words[1] << " -> " << result << std::endl;
  return true;
}
