#pragma once
// How a chat message asks how far the transfer of its file has come.

#include <cstdint>

#include "messenger_files/progress_enum_delegate.h"

namespace ns_kelu_messager {

// Error classes the user interface picks its message by.
inline constexpr int32_t kTransferErrorNone = 0;
inline constexpr int32_t kTransferError5060 = 23;
inline constexpr int32_t kTransferError5061 = 24;
inline constexpr int32_t kTransferErrorOther = 25;

struct FileTransferProgress {
  int32_t state = 0;
  int32_t percent = 0;  // 0 to 100
  uint32_t speed = 0;   // bytes per second, averaged over the whole transfer
  uint32_t done = 0;    // bytes
  int32_t error_class = kTransferErrorNone;
};

class IFileTransferInfoDelegate {
 public:
  // 1 and the progress when the file of the message (its local id and owner session id) has a
  // transfer record; percent, speed and done stay as the caller set them while the size is unknown.
  virtual int GetTransferInfo(const MessageFileKey& messageKey, FileTransferProgress* info) = 0;

 protected:
  ~IFileTransferInfoDelegate() = default;
};

}  // namespace ns_kelu_messager
