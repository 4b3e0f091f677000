#include "maintenance/auto_updata_mgr.h"

// The version check, download and checksum thread arrive with the maintenance subsystem; until then no check
// goes out and no package becomes ready.

CQVXAutoUpdataMgr::CQVXAutoUpdataMgr() = default;
CQVXAutoUpdataMgr::~CQVXAutoUpdataMgr() = default;

void CQVXAutoUpdataMgr::OnIdle() {}

int CQVXAutoUpdataMgr::OnUpdateAvailable(const Hux::CStringW& newVersion, const Hux::CStringW& releaseNotes,
                                         const Hux::CStringW& third, const Hux::CStringW& fourth,
                                         const Hux::CStringW& fifth, intptr_t) {
  if (newVersion.IsEmpty() || releaseNotes.IsEmpty()) return 0;
  info_.newVersion = newVersion;
  releaseNotes_ = releaseNotes;
  thirdText_ = third;
  fourthText_ = fourth;
  fifthText_ = fifth;
  return 1;
}

int CQVXAutoUpdataMgr::OnPackageDownloaded(const Hux::CStringW& version, const Hux::CStringW&,
                                           const Hux::CStringW& packagePath, int) {
  if (version.IsEmpty() || packagePath.IsEmpty()) return 0;
  return 1;
}

int CQVXAutoUpdataMgr::StartDownload(int, intptr_t, intptr_t) { return 0; }
int CQVXAutoUpdataMgr::ValidatePackage(const Hux::CStringW&, const Hux::CStringW&) { return 0; }
void CQVXAutoUpdataMgr::OnUpdateFailed(const Hux::CStringW&, int) {}
void CQVXAutoUpdataMgr::OnNoUpdate() {}
int CQVXAutoUpdataMgr::CheckForUpdate(int, int) { return 0; }

void CQVXAutoUpdataMgr::OnDownloadProgress(const Hux::CStringW&, double total, double done) {
  Hux::CCriticalLock lock(lock_);
  progressTotal_ = total;
  progressDone_ = done;
}

int CQVXAutoUpdataMgr::IsDownloadStalled() {
  Hux::CCriticalLock lock(lock_);
  if (!userRequested_ || lastProgress_.is_null()) return 0;
  return Hux::Time::Now() - lastProgress_ >= Hux::TimeDelta::FromSeconds(kStallSeconds) ? 1 : 0;
}

void CQVXAutoUpdataMgr::Init(IQVAutoUpgradeAPI* upgrade, QV_webservice::IQVWebServiceAPI* webService,
                             IFNAutoUpdageCallback* callback) {
  upgrade_ = upgrade;
  webService_ = webService;
  callback_ = callback;
}

void CQVXAutoUpdataMgr::Term() {
  upgrade_ = nullptr;
  webService_ = nullptr;
  callback_ = nullptr;
}

int CQVXAutoUpdataMgr::OnUserCheckForUpdate() {
  userRequested_ = 1;
  return 0;
}

int CQVXAutoUpdataMgr::IsPackageReady(int& outReady) const {
  outReady = info_.state == kStatePackageReady ? 1 : 0;
  return 1;
}

void CQVXAutoUpdataMgr::ResetProgressTime() {
  Hux::CCriticalLock lock(lock_);
  lastProgress_ = Hux::Time::Now();
}

// Without a download object there is no offered package to withdraw.
void CQVXAutoUpdataMgr::OnMeetingEnded() {}
