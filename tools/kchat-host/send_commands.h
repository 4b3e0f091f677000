#pragma once
// The host's send commands: a text or a file to a chat through the messenger interface. Their results
// print as host lines; the message's later states print as msg. lines (msg.OnMessageSendResult).

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// A message's delivery state as the host prints it: sending, sent, received, failed, not-member or other.
const char* MessageStateName(int state);

// "send <jid> <text>" and "sendfile <jid> <path>" (the rest of `line` is the text or the path); false
// when the line is not a send command.
bool RunSendCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line,
                    std::ostream& out);

inline constexpr char kSendCommandsHelp[] =
    "send <jid> <text> (sends a chat message; prints its local id and state: sending, sent, not-member),\n"
    "sendfile <jid> <path> (sends a file; prints the send's result code, the local id and the last error),\n";
