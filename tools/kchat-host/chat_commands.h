#pragma once
// The host's chat listing and waiting: "roster", "sessions" and "await msg <text> [ms]". Received messages
// print as "host: received <from> "<text>"" (in a room "host: received <from> in <room> "<text>"") right after
// their msg.OnNewMessage line.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "hux/cstring.h"

class IQVPTAppAPI;
class IMessengerDB;
namespace ns_kelu_messager {
class CKeluMessenger;
class CKeluMessage;
}

// The signed-in account's messenger database, as the host installed it; null before.
IMessengerDB* StoredMessengerDatabase();
// Seconds since 1970 as the local time, "YYYY-MM-DD HH:MM:SS"; "never" for 0.
std::string LocalTime(int64_t seconds);
// What a message shows: its text, or for a file "[file <name>, <size> bytes]" and for a picture
// "[picture, <size> bytes]" in place of the fallback text it carries.
std::string ShownMessageText(ns_kelu_messager::CKeluMessage* message);

// Prints the text of a message the messenger announced (and, when asked, its notify decision) and keeps it
// for "await msg"; main thread.
void NoteNewMessage(ns_kelu_messager::CKeluMessenger* messenger, const Hux::CStringW& session,
                    const Hux::CStringW& from, const Hux::CStringW& localId, std::ostream& out,
                    bool withNotifyDecision);
// 1 while the messenger's chat session is logged in; main thread.
int IsChatLoggedIn(IQVPTAppAPI* api);
// Sends of the logged-in chat session the server has not acknowledged yet (0 when not logged in); main thread.
size_t SendsInFlight(IQVPTAppAPI* api);
// Sent texts the store refused, held in memory until it takes writes again (0 without a messenger); main thread.
size_t HeldSends(IQVPTAppAPI* api);
// Messages the user wrote that never went out (queued for the chat server, or waiting for their upload); main thread.
size_t UnsentMessages(IQVPTAppAPI* api);
// Ends those failed, each saying so on standard error as its send result comes; the count. Main thread.
size_t GiveUpUnsentMessages(IQVPTAppAPI* api);
// The chat tries to log in now rather than at its back-off's next try; false when it makes no try by itself (or
// there is no messenger). Main thread.
bool TryChatLoginNow(IQVPTAppAPI* api);
// A login of the chat session is under way (not in yet); main thread.
bool ChatLoggingIn(IQVPTAppAPI* api);
// "roster", "sessions" and "catch-up"; false when the line is not one of them. Main thread.
bool RunChatListCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);
// "await msg <text> [ms]" (a trailing number is the time, default 10000): holds the calling (input) thread
// until a received message containing the text printed, or the time is up. Each message ends one wait. Only
// the most recent texts not yet matched are kept for it (ReceivedTexts: 1000 texts, 1 MiB).
void AwaitMessage(const std::string& line, std::ostream& out);
// Ends every wait of "await" now and later (the host is stopping); any thread.
void StopAwaits();
bool AwaitsStopped();
