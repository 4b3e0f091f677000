#include <set>

#include "hux/log.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/kelu_file.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"

// History that reaches the store outside the live receive road: the web service's history reply (stanza
// texts per session), and messages the XMPP client hands back marked as history, which are stored without
// the live road's side effects (no unread count, no notice, no new-message event).

namespace ns_kelu_messager {

namespace {

HistoryRequestHeader HeaderOf(const qvx_xmpp::HistoryBatchParam& batch) {
  return HistoryRequestHeader{batch.requestType, Hux::CStringA(batch.requestId), batch.requestOption};
}

}  // namespace

// ---- the web service's history reply

void CKeluMessenger::OnQueryMessagesReply(const Hux::CStringW& requestId, int code, const Hux::CStringA* reply) {
  const std::set<Hux::CStringW> none;
  auto report = [&](const Hux::CStringW& session, const std::set<Hux::CStringW>& ids) {
    if (ui_) ui_->OnHistoryQueryDone(code, requestId, session, ids);
  };
  if (code != kHistoryQuerySuccess) {
    report(Hux::CStringW(), none);
    return;
  }
  Json::Value root;
  std::string error;
  if (!reply || !Hux::ParseOutsideJson(reply->view(), &root, &error) || !root.isArray() || root.empty()) {
    if (reply && !error.empty()) Hux::LogWarning("messenger", "A history reply was refused: %s", error);
    report(Hux::CStringW(), none);
    return;
  }
  std::set<Hux::CStringW> seen;
  std::map<Hux::CStringW, std::set<Hux::CStringW>> stored;
  for (const Json::Value& element : root) {
    if (!element.isObject()) continue;
    const Json::Value& sessionValue = element["session"];
    // A session that is no text names no session: its messages would have nowhere to go.
    if (!sessionValue.isNull() && !sessionValue.isString()) continue;
    const Hux::CStringW session = Hux::FromUtf8(sessionValue.isString() ? sessionValue.asString() : std::string());
    seen.insert(session);
    const Json::Value& messages = element["messages"];
    if (!messages.isArray()) {
      report(session, none);
      continue;
    }
    for (const Json::Value& text : messages) {
      if (!text.isString()) continue;
      std::unique_ptr<qvx_xmpp::IMMessageParam> record = ParseMessageStanza(Hux::CStringA(text.asString()));
      if (!record) continue;
      if (xmpp_.HandleHistoryMessage(*record, session)) stored[session].insert(record->messageId);
    }
  }
  if (stored.empty()) {
    if (seen.empty()) report(Hux::CStringW(), none);
    for (const Hux::CStringW& session : seen) report(session, none);
  }
  for (const auto& [session, ids] : stored) report(session, ids);
}

// ---- history messages handed back by the XMPP client

int32_t CKeluMessenger::OnHistoryMessageReceived(CKeluMessage* message, const Hux::CStringW&, const Hux::CStringW&,
                                                 const Hux::CStringW&, const qvx_xmpp::HistoryBatchParam& batch) {
  if (!message) return 0;
  const HistoryRequestHeader header = HeaderOf(batch);
  const Hux::CStringW batchMessageId = Hux::FromUtf8(batch.messageId);
  // The tracker hears of every entry after the store work, so a session completes only once its last
  // message is stored.
  auto tell = [&] {
    if (historyTracker_) historyTracker_->OnMessage(batchMessageId, header);
  };
  const Hux::CStringW sessionId = message->GetOwnerSessionId();
  int created = 0;
  CKeluChatSession* session = data_.GetOrCreateSessionAdapter(sessionId, &created);
  if (!session) {
    tell();
    FreeReceived(message);
    return 0;
  }
  if (CKeluMessage* held = session->FindMessage(message->GetMessageId())) {
    if (held->GetServerTimeMs() == 0 && message->GetServerTimeMs() != 0) {
      held->SetServerTimeText(message->GetServerTimeText());
      held->SetServerTimeValue(message->GetServerTimeValue());
      data_.UpdateMessageRow(held, 0, nullptr);
    }
    tell();
    FreeReceived(message);
    return 1;
  }
  if (data_.IsMessageStored(sessionId, message->GetMessageId())) {
    data_.GetOrLoadMessage(sessionId, message->GetMessageId());
    tell();
    FreeReceived(message);
    return 1;
  }
  const Hux::CStringW me = GetMyJID();
  if (!me.IsEmpty() && message->GetSenderJid() == me && message->GetBundleFlag() == 0) message->SetReadDirect(1);
  if (message->GetAttachment()) RegisterAttachment(message);
  int changed = 0;
  if (data_.AddNewMessageEx(message, &changed, 1)) {
    NoteStoreWrite(true);
    NoteStoredAgain(*message);
    readState_.OnMessageStored(sessionId, message->GetArchiveId(), message->GetServerTimeMs());
    tell();
    return 1;
  }
  NoteStoreWrite(false);
  ++storeFailures_;
  tell();
  FreeReceived(message);
  return 0;
}

int32_t CKeluMessenger::OnHistoryMessageSkipped(const qvx_xmpp::HistoryBatchParam& batch) {
  if (historyTracker_) historyTracker_->OnSkipped(Hux::FromUtf8(batch.messageId), HeaderOf(batch));
  return 1;
}

}  // namespace ns_kelu_messager
