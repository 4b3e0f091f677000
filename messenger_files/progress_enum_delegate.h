#pragma once
// Transfer progress and stalls, reported by the file transfer manager on the main thread and passed
// on by the messenger to its user-interface listener.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// A message's file: (message id, session id); incomplete when either is empty.
struct MessageFileKey {
  Hux::CStringW message_id;
  Hux::CStringW session_id;

  bool IsComplete() const { return !message_id.IsEmpty() && !session_id.IsEmpty(); }
  bool operator==(const MessageFileKey&) const = default;
};

class IProgressEnumDelegate {
 public:
  // A message's file.
  virtual void OnTransferProgress59(const MessageFileKey& key, int32_t percent, uint32_t done, uint32_t speed) = 0;
  // A transfer known only by its request id.
  virtual void OnTransferProgress62(const Hux::CStringW& requestId, int32_t percent, uint32_t done, uint32_t speed) = 0;
  // A file-list download.
  virtual void OnTransferProgress61(const Hux::CStringW& requestId, const Hux::CStringW& webFileId, int32_t percent,
                                    uint32_t done, uint32_t speed) = 0;
  // A file-list upload.
  virtual void OnTransferProgress63(const Hux::CStringW& requestId, int32_t percent, uint32_t done, uint32_t speed) = 0;
  // Stalls: file-list download, message download, message upload, file-list upload, plain transfer.
  virtual void OnTransferProgress66(const Hux::CStringW& requestId, const Hux::CStringW& webFileId) = 0;
  virtual void OnTransferProgress64(const MessageFileKey& key) = 0;
  virtual void OnTransferProgress65(const MessageFileKey& key) = 0;
  virtual void OnTransferProgress67(const Hux::CStringW& requestId) = 0;
  virtual void OnTransferProgress68(const Hux::CStringW& requestId) = 0;

 protected:
  ~IProgressEnumDelegate() = default;
};

class ICancelRequestDelegate {
 public:
  // Asks the host's file service to cancel the request.
  virtual int CancelRequest(const Hux::CStringW& requestId, int reason) = 0;

 protected:
  ~ICancelRequestDelegate() = default;
};

}  // namespace ns_kelu_messager
