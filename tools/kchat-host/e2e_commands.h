#pragma once
// The host's view of the messenger's end-to-end context and of the notification filter: "e2e" prints
// "host: e2e ready=<0|1> user=<jid or -> interval=<minutes>" then "host: e2e policy=<0|1>", and each announced message
// prints "host: notify <local id> <none|notify|suppress>" after its msg.OnNewMessage line. Main thread.

#include <iosfwd>
#include <string>
#include <vector>

#include "hux/cstring.h"

class IQVPTAppAPI;
namespace ns_kelu_messager {
class CKeluMessenger;
}

void NoteNotifyDecision(ns_kelu_messager::CKeluMessenger* messenger, const Hux::CStringW& session,
                        const Hux::CStringW& localId, std::ostream& out);
// "e2e", "e2e-enroll", "e2e-renew <jid>", "send-e2e <jid> <text>", "send-e2e-file <jid> <path>", "send-e2e-picture <jid> <path>
// [<previewPath>]", "picture-preview <jid> <localId>"; false when the line is none of them.
bool RunE2ECommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line, std::ostream& out);

inline constexpr char kE2ECommandsHelp[] =
    "e2e (the end-to-end context: ready, user, policy=<0|1> (the account's policy text from the server, or\n"
    "set at enrollment), own device and serial, each session's state and key ids, pending control messages and\n"
    "binds; never a key), e2e-enroll (with --e2e-directory: a device certificate of the folder's authority,\n"
    "registered; the authority is trusted from then on), e2e-renew <jid> (the chat's sending key ends now, as\n"
    "when its refresh period has passed: the next send makes and binds a new one), send-e2e <jid> <text>\n"
    "(sends encrypted),\n"
    "send-e2e-file <jid> <path> (the file is encrypted whole before it goes up, its key sealed under the\n"
    "session key; the receiver's download opens it), send-e2e-picture <jid> <path> [<previewPath>] (a picture,\n"
    "its preview sealed under the session key beside it), picture-preview <jid> <localId> (asks for a received\n"
    "picture's preview: host: picture-preview ... -> ready <path>|waiting <path or ->|none; a finished\n"
    "download prints msg.OnAutoRequestEvent <jid> <localId> <code>), history marks encrypted messages with e2e,\n"
    "each announced message prints host: notify <local id> <none|notify|suppress> (the notification filter),\n";
