/*
 * Turns the contact, friend-request, public-room and contact-query lines into calls on the
 * messenger and prints what comes back as "host:" lines. RunContactCommand is the way in: it
 * recognises the first word, checks the form of contacts and rooms, makes sure there is a
 * messenger and passes on to one helper per command. Typed text enters the messenger as UTF-16
 * through FromUtf8, except the room search text, which goes in as typed. A room search prints only
 * its start result here; its answers reach a sink that stays registered after the command has
 * returned.
 */
#include "tools/kchat-host/contact_commands.h"

#include <cstdlib>
#include <ostream>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/msg_contact_cache.h"
#include "messenger_store/new_friend_data.h"
#include "messenger_store/public_room_search_data.h"
#include "messenger_store/subscribe_request.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/shown_text.h"

namespace {

using ns_kelu_messager::CKeluMessenger;
using ns_kelu_messager::IKeluMessenger;

// Joins the words from index `from` on with single spaces: "contacts search li wei" with from 2
// gives "li wei". A `from` at or past the end gives an empty string, which ContactQuery relies on
// for "ex" without a text.
std::string Rest(const std::vector<std::string>& words, size_t from) {
  std::string text;
  for (size_t i = from; i < words.size(); ++i) text += (i > from ? " " : "") + words[i];
  return text;
}

// Only the module's virtual operations and inline accessors are reached: it exports no symbols.
void Contacts(CKeluMessenger* messenger, const std::string& text, std::ostream& out) {
  IKeluMessenger* api = messenger;
  ns_kelu_messager::TextList jids;
  api->QueryBuddiesOfStore(Hux::FromUtf8(text.c_str()), &jids, {});
  // The contacts the user deals with most come first.
  std::vector<Hux::CStringW> ranked;
  std::vector<Hux::CStringW> unranked;
  messenger->GetContactCache()->RankContacts(jids, ranked, unranked);
  // Contacts that came back as unranked are appended, not dropped, so the count printed next
  // covers both lists.
  ranked.insert(ranked.end(), unranked.begin(), unranked.end());
  out << "host: contacts" << (text.empty() ? "" : " search " + text) << " -> " << ranked.size() << '\n';
  // A line is made whole and printed in one piece: a large account lists thousands.
  std::string line;
  for (const Hux::CStringW& jid : ranked) {
    // A jid without a buddy object still gets its line, with an empty name between the quotes, so
    // the number of lines matches the count above.
    ns_kelu_messager::IKeluBuddy* buddy = api->GetBuddyWithJID(jid, 1, 0);
    line = "host: contact ";
    line += ShownText(jid);
    line += " \"";
    if (buddy) line += ShownText(buddy->GetDisplayName());
    line += "\"\n";
    out << line;
  }
  // The lines end in '\n' and the stream is flushed once here, instead of once per contact.
  out << std::flush;
}

// Prints two separate lists: the subscription requests with their counts by kind, then the
// new-friend entries. The first count is taken once and bounds the loop.
void FriendRequests(IKeluMessenger* messenger, std::ostream& out) {
  const int count = messenger->GetSubscriptionRequestCount();
  out << "host: friend-requests -> " << count << std::endl;
  for (int i = 0; i < count; ++i) {
    ns_kelu_messager::IKeluSubscribeRequest* request = messenger->GetSubscriptionRequestAt(i);
    // A null entry is skipped, so fewer request lines than the printed count can follow.
    if (!request) continue;
    out << "host: request " << ShownText(request->GetJid()) << " " << request->GetKind() << " " << request->GetState()
        << " \"" << ShownText(request->GetMessage()) << "\"" << std::endl;
  }
  // Kind 0 a request received, 1 one the user sent.
  out << "host: friend-requests unanswered received " << messenger->CountSubscriptionRequestsOfKind(0) << " sent "
      << messenger->CountSubscriptionRequestsOfKind(1) << std::endl;
  ns_kelu_messager::IKeluNewFriendData* list = messenger->GetNewFriendData();
  // Without new-friend data the output ends after the unanswered counts, with no "new-friends"
  // line at all.
  if (!list) return;
  out << "host: new-friends -> " << list->GetCount() << std::endl;
  for (int i = 0; i < list->GetCount(); ++i) {
    Hux::CStringW text;
    // The call returns the buddy and fills `text` with the entry's message; a null buddy prints as
    // an empty name and the entry is still listed.
    ns_kelu_messager::IKeluBuddy* buddy = list->GetRequestAt(i, text);
    out << "host: new-friend \"" << (buddy ? ShownText(buddy->GetDisplayName()) : "") << "\" \"" << ShownText(text)
        << "\"" << std::endl;
  }
}

// Prints the answers of the public-room search as they come.
class PrintingRoomSink : public ns_kelu_messager::IKeluPublicRoomSearchSink {
 public:
  // Keeps a reference to the stream, not a copy, so the stream has to live as long as answers can
  // arrive.
  explicit PrintingRoomSink(std::ostream& out) : out_(out) {}
  void OnSearchResult(int32_t code, int32_t before, int32_t added) override {
    out_ << "rooms.OnSearchResult " << code << " " << before << " " << added << std::endl;
  }
  void OnJoinRoomResult(const Hux::CStringW& room, int32_t code) override {
    out_ << "rooms.OnJoinRoomResult " << ShownText(room) << " " << code << std::endl;
  }

