#include "tools/kchat-host/contact_commands.h"

#include <ostream>
#include <set>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/store_lookups.h"
#include "messenger_store/subscribe_request.h"

namespace {

using ns_kelu_messager::IKeluStoreLookups;

std::string Utf8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

// Only inline accessors and virtual operations: the module exports no symbols.
ns_kelu_messager::CKeluMessengerData* StoreOf(IQVPTAppAPI* api) {
  ns_kelu_messager::CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  return messenger ? messenger->GetMessengerData() : nullptr;
}

void Contacts(ns_kelu_messager::CKeluMessengerData* data, const std::string& text, std::ostream& out) {
  IKeluStoreLookups* store = data;
  ns_kelu_messager::IKeluBuddyContainer* buddies = data;
  std::set<Hux::CStringW> jids;
  store->SearchContacts(Hux::FromUtf8(text.c_str()), jids);
  out << "host: contacts" << (text.empty() ? "" : " search " + text) << " -> " << jids.size() << std::endl;
  for (const Hux::CStringW& jid : jids) {
    ns_kelu_messager::IKeluBuddy* buddy = buddies->GetBuddy(jid, 1);
    out << "host: contact " << Utf8(jid) << " \"" << (buddy ? Utf8(buddy->GetDisplayName()) : "") << "\""
        << std::endl;
  }
}

void FriendRequests(IKeluStoreLookups* store, std::ostream& out) {
  const int count = store->GetSubscribeRequestCount();
  out << "host: friend-requests -> " << count << std::endl;
  for (int i = 0; i < count; ++i) {
    ns_kelu_messager::IKeluSubscribeRequest* request = store->GetSubscribeRequest(i);
    if (!request) continue;
    out << "host: request " << Utf8(request->GetJid()) << " " << request->GetKind() << " " << request->GetState()
        << " \"" << Utf8(request->GetMessage()) << "\"" << std::endl;
  }
}

}  // namespace

bool RunContactCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty()) return false;
  const bool contacts = words[0] == "contacts";
  if (!contacts && words[0] != "friend-requests") return false;
  if (contacts && words.size() != 1 && (words.size() < 3 || words[1] != "search")) {
    out << "host: usage: contacts [search <text>]" << std::endl;
    return true;
  }
  ns_kelu_messager::CKeluMessengerData* data = StoreOf(api);
  if (!data) {
    out << "host: " << words[0] << " -> no messenger account" << std::endl;
    return true;
  }
  if (!contacts) {
    FriendRequests(data, out);
    return true;
  }
  std::string text;
  for (size_t i = 2; i < words.size(); ++i) text += (i > 2 ? " " : "") + words[i];
  Contacts(data, text, out);
  return true;
}
