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
