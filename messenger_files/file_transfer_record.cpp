/*
 * Carries one transfer through its states and turns its byte counts into percent, speed and a
 * stall signal. Start or Restart sets the clocks, UpdateProgress takes in reported pairs, and
 * SetResult or Cancel picks the final state for the direction. GetProgress and IsStalled only read
 * what those calls left behind.
 */
#include "messenger_files/file_transfer_record.h"

#include <algorithm>
#include <limits>

#include "messenger_files/file_transfer_info_delegate.h"
#include "messenger_files/kelu_file.h"

namespace ns_kelu_messager {

void FileTransferRecord::Start(const Hux::CStringW& requestId, uint32_t totalBytes) {
  if (requestId.IsEmpty()) return;
  request_id = requestId;
  total = totalBytes;
  start_clock = Hux::TimeTicks::Now();
  last_progress_clock = start_clock;
  step = 0;
  previous_done = 0;
  state = IsUpload() ? kUploadRunning : kDownloadRunning;
}

// Also clears the result code of the earlier attempt. An empty id leaves the record as it was.
void FileTransferRecord::Restart(const Hux::CStringW& requestId) {
  if (requestId.IsEmpty()) return;
  request_id = requestId;
  start_clock = Hux::TimeTicks::Now();
  last_progress_clock = start_clock;
  step = 0;
  previous_done = 0;
  state = IsUpload() ? kUploadRunning : kDownloadRunning;
  result_code = 0;
}

void FileTransferRecord::Cancel() {
  state = IsUpload() ? kUploadCancelled : kDownloadCancelled;
  request_id.Empty();
}

void FileTransferRecord::SetResult(int32_t code) {
  result_code = code;
  if (code != 0) {
    state = IsUpload() ? kUploadFailed : kDownloadFailed;
  } else {
    // The last progress report may fall short of the end, so success fills the count up to the
    // total.
    done = total;
    state = IsUpload() ? kUploadDone : kDownloadDone;
  }
}

// The total is taken even when the pair is then rejected; a done count that shrinks or exceeds the
// total changes nothing else. With done at 300, a report of 500 gives step 200 and moves the
// clock; a second 500 gives step 0 and leaves the clock alone.
void FileTransferRecord::UpdateProgress(uint32_t totalBytes, uint32_t doneBytes) {
  total = totalBytes;
  if (doneBytes < done || total == 0 || doneBytes > total) return;
  previous_done = done;
  done = doneBytes;
  step = done - previous_done;
  if (step != 0) last_progress_clock = Hux::TimeTicks::Now();
}

// Speed is the average since start_clock, not the latest rate: 250 of 1000 bytes after 500 ms
// gives 25 percent and 500 bytes per second.
bool FileTransferRecord::GetProgress(uint32_t* speed, uint32_t* doneBytes, int32_t* percent) const {
  if (total == 0 || start_clock.is_null()) return false;
  *doneBytes = done;
  *percent = static_cast<int32_t>(std::min(100.0, done * 100.0 / total));
  const int64_t elapsedMs = (Hux::TimeTicks::Now() - start_clock).InMilliseconds();
  if (elapsedMs <= 0) {
    *speed = 0;
  } else {
    // Never above what 32 bits hold: a burst in the first millisecond would overflow it.
    const double bytesPerSecond = done * 1000.0 / static_cast<double>(elapsedMs);
    *speed = static_cast<uint32_t>(std::min(bytesPerSecond, double{std::numeric_limits<uint32_t>::max()}));
  }
  return true;
}

// A nonzero step means the last accepted report added bytes, so the clock is not consulted.
bool FileTransferRecord::IsStalled() const {
  if (last_progress_clock.is_null() || step != 0) return false;
  return (Hux::TimeTicks::Now() - last_progress_clock).InMilliseconds() >= kStallMilliseconds;
}

int32_t TransferErrorClassOf(int32_t resultCode) {
  switch (resultCode) {
    case 0:
      return kTransferErrorNone;
    case 5061:
      return kTransferError5061;
    case 5060:
      return kTransferError5060;
    default:
      return kTransferErrorOther;
  }
}

}  // namespace ns_kelu_messager
