#include "tools/kchat-host/subscription_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"

bool RunSubscriptionCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty() || words[0] != "subscribe") return false;
  if (words.size() != 2) {
    out << "host: usage: subscribe <jid>" << std::endl;
    return true;
  }
  // A virtual operation only: the module exports no symbols.
  ns_kelu_messager::IKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: subscribe -> no messenger account" << std::endl;
    return true;
  }
  out << "host: subscribe " << words[1] << " -> " << messenger->RequestSubscription(Hux::FromUtf8(words[1].c_str()))
      << std::endl;
  return true;
}
