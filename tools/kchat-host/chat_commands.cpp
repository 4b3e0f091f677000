#include "tools/kchat-host/chat_commands.h"

#include <chrono>
#include <ctime>
#include <ostream>
#include <set>
#include <sstream>

#include "app/ptapp_api.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "kelu_data/client_data.h"
#include "kelu_data/messenger_db.h"
#include "messenger/messenger.h"
#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"
#include "qvx_xmpp/xmpp_client.h"
#include "tools/kchat-host/chat_failure_report.h"
#include "tools/kchat-host/e2e_commands.h"
#include "tools/kchat-host/received_texts.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/send_commands.h"
#include "tools/kchat-host/shown_text.h"
#include "tools/kchat-host/state_await.h"

namespace {

using ns_kelu_messager::CKeluMessenger;

std::string Utf8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

ReceivedTexts& TheReceived() {
  static ReceivedTexts received;
  return received;
}

void Roster(CKeluMessenger* messenger, std::ostream& out) {
  // Each stored contact's line is made as its row is read: a large account's rows are never all held at once,
  // and the heap a sign-in gave back is not taken again for a listing.
  IMessengerDB* db = StoredMessengerDatabase();
  ns_kelu_messager::IKeluBuddyContainer* buddies = messenger->GetMessengerData();
  std::string listed;
  size_t count = 0;
  const bool read = db && db->ForEachBuddyName([&](const Hux::CStringW& jid, const Hux::CStringW& firstName) {
    const ns_kelu_messager::IKeluBuddyExt* buddy = buddies->GetBuddy(jid, 1);
    listed += "host: buddy ";
    listed += ShownText(Utf8(jid));
    listed += " \"";
    listed += ShownText(Utf8(buddy ? buddy->GetDisplayName() : firstName));
    listed += "\" presence ";
    listed += std::to_string(buddy ? buddy->GetPresence() : 0);
    listed += '\n';
    ++count;
  });
  if (!read) {
    listed.clear();
    count = 0;
  }
  out << "host: roster -> " << count << '\n' << listed << std::flush;
  // The chat server's roster: each contact's subscription state and roster groups, read an item at a time.
  qvx_xmpp::IQVXXmppClient* client = messenger->GetXmppWrapper()->client();
  qvx_xmpp::IQVXXmppBuddyListMgr* list = nullptr;
  std::set<Hux::CStringW> jids;
  if (client && client->GetBuddyListMgr(&list) == 0 && list) list->ReadRoster(nullptr, &jids, nullptr);
  qvx_xmpp::RosterItemParam item;
  std::string line;
  for (const Hux::CStringW& jid : jids) {
    if (list->ReadRosterItem(jid, &item) != 0) continue;
    std::string groups = Utf8(item.text4);
    for (char& c : groups) c = c == '\n' ? ',' : c;
    line = "host: contact ";
    line += ShownText(Utf8(item.jid));
    line += " subscription ";
    line += item.text3.IsEmpty() ? "none" : ShownText(item.text3);
    line += item.text5.IsEmpty() ? "" : " asked";
    line += " groups [";
    line += ShownText(groups);
    line += "] favorite ";
    line += std::to_string(static_cast<ns_kelu_messager::IKeluMessenger*>(messenger)->IsInFavorites(item.jid));
    line += '\n';
    out << line;
  }
  out << std::flush;
}

// A room's jid is generated: the name it was given is shown beside it, as ` name "<name>"`.
std::string RoomNameField(CKeluMessenger* messenger, const Hux::CStringW& roomJid) {
  // Through the interface: the host does not link the module, so no call may bind to its class directly.
  ns_kelu_messager::IKeluGroup* room = static_cast<ns_kelu_messager::IKeluMessenger*>(messenger)->GetGroupById(roomJid);
  const std::string name = room ? Utf8(room->GetName()) : std::string();
  return name.empty() ? std::string() : " name \"" + ShownText(name) + "\"";
}

void Sessions(CKeluMessenger* messenger, std::ostream& out) {
  std::vector<SessionRow> rows;
  IMessengerDB* db = StoredMessengerDatabase();
  if (!db || !db->LoadSessions(rows)) rows.clear();
  out << "host: sessions -> " << rows.size() << std::endl;
  for (const SessionRow& row : rows) {
    out << "host: session " << ShownText(row.session_id) << " group " << row.is_group << " unread " << row.unread_count
        << " last " << LocalTime(row.last_message_time)
        << (row.is_group ? RoomNameField(messenger, row.session_id) : std::string()) << std::endl;
  }
}

void CatchUp(CKeluMessenger* messenger, std::ostream& out) {
  if (!messenger->ArchiveCatchUpRequest().IsEmpty()) {
    out << "host: catch-up -> " << Word("running") << std::endl;
    return;
  }
  int64_t seconds = 0;
  IMessengerDB* db = StoredMessengerDatabase();
  if (!db || !db->LoadTimeValue(ns_kelu_messager::kKeyArchiveCatchUpTime, seconds) || seconds == 0) {
    out << "host: catch-up -> " << Word("never") << std::endl;
  } else {
    out << "host: catch-up -> " << Word("idle") << ", caught up to " << seconds << std::endl;
  }
}

}  // namespace

// Only the module's virtual operations and inline accessors are reached: it exports no symbols. The
// stored rows come from the host's own messenger database.
IMessengerDB* StoredMessengerDatabase() {
  kelu_data::IKeluClientData* data = Hux::GetKeluClientData();
  return data ? data->GetMessengerDB() : nullptr;
}

