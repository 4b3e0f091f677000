#include "tools/kchat-host/e2e_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_store/kelu_message.h"

namespace {

std::string Utf8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

const char* DecisionName(int decision) {
  switch (decision) {
    case 1: return "notify";
    case 2: return "suppress";
    default: return "none";
  }
}

}  // namespace

void NoteNotifyDecision(ns_kelu_messager::CKeluMessenger* messenger, const Hux::CStringW& session,
                        const Hux::CStringW& localId, std::ostream& out) {
  if (!messenger) return;
  const ns_kelu_messager::IKeluMessage* message =
      messenger->GetMessageContainer()->GetCachedMessageAdapter(session, localId);
  if (message) out << "host: notify " << Utf8(localId) << " " << DecisionName(message->GetNotifyDecision()) << std::endl;
}

bool RunE2ECommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 1 || words[0] != "e2e") return false;
  ns_kelu_messager::CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: e2e -> no messenger" << std::endl;
    return true;
  }
  ns_kelu_messager::CMSGE2EContext& e2e = messenger->E2EContext();
  const Hux::CStringW& jid = e2e.Jid();
  out << "host: e2e ready=" << e2e.IsReady() << " user=" << (jid.IsEmpty() ? std::string("-") : Utf8(jid))
      << " interval=" << e2e.IntervalMinutes() << std::endl;
  return true;
}
