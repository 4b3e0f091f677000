#pragma once
// Keeps the client up to date: version check, package download and validation, ready package bookkeeping.

#include "hux/app_proxy.h"
#include "hux/cstring.h"
#include "hux/lock.h"
#include "hux/time.h"
#include "maintenance/auto_upgrade_sink.h"

class IFNAutoUpdageCallback;

// What the user interface reads of the update in hand: where the manager stands, the version the upgrade
// module announced and, once downloaded, the ready package.
struct AutoUpdateInfo {
  int state = 0;
  Hux::CStringW newVersion;
  Hux::CStringW packagePath;
};
class IQVAutoUpgradeAPI;
namespace QV_webservice {
class IQVWebServiceAPI;
}

class CQVXAutoUpdataMgr : public Hux::IQVIdleHandler, public QVX_autoupgrade::IQVAutoUpgradeSink {
 public:
  // States.
  static constexpr int kStateIdle = 0;
  static constexpr int kStatePackageReady = 2;
  // A download counts as stalled after this long without progress.
  static constexpr int kStallSeconds = 120;

  CQVXAutoUpdataMgr();
  virtual ~CQVXAutoUpdataMgr();
  CQVXAutoUpdataMgr(const CQVXAutoUpdataMgr&) = delete;
  CQVXAutoUpdataMgr& operator=(const CQVXAutoUpdataMgr&) = delete;

  // Hux::IQVIdleHandler
  void OnIdle() override;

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

  // Download progress, called on the web service's download thread.
  void OnDownloadProgress(const Hux::CStringW& requestId, double total, double done);
  int IsDownloadStalled();

  // Called by the application.
  void Init(IQVAutoUpgradeAPI* upgrade, QV_webservice::IQVWebServiceAPI* webService, IFNAutoUpdageCallback* callback);
  void Term();
  int OnUserCheckForUpdate();
  // Writes 1 when a downloaded package is ready; answers 1.
  int IsPackageReady(int& outReady) const;
  int IsUserRequested() const { return userRequested_; }
  void ResetProgressTime();
  // Clears the offer flag when a ready package was offered.
  void OnMeetingEnded();
  const AutoUpdateInfo& GetUpdateInfo() const { return info_; }
  const Hux::CStringW& GetNewVersion() const { return info_.newVersion; }
  const Hux::CStringW& GetReleaseNotes() const { return releaseNotes_; }
  const Hux::CStringW& GetThirdText() const { return thirdText_; }
  const Hux::CStringW& GetFourthText() const { return fourthText_; }
  const Hux::CStringW& GetFifthText() const { return fifthText_; }
  const Hux::CStringW& GetPackagePath() const { return info_.packagePath; }

 private:
  IQVAutoUpgradeAPI* upgrade_ = nullptr;
  QV_webservice::IQVWebServiceAPI* webService_ = nullptr;
  IFNAutoUpdageCallback* callback_ = nullptr;
  AutoUpdateInfo info_;
  Hux::CStringW releaseNotes_;
  Hux::CStringW thirdText_;
  Hux::CStringW fourthText_;
  Hux::CStringW fifthText_;
  int userRequested_ = 0;
  int packageOffered_ = 0;
  // The progress values come from the download thread.
  mutable Hux::CCritical lock_;
  Hux::Time lastProgress_;
  double progressTotal_ = 0;
  double progressDone_ = 0;
};
