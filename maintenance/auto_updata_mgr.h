#pragma once
// Keeps the client up to date: version check, package download and validation, ready package bookkeeping.
// As built: the web service's update answers come through its maintenance interface's own sink
// (QV_webservice::IUpdateServiceSink), which CQVXAUWebServiceSink implements.

#include <atomic>
#include <memory>

#include "hux/app_proxy.h"
#include "hux/cstring.h"
#include "hux/lock.h"
#include "hux/time.h"
#include "maintenance/auto_upgrade_sink.h"
#include "qv_webservice/maintenance_service.h"

class IFNAutoUpdageCallback;
class IQVAutoUpgradeAPI;
struct ValidatePackageJob;
struct ChecksumPacing;
namespace QV_webservice {
class IQVWebServiceAPI;
}

// What the user interface reads of the update in hand: where the manager stands, the version the upgrade
// module announced and, once downloaded, the ready package.
struct AutoUpdateInfo {
  int state = 0;
  Hux::CStringW newVersion;
  Hux::CStringW packagePath;
};

// The folder update packages are downloaded into (<data>/update): a package that fails its checksum is
// deleted only there.
Hux::CStringW UpdateDownloadFolder();

class CQVXAutoUpdataMgr : public Hux::IQVIdleHandler,
                          public QVX_autoupgrade::IQVAutoUpgradeSink,
                          public QV_webservice::IFNAdvDownloadingProgress {
 public:
  class CValidatePackageCheckSumThread;

  // States.
  static constexpr int kStateIdle = 0;
  static constexpr int kStateChecking = 1;  // also while downloading and validating
  static constexpr int kStatePackageReady = 2;
  static constexpr int kStateNoUpdate = 3;
  static constexpr int kStateFailed = 4;
  // A download counts as stalled after this long without progress.
  static constexpr int kStallSeconds = 120;
  // Scheduled checks: looked at every 120 s, not within 30 min of a sent check, due 12 h after the last
  // completed one.
  static constexpr int kIdleSpacingSeconds = 120;
  static constexpr int kRequestSpacingMinutes = 30;
  static constexpr int kCheckIntervalMinutes = 720;

  CQVXAutoUpdataMgr();
  virtual ~CQVXAutoUpdataMgr();
  CQVXAutoUpdataMgr(const CQVXAutoUpdataMgr&) = delete;
  CQVXAutoUpdataMgr& operator=(const CQVXAutoUpdataMgr&) = delete;

  // Hux::IQVIdleHandler
  void OnIdle() override;
  Hux::TimeDelta IdleDueIn(Hux::Time now) override;

  // QVX_autoupgrade::IQVAutoUpgradeSink
  int OnUpdateAvailable(const Hux::CStringW& newVersion, const Hux::CStringW& releaseNotes, const Hux::CStringW& third,
                        const Hux::CStringW& fourth, const Hux::CStringW& fifth, intptr_t ignored) override;
  int OnPackageDownloaded(const Hux::CStringW& version, const Hux::CStringW& releaseNotes,
                          const Hux::CStringW& packagePath, int flag) override;
  int StartDownload(int stage, intptr_t first, intptr_t second) override;
  int ValidatePackage(const Hux::CStringW& packagePath, const Hux::CStringW& expectedChecksum) override;
  void OnUpdateFailed(const Hux::CStringW& text, int failureType) override;
  void OnNoUpdate() override;
  int CheckForUpdate(int force, int value) override;

  // QV_webservice::IFNAdvDownloadingProgress, called on the web service's download thread.
  void OnDownloadingProgress(const Hux::CStringW& requestId, double total, double done) override;
  int IsDownloadStalled() override;

  // Called by the application.
  void Init(IQVAutoUpgradeAPI* upgrade, QV_webservice::IQVWebServiceAPI* webService, IFNAutoUpdageCallback* callback);
  void Term();
  int OnUserCheckForUpdate();
  // Writes 1 when a downloaded package is ready; answers 1.
  int IsPackageReady(int& outReady) const;
  int IsUserRequested() const { return userRequested_.load(); }
  void ResetProgressTime();
  // Lets a ready package be offered again after a meeting.
  void OnMeetingEnded();
  const AutoUpdateInfo& GetUpdateInfo() const { return info_; }
  int GetState() const { return info_.state; }
  const Hux::CStringW& GetNewVersion() const { return info_.newVersion; }
  const Hux::CStringW& GetReleaseNotes() const { return releaseNotes_; }
  const Hux::CStringW& GetThirdText() const { return thirdText_; }
  const Hux::CStringW& GetFourthText() const { return fourthText_; }
  const Hux::CStringW& GetFifthText() const { return fifthText_; }
  const Hux::CStringW& GetPackagePath() const { return info_.packagePath; }
  Hux::Time GetLastCheckRequest() const { return lastCheckRequest_; }
  Hux::Time GetLastCompletedCheck() const { return lastCompletedCheck_; }
  // How the checksum thread paces its reads (tests read flat out).
  void SetChecksumPacing(const ChecksumPacing& pacing);

 private:
  class CQVXAUWebServiceSink;

  QV_webservice::IWebServiceMaintenance* Service() const;
  const char16_t* UpdateSection() const;
  void WriteLastCheckTime();
  void PollChecksumJob();
  void ReportProgress();

  std::unique_ptr<CQVXAUWebServiceSink> wsSink_;
  IQVAutoUpgradeAPI* upgrade_ = nullptr;
  QV_webservice::IQVWebServiceAPI* webService_ = nullptr;
  IFNAutoUpdageCallback* callback_ = nullptr;
  int installFlags_ = 1;
  Hux::CStringW runningVersion_;
  AutoUpdateInfo info_;
  Hux::CStringW releaseNotes_;
  Hux::CStringW thirdText_;
  Hux::CStringW fourthText_;
  Hux::CStringW fifthText_;
  Hux::Time lastIdleCheck_;
  Hux::Time lastCompletedCheck_;
  Hux::Time lastCheckRequest_;
  Hux::CStringW downloadRequestId_;
  Hux::CStringW checkRequestId_;
  std::unique_ptr<ValidatePackageJob> job_;
  std::unique_ptr<CValidatePackageCheckSumThread> checksumThread_;
  std::unique_ptr<ChecksumPacing> pacing_;
  // Read by the download thread's stall test.
  std::atomic<int> userRequested_{0};
  // A package whose checksum did not match; it was deleted and is never reported ready.
  Hux::CStringW rejectedPackage_;
  int packageOffered_ = 0;
  // The progress values come from the download thread.
  mutable Hux::CCritical lock_;
  Hux::Time lastProgress_;
  double progressTotal_ = 0;
  double progressDone_ = 0;
  double progressReported_ = 0;  // the done figure of the last report (main thread)
  int twoStageProgress_ = 0;
  int downloadStage_ = 0;
};
