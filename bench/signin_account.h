#pragma once
// An account's message store as the sign-in benches seed it: `contacts` contacts in 10 roster groups (contact i
// in group i % 10), `chats` one-to-one chats with the first contacts (a message each, one second apart), and
// the archive's catch-up time stored a day after the last message, as after an earlier sign-in, so each chat
// names its newest message alone. The file is closed cleanly when the seeding returns.

#include <cstdint>
#include <filesystem>

#include "hux/number.h"
#include "messenger_store/messenger_data.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"

namespace bench {

constexpr char16_t kSignInMe[] = u"me@chat.example.com";
constexpr char kSignInDomain[] = "chat.example.com";
constexpr int kSignInRosterGroups = 10;
constexpr int64_t kSignInFirstMessage = 1700000000;
// The two accounts compared: a large one and the small baseline.
constexpr int kSignInLargeChats = 5000, kSignInLargeContacts = 10000;
constexpr int kSignInSmallChats = 50, kSignInSmallContacts = 100;

inline Hux::CStringW SignInContact(int i) {
  return Hux::CStringW(u"user") + Hux::IntToStringW(i) + u"@chat.example.com";
}
inline Hux::CStringW SignInGroupKey(int g) { return Hux::CStringW(u"group-") + Hux::IntToStringW(g); }
inline Hux::CStringW SignInGroupName(int g) { return Hux::CStringW(u"Group ") + Hux::IntToStringW(g); }

// Seeds the account of `me` under `dataDir` (the folder a host's store opens); answers the step that failed,
// or nullptr.
inline const char* SeedSignInAccount(const std::filesystem::path& dataDir, const Hux::CStringW& me, int chats,
                                     int contacts) {
  SqliteMessengerDB db(dataDir);
  MessengerAccountInfo account(1);
  account.SetJid(me);
  if (db.OpenAccount(account, nullptr) != 1) return "open";
  db.BeginTransaction();
  for (int i = 0; i < contacts; ++i) {
    BuddyRow row;
    row.jid = SignInContact(i);
    row.email = Hux::CStringW(u"user") + Hux::IntToStringW(i) + u"@mail.example.com";
    row.first_name = u"First";
    row.last_name = Hux::IntToStringW(i);
    row.screen_name = Hux::CStringW(u"First ") + Hux::IntToStringW(i);
    if (!db.AddBuddy(row)) return "add contact";
  }
  for (int g = 0; g < kSignInRosterGroups; ++g) {
    BuddyGroupRow row;
    row.key = SignInGroupKey(g);
    row.name = SignInGroupName(g);
    row.type = 0;
    const int id = db.AddBuddyGroup(row);
    if (id < 0) return "add roster group";
    WideList members;
    for (int i = g; i < contacts; i += kSignInRosterGroups) members.push_back(SignInContact(i));
    if (!db.AddGroupBuddies(id, members)) return "add roster group members";
  }
  for (int s = 0; s < chats; ++s) {
    MessageRow message;
    message.peer_jid = SignInContact(s);
    message.outgoing = 0;
    message.message_type = 0;
    message.time = Hux::Time::FromTimeT(kSignInFirstMessage + s);
    message.server_time = (kSignInFirstMessage + s) * 1000;
    message.message_id = Hux::CStringW(u"m-") + Hux::IntToStringW(s);
    message.archive_id = Hux::CStringW(u"a-") + Hux::IntToStringW(s);
    message.body = u"the last words of this chat";
    SessionRow session;
    session.session_id = SignInContact(s);
    session.last_message_time = kSignInFirstMessage + s;
    session.last_message_row_id = db.AddMessage(message);
    if (session.last_message_row_id < 0 || !db.AddSession(session)) return "add chat";
  }
  if (!db.SaveTimeValue(ns_kelu_messager::kKeyArchiveCatchUpTime, kSignInFirstMessage + chats + 86400))
    return "catch-up time";
  db.EndTransaction();
  return nullptr;
}

}  // namespace bench
