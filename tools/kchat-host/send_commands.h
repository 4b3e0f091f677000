#pragma once
// The host's send commands: a text or a file to a chat through the messenger interface. Their results
// print as host lines; the message's later states print as msg. lines (msg.OnMessageSendResult).

#include <iosfwd>
#include <string>
#include <vector>

class IQVPTAppAPI;

// A message's delivery state as the host prints it: sending, sent, received, decrypted, failed, not-member or
// other.
const char* MessageStateName(int state);

// Why a typed text cannot be sent as it is: "bad text (byte N is not UTF-8)" for the first byte that is not, or
// empty for a text that is UTF-8. Sent, such a byte would reach the peer as U+FFFD.
std::string NotUtf8(const std::string& text);

// "send <jid> <text>", "sendfile <jid> <path>", "sendpicture <jid> <path>" (the rest of `line` is the text or the path)
// and "resends"; false when the line is not a send command.
bool RunSendCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line,
                    std::ostream& out);
