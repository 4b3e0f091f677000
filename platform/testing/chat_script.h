#pragma once
// The rules of the in-process stand-in chat server, read from a JSON script (kchat-host --xmpp-script):
//
//   {"login": {"outcome": "success"},                      // or "refused", or "disconnect" with "type", "flags"
//    "roster": [{"jid": "bob@chat.example", "name": "Bob", "group": "Team"}],
//    "presence": [{"jid": "bob@chat.example", "resource": "pc", "show": "away", "status": "lunch"}],
//    "messages": [{"from": "bob@chat.example", "body": "hello", "id": "m-1", "after_ms": 500},
//                 {"from": "bob@chat.example", "link_preview": "{\"previews\":[...]}"}],
//    "outbound": [{"to": "bob@chat.example", "ack": true, "reply": "got it", "after_ms": 200},
//                 {"to": "away@chat.example", "bounce": "service-unavailable"}],
//    "rooms": [{"jid": "team@conference.chat.example", "name": "Team lunch"}]}
//
// A message carries a "body" or a "link_preview" (a link-preview document as text, sent as that payload).
// Every member is optional; an empty object logs in and sends nothing. "show" is one of "available",
// "away", "dnd", "offline". "after_ms" counts from the login (0..600000), in "outbound" from the send.
// An "outbound" rule answers each chat message the user sends to its "to" (the first rule naming the
// recipient wins): "ack" (default true) has the server acknowledge the stanza as the real client reports
// it, with the server's time, so the messenger turns the message "sent"; "bounce" (an error condition such
// as "service-unavailable") has the server answer with that error instead, as the real client reports a
// message returned undeliverable, so the messenger marks it failed; "reply", when given, comes back
// from the recipient "after_ms" later. A send that no rule names gets no answer. "rooms" are the public rooms the
// server's directory search finds: those whose name contains the search text (ASCII letters in either case),
// a page of the asked size from the asked start, with the start of the next page (0 after the last; a size
// of 0 or less asks for all). A room carries its jid and name; the answer's room record has no place for a
// description or a member count. The script comes from outside:
// it is bounded (1 MiB, 10000 entries a list, texts of 1024 bytes, bodies that fit one stanza), unknown
// members are refused so a misspelt rule is not silently ignored, and a bad script changes nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hux/cstring.h"
#include "qvx_xmpp/session_records.h"

namespace hux_test {

struct ChatScript {
  static constexpr size_t kMaxBytes = 1u << 20;
  static constexpr size_t kMaxEntries = 10000;
  static constexpr size_t kMaxTextBytes = 1024;
  static constexpr int kMaxAfterMs = 600000;

  enum class Login { kSuccess, kRefused, kDisconnect };
  struct Presence {
    Hux::CStringW jid;
    qvx_xmpp::PresenceResourceRecord record;  // resource, status text and state
    int afterMs = 0;
  };
  struct Message {
    Hux::CStringW from;
    Hux::CStringW id;    // empty: the stand-in names it
    std::string stanza;  // the message as it travels, checked by the stanza codec
    int afterMs = 0;
  };

  struct Outbound {
    Hux::CStringW to;      // the bare recipient it answers
    bool ack = true;       // the server acknowledges the stanza
    Hux::CStringW bounce;  // when set, the server answers with this error instead (recipient unavailable)
    bool reply = false;    // the recipient answers with `answer`
    Message answer;        // from `to`, its id named by the stand-in; afterMs counts from the send
  };

  Login login = Login::kSuccess;
  int32_t disconnectType = 1;
  uint32_t disconnectFlags = 0;
  std::vector<qvx_xmpp::RosterItemParam> roster;
  std::vector<Presence> presence;
  std::vector<Message> messages;  // in delivery order (stable by after_ms)
  std::vector<Outbound> outbound;
  std::vector<qvx_xmpp::RoomItemParam> rooms;  // jid and name; in script order
};

// True with `out` filled; false with a one-line reason in `error` and `out` unchanged.
bool ParseChatScript(std::string_view json, ChatScript* out, std::string* error);

}  // namespace hux_test
