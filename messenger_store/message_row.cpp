#include "messenger_store/message_row.h"

#include "hux/number.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/message_attachment.h"
#include "messenger_store/text_split.h"

namespace ns_kelu_messager {

Hux::CStringW JoinMentionList(const std::vector<Hux::CStringW>& mentions) {
  Hux::CStringW text;
  for (const auto& jid : mentions) {
    text += jid;
    text += u';';
  }
  return text;
}

std::vector<Hux::CStringW> SplitMentionList(const Hux::CStringW& text) { return SplitNonEmpty(text, u';', false); }

bool MessageToRow(const CKeluMessage* message, const Hux::CStringW& myJid, MessageRow& row) {
  if (!message) return false;
  int64_t rowId = -1;
  if (!Hux::StringToInt64(message->GetLocalId(), &rowId)) rowId = -1;
  row.row_id = static_cast<int32_t>(rowId);
  row.time = message->GetTime();
  row.sender_name = message->GetSenderName();
  row.sender_resource = message->GetSenderResource();
  row.body = message->GetBodyText();
  row.giphy_id = message->GetGiphyId();
  if (message->GetSenderJid() == myJid) {
    row.outgoing = 1;
    row.peer_jid = message->GetReceiverJid();
  } else {
    row.outgoing = 0;
    row.peer_jid = message->GetSenderJid();
  }
  row.group_id = message->GetSessionId();
  row.message_type = message->GetContentType();
  row.state = message->GetMessageState();
  row.message_id = message->GetMessageId();
  row.server_time_text = message->GetServerTimeText();
  row.read = message->IsUnread() ? 0 : 1;
  row.server_time = message->GetServerTimeValue();
  row.update_time = message->GetUpdateTime();
  row.xmpp_value = message->GetXmppValue();
  row.archive_id = message->GetArchiveId();
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  IKeluFile* file = message->PeekAttachment();
  row.attachment_row_id = access && file ? access->GetRowId(file) : -1;
  row.mention_list = JoinMentionList(message->GetMentionList());
  message->SaveRowExtras(row);
  return true;
}

void FillMessageFromRow(const MessageRow& row, const Hux::CStringW& myJid, CKeluMessage& message) {
  message.SetLocalId(Hux::UInt64ToStringW(static_cast<uint32_t>(row.row_id)));
  message.SetTime(row.time);
  message.SetSenderName(row.sender_name);
  message.SetXmppValue(row.xmpp_value);
  message.SetSessionId(row.group_id);
  if (row.outgoing) {
    message.SetSenderJid(myJid);
    message.SetReceiverJid(row.peer_jid);
  } else {
    message.SetSenderJid(row.peer_jid);
    message.SetReceiverJid(myJid);
    message.SetSenderResource(row.sender_resource);
  }
  message.SetContentType(row.message_type);
  if (!row.body.IsEmpty()) message.SetBodyText(row.body);
  int state = row.state;
  if (state == kMessageStateSending) {
    state = kMessageStateSendFailed;
  } else if (state == kMessageStateKeyWait11 || state == kMessageStateKeyWait13) {
    state = kMessageStateReceived;
  }
  message.SetState(state);
  message.SetReadDirect(row.read);
  message.SetMessageId(row.message_id);
  message.SetServerTimeText(row.server_time_text);
  message.SetServerTimeValue(row.server_time);
  message.SetArchiveId(row.archive_id);
  message.SetUpdateTime(row.update_time);
  message.SetGiphyId(row.giphy_id);
  if (!row.mention_list.IsEmpty()) message.SetMentionList(SplitMentionList(row.mention_list));
  message.LoadRowExtras(row);
}

}  // namespace ns_kelu_messager
