/*
 * Hashes a package file block by block on a worker thread and stores the hex digest in the job
 * once the file ends. Start lends the job, which must stay alive until Finish has marked it done
 * and dropped the running flag that Stop polls.
 */
#include "maintenance/package_checksum_thread.h"

#include <algorithm>
#include <vector>

#include "hux/file.h"
#include "hux/string_convert.h"

CQVXAutoUpdataMgr::CValidatePackageCheckSumThread::CValidatePackageCheckSumThread(ChecksumPacing pacing)
    : pacing_(pacing) {
  // At least one byte, since an empty read would look like end of file.
  pacing_.blockBytes = std::max<size_t>(pacing_.blockBytes, 1);
}

CQVXAutoUpdataMgr::CValidatePackageCheckSumThread::~CValidatePackageCheckSumThread() {
  Stop();
  thread_.Join();
}

void CQVXAutoUpdataMgr::CValidatePackageCheckSumThread::Start(ValidatePackageJob* job) {
  job_ = job;
  // Set before the thread exists, so a Stop right after Start still waits.
  running_ = 1;
  if (!thread_.Create(this)) running_ = 0;
}

void CQVXAutoUpdataMgr::CValidatePackageCheckSumThread::Stop() {
  stop_ = 1;
  while (running_.load()) Hux::CThread::Sleep(10);
}

void CQVXAutoUpdataMgr::CValidatePackageCheckSumThread::Finish() {
  // Marked first, so whoever sees running_ at 0 finds the job done.
  job_->done = 1;
  running_ = 0;
}

void CQVXAutoUpdataMgr::CValidatePackageCheckSumThread::Run() {
  if (!job_) return;
  if (!job_->enabled) {
    Finish();
    return;
  }
  running_ = 1;
  job_->done = 0;
  Hux::CFile file;
  if (!file.OpenExisting(job_->packagePath, Hux::CFile::kRead)) {
    Finish();
    return;
  }
  std::vector<char> block(pacing_.blockBytes);
  while (!stop_.load()) {
    if (pacing_.pauseMs) Hux::CThread::Sleep(pacing_.pauseMs);
    int64_t n = file.Read(block.data(), block.size());
    // A failing read ends the job without a checksum, never as a short file's digest.
    if (n < 0) break;
    if (n > 0) {
      digest_.Update(block.data(), static_cast<size_t>(n));
      continue;
    }
    job_->computedChecksum = Hux::FromUtf8(digest_.HexDigest());
    break;
  }
  file.Close();
  Finish();
}
