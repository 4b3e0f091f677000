/*
 * Takes an update from version check through download and checksum test to a ready package, with
 * info_.state deciding when a new check may start. The upgrade module calls back into the manager,
 * which sends the web requests and hands their answers to that module through a private sink.
 * OnIdle drives the rest: it starts scheduled checks, collects a finished checksum job and passes
 * on progress that the download thread only stores under lock_. Init connects the parts and Term
 * takes them apart. A ready package is kept in properties for the next Init to resume.
 */
#include "maintenance/auto_updata_mgr.h"

#include "hux/client_version.h"
#include "hux/data_dir.h"
#include "hux/file.h"
#include "hux/log.h"
#include "hux/prop_sections.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "maintenance/auto_update_callback.h"
#include "maintenance/auto_upgrade_api.h"
#include "maintenance/crash_dump_collector.h"
#include "maintenance/os_helpers.h"
#include "maintenance/package_checksum_thread.h"
#include "qv_webservice/web_service_api.h"

namespace {

constexpr const char16_t* kKeluChat = Hux::kPropSectionKeluChat;
constexpr char16_t kClientVersionKey[] = u"com.kelu.client.version";
constexpr char16_t kPingListKey[] = u"com.kelu.client.kclist";
constexpr char16_t kUpdate[] = u"Update";
constexpr char16_t kUpdateMsi[] = u"UpdateMSI";
constexpr int kInstallFlagMsi = 2;

// Answers false when there is no property store, and out then keeps what it held.
bool ReadProp(const char16_t* key, const char16_t* section, Hux::CStringW& out) {
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  return props && props->ReadText(key, out, section, 0);
}

void WriteProp(const char16_t* key, const Hux::CStringW& value, const char16_t* section) {
  if (kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData()) props->WriteText(key, value.c_str(), section, 0);
}

}  // namespace

// The web service's answers to the version check and the package download.
class CQVXAutoUpdataMgr::CQVXAUWebServiceSink : public QV_webservice::IUpdateServiceSink {
 public:
  explicit CQVXAUWebServiceSink(CQVXAutoUpdataMgr* mgr) : mgr_(mgr) {}
  virtual ~CQVXAUWebServiceSink() = default;

  void RelayRequestResult(const Hux::CStringW& requestId, int value, int flag) override {
    // An answer to an earlier request carries another id and is dropped, as is one that comes
    // after Term cleared upgrade_.
    if (requestId != mgr_->downloadRequestId_ || !mgr_->upgrade_) return;
    // Cleared before the call, so that a download started from inside HandleDownloadResult keeps
    // its own new id.
    mgr_->downloadRequestId_.Empty();
    // The flag is turned round for the module: 0 becomes 1 and anything else becomes 0.
    mgr_->upgrade_->HandleDownloadResult(value, flag == 0 ? 1 : 0);
  }
  void RelayTextResult(const Hux::CStringW& requestId, int b, int c, const Hux::CStringW& answer) override {
    if (requestId != mgr_->checkRequestId_ || !mgr_->upgrade_) return;
    mgr_->upgrade_->HandleCheckAnswer(answer, c, b);
  }

 private:
  CQVXAutoUpdataMgr* mgr_;
};

CQVXAutoUpdataMgr::CQVXAutoUpdataMgr()
    : wsSink_(std::make_unique<CQVXAUWebServiceSink>(this)),
      runningVersion_(Hux::FromUtf8(Hux::GetCurrentVersion())),
      pacing_(std::make_unique<ChecksumPacing>()) {}

CQVXAutoUpdataMgr::~CQVXAutoUpdataMgr() { Term(); }

QV_webservice::IWebServiceMaintenance* CQVXAutoUpdataMgr::Service() const {
  return webService_ ? webService_->IfaceMaintenance() : nullptr;
}

// Follows installFlags_, so it gives the right section only once Init has set them: 3 has the MSI
// bit and picks "UpdateMSI", 1 lacks it and picks "Update".
const char16_t* CQVXAutoUpdataMgr::UpdateSection() const {
  return (installFlags_ & kInstallFlagMsi) ? kUpdateMsi : kUpdate;
}

void CQVXAutoUpdataMgr::SetChecksumPacing(const ChecksumPacing& pacing) { *pacing_ = pacing; }

