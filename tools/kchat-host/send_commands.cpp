#include "tools/kchat-host/send_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_store/kelu_message.h"
#include "tools/kchat-host/chat_commands.h"
#include "tools/kchat-host/chat_failure_report.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/result_text.h"
#include "tools/kchat-host/shown_text.h"

namespace {

using ns_kelu_messager::IKeluMessenger;

// The rest of the line after the first two words, so a text or a path may hold blanks.
std::string Rest(const std::string& line, const std::vector<std::string>& words) {
  size_t at = line.find(words[0]) + words[0].size();
  at = line.find(words[1], at) + words[1].size();
  while (at < line.size() && line[at] == ' ') ++at;
  return line.substr(at);
}

// Reached through virtual operations and inline accessors only: the module exports no symbols.
std::string StateOf(ns_kelu_messager::CKeluMessenger* messenger, const Hux::CStringW& session,
                    const Hux::CStringW& localId) {
  ns_kelu_messager::CKeluMessage* message = messenger->GetMessageContainer()->GetCachedMessageAdapter(session, localId);
  if (!message) return Word("not-stored");
  const ns_kelu_messager::IKeluMessage* view = message;
  return MessageStateName(view->GetMessageState());
}

}  // namespace

std::string NotUtf8(const std::string& text) {
  // The conversion keeps every UTF-8 text as it is and replaces what is not, from its first byte on.
  const std::string kept = Hux::Utf16ToUtf8(Hux::Utf8ToUtf16(text));
  if (kept == text) return std::string();
  size_t at = 0;
  while (at < text.size() && at < kept.size() && text[at] == kept[at]) ++at;
  return std::string(Word("bad text")) + " (byte " + std::to_string(at + 1) + " is not UTF-8)";
}

const char* MessageStateName(int state) {
  switch (state) {
    case ns_kelu_messager::kMessageStateSending:
      return Word("sending");
    case ns_kelu_messager::kMessageStateSent:
      return Word("sent");
    case ns_kelu_messager::kMessageStateReceived:
      return Word("received");
    case ns_kelu_messager::kMessageStateDecrypted:
      return Word("decrypted");
    case ns_kelu_messager::kMessageStateSendFailed:
      return Word("failed");
    case ns_kelu_messager::kMessageStateNotMember:
      return Word("not-member");
    // An encrypted message that did not open, or whose key is not here now.
    case ns_kelu_messager::kMessageStateDecryptFailed:
    case ns_kelu_messager::kMessageStateDecryptRefused:
      return Word("cannot-be-opened");
    case ns_kelu_messager::kMessageStateKeyWait11:
    case ns_kelu_messager::kMessageStateKeyWait12:
    case ns_kelu_messager::kMessageStateKeyWait13:
      return Word("key-missing");
    default:
      return Word("other");
  }
}

namespace {

void ListResends(ns_kelu_messager::CKeluMessenger* messenger, std::ostream& out) {
  const auto& entries = messenger->ResendQueue().Entries();
  out << "host: resends -> " << entries.size() << std::endl;
  for (const auto& entry : entries) {
    out << "host: resend " << ShownText(entry.sessionId) << " " << ShownText(entry.localId) << " "
        << ShownText(entry.messageId) << " " << ShownText(entry.webFileId) << " kind " << entry.kind << " state "
        << entry.state << " tries " << entry.retries << std::endl;
  }
}

}  // namespace

bool RunSendCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, const std::string& line,
                    std::ostream& out) {
  if (words.size() == 1 && words[0] == "resends") {
    ns_kelu_messager::CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
    if (messenger) {
      ListResends(messenger, out);
    } else {
      out << "host: resends -> " << Word("no messenger account") << std::endl;
    }
    return true;
  }
  if (words.empty() || (words[0] != "send" && words[0] != "sendfile" && words[0] != "sendpicture")) return false;
  if (words.size() < 3) {
    out << UsageLine(words[0]) << std::endl;
    return true;
  }
  ns_kelu_messager::CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: " << words[0] << " -> " << Word("no messenger account") << std::endl;
    return true;
  }
  IKeluMessenger* facade = messenger;
  const Hux::CStringW jid = Hux::FromUtf8(words[1].c_str());
  const Hux::CStringW rest = Hux::FromUtf8(Rest(line, words).c_str());
  Hux::CStringW localId;
  if (words[0] == "send") {
    // Refused rather than sent with its bytes replaced: the peer would read another text than the one typed.
    if (const std::string why = NotUtf8(Rest(line, words)); !why.empty()) {
      out << "host: send " << words[1] << " -> 0 - " << why << std::endl;
      return true;
    }
    // The central send answers the code that says why nothing was stored.
    ns_kelu_messager::MessageSendRecord record;
    record.sessionId = jid;
    record.body = rest;
    ns_kelu_messager::MessageSendResult sent;
    const int code = facade->SendMessageRecord(record, &sent);
    localId = sent.localId;
    std::string state = code != 0           ? Word("not-stored") + (" " + ErrorText(CodeFamily::kSend, code))
                        : localId.IsEmpty() ? Word("held")
                                            : StateOf(messenger, jid, localId);
    // Queued while the chat cannot sign in: the user is told why it waits, not that it is on its way.
    if (state == Word("sending") && !IsChatLoggedIn(api)) {
      if (const std::string why = ChatFailureReport::WhyWaiting(); !why.empty())
        state = Word("waiting") + (" (" + why + ")");
    }
    out << "host: send " << words[1] << " -> " << (code == 0 ? 1 : 0) << " "
        << (localId.IsEmpty() ? "-" : ShownText(localId)) << " " << state << std::endl;
  } else if (words[0] == "sendpicture") {
    // The central send answers the code the picture send keeps to itself.
    ns_kelu_messager::MessageSendRecord record;
    record.kind = ns_kelu_messager::kSendKindPicture;
    record.sessionId = jid;
    record.localPath = rest;
    ns_kelu_messager::MessageSendResult sent;
    const int code = facade->SendMessageRecord(record, &sent);
    out << "host: sendpicture " << words[1] << " -> " << (code == 0 ? 1 : 0) << " "
        << (sent.localId.IsEmpty() ? "-" : ShownText(sent.localId))
        << (code == 0 ? std::string() : " " + ErrorText(CodeFamily::kSend, code)) << std::endl;
  } else {
    const int code = facade->SendFileMessage(jid, Hux::CStringW(), rest, &localId);
    out << "host: sendfile " << words[1] << " -> " << (code == 0 ? 1 : 0) << " "
        << (localId.IsEmpty() ? "-" : ShownText(localId))
        << (code == 0 ? std::string() : " " + ErrorText(CodeFamily::kSend, code)) << std::endl;
  }
  return true;
}
