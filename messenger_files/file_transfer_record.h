#pragma once
// One upload or download the messenger handed to the web-service module, and how its progress
// turns into percent, speed and a stall signal.

#include <cstdint>

#include "hux/cstring.h"
#include "hux/time.h"
#include "messenger_files/progress_enum_delegate.h"

namespace ns_kelu_messager {

class IKeluFile;

inline constexpr int32_t kTransferKindNone = 0;
inline constexpr int32_t kTransferKindMessageFile = 1;
inline constexpr int32_t kTransferKindListFile = 2;
inline constexpr int32_t kTransferKindPlain = 3;

inline constexpr int32_t kDirectionUpload = 0;
inline constexpr int32_t kDirectionDownload = 1;

// Progress reports that add nothing for this long mean the transfer stalled.
inline constexpr int64_t kStallMilliseconds = 20000;

// A file-list transfer; empty when it names neither a file nor a web file id.
struct FileTransferEntry {
  IKeluFile* file = nullptr;  // not owned; null for downloads by id
  Hux::CStringW web_file_id;
  int32_t direction = kDirectionDownload;

  bool IsEmpty() const { return web_file_id.IsEmpty() && file == nullptr; }
};

struct FileTransferRecord {
  int32_t kind = kTransferKindNone;
  int32_t direction = kDirectionDownload;
  Hux::CStringW request_id;  // empty after a cancel
  MessageFileKey message_key;
  FileTransferEntry file_entry;
  int32_t state = 0;
  int32_t result_code = 0;
  uint32_t total = 0;
  uint32_t done = 0;
  Hux::TimeTicks start_clock;
  uint32_t step = 0;
  uint32_t previous_done = 0;
  Hux::TimeTicks last_progress_clock;

  bool IsUpload() const { return direction == kDirectionUpload; }
  void Start(const Hux::CStringW& requestId, uint32_t totalBytes);
  // A new request for the same transfer: the byte counts stay.
  void Restart(const Hux::CStringW& requestId);
  void Cancel();
  void SetResult(int32_t code);
  void UpdateProgress(uint32_t totalBytes, uint32_t doneBytes);
  // False (outputs untouched) while the total is 0 or the transfer has not started.
  bool GetProgress(uint32_t* speed, uint32_t* doneBytes, int32_t* percent) const;
  bool IsStalled() const;
};

// The error class the user interface shows for a result code.
int32_t TransferErrorClassOf(int32_t resultCode);

}  // namespace ns_kelu_messager