void CQVXAutoUpdataMgr::Init(IQVAutoUpgradeAPI* upgrade, QV_webservice::IQVWebServiceAPI* webService,
                             IFNAutoUpdageCallback* callback) {
  Hux::CStringW lastVersion;
  if (!ReadProp(kClientVersionKey, kKeluChat, lastVersion) || lastVersion != runningVersion_) {
    // Another client version: its cached server list may not fit.
    WriteProp(kPingListKey, Hux::CStringW(), kKeluChat);
    // Stored at once, so the list is emptied only at the first start of a new version.
    WriteProp(kClientVersionKey, runningVersion_, kKeluChat);
  }
  upgrade_ = upgrade;
  webService_ = webService;
  callback_ = callback;
  // The sink is attached before the upgrade module starts, so a check begun from its Init already
  // has a receiver.
  if (QV_webservice::IWebServiceMaintenance* service = Service()) service->AddSink(wsSink_.get());
  if (upgrade_) {
    installFlags_ = IsModuleUnderProgramFilesX86() ? 3 : 1;
    upgrade_->Init(this, installFlags_);
  }
  const char16_t* section = UpdateSection();
  Hux::CStringW storedVersion;
  // Event 6 means that the stored package version differs from the running one, 7 that they are
  // equal.
  if (ReadProp(u"Version", section, storedVersion) && callback_)
    callback_->LogAutoUpdateEvent(storedVersion != runningVersion_ ? 6 : 7, runningVersion_, storedVersion);
  Hux::CStringW workingDir;
  // An answer of 0 means the module took up the stored package, so its properties stay. In every
  // other case the three values are emptied below, or the next start would try the same folder
  // again.
  if (ReadProp(u"WorkingDir", section, workingDir) && upgrade_ && upgrade_->ResumeFromWorkingDir(workingDir) == 0)
    return;
  WriteProp(u"WorkingDir", Hux::CStringW(), section);
  WriteProp(u"Version", Hux::CStringW(), section);
  WriteProp(u"State", Hux::CStringW(), section);
}

// The order matters: the thread works on the job through a raw pointer, so it stops before the job
// is freed, and the sink is removed while webService_ can still be reached. A second call finds
// nothing left to release.
void CQVXAutoUpdataMgr::Term() {
  if (checksumThread_) checksumThread_->Stop();
  checksumThread_.reset();
  job_.reset();
  if (QV_webservice::IWebServiceMaintenance* service = Service()) service->RemoveSink(wsSink_.get());
  upgrade_ = nullptr;
  webService_ = nullptr;
  callback_ = nullptr;
}

Hux::TimeDelta CQVXAutoUpdataMgr::IdleDueIn(Hux::Time now) {
  // A checksum job is polled at every pass, and so is a download's progress while it moves; a check that waits
  // for its answer is looked at with the other duties that count in seconds.
  if (job_ || lastIdleCheck_.is_null()) return Hux::TimeDelta();
  if (callback_ && info_.state == kStateChecking) {
    Hux::CCriticalLock lock(lock_);
    // Compared under the lock because the download thread writes progressDone_; a figure not yet
    // reported makes the next pass due at once.
    return progressDone_ != progressReported_ ? Hux::TimeDelta() : Hux::kIdleQuietCheck;
  }
  return Hux::IdleDueAfter(lastIdleCheck_, now, Hux::TimeDelta::FromSeconds(kIdleSpacingSeconds));
}

void CQVXAutoUpdataMgr::OnIdle() {
  Hux::Time now = Hux::Time::Now();
  // A last look that lies ahead of the clock, as after the clock was set back, does not count, so
  // the schedule cannot freeze until that time returns.
  bool spaced = !lastIdleCheck_.is_null() && lastIdleCheck_ <= now &&
                now - lastIdleCheck_ < Hux::TimeDelta::FromSeconds(kIdleSpacingSeconds);
  if (!spaced) {
    lastIdleCheck_ = now;
    // Both limits must be met: with a request 31 minutes old and a completed check 12 hours old a
    // new check goes out, with a request 29 minutes old it waits.
    bool requestedLately =
        !lastCheckRequest_.is_null() &&
        (lastCheckRequest_ > now || now - lastCheckRequest_ < Hux::TimeDelta::FromMinutes(kRequestSpacingMinutes));
    if (!requestedLately && (lastCompletedCheck_.is_null() || lastCompletedCheck_ > now ||
                             now - lastCompletedCheck_ >= Hux::TimeDelta::FromMinutes(kCheckIntervalMinutes)))
      CheckForUpdate(0, 0);
  }
  // These two run at every pass, outside the 120-second spacing.
  PollChecksumJob();
  ReportProgress();
}

Hux::CStringW UpdateDownloadFolder() { return Hux::CFileName::Join(Hux::GetDataDirectory(), u"update"); }

