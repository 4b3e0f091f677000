#pragma once
// Computes the MD5 of a downloaded update package on a worker thread, in small paced blocks so the
// digest never runs flat out. Stop ends it after the current block; a stopped job has no checksum.

#include <atomic>
#include <cstddef>

#include "hux/thread.h"
#include "maintenance/auto_updata_mgr.h"
#include "maintenance/md5.h"
#include "maintenance/validate_package_job.h"

// How the file is read: blocks of this size, each after a pause (0 reads flat out).
struct ChecksumPacing {
  size_t blockBytes = 1024;
  unsigned int pauseMs = 1;
};

class CQVXAutoUpdataMgr::CValidatePackageCheckSumThread : public Hux::IThread {
 public:
  explicit CValidatePackageCheckSumThread(ChecksumPacing pacing = ChecksumPacing());
  ~CValidatePackageCheckSumThread() override;
  CValidatePackageCheckSumThread(const CValidatePackageCheckSumThread&) = delete;
  CValidatePackageCheckSumThread& operator=(const CValidatePackageCheckSumThread&) = delete;

  // Runs the job on a new thread; when no thread can be made, running falls back to 0.
  void Start(ValidatePackageJob* job);
  // Asks the body to end and waits (in 10 ms steps) until it has.
  void Stop();
  void Run() override;
  int IsRunning() const { return running_.load(); }

 private:
  void Finish();

  Hux::CThread thread_;
  ValidatePackageJob* job_ = nullptr;
  std::atomic<int> running_{0};
  std::atomic<int> stop_{0};
  Fenlo::MD5 digest_;
  ChecksumPacing pacing_;
};
