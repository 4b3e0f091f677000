// What chat sessions ask of the messenger (save, clear, prepare files, record deletions for the
// history sync), deleting every stored message, and starting a meeting from a chat.

#include "hux/number.h"
#include "hux/time.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

namespace {

// Milliseconds since 1970, one second ahead: a cleared history covers everything up to now.
int64_t NowPlusOneSecondMs() {
  return (Hux::Time::Now().ToInternalValue() - Hux::Time::kTimeTToMicrosecondsOffset) / 1000 + 1000;
}

constexpr int kMeetingKindBuddy = 0;
constexpr int kMeetingKindGroup = 1;
constexpr int kMeetingNoSession = 6;
constexpr int kMeetingNotFound = 1;

}  // namespace

int CKeluMessenger::ClearSessionMessages(CKeluChatSession* session) {
  if (!session) return 0;
  SyncClearedHistory(session);
  return data_.ClearSessionMessages(session);
}

int CKeluMessenger::RecordDeletedMessage(CKeluChatSession* session, CKeluMessage* message) {
  if (!session || !message || !HistorySync()) return 0;
  HistorySyncRecord record;
  record.sessionId = session->GetSessionId();
  record.groupFlag = session->IsGroup();
  record.messageId = message->GetMessageId();
  record.count = 0;
  int64_t serverTime = 0;
  if (!Hux::StringToInt64(message->GetServerTimeText(), &serverTime)) serverTime = 0;
  record.serverTime1 = serverTime;
  record.serverTime2 = serverTime;
  Hux::CStringW requestId;
  return HistorySync()->RequestHistoryUntracked(record, &requestId);
}

void CKeluMessenger::SyncDeletedMessage(CKeluChatSession* session, CKeluMessage* message, int) {
  RecordDeletedMessage(session, message);
}

int CKeluMessenger::RecordClearedHistory(CKeluChatSession* session) {
  if (!session || !HistorySync()) return 0;
  HistorySyncRecord record;
  record.sessionId = session->GetSessionId();
  record.groupFlag = session->IsGroup();
  record.count = 0;
  CKeluMessage* last = session->GetLastMessage();
  const int64_t lastTime = last ? last->GetServerTimeMs() : 0;
  record.serverTime2 = lastTime ? lastTime : NowPlusOneSecondMs();
  Hux::CStringW requestId;
  return HistorySync()->RequestHistoryUntracked(record, &requestId);
}

void CKeluMessenger::SyncClearedHistory(CKeluChatSession* session) { RecordClearedHistory(session); }

int CKeluMessenger::SaveSession(CKeluChatSession* session, int listChanged, int clearUnread) {
  if (!session) return 0;
  data_.SaveSessionRow(session, clearUnread);
  if (listChanged) RequestSessionListRefresh();
  return 1;
}

int CKeluMessenger::SaveSessionValues(CKeluChatSession* session, int64_t readMarker, int32_t* unreadCount) {
  if (!session) return 0;
  const auto bits = static_cast<uint64_t>(readMarker);
  data_.SaveSessionReadState(session, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), unreadCount);
  return 1;
}

int CKeluMessenger::PrepareMessageFile(CKeluMessage* message) {
  if (!message) return 0;
  IKeluFile* file = message->PeekAttachment();
  CKeluPictureFile* picture = file ? file->AsPictureFile() : nullptr;
  if (picture && !picture->GetWebFileId().IsEmpty()) {
    IKeluFileDownloadInfo* bound = picture->GetDownloadInfo();
    if (bound && bound->IsPreviewDownloaded() && !bound->GetPreviewPath().IsEmpty()) return 0;
    IKeluFileDownloadInfo* stored = bound ? nullptr : data_.GetFileDownloadInfo(picture->GetWebFileId());
    if (stored && stored->IsPreviewDownloaded() && !stored->GetPreviewPath().IsEmpty()) {
      // Another message of the same web file brought the preview already.
      picture->SetLocalPath(stored->GetLocalPath());
      picture->SetPreviewPath(stored->GetPreviewPath());
      picture->SetPreviewDownloadResult(1);
      picture->SetTransferState(stored->GetTransferState());
      picture->SetDownloadInfo(stored);
      data_.UpdateFileInfo(picture);
      if (ui_) ui_->OnAutoRequestEvent(message->GetOwnerSessionId(), message->GetLocalId(), 0);
      return 1;
    }
  }
  resendQueue_.CheckMessageFile(message);
  return 1;
}

int CKeluMessenger::PrepareMessageFiles(const std::vector<CKeluMessage*>& messages) {
  for (CKeluMessage* message : messages) {
    if (message) PrepareMessageFile(message);
  }
  return 1;
}

CKeluMessage* CKeluMessenger::FindMessageByKey(const Hux::CStringW& localId, const Hux::CStringW& sessionId) {
  CKeluChatSession* session = data_.FindSession(sessionId);
  return session ? session->GetCachedMessage(localId) : nullptr;
}

int CKeluMessenger::PrepareMessageFilesById(CKeluChatSession* session, const std::vector<Hux::CStringW>& localIds) {
  if (!session || localIds.empty()) return 0;
  for (const Hux::CStringW& localId : localIds) {
    if (CKeluMessage* message = FindMessageByKey(localId, session->GetSessionId())) PrepareMessageFile(message);
  }
  return 1;
}

int CKeluMessenger::DeleteAllMessages() { return data_.ClearAllMessages(); }

// The host takes (video flag, JID, name, e-mail, phone, b, c, call kind). As built: the chat's kind goes to
// the first place, JID, name and e-mail to theirs, the phone stays empty (the avatar text has no place),
// and the three values of the caller fill the last three places in their order.
int CKeluMessenger::StartMeetingFromChat(const Hux::CStringW& groupJid, const Hux::CStringW& buddyJid, int64_t a,
                                         int64_t b, int64_t c) {
  if (!host_) return kMeetingNotFound;
  const int callKind = static_cast<int>(c);
  if (!groupJid.IsEmpty()) {
    CKeluGroup* group = data_.FindGroup(groupJid);
    if (!group) return kMeetingNotFound;
    return host_->StartMeetingFromMessenger(kMeetingKindGroup, groupJid, group->GetName(), Hux::CStringW(),
                                            Hux::CStringW(), a, b, callKind);
  }
  if (buddyJid.IsEmpty()) return kMeetingNoSession;
  IKeluBuddy* buddy = data_.GetBuddy(buddyJid, 0);
  if (!buddy) return kMeetingNotFound;
  // Only a buddy whose JID is its e-mail address at the user's XMPP domain is started with its e-mail.
  const Hux::CStringW email = buddy->GetEmail();
  Hux::CStringW passedEmail;
  if (!email.IsEmpty() && buddy->GetJid() == email + u"@" + GetMyXmppDomain()) passedEmail = email;
  return host_->StartMeetingFromMessenger(kMeetingKindBuddy, buddyJid, buddy->GetDisplayName(), passedEmail,
                                          Hux::CStringW(), a, b, callKind);
}

}  // namespace ns_kelu_messager
