#pragma once
// The host's view of the messenger's end-to-end context and of the notification filter: "e2e" prints
// "host: e2e ready=<0|1> user=<jid or -> interval=<minutes>", and each announced message prints
// "host: notify <local id> <none|notify|suppress>" after its msg.OnNewMessage line. Main thread.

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
// "e2e"; false when the line is not it.
bool RunE2ECommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out);

inline constexpr char kE2ECommandsHelp[] =
    "e2e (whether the messenger's end-to-end context is ready, its signed-in user and check interval),\n"
    "each announced message prints host: notify <local id> <none|notify|suppress> (the notification filter),\n";