std::string LocalTime(int64_t seconds) {
  if (seconds == 0) return "never";
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  char text[32];
  if (!localtime_r(&t, &local) || !strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local)) {
    return std::to_string(seconds);
  }
  return text;
}

std::string ShownMessageText(ns_kelu_messager::CKeluMessage* found) {
  ns_kelu_messager::IKeluMessage* message = found;
  if (!message) return std::string();
  int64_t size = 0;
  Hux::CStringW name;
  // A file message's text is the fallback for clients that cannot show files; its file says more.
  if (message->GetContentType() != 0 && message->GetAttachmentSizeAndName(&size, &name)) {
    return name.IsEmpty() ? "[picture, " + std::to_string(size) + " bytes]"
                          : "[file " + Utf8(name) + ", " + std::to_string(size) + " bytes]";
  }
  return Utf8(message->GetBodyText());
}

void NoteNewMessage(CKeluMessenger* messenger, const Hux::CStringW& session, const Hux::CStringW& from,
                    const Hux::CStringW& localId, std::ostream& out, bool withNotifyDecision) {
  if (!messenger) return;
  ns_kelu_messager::IKeluMessageContainer* messages = messenger->GetMessageContainer();
  ns_kelu_messager::CKeluMessage* found = messages->GetCachedMessageAdapter(session, localId);
  if (!found) return;
  const std::string text = ShownMessageText(found);
  // A room's message names the room: the sender alone would read as a one-to-one chat.
  ns_kelu_messager::IKeluChatSession* chat =
      static_cast<ns_kelu_messager::IKeluMessenger*>(messenger)->FindSession(session);
  const bool inRoom = chat && chat->IsGroup();
  const std::string room = inRoom ? " in " + ShownText(session) : std::string();
  // The room's given name goes last, so a reader of the fields before it reads them as before.
  const std::string roomName = inRoom ? RoomNameField(messenger, session) : std::string();
  // An encrypted message that did not open has no text of its writer's to show.
  const ns_kelu_messager::IKeluMessage* view = found;
  const int state = view->GetMessageState();
  if (view->IsE2E() && state != ns_kelu_messager::kMessageStateDecrypted &&
      state != ns_kelu_messager::kMessageStateSent) {
    out << "host: received " << ShownText(from) << room << " cannot be opened (" << MessageStateName(state) << ")"
        << roomName << std::endl;
    if (withNotifyDecision) NoteNotifyDecision(messenger, session, localId, out);
    return;
  }
  out << "host: received " << ShownText(from) << room << " \"" << ShownText(text) << "\"" << roomName << std::endl;
  // Printed before the text is handed over: a waiting "await msg" prints from the input thread at once.
  if (withNotifyDecision) NoteNotifyDecision(messenger, session, localId, out);
  TheReceived().Keep(text);
}

int IsChatLoggedIn(IQVPTAppAPI* api) {
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  return messenger && static_cast<ns_kelu_messager::IKeluMessenger*>(messenger)->IsXmppLoggedIn() ? 1 : 0;
}

size_t SendsInFlight(IQVPTAppAPI* api) {
  if (!IsChatLoggedIn(api)) return 0;
  return api->GetMessenger()->GetXmppWrapper()->pendingSendCount();
}

size_t HeldSends(IQVPTAppAPI* api) {
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  return messenger ? messenger->HeldSends().size() : 0;
}

size_t UnsentMessages(IQVPTAppAPI* api) {
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  return messenger ? messenger->UnsentMessages().size() : 0;
}

size_t GiveUpUnsentMessages(IQVPTAppAPI* api) {
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) return 0;
  ChatFailureReport::SetQuitting(true);
  return messenger->GiveUpUnsentMessages();
}

bool TryChatLoginNow(IQVPTAppAPI* api) {
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  return messenger && messenger->TryChatLoginNow() != 0;
}

bool ChatLoggingIn(IQVPTAppAPI* api) {
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  return messenger && !IsChatLoggedIn(api) && messenger->GetXmppWrapper()->isConnecting() != 0;
}

void StopAwaits() {
  TheReceived().Stop();
  HostStateAwaits().Stop();
}

bool AwaitsStopped() { return TheReceived().stopped(); }

bool RunChatListCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 1 || (words[0] != "roster" && words[0] != "sessions" && words[0] != "catch-up")) return false;
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: " << words[0] << " -> " << Word("no messenger account") << std::endl;
  } else if (words[0] == "roster") {
    Roster(messenger, out);
  } else if (words[0] == "catch-up") {
    CatchUp(messenger, out);
  } else {
    Sessions(messenger, out);
  }
  return true;
}

void AwaitMessage(const std::string& line, std::ostream& out) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);  // "await" "msg" text... [ms]
  int ms = 10000;
  if (words.size() >= 4 && Hux::StringToInt(words.back(), &ms)) words.pop_back();
  if (words.size() < 3 || ms < 0) {
    out << "host: usage: await msg <text> [ms]" << std::endl;
    return;
  }
  std::string text = words[2];
  for (size_t i = 3; i < words.size(); ++i) text += " " + words[i];

  const ReceivedTexts::Outcome outcome = TheReceived().Await(text, std::chrono::milliseconds(ms));
  out << "host: await msg " << text << " -> "
      << (outcome == ReceivedTexts::Outcome::kReached   ? Word("reached")
          : outcome == ReceivedTexts::Outcome::kStopped ? Word("stopped")
                                                        : Word("timed out"))
      << std::endl;
}