void CQVXAutoUpdataMgr::PollChecksumJob() {
  // The job's results are read without a lock, which holds only because the thread has ended and
  // done is set.
  if (!job_ || !checksumThread_ || checksumThread_->IsRunning() || !job_->done.load()) return;
  checksumThread_.reset();
  // An empty computed checksum never matches, not even an empty expected one.
  int match = !job_->computedChecksum.IsEmpty() && job_->computedChecksum == job_->expectedChecksum ? 1 : 0;
  if (!match) {
    // A package that is not what the update information promised is never left for the installer.
    // The path comes from the upgrade module: only a file inside the download folder is ever deleted.
    if (Hux::IsPathInside(job_->packagePath, UpdateDownloadFolder())) {
      Hux::LogWarning("update", "downloaded package failed its checksum; deleted");
      DeleteFileSafe(job_->packagePath);
    } else {
      Hux::LogWarning("update", "a package outside the download folder failed its checksum; not deleted");
    }
    // Noted before the module hears the result, so OnPackageDownloaded refuses this path even if
    // it is called from there. It is noted also when the file was not deleted.
    rejectedPackage_ = job_->packagePath;
  }
  if (upgrade_) upgrade_->HandleValidationResult(job_->packagePath, job_->expectedChecksum, match);
  // Released last, since the call above is given the job's own strings; until then ValidatePackage
  // turns down a new job.
  job_.reset();
}

void CQVXAutoUpdataMgr::ReportProgress() {
  if (!callback_ || info_.state != kStateChecking) return;
  double total, done;
  {
    // The figures are copied and the lock let go before the callback, so a slow user interface
    // does not hold up the download thread.
    Hux::CCriticalLock lock(lock_);
    total = progressTotal_;
    done = progressDone_;
    progressReported_ = done;
  }
  // Two downloads share one bar, the first taking 85% of it. With a total of 100 and 40 done,
  // stage 0 shows 34 and any other stage 85 + 6 = 91.
  if (twoStageProgress_ && done >= 0.001) done = downloadStage_ == 0 ? done * 0.85 : total * 0.85 + done * 0.15;
  int changed = 0;
  callback_->OnUpdateDownloadProgress(total, done, changed);
  // The callback decides whether the progress counts as movement; only then does the stall clock
  // start again.
  if (changed) {
    Hux::CCriticalLock lock(lock_);
    lastProgress_ = Hux::Time::Now();
  }
}

int CQVXAutoUpdataMgr::CheckForUpdate(int force, int value) {
  if (IsUpdateDisabled()) {
    if (callback_) callback_->OnUpdateEvent28();
    return 0;
  }
  int state = info_.state;
  // Without force a check starts only from a resting state, so a running check or a ready package
  // is not disturbed.
  if (!force && state != kStateIdle && state != kStateNoUpdate && state != kStateFailed) return 0;
  // Set even if no service is found below, so the schedule then also waits 30 minutes before the
  // next try.
  lastCheckRequest_ = Hux::Time::Now();
  QV_webservice::IWebServiceMaintenance* service = Service();
  if (!service) return 0;
  // Set before sending, so that an answer given during the call is not overwritten by this state.
  info_.state = kStateChecking;
  service->SendVersionCheck(checkRequestId_, value);
  return 1;
}

int CQVXAutoUpdataMgr::OnUpdateAvailable(const Hux::CStringW& newVersion, const Hux::CStringW& releaseNotes,
                                         const Hux::CStringW& third, const Hux::CStringW& fourth,
                                         const Hux::CStringW& fifth, intptr_t) {
  if (newVersion.IsEmpty() || releaseNotes.IsEmpty()) return 0;
  info_.newVersion = newVersion;
  releaseNotes_ = releaseNotes;
  thirdText_ = third;
  fourthText_ = fourth;
  fifthText_ = fifth;
  if (callback_) {
    callback_->OnUpdateEvent30();
    QV_webservice::IWebServiceMaintenance* service = Service();
    // The service hears of a busy meeting only for an update the user did not ask for.
    if (service && callback_->IsMeetingBusyForUpdate() && !userRequested_.load()) service->NotifyUpdateWhileBusy();
  }
  return 1;
}

int CQVXAutoUpdataMgr::StartDownload(int stage, intptr_t first, intptr_t second) {
  if (upgrade_) twoStageProgress_ = upgrade_->IsTwoStageDownload();
  downloadStage_ = stage;
  {
    Hux::CCriticalLock lock(lock_);
    progressDone_ = 0;
    // Each download gets the full 120 seconds before it can count as stalled.
    lastProgress_ = Hux::Time::Now();
  }
  downloadRequestId_.Empty();
  QV_webservice::IWebServiceMaintenance* service = Service();
  return service ? service->StartPackageDownload(first, second, this, downloadRequestId_) : 0;
}

