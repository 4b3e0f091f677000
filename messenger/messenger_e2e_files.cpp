// Files of encrypted sessions: what goes up is an encrypted copy kept in the data folder until its
// upload ended; what comes down is opened into the path the message's file names, and the downloaded
// cipher text removed.

#include <fstream>
#include <iterator>
#include <string>

#include "e2e/msg_e2e_context.h"
#include "hux/file.h"
#include "hux/guid.h"
#include "hux/log.h"
#include "maintenance/crash_dump_collector.h"
#include "messenger/messenger.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

namespace {
constexpr char16_t kCopyFolder[] = u"e2e-files";
}  // namespace

Hux::CStringW EncryptedDownloadPath(const Hux::CStringW& path, bool encrypted) {
  return encrypted ? path + u".e2e" : path;
}

Hux::CStringW CKeluMessenger::NewE2EFileCopyPath() {
  const Hux::CStringW data = Hux::CFileName::GetSpecialDirectory(Hux::CFileName::kDataFolder, 1);
  if (data.IsEmpty()) return Hux::CStringW();
  const Hux::CStringW folder = Hux::CFileName::Join(data, kCopyFolder);
  if (!Hux::CFileName::CreateDirectories(folder)) return Hux::CStringW();
  return Hux::CFileName::Join(folder, Hux::HuxGUID().ToString());
}

void CKeluMessenger::ForgetE2EUploadCopy(const Hux::CStringW& requestId) {
  auto copy = e2eUploadCopies_.find(requestId);
  if (copy == e2eUploadCopies_.end()) return;
  DeleteFileSafe(copy->second);
  e2eUploadCopies_.erase(copy);
}

int CKeluMessenger::DecryptDownloadedFile(CKeluMessage* message, const Hux::CStringW& encryptedPath,
                                          const Hux::CStringW& plainPath) {
  if (!message || !message->PrepareE2EPayload()) return kE2EBadInput;
  const int code = e2e_.DecryptReceivedFile(message->GetSenderJid(), message->GetOwnerSessionId(),
                                            message->GetE2EHeader(), encryptedPath, plainPath);
  if (code == kE2EOk) {
    DeleteFileSafe(encryptedPath);
  } else {
    Hux::LogWarning("messenger", "a downloaded encrypted file did not open (%d)", code);
  }
  return code;
}

// A preview download brings the preview sealed as it went up, or the encrypted picture itself when the
// service holds no preview; only the first opens here (the caller then opens the picture as a file).
int CKeluMessenger::DecryptDownloadedPreview(CKeluMessage* message, const Hux::CStringW& encryptedPath,
                                             const Hux::CStringW& previewPath) {
  if (!message || previewPath.IsEmpty() || !message->PrepareE2EPayload()) return kE2EBadInput;
  const int64_t size = Hux::CFileName::GetFileSize(encryptedPath);
  if (size <= 0 || size > static_cast<int64_t>(kE2EMaxSealedPreviewBytes)) return kE2EBadInput;
  std::ifstream in(Hux::CFileName::ToNative(encryptedPath), std::ios::binary);
  const std::string sealed(std::istreambuf_iterator<char>(in), {});
  std::string plain;
  const int code = e2e_.DecryptPreview(message->GetSenderJid(), message->GetOwnerSessionId(), message->GetE2EHeader(),
                                       sealed, &plain);
  if (code != kE2EOk) return code;
  std::ofstream out(Hux::CFileName::ToNative(previewPath), std::ios::binary | std::ios::trunc);
  if (!out.write(plain.data(), static_cast<std::streamsize>(plain.size())) || !out.flush()) {
    out.close();
    DeleteFileSafe(previewPath);
    return kE2ECryptoFailed;
  }
  DeleteFileSafe(encryptedPath);
  return kE2EOk;
}

}  // namespace ns_kelu_messager
