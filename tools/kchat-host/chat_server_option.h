#pragma once
// --chat-server HOST:PORT, --chat-ca FILE and --chat-keepalive SECONDS (the client's keep-alive period): the real
// chat client; otherwise the in-process stand-in chat
// server, following --xmpp-script FILE when given (the two exclude each other).

#include <iosfwd>
#include <memory>
#include <string>

#include "qvx_xmpp/strophe_client_factory.h"

namespace hux_test {
class ScriptedChatServer;
}

class ChatServerOption {
 public:
  ChatServerOption();
  ~ChatServerOption();
  // Takes the option at argv[*i] (and its value) when it is one of ours; false with a message in
  // *error for a bad value. *taken says whether the option was ours.
  bool Parse(int argc, char** argv, int* i, bool* taken, std::string* error);
  // Installs the real client when a server was named, else the stand-in with its script, and says which;
  // false (with a message in *error) for a script that cannot be used or both options at once. The stand-in
  // runs on the main loop, which must be bound to the calling thread.
  bool Install(std::ostream& out, std::string* error);
  // A script was given (and read by Install).
  bool HasScript() const { return !scriptPath_.empty(); }

 private:
  qvx_xmpp::StropheClientSettings settings_;
  bool named_ = false;
  std::unique_ptr<qvx_xmpp::StropheClientFactory> factory_;
  std::string scriptPath_;
  std::unique_ptr<hux_test::ScriptedChatServer> standIn_;
};

inline constexpr char kChatScriptHelp[] =
    "Without --chat-server the chat goes to an in-process stand-in server (lines \"xmpp ...\").\n"
    "--xmpp-script FILE: its rules as JSON: {\"login\": {\"outcome\": \"success\"|\"refused\"|\"disconnect\"},\n"
    "  \"roster\": [{\"jid\", \"name\", \"group\"}], \"presence\": [{\"jid\", \"resource\", \"show\", \"status\",\n"
    "  \"after_ms\"}], \"messages\": [{\"from\", \"body\" or \"link_preview\" (a link-preview document), \"id\",\n"
    "  \"after_ms\"}],\n"
    "  \"outbound\": [{\"to\", \"ack\", \"bounce\", \"reply\", \"after_ms\"}], \"rooms\": [{\"jid\", \"name\"}]}\n"
    "  (after_ms counts from the login, in outbound from the send; an outbound rule answers what the user\n"
    "  sends to \"to\": \"ack\" (default true) has the server take the message, so it turns sent, \"bounce\"\n"
    "  (an error such as \"service-unavailable\") has the server return it instead, so it turns failed, \"reply\" comes\n"
    "  back from \"to\"; \"rooms\" are the public rooms a directory search, rooms search <text>, finds by name in\n"
    "  any case, a page at a time, lines \"xmpp rooms ...\"); a bad file is named with the reason on stderr and\n"
    "  the host exits with code 2.\n";