// One job at a time: a call during a running job answers 0. An answer of 1 means only that the
// work began; PollChecksumJob delivers the result later from the idle pass.
int CQVXAutoUpdataMgr::ValidatePackage(const Hux::CStringW& packagePath, const Hux::CStringW& expectedChecksum) {
  if (job_) return 0;
  job_ = std::make_unique<ValidatePackageJob>(packagePath, expectedChecksum, 1);
  checksumThread_ = std::make_unique<CValidatePackageCheckSumThread>(*pacing_);
  checksumThread_->Start(job_.get());
  return 1;
}

int CQVXAutoUpdataMgr::OnPackageDownloaded(const Hux::CStringW& version, const Hux::CStringW& releaseNotes,
                                           const Hux::CStringW& packagePath, int flag) {
  if (version.IsEmpty() || packagePath.IsEmpty()) return 0;
  if (!rejectedPackage_.IsEmpty() && packagePath == rejectedPackage_) return 0;
  // The time the check was sent is taken, not the end of the download: sent at 9:00 and downloaded
  // by 10:00, the next check is due at 21:00.
  lastCompletedCheck_ = lastCheckRequest_;
  WriteLastCheckTime();
  const char16_t* section = UpdateSection();
  // Init reads the folder and version back at the next start to resume this package.
  WriteProp(u"WorkingDir", packagePath, section);
  WriteProp(u"Version", version, section);
  WriteProp(u"State", Hux::CStringW(u"Ready"), section);
  info_.state = kStatePackageReady;
  if (callback_) {
    info_.newVersion = version;
    info_.packagePath = packagePath;
    releaseNotes_ = releaseNotes;
    callback_->OnUpdateEvent25(version, flag, packagePath, releaseNotes);
  }
  return 1;
}

void CQVXAutoUpdataMgr::OnUpdateFailed(const Hux::CStringW& text, int failureType) {
  // lastCompletedCheck_ stays as it was, so a failed check that was due can be repeated after the
  // 30-minute spacing instead of 12 hours.
  info_.state = kStateFailed;
  if (!callback_) return;
  callback_->OnUpdateEvent26(1);
  if (failureType >= 0 && failureType <= 4) callback_->LogAutoUpdateEvent(failureType, runningVersion_, text);
}

void CQVXAutoUpdataMgr::OnNoUpdate() {
  lastCompletedCheck_ = Hux::Time::Now();
  WriteLastCheckTime();
  info_.state = kStateNoUpdate;
  if (callback_) callback_->OnUpdateEvent28();
}

void CQVXAutoUpdataMgr::WriteLastCheckTime() {
  if (kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData()) {
    int64_t seconds = static_cast<int64_t>(lastCompletedCheck_.ToTimeT());
    // This time goes under "Update" for both kinds of installation, unlike the package values,
    // which follow UpdateSection.
    props->WriteInt64(u"LastCheckTime", &seconds, kUpdate, 0);
  }
}

// Runs on the download thread, so it only stores the figures; ReportProgress passes them on from
// the idle pass.
void CQVXAutoUpdataMgr::OnDownloadingProgress(const Hux::CStringW&, double total, double done) {
  Hux::CCriticalLock lock(lock_);
  progressTotal_ = total;
  progressDone_ = done;
}

int CQVXAutoUpdataMgr::IsDownloadStalled() {
  Hux::CCriticalLock lock(lock_);
  // Only after a user's request can a download count as stalled; then 119 seconds without movement
  // answer 0 and 120 answer 1.
  if (!userRequested_.load() || lastProgress_.is_null()) return 0;
  return Hux::Time::Now() - lastProgress_ >= Hux::TimeDelta::FromSeconds(kStallSeconds) ? 1 : 0;
}

int CQVXAutoUpdataMgr::OnUserCheckForUpdate() {
  // Set in every state, so a check already running becomes the user's own and its download falls
  // under the stall test.
  userRequested_ = 1;
  switch (info_.state) {
    case kStateIdle:
    case kStateNoUpdate:
      CheckForUpdate(0, 0);
      break;
    case kStatePackageReady:
      // A ready package is offered once here; further requests do nothing until OnMeetingEnded
      // clears the mark.
      if (callback_ && !packageOffered_) {
        packageOffered_ = 1;
        callback_->OnUpdateEvent25(info_.newVersion, 1, info_.packagePath, releaseNotes_);
      }
      break;
    case kStateFailed:
      if (callback_) callback_->OnUpdateEvent26(1);
      CheckForUpdate(0, 0);
      break;
    default:
      break;
  }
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

void CQVXAutoUpdataMgr::OnMeetingEnded() {
  if (info_.state == kStatePackageReady) packageOffered_ = 0;
}
