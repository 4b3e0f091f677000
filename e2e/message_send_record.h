#pragma once
// The records of the messenger's send path: what to send, what a send answers, the share requests it
// keeps until the server acknowledges the message, and the two narrow seams through which it reaches the
// end-to-end context and the resend queue (tests may set others). Main thread only.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/crypto_service.h"
#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

class CKeluMessage;
class IMessageExtension;

// Result codes of the send path.
inline constexpr int kSendOk = 0;
inline constexpr int kSendRefused = 1;
inline constexpr int kSendNoMessage = 3;
inline constexpr int kSendBadRequest = 5;
inline constexpr int kSendXmppStop = 13;
inline constexpr int kSendEmptyFile = 20;
inline constexpr int kSendFileTooLarge = 21;
// A file that cannot be sent for a cause of its own, told apart from an empty one.
inline constexpr int kSendNoSuchFile = 23;
inline constexpr int kSendFileIsFolder = 24;
inline constexpr int kSendFileUnreadable = 25;
inline constexpr int kSendE2ENotReady = 30;
// Largest file a message may carry: 512 MiB.
inline constexpr int64_t kSendMaxFileBytes = 536870912;
// An end-to-end file this small never goes to the file service; such a send is refused with
// kSendEmptyFile instead of leaving the message waiting for an upload that never starts.
inline constexpr int64_t kSendMinE2EFileBytes = 17;
// Largest picture preview that is encrypted and sent with the upload.
inline constexpr size_t kSendMaxPreviewBytes = 61440;

// Message types of the send path.
inline constexpr int kSendKindText = 0;
inline constexpr int kSendKindPicture = 1;
inline constexpr int kSendKindVoice = 2;
inline constexpr int kSendKindVideo = 3;
inline constexpr int kSendKindPicturePng = 5;
inline constexpr int kSendKindPictureGif = 6;
inline constexpr int kSendKindFile = 10;

// Upload kinds.
inline constexpr int kUploadNew = 0;
inline constexpr int kUploadShare = 1;
inline constexpr int kUploadShareWithTexts = 2;
inline constexpr int kUploadSticker = 3;

// One message to send, filled by the caller.
struct MessageSendRecord {
  int32_t kind = kSendKindText;
  int32_t endToEnd = 0;
  int32_t keyHeader = 0;
  // Copied into flag bit 5 of the message.
  int32_t flag = 0;
  Hux::CStringW sessionId;
  Hux::CStringW body;
  Hux::CStringW e2eWireText;
  std::vector<Hux::CStringW> mentions;
  std::vector<qvx_xmpp::BatchItem> batchItems;
  // Made by CreateMessageExtension: the built message takes it over; after a failed send it stays the
  // caller's.
  IMessageExtension* extension = nullptr;
  Hux::CStringW localPath;
  int32_t mediaValue = 0;
  int32_t uploadKind = kUploadNew;
  std::set<Hux::CStringW> targetJids;
  Hux::CStringW fileName;
  int32_t fileSize = 0;
  Hux::CStringW fileId;
  Hux::CStringW webFileId;
  Hux::CStringW shareTextA;
  Hux::CStringW shareTextB;
  // A small preview of an end-to-end picture (bytes as they are) and its format: 1 "jpg", 4 "png", 5 "gif".
  std::string preview;
  int32_t previewFormat = 1;
  Hux::CStringW giphyId;
};

// What a send answers: the owner session, the local and message ids, and the upload or share request.
struct MessageSendResult {
  Hux::CStringW sessionId;
  Hux::CStringW localId;
  Hux::CStringW messageId;
  Hux::CStringW requestId;
};

// The message a share request belongs to: (message id, owner session id).
struct ShareMessageKey {
  Hux::CStringW messageId;
  Hux::CStringW sessionId;
  bool operator==(const ShareMessageKey&) const = default;
};

// A share or sticker send waiting for the server's acknowledgement of its message.
struct FileShareRequestRecord {
  int32_t kind = 0;  // the upload kind, 1 to 3
  Hux::CStringW requestId;
  Hux::CStringW webFileId;
  std::set<Hux::CStringW> targetJids;
  ShareMessageKey key;
  Hux::CStringW shareTextA;
  Hux::CStringW shareTextB;
  bool IsValid() const { return kind >= kUploadShare && kind <= kUploadSticker; }
};

// A listed file sent (kind 1) or a message's file forwarded (kind 2) into a chat as a file message; the
// kind is the send's upload kind.
struct FileSendRequest {
  static constexpr int32_t kSendListed = kUploadShare;
  static constexpr int32_t kForwardMessageFile = kUploadShareWithTexts;
  int32_t kind = 0;
  Hux::CStringW webFileId;
  Hux::CStringW targetSessionId;
  Hux::CStringW sourceSessionId;
  Hux::CStringW sourceMessageId;
  bool IsValid() const {
    if (webFileId.IsEmpty() || targetSessionId.IsEmpty()) return false;
    if (kind == kSendListed) return true;
    return kind == kForwardMessageFile && !sourceSessionId.IsEmpty() && !sourceMessageId.IsEmpty();
  }
};

// The end-to-end steps of the send path. Absent, or while the context is not ready, every end-to-end
// send answers kSendE2ENotReady.
class ISendE2E {
 public:
  virtual int IsReady() = 0;
  virtual void StampActive() = 0;
  // Checks the session keys for the members of a session; 0 when the send may go on.
  virtual int CheckSessionKeys(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& members) = 0;
  // Encrypts the file whole from file.inputPath into file.outputPath; the key text and the header out.
  virtual int EncryptFile(const Hux::CStringW& sessionId, const E2ECryptFile& file, Hux::CStringW* fileKey,
                          qvx_xmpp::E2EActionParam* header) = 0;
  // A picture's preview, sealed under the session's own sending key (never under the file key text).
  virtual int EncryptPreview(const Hux::CStringW& sessionId, const std::string& plain, std::string* out) = 0;
  virtual int EncryptMessageBody(const Hux::CStringW& sessionId, const Hux::CStringW& body,
                                 qvx_xmpp::E2EActionParam* header) = 0;
  virtual int PrepareKeyHeader(const Hux::CStringW& sessionId, qvx_xmpp::E2EActionParam* header,
                               const Hux::CStringW& keyId) = 0;
  virtual int BindSessionKey(const Hux::CStringW& sessionId, const Hux::CStringW& keyId) = 0;

 protected:
  ~ISendE2E() = default;
};

// Where a stored message that did not go out waits to be sent again (state 1 until then).
class ISendResendQueue {
 public:
  virtual void AddMessage(CKeluMessage* message, int flag) = 0;

 protected:
  ~ISendResendQueue() = default;
};

// The XMPP content bit of a message type (0 for types without one).
int64_t ContentBitOfKind(int kind);
// The picture file type of a picture kind (1, 5, 6); 0 for any other kind.
int32_t PictureFileTypeOfKind(int kind);
// The preview extension of a preview format; empty for an unknown format.
Hux::CStringW PreviewExtensionOfFormat(int32_t format);

}  // namespace ns_kelu_messager
