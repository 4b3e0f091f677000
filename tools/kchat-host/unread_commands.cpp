/*
 * Prints the unread state of the chat sessions, or marks and unmarks a single message.
 * RunUnreadCommand checks the words and the messenger; the bare command goes to ListUnread, which
 * sets the adaptor's counts beside the count each session stores, while the four-word forms find
 * the session by jid and call it directly. As long as the first word is "unread" the result is
 * true, even after a usage or account error.
 */
#include "tools/kchat-host/unread_commands.h"

#include <ostream>

#include "app/ptapp_api.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger/unread_data_adaptor_impl.h"
#include "messenger_store/kelu_chat_session.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/shown_text.h"
#include "tools/kchat-host/result_text.h"

namespace {

using ns_kelu_messager::IKeluChatSession;
using ns_kelu_messager::IKeluMessenger;

// Reached through virtual operations and inline accessors only: the module exports no symbols.
void ListUnread(ns_kelu_messager::CKeluMessenger* messenger, std::ostream& out) {
  IKeluMessenger* api = messenger;
  ns_kelu_messager::UnreadDataAdaptorImpl* adaptor = messenger->GetUnreadAdaptorImpl();
  if (!adaptor) {
    out << "host: unread -> " << Word("no adaptor") << std::endl;
    return;
  }
  // Taken once, so the printed total and the loop bound agree. A null session is skipped below but
  // still counted in that total.
  const int sessions = api->GetSessionListCount();
  out << "host: unread -> " << sessions << " sessions, marked " << adaptor->GetMarkedUnreadTotal() << ", all known "
      << (adaptor->IsReadyForAll() ? 1 : 0) << std::endl;
  for (int i = 0; i < sessions; ++i) {
    IKeluChatSession* session = api->GetSessionListAt(i);
    if (!session) continue;
    const Hux::CStringW id = session->GetSessionId();
    // The adaptor's count and the session's own stored count are printed side by side, so a
    // difference between the two shows in one line.
    out << "host: unread " << ShownText(id) << " " << adaptor->GetSessionUnreadCount(id) << " stored "
        << session->GetUnreadCount() << " marked " << adaptor->GetSessionMarkedUnreadCount(id) << std::endl;
  }
}

}  // namespace

bool RunUnreadCommand(IQVPTAppAPI* api, const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty() || words[0] != "unread") return false;
  ns_kelu_messager::CKeluMessenger* messenger = api ? api->GetMessenger() : nullptr;
  if (!messenger) {
    out << "host: unread -> " << Word("no messenger account") << std::endl;
    return true;
  }
  if (words.size() == 1) {
    ListUnread(messenger, out);
    return true;
  }
  if (words.size() != 4 || (words[1] != "mark" && words[1] != "unmark")) {
    out << UsageLine("unread") << std::endl;
    return true;
  }
  // An unknown jid leaves the session null, and the result then stays 0 without a message of its
  // own.
  IKeluChatSession* session = static_cast<IKeluMessenger*>(messenger)->FindSession(Hux::FromUtf8(words[2]));
  const Hux::CStringW messageId = Hux::FromUtf8(words[3]);
  int result = 0;
  if (session)
    result = words[1] == "mark" ? session->MarkMessageUnread(messageId) : session->UnmarkMessageUnread(messageId);
  out << "host: unread " << words[1] << " -> " << result << std::endl;
  return true;
}
