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

// "send <jid> <text>", "sendfile <jid> <path>", "sendpicture <jid> <path>" (the rest of `line` is the text or the path)
// and "resends"; false when the line is not a send command.
bool RunSendCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line,
                    std::ostream& out);

inline constexpr char kSendCommandsHelp[] =
    "send <jid> <text> (sends a chat message; prints its local id and state: sending, sent, failed, not-member;\n"
    "  or \"- held\" for a text that went out but the store refused: no local id yet, stored once writes work again;\n"
    "  the first msg.OnMessageSendResult <jid> <local id> 0 means stored and queued, not delivered; how it ends\n"
    "  prints as another msg.OnMessageSendResult <jid> <local id> <code>: 0 the server took it (sent), -1 bounced\n"
    "  or connection lost, 5003 given up after the resend window, a send code with no local id when nothing was\n"
    "  stored; quit waits up to 3 s for messages in flight to be taken),\n"
    "resends (the resend queue: messages to send or upload again and pictures or audio to download, with their\n"
    "  session, local id, message id, web file id, kind, state and tries; a given-up entry prints as\n"
    "  msg.OnMessageSendResult ... 5003, msg.OnAutoRequestEvent ... 5003 or msg.OnMessageFileEvent ... 5003),\n"
    "sendfile <jid> <path> (sends a file; prints the send's result code, the local id and the last error),\n"
    "sendpicture <jid> <path> (sends a JPEG, PNG or GIF picture; prints 1 when taken, the local id and the last\n"
    "  error; the receiver's host downloads a received picture without being asked),\n";
