#include "tools/kchat-host/requests_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/shown_text.h"

namespace {

using ns_kelu_messager::CKeluMessenger;

void VCards(CKeluMessenger* messenger, const std::vector<std::string>& words, std::ostream& out) {
  const bool force = words.size() > 1 && words[1] == "force";
  ns_kelu_messager::TextList jids;
  for (size_t i = force ? 2 : 1; i < words.size(); ++i) jids.push_back(Hux::FromUtf8(words[i].c_str()));
  if (jids.empty()) {
    out << UsageLine("vcards") << std::endl;
    return;
  }
  ns_kelu_messager::IKeluMessenger* api = messenger;
  const int result = api->RefreshBuddyVCards(jids, force ? 1 : 0);
  // 0: asked, or nothing to ask; else the chat client's code.
  out << "host: vcards -> " << CodeResult(CodeFamily::kChat, result) << std::endl;
}

// One contact's vCard in the standard form, unless the one held is under six hours old.
void VCard(CKeluMessenger* messenger, const std::vector<std::string>& words, std::ostream& out) {
  const bool force = words.size() == 3 && words[2] == "force";
  if (words.size() < 2 || words.size() > 3 || (words.size() == 3 && !force)) {
    out << UsageLine("vcard") << std::endl;
    return;
  }
  ns_kelu_messager::IKeluMessenger* api = messenger;
  // 1 for a contact (asked, or its vCard is fresh), 0 for a jid the messenger cannot take as one.
  const int result = api->RefreshBuddyVCardIfStale(Hux::FromUtf8(words[1].c_str()), force ? 1 : 0);
  out << "host: vcard " << ShownText(words[1]) << " -> " << result << std::endl;
}

void Invitations(CKeluMessenger* messenger, const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() == 3 && words[1] == "withdraw") {
    int64_t number = 0;
    if (!Hux::StringToInt64(words[2], &number)) {
      out << UsageLine("invitations") << std::endl;
      return;
    }
    ns_kelu_messager::IKeluMessenger* api = messenger;
    api->CancelMeetingInvitations(number);
    // Nothing refuses a withdrawal: the invitations of that meeting still in their window are taken back.
    out << "host: invitations withdraw " << number << " -> 1" << std::endl;
    return;
  }
  const auto entries = messenger->Invitations().Entries();
  out << "host: invitations -> " << entries.size() << std::endl;
  for (const auto& e : entries) {
    out << "host:   " << e.meetingNumber << " state " << e.state << " waiting " << e.waiting << " sent " << e.sent
        << std::endl;
  }
}

}  // namespace

bool RunRequestsCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty() || (words[0] != "vcards" && words[0] != "vcard" && words[0] != "invitations")) return false;
  CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: " << words[0] << " -> " << Word("no messenger account") << std::endl;
    return true;
  }
  if (words[0] == "vcards") {
    VCards(messenger, words, out);
  } else if (words[0] == "vcard") {
    VCard(messenger, words, out);
  } else {
    Invitations(messenger, words, out);
  }
  return true;
}
