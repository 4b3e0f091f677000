#include <cstdio>

#include "hux/file.h"
#include "hux/log.h"
#include "hux/string_convert.h"
#include "messenger/message_resend_queue.h"
#include "messenger/messenger.h"
#include "messenger/messenger_helpers.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"

// Encrypted messages that are already stored: the key result for a session's messages, the decryption of a
// stored message, a decrypted picture written to its preview file, and the sweep of messages parked for a
// key that has not come.

namespace ns_kelu_messager {

namespace {
// Message states of an encrypted message.
constexpr int kStateAcknowledged = 2;
constexpr int kStateReceived = 3;
constexpr int kStateNoKeyNow = 11;
constexpr int kStateFileKeyMissing = 12;
constexpr int kStateKeyRequestAcked = 13;
}  // namespace

void CKeluMessenger::ApplyKeyResultToSession(int ok, const Hux::CStringW& sessionId, const Hux::CStringA& keyId) {
  CKeluChatSession* session = data_.FindSession(sessionId);
  if (!session) return;
  std::vector<CKeluMessage*> messages;
  session->CollectMessagesOfKey(Hux::FromUtf8(keyId.view()), messages);
  if (messages.empty()) return;
  std::vector<Hux::CStringW> missing;
  data_.BeginTransaction();
  for (CKeluMessage* message : messages) {
    if (!ok) {
      message->SetState(kStateFileKeyMissing);
      data_.UpdateMessageRow(message, 0, nullptr);
      missing.push_back(message->GetLocalId());
    } else if (message->GetMessageState() == kStateFileKeyMissing) {
      message->SetState(kStateAcknowledged);
      data_.UpdateMessageRow(message, 0, nullptr);
      if (ui_) ui_->OnE2EMessageEvent(sessionId, message->GetLocalId(), kStateAcknowledged);
    }
  }
  data_.EndTransaction();
  if (ui_ && !missing.empty()) ui_->OnE2EFileDecrypted(sessionId, missing);
}

int CKeluMessenger::DecryptStoredMessage(CKeluMessage* message) {
  if (!message || !message->IsE2E() || !message->PrepareE2EPayload()) return 0;
  const qvx_xmpp::E2EActionParam& payload = message->GetE2EHeader();
  Hux::CStringW text;
  int code = 0;
  if ((payload.IsContent() || payload.HasContentKind()) &&
      payload.content.contentKind == qvx_xmpp::E2EContentInfo::kKind23) {
    // A file: its key must be here; a picture's sealed preview then becomes its preview file.
    code = e2e_.DecryptFile(message->GetSenderJid(), message->GetOwnerSessionId(), payload, E2ECryptFile(), 0);
    IKeluFile* attachment = message->GetAttachment();
    CKeluPictureFile* picture = attachment ? attachment->AsPictureFile() : nullptr;
    const Hux::CStringA sealed = payload.content.extraTriple.second;
    if (code == kE2EOk && picture && !sealed.IsEmpty()) {
      std::string bytes;
      if (e2e_.DecryptPreview(message->GetSenderJid(), message->GetOwnerSessionId(), payload, sealed.str(), &bytes) ==
          kE2EOk)
        WriteDecryptedPicture(message, bytes, Hux::ToUtf8(picture->GetFileName()), 1);
    }
  } else {
    code = e2e_.DecryptMessageBody(message->GetSenderJid(), message->GetOwnerSessionId(), payload, &text, 1);
  }
  if (code == kE2EOk) {
    ApplyDecryptedText(message, text);
  } else if (code == kE2ECryptoFailed) {
    MarkDecryptFailed(message);
  } else {
    // Still no key (or no service): the message stays as it is.
    return 0;
  }
  data_.UpdateMessageRow(message, 1, nullptr);
  return 1;
}

int CKeluMessenger::DecryptSessionMessage(const std::vector<CKeluMessage*>& messages, int notify) {
  int handled = 0;
  for (CKeluMessage* message : messages) {
    if (!message) continue;
    const int done = DecryptStoredMessage(message);
    handled += done;
    if (notify && done) AnnounceOrUpdateE2E(message);
  }
  return handled;
}

int CKeluMessenger::WriteBytesToFile(IKeluFile* picture, const std::string& bytes, const Hux::CStringW& path) {
  CKeluPictureFile* file = picture ? picture->AsPictureFile() : nullptr;
  if (!file || path.IsEmpty()) return 0;
  FILE* out = std::fopen(Hux::CFileName::ToNative(path).c_str(), "wb");
  bool written = false;
  if (out) {
    written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    written = std::fflush(out) == 0 && written;
    written = std::fclose(out) == 0 && written;
  }
  // A preview that did not reach its file is a failed download, never a downloaded one.
  if (written) file->SetPreviewPath(path);
  file->SetPreviewDownloadResult(written ? 1 : 0);
  if (!written) Hux::LogWarning("messenger", "A decrypted picture could not be written");
  return written ? 1 : 0;
}

int CKeluMessenger::WriteDecryptedPicture(CKeluMessage* message, const std::string& bytes,
                                          const Hux::CStringA& fileName, int notifyQueue) {
  if (!message || bytes.empty()) return 0;
  IKeluFile* attachment = message->GetAttachment();
  CKeluPictureFile* picture = attachment ? attachment->AsPictureFile() : nullptr;
  if (!picture) return 0;
  // The name is the peer's: only its safe base name may become part of a path.
  const Hux::CStringW name = SafeBaseName(Hux::FromUtf8(fileName.view()));
  const Hux::CStringW path = xmpp_.MakeUniqueFilePath(message->GetOwnerSessionId(), picture->GetFileType(), name);
  const int written = WriteBytesToFile(picture, bytes, path);
  data_.UpdateFileInfo(picture);
  if (!written) return 0;  // the encrypted payload stays for a retry
  // A preview download the queue parked until the key came has its picture now.
  if (notifyQueue) resendQueue_.CompleteKeyPendingPicture(message->GetOwnerSessionId(), message->GetLocalId());
  message->ClearE2EFileKeyTexts();
  data_.UpdateMessageRow(message, 0, nullptr);
  return 1;
}

int CKeluMessenger::IsKeyAwaited(const Hux::CStringW& keyId) const {
  return !keyId.IsEmpty() && parked_.IsKeyAwaited(keyId) ? 1 : 0;
}

// The list in parking order loses its long-parked records; the index keeps them, so a key that arrives later
// still opens the message.
void CKeluMessenger::SweepParkedMessages(const Hux::Time& now) {
  std::list<PendingDecryptionRecord>& list = parked_.List();
  while (!list.empty()) {
    const PendingDecryptionRecord& record = list.front();
    if ((now - record.parkedAt).InSeconds() < kParkedSweepSeconds) break;
    CKeluMessage* message = data_.FindMessage(record.sessionId, record.messageId);
    const int state = message ? message->GetMessageState() : 0;
    if (state == kStateReceived || state == kStateKeyRequestAcked) {
      // Shown as "no key now"; the row keeps its state, so the next load waits for the key again.
      message->SetState(kStateNoKeyNow);
      AnnounceOrUpdateE2E(message);
    }
    list.pop_front();
  }
}

}  // namespace ns_kelu_messager