 private:
  std::ostream& out_;
};

// With a text it starts a search; without one it lists the results held at the moment and starts
// nothing.
void Rooms(IKeluMessenger* messenger, const std::vector<std::string>& words, std::ostream& out) {
  ns_kelu_messager::IKeluPublicRoomSearchData* rooms = messenger->GetPublicRoomSearchData();
  // Static, so that the pointer registered below stays valid after this call returns. It is built
  // by the first rooms command and writes to that command's stream from then on.
  static PrintingRoomSink sink(out);
  // Registered before Search, so that an answer given during the call is printed too.
  rooms->SetSearchSink(&sink);
  // Three or more words can only be "rooms search <text>" here, because RunContactCommand has
  // turned away the other long forms.
  if (words.size() >= 3) {
    const std::string text = Rest(words, 2);
    out << "host: rooms search " << ShownText(text) << " -> "
        << CodeResult(CodeFamily::kChat, rooms->Search(text, ns_kelu_messager::kDefaultRoomPageSize)) << std::endl;
    return;
  }
  out << "host: rooms -> " << rooms->GetResultCount()
      << (rooms->IsSearching() ? std::string(" ") + Word("searching") : "")
      << (rooms->HasMorePages() ? std::string(" ") + Word("more") : "") << std::endl;
  for (int32_t i = 0; i < rooms->GetResultCount(); ++i) {
    qvx_xmpp::RoomItemParam room;
    rooms->GetResultAt(i, room);
    out << "host: room " << ShownText(room.roomJid) << " \"" << ShownText(room.name) << "\"" << std::endl;
  }
}

// The store's contact and session queries: "ex <max> <text>", "directory", "online", "org <jid>",
// "sessions <text>", "group-sessions <text>", "group <key>" (the group's members, put in name order first).
void ContactQuery(IKeluMessenger* api, const std::vector<std::string>& words, std::ostream& out) {
  const std::string kind = words.size() > 1 ? words[1] : "";
  ns_kelu_messager::TextList list;
  // Each branch that reaches the common result line below sets this; "org", an unknown group and a
  // usage error print their own line and return.
  int result = -1;
  if (kind == "ex" && words.size() >= 3) {
    // "contact-query ex 20 li wei" asks with a maximum of 20 and the text "li wei"; "ex 20" alone
    // asks with an empty text. atoi makes 0 of a word that is not a number.
    result = api->QueryBuddiesOfStoreEx(Hux::FromUtf8(Rest(words, 3).c_str()), &list, {}, std::atoi(words[2].c_str()));
  } else if (kind == "directory") {
    result = api->QueryAllBuddiesOfStore(&list);
  } else if (kind == "online") {
    result = api->CollectBuddiesOfList(&list);
  } else if (kind == "org" && words.size() == 3) {
    // A question, not a request: a 0 would read as refused.
    out << "host: contact-query org " << words[2] << " -> "
        << (api->IsBuddyInContactGroups(Hux::FromUtf8(words[2].c_str())) ? Word("yes") : Word("no")) << std::endl;
    return;
  } else if (kind == "group" && words.size() == 3) {
    const Hux::CStringW key = Hux::FromUtf8(words[2].c_str());
    int changed = 0;
    // Has to come before GetBuddiesOfList, since it puts the members in the order they are then
    // read in. `changed` is only there to receive the call's output.
    api->QueryGroupsOfBuddy(key, &changed);
    result = api->GetBuddiesOfList(key, &list);
    // For a group, 0 means that the key is unknown, so it is put in words instead of being printed
    // as a result with an empty list.
    if (result == 0) {
      out << "host: contact-query group " << words[2] << " -> " << Word("no such contact group") << std::endl;
      return;
    }
  } else if (kind == "sessions" && words.size() >= 3) {
    result = api->SearchSessionsByText(Hux::FromUtf8(Rest(words, 2).c_str()), &list);
  } else if (kind == "group-sessions" && words.size() >= 3) {
    result = api->SearchSessionsByText2(Hux::FromUtf8(Rest(words, 2).c_str()), &list);
  } else {
    // Also reached by a known kind with the wrong number of words, such as "org a b".
    out << UsageLine("contact-query") << std::endl;
    return;
  }
  // Two numbers follow the arrow: what the call returned, then how many ids it put in the list.
  out << "host: contact-query " << kind << " -> " << result << " " << list.size() << std::endl;
  for (const Hux::CStringW& id : list) out << "host: found " << ShownText(id) << std::endl;
}

}  // namespace

// Returns false only when the line is empty or belongs to another command; a usage error or a
// missing account is answered here and counts as handled.
bool RunContactCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty()) return false;
  const std::string& cmd = words[0];
  if (cmd != "contacts" && cmd != "friend-requests" && cmd != "rooms" && cmd != "contact-query") return false;
  // The text is required: "contacts search" has two words, so it is no search and gets the usage
  // line.
  const bool search = words.size() >= 3 && words[1] == "search";
  if ((cmd == "contacts" || cmd == "rooms") && words.size() != 1 && !search) {
    out << UsageLine(cmd) << std::endl;
    return true;
  }
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: " << cmd << " -> " << Word("no messenger account") << std::endl;
    return true;
  }
  // contact-query checks its words itself, after the account check, so without an account even a
  // malformed one is answered with "no messenger account".
  if (cmd == "contact-query") {
    ContactQuery(messenger, words, out);
  } else if (cmd == "friend-requests") {
    FriendRequests(messenger, out);
  } else if (cmd == "rooms") {
    Rooms(messenger, words, out);
  } else {
    Contacts(messenger, search ? Rest(words, 2) : std::string(), out);
  }
  return true;
}
