// File-information notices from the service: a shared file's new name, new shares, unshares and removals
// applied to the stored files and the messages that carry them.

#include <algorithm>
#include <set>

#include "messenger_files/file_transfer_info.h"
#include "chat_transport/xmpp_sender_checks.h"
#include "hux/log.h"
#include "hux/string_convert.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/msg_file_content_mgr.h"
#include "messenger_store/kelu_message.h"
#include "qv_webservice/crypto_service.h"

namespace ns_kelu_messager {

namespace {

constexpr int kNoticeNewName = 0;
constexpr int kNoticeShared = 1;
constexpr int kNoticeUnshared = 2;
constexpr int kNoticeRemoved = 3;
constexpr size_t kMaxFileNameUnits = 255;
constexpr int32_t kSyncAfterUnshare = 2;
constexpr int32_t kTransferFailed = 1;
const Hux::CStringW kActionSticker(u"5");

// A sticker change made elsewhere, as the sticker manager takes it: a notice (source 2) of the operation.
FileTransferInfo StickerNotice(int operation, const Hux::CStringW& webFileId) {
  FileTransferInfo info;
  info.resultFlag = FileTransferInfo::kSourceNotice;
  info.kind = operation;
  info.thirdSub.first = webFileId;
  return info;
}

// The text decoded by the host's crypto service; false when there is none or it refuses the text.
bool DecodeNoticeText(IKeluMessagerUtil* host, const Hux::CStringW& text, Hux::CStringW* out) {
  IE2ECryptoService* crypto = host ? host->GetCryptoService() : nullptr;
  if (!crypto || text.IsEmpty()) return false;
  Hux::CStringA raw;
  if (!crypto->Decode(Hux::CStringA(Hux::Utf16ToUtf8(text.view()).c_str()), raw)) return false;
  *out = Hux::FromUtf8(raw.c_str());
  return true;
}

}  // namespace

Hux::CStringW CKeluMessenger::SafeFileBaseName(const Hux::CStringW& name) {
  std::u16string text(name.view());
  const size_t slash = text.find_last_of(u"/\\");
  if (slash != std::u16string::npos) text.erase(0, slash + 1);
  std::erase_if(text, [](char16_t c) { return c < 0x20 || c == 0x7f; });
  if (text.empty() || text == u"." || text == u".." || text.size() > kMaxFileNameUnits) return Hux::CStringW();
  return Hux::CStringW(text);
}

int CKeluMessenger::ReadFileInfoNotice(const qvx_xmpp::FileNotifyParam& notice, FileInfoNoticeRecord* out) {
  if (!out || !notice.IsValid()) return 0;
  out->kind = notice.kind;
  out->webFileId = notice.fileId;
  out->senderText = notice.text1;
  out->id = (static_cast<int64_t>(notice.value2) << 32) | static_cast<uint32_t>(notice.value1);
  if (!DecodeNoticeText(host_, notice.text3, &out->text)) out->text = notice.text3;
  if (notice.kind == kNoticeShared) {
    std::set<IKeluFile*> files;
    const int found = data_.FindMessagesByFileWebId(notice.fileId, files);
    for (IKeluFile* file : files) {
      data_.SaveFileInfo(file);
      if (CKeluMessage* message = data_.FindMessage(file->GetSessionId(), file->GetMessageFileId())) {
        out->list.push_back(message->GetOwnerSessionId());
      }
    }
    return found;
  }
  if (notice.kind == kNoticeUnshared) {
    const Hux::CStringW me = GetMyJID();
    for (const Hux::CStringW& jid : notice.jids) out->list.push_back(jid == me ? notice.text1 : jid);
    return 1;
  }
  return 0;
}

int CKeluMessenger::RemoveFileShareActions(const Hux::CStringW& webFileId, const std::set<Hux::CStringW>& sessions) {
  if (webFileId.IsEmpty()) return 0;
  if (sessions.empty()) return 1;
  IKeluFile* file = data_.GetFileByWebId(webFileId);
  if (file && !file->GetShareInfo()) file->SetShareInfo(data_.GetFileShareInfo(webFileId, 1024));
  IKeluFileShareInfo* info = file ? file->GetShareInfo() : nullptr;
  if (!info) return 0;
  std::vector<IKeluShareAction*> doomed;
  for (uint64_t i = 0; i < info->GetActionCount(); ++i) {
    IKeluShareAction* action = info->GetActionAt(i);
    if (action && sessions.count(action->GetSharedSessionId())) doomed.push_back(action);
  }
  for (IKeluShareAction* action : doomed) {
    // The store removes it from the share info too; an action it did not hold still leaves the file.
    if (!data_.DeleteShareAction(action)) info->RemoveAction(action);
  }
  return 1;
}

int CKeluMessenger::DeleteOwnUnsharedFile(const Hux::CStringW& webFileId) {
  if (webFileId.IsEmpty()) return 0;
  IKeluFile* file = data_.GetFileByWebId(webFileId);
  if (!file) return 1;
  IKeluFileShareInfo* info = file->GetShareInfo();
  if (file->GetOwnerJid() == GetMyJID() && (!info || info->GetActionCount() == 0)) {
    return data_.DeleteFileByWebId(webFileId);
  }
  return 1;
}

void CKeluMessenger::ReportFileRemovedToTransfers(const Hux::CStringW& webFileId) {
  if (!transfers_) return;
  QV_webservice::IKeluFileService* service = FileService();
  for (const Hux::CStringW& requestId : transfers_->ListTransfersOfWebFile(webFileId)) {
    transfers_->RemoveTransferByRequestId(requestId, nullptr);
    if (service) service->CancelRequest(requestId, 1);
    if (ui_) ui_->OnListedFileDownloaded(requestId, webFileId, kTransferFailed);
  }
}

int CKeluMessenger::IsOwnFileOfJid(const Hux::CStringW& jid, const qvx_xmpp::FileNotifyParam& notice) {
  if (!fileContent_ || jid.IsEmpty() || !notice.IsValid()) return 1;
  IKeluFile* file = data_.GetFileByWebId(notice.fileId);
  if (!file) {
    std::set<IKeluFile*> carried;
    data_.FindMessagesByFileWebId(notice.fileId, carried);
    if (!carried.empty()) file = *carried.begin();
  }
  if (!file) return 1;
  return file->GetOwnerJid() == GetMyJID() && jid == file->GetOwnerJid() ? 1 : 0;
}

void CKeluMessenger::NotifyStickerFileRemoved(const qvx_xmpp::FileNotifyParam& notice) {
  if (stickerCallback_) {
    stickerCallback_->OnRemoveDone(StickerNotice(FileTransferInfo::kKindStickerRemove, notice.fileId));
  }
}

int CKeluMessenger::ProcessFileInfoRecord(const Hux::CStringW& jid, const qvx_xmpp::FileNotifyParam& notice) {
  // Notices change the user's files and messages: a chat peer may not send them, only the service.
  if (!IsServiceJid(jid, GetMyJID())) {
    Hux::LogWarning("messenger", "a file notice from a chat peer was dropped");
    return 1;
  }
  FileInfoNoticeRecord record;
  ReadFileInfoNotice(notice, &record);
  // Asked before the notice changes anything: whether the file was known and not the user's own.
  const int ownFile = IsOwnFileOfJid(jid, notice);
  const Hux::CStringW webFileId = notice.fileId;
  int result = 1;
  switch (notice.kind) {
    case kNoticeNewName: {
      Hux::CStringW decoded;
      if (!DecodeNoticeText(host_, notice.text3, &decoded)) break;
      // The name may later become part of a download path: only a plain base name is taken.
      const Hux::CStringW name = SafeFileBaseName(decoded);
      if (name.IsEmpty()) break;
      IKeluFile* file = data_.GetFileByWebId(webFileId);
      if (file && file->GetFileName() != name && data_.SetSharedFileName(webFileId, name)) {
        result = 0;
        if (ui_) ui_->OnFileInfoRecord(webFileId);
      }
      break;
    }
    case kNoticeShared: {
      // A change whose first action code is 5 takes the file away from what this device may still be
      // fetching: its transfers stop and end failed. The sticker list follows through its own sync.
      if (!notice.items.empty() && notice.items.front() == kActionSticker) {
        ReportFileRemovedToTransfers(webFileId);
      } else if (UpdateWebFileInSessions(webFileId, record.list, 0)) {
        result = 0;
      }
      if (ui_) ui_->OnFileInfoRecordEx(record);
      break;
    }
    case kNoticeUnshared: {
      const std::set<Hux::CStringW> sessions(record.list.begin(), record.list.end());
      RemoveFileShareActions(webFileId, sessions);
      if (RemoveWebFileFromSessions(webFileId, record.list)) result = 0;
      DeleteOwnUnsharedFile(webFileId);
      if (ui_ && ownFile == 0) ui_->OnFileInfoRecordEx(record);
      if (fileContent_) {
        Hux::CStringW discarded;
        fileContent_->SyncByKey(webFileId, discarded, kSyncAfterUnshare);
      }
      break;
    }
    case kNoticeRemoved: {
      if (fileContent_) {
        Hux::CStringW discarded;
        fileContent_->SyncByKey(webFileId, discarded);
      }
      // A sticker removed on another device leaves the sticker list; transfers of a removed file can never
      // end well: they stop now and end failed.
      for (const Hux::CStringW& code : notice.items) {
        if (code != kActionSticker) continue;
        NotifyStickerFileRemoved(notice);
        ReportFileRemovedToTransfers(webFileId);
      }
      // The file and every message that carries it leave the store.
      result = RemoveWebFileEverywhere(webFileId) ? 0 : 1;
      break;
    }
    default:
      break;
  }
  return result;
}

}  // namespace ns_kelu_messager
