/*
 * Copies a message into a database row and back. The row keeps a direction and the other party's
 * jid instead of a sender and a receiver, so both ways need the user's own jid to tell the two
 * apart. Each way ends by handing the row to the message for its extra fields.
 */
#include "messenger_store/message_row.h"

#include "hux/number.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/message_attachment.h"
#include "messenger_store/text_split.h"

namespace ns_kelu_messager {

namespace {
// Jids "a" and "b" append "a;b;"; the closing separator does no harm, since the split drops empty
// pieces.
void AppendMentionList(const std::vector<Hux::CStringW>& mentions, Hux::CStringW& text) {
  for (const auto& jid : mentions) {
    text += jid;
    text += u';';
  }
}
}  // namespace

Hux::CStringW JoinMentionList(const std::vector<Hux::CStringW>& mentions) {
  Hux::CStringW text;
  AppendMentionList(mentions, text);
  return text;
}

std::vector<Hux::CStringW> SplitMentionList(const Hux::CStringW& text) { return SplitNonEmpty(text, u';', false); }

bool MessageToRow(const CKeluMessage* message, const Hux::CStringW& myJid, MessageRow& row) {
  if (!message) return false;
  // Every field is assigned, so a row used before is filled as a fresh one; copies into its texts reuse their
  // buffers.
  int64_t rowId = -1;
  // Whatever a failed parse leaves in rowId, an id that is no number is stored as -1.
  if (!Hux::StringToInt64(message->LocalIdRef(), &rowId)) rowId = -1;
  row.row_id = static_cast<int32_t>(rowId);
  row.time = message->GetTime();
  row.sender_name = message->SenderNameRef();
  row.sender_resource = message->GetSenderResource();
  row.body = message->BodyTextRef();
  row.giphy_id = message->GiphyIdRef();
  // A message the user sent to themselves counts as outgoing, with their own jid as the peer.
  if (message->SenderJidRef() == myJid) {
    row.outgoing = 1;
    row.peer_jid = message->ReceiverJidRef();
  } else {
    row.outgoing = 0;
    row.peer_jid = message->SenderJidRef();
  }
  row.group_id = message->SessionIdRef();
  row.message_type = message->GetContentType();
  row.state = message->GetMessageState();
  row.message_id = message->MessageIdRef();
  row.server_time_text = message->GetServerTimeText();
  row.read = message->IsUnread() ? 0 : 1;
  row.server_time = message->GetServerTimeValue();
  row.update_time = message->GetUpdateTime();
  row.xmpp_value = message->GetXmppValue();
  row.archive_id = message->GetArchiveId();
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  IKeluFile* file = message->PeekAttachment();
  row.attachment_row_id = access && file ? access->GetRowId(file) : -1;
  // Emptied first because the mentions are appended to what the text already holds.
  row.mention_list.Empty();
  AppendMentionList(message->GetMentionList(), row.mention_list);
  row.flags = 0;
  row.extension_items.clear();
  if (!(row.e2e_info == MessageE2EInfo())) row.e2e_info = MessageE2EInfo();
  // Runs last, after the flags, extension items and e2e info are reset, so that what it writes is
  // not wiped and nothing stays from the row's earlier message.
  message->SaveRowExtras(row);
  return true;
}

void FillMessageFromRow(const MessageRow& row, const Hux::CStringW& myJid, CKeluMessage& message) {
  // Going through uint32_t makes row id -1 the text "4294967295", which MessageToRow parses and
  // narrows back to -1.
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
  // An empty stored body leaves the message's body as it was.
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
