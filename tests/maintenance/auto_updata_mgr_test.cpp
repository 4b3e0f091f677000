/*
 * Drives a CQVXAutoUpdataMgr against a fake clock, a fake web service and recording doubles for
 * the upgrade module and the callback, then compares the recorded calls, the stored property
 * values and the manager's state. A test moves the clock by hand and calls OnIdle as the tick that
 * starts checks, reports progress and collects validation results. Start comes first in tests that
 * expect requests or upgrade calls, because Init hands the manager its collaborators. The
 * validation tests also depend on a real checksum thread, so they poll for its result instead of
 * stepping the clock.
 */
#include "maintenance/auto_updata_mgr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "fake_web_service.h"
#include "hux/client_version.h"
#include "hux/file.h"
#include "hux/log.h"
#include "hux/string_convert.h"
#include "maintenance/auto_update_callback.h"
#include "maintenance/auto_upgrade_api.h"
#include "maintenance/package_checksum_thread.h"
#include "scoped_host_doubles.h"

namespace {

using Hux::TimeDelta;
using hux_test::kWsMaintenance;
constexpr int kVersionCheck = 11;

// Turns each notification into one line of text, so a whole call sequence can be compared at once.
// The two queries leave no trace; they answer from resume and twoStage, which a test may change
// between calls.
struct RecordingUpgrade : IQVAutoUpgradeAPI {
  std::vector<std::string> calls;
  int resume = 1;
  int twoStage = 0;
  void Init(QVX_autoupgrade::IQVAutoUpgradeSink*, int flags) override {
    calls.push_back("Init " + std::to_string(flags));
  }
  // The numbers are written in parameter order, c before b, so a swapped pair shows up in the
  // text.
  void HandleCheckAnswer(const Hux::CStringW& text, int c, int b) override {
    calls.push_back("Answer " + Hux::ToUtf8String(text) + " " + std::to_string(c) + " " + std::to_string(b));
  }
  void HandleDownloadResult(int value, int ok) override {
    calls.push_back("Download " + std::to_string(value) + " " + std::to_string(ok));
  }
  void HandleValidationResult(const Hux::CStringW&, const Hux::CStringW&, int match) override {
    calls.push_back("Validated " + std::to_string(match));
  }
  int ResumeFromWorkingDir(const Hux::CStringW&) override { return resume; }
  int IsTwoStageDownload() override { return twoStage; }
};

// Progress goes into its own list, so ticks that report it do not disturb exact comparisons of
// calls.
struct RecordingCallback : IFNAutoUpdageCallback {
  std::vector<std::string> calls;
  std::vector<double> progress;
  void LogAutoUpdateEvent(int code, const Hux::CStringW&, const Hux::CStringW&) override {
    calls.push_back("Log " + std::to_string(code));
  }
  void OnUpdateEvent25(const Hux::CStringW& v, int flag, const Hux::CStringW&, const Hux::CStringW&) override {
    calls.push_back("25 " + Hux::ToUtf8String(v) + " " + std::to_string(flag));
  }
  void OnUpdateEvent30() override { calls.push_back("30"); }
  void OnUpdateEvent28() override { calls.push_back("28"); }
  void OnUpdateEvent26(int) override { calls.push_back("26"); }
  void OnUpdateDownloadProgress(double, double done, int& changed) override {
    progress.push_back(done);
    changed = 0;
  }
  // Not busy and with a usable account: these tests cover only that combination.
  int IsMeetingBusyForUpdate() override { return 0; }
  int HasUsableAccountForUpdate() override { return 1; }
};

// Member order matters: mgr_ is declared last, so it is destroyed first, while the doubles it was
// given still exist. The clock and host doubles are likewise in place before the manager is
// constructed.
class AutoUpdataMgrTest : public ::testing::Test {
 protected:
  void Start() { mgr_.Init(&upgrade_, &ws_, &callback_); }
  // The count covers the whole test, so expectations are running totals, not requests per step.
  int Checks() const { return ws_.CountCalls(kWsMaintenance, kVersionCheck); }

  hux_test::ScopedFakeClock clock_;
  hux_test::ScopedHostDoubles doubles_;
  hux_test::FakeWebService ws_;
  RecordingUpgrade upgrade_;
  RecordingCallback callback_;
  CQVXAutoUpdataMgr mgr_;
};

TEST_F(AutoUpdataMgrTest, ScheduledChecksFollowTheirSpacing) {
  Start();
  mgr_.OnIdle();
  EXPECT_EQ(Checks(), 1) << "the first tick checks";
  EXPECT_EQ(mgr_.GetState(), CQVXAutoUpdataMgr::kStateChecking);
  mgr_.OnNoUpdate();
  // The steps add up from the answer, which came at the same moment as the request: 1, 21, 718 and
  // 720 minutes. The last is exactly 12 h, so reaching the limit is enough for a new check.
  struct {
    TimeDelta step;
    int checks;
  } steps[] = {
      {TimeDelta::FromSeconds(60), 1},   // idle spacing
      {TimeDelta::FromMinutes(20), 1},   // within 30 min of the request
      {TimeDelta::FromMinutes(697), 1},  // 718 min since the answer
      {TimeDelta::FromMinutes(2), 2},    // 12 h after no update
  };
  for (const auto& s : steps) {
    clock_.Advance(s.step);
    mgr_.OnIdle();
    EXPECT_EQ(Checks(), s.checks) << s.step.InSeconds();
  }
}

TEST_F(AutoUpdataMgrTest, ClockSetBeforeTheRequestHoldsChecksBack) {
  Start();
  mgr_.OnIdle();
  mgr_.OnUpdateFailed(u"x", 9);
  // After both moves the wall clock stands 4 h 50 min before the request. That negative distance
  // must not count as a wait that has run out.
  clock_.AdvanceWall(-TimeDelta::FromHours(5));
  clock_.AdvanceWall(TimeDelta::FromMinutes(10));
  mgr_.OnIdle();
  EXPECT_EQ(Checks(), 1);
  clock_.AdvanceWall(TimeDelta::FromHours(5));
  mgr_.OnIdle();
  EXPECT_EQ(Checks(), 1) << "10 min after the request";
  // Exactly 30 minutes after the request: a failed check is retried then, not after the 12 h that
  // follow a "no update" answer.
  clock_.AdvanceWall(TimeDelta::FromMinutes(20));
  mgr_.OnIdle();
  EXPECT_EQ(Checks(), 2);
}

TEST_F(AutoUpdataMgrTest, InitKeepsVersionBookkeepingAndStoredState) {
  doubles_.propData.Set(u"KeluChat", u"com.kelu.client.version", u"0.9");
  doubles_.propData.Set(u"KeluChat", u"com.kelu.client.kclist", u"cached");
  // The stored update version equals the running one and the module answers 0 to the resume
  // question: event 7 is logged and the working directory stays. The client version above differs
  // from the running one, so the cached list is emptied and the version rewritten.
  doubles_.propData.Set(u"Update", u"Version", Hux::FromUtf8(Hux::GetCurrentVersion()).c_str());
  doubles_.propData.Set(u"Update", u"WorkingDir", u"/pkg");
  upgrade_.resume = 0;
  Start();
  EXPECT_EQ(doubles_.propData.Get(u"KeluChat", u"com.kelu.client.kclist"), u"");
  EXPECT_EQ(doubles_.propData.Get(u"KeluChat", u"com.kelu.client.version"), Hux::FromUtf8(Hux::GetCurrentVersion()));
  EXPECT_EQ(callback_.calls, (std::vector<std::string>{"Log 7"}));
  EXPECT_EQ(upgrade_.calls, (std::vector<std::string>{"Init 1"}));
  EXPECT_EQ(doubles_.propData.Get(u"Update", u"WorkingDir"), u"/pkg") << "the upgrade module resumes it";

  // A second manager reads the same stored values, as a later program start would. Now the update
  // version differs and the module answers 1, which gives event 6 and an emptied working
  // directory.
  CQVXAutoUpdataMgr other;
  doubles_.propData.Set(u"Update", u"Version", u"0.1");
  upgrade_.resume = 1;
  callback_.calls.clear();
  other.Init(&upgrade_, &ws_, &callback_);
  EXPECT_EQ(callback_.calls, (std::vector<std::string>{"Log 6"}));
  EXPECT_EQ(doubles_.propData.Get(u"Update", u"WorkingDir"), u"");
}

TEST_F(AutoUpdataMgrTest, AnswersReachTheUpgradeModuleOnlyForTheirRequests) {
  Start();
  // Asserted, because the test indexes this list two lines below.
  ASSERT_EQ(ws_.update_sinks().size(), 1u);
  mgr_.OnIdle();
  auto* sink = ws_.update_sinks()[0];
  sink->RelayTextResult(u"other", 1, 2, u"x");
  sink->RelayTextResult(Hux::FromUtf8(ws_.last_request_id()), 1, 2, u"answer");
  // StartDownload issues a request of its own, so last_request_id names the download from here on.
  ASSERT_EQ(mgr_.StartDownload(0, 5, 6), 1);
  sink->RelayRequestResult(u"other", 3, 0);
  sink->RelayRequestResult(Hux::FromUtf8(ws_.last_request_id()), 3, 0);
  sink->RelayRequestResult(Hux::FromUtf8(ws_.last_request_id()), 3, 0);  // answered once
  // Replies with the id "other" leave no entry. The relayed pair 1, 2 arrives as 2, 1, and the
  // relayed result 0 arrives as ok = 1.
  EXPECT_EQ(upgrade_.calls, (std::vector<std::string>{"Init 1", "Answer answer 2 1", "Download 3 1"}));
  mgr_.Term();
  EXPECT_TRUE(ws_.update_sinks().empty());
}

TEST_F(AutoUpdataMgrTest, TwoStageProgressWeighsTheStages) {
  Start();
  mgr_.OnIdle();  // state 1
  upgrade_.twoStage = 1;
  // Stage 0 fills the first 85 percent and stage 1 the last 15. At 40 percent done, stage 0
  // reports 0.85 * 40 = 34 and stage 1 reports 85 + 0.15 * 40 = 91. The tiny value 0.0005 passes
  // unweighted; weighting would make it 0.000425.
  struct {
    int stage;
    double done;
    double reported;
  } cases[] = {{1, 40, 91}, {0, 40, 34}, {0, 0.0005, 0.0005}};
  for (const auto& k : cases) {
    mgr_.StartDownload(k.stage, 0, 0);
    ws_.package_progress()->OnDownloadingProgress(u"r", 100, k.done);
    // Cleared right before the tick, so the size check proves one report per tick.
    callback_.progress.clear();
    mgr_.OnIdle();
    ASSERT_EQ(callback_.progress.size(), 1u);
    EXPECT_DOUBLE_EQ(callback_.progress[0], k.reported) << k.stage << " " << k.done;
  }
}

TEST_F(AutoUpdataMgrTest, ReadyPackageIsRecordedAndOfferedOnce) {
  Start();
  mgr_.OnIdle();
  // An empty version is refused even though notes and path are given.
  EXPECT_EQ(mgr_.OnPackageDownloaded(u"", u"n", u"/p", 0), 0);
  ASSERT_EQ(mgr_.OnPackageDownloaded(u"2.0.1", u"notes", u"/p/pkg", 0), 1);
  EXPECT_EQ(doubles_.propData.Get(u"Update", u"State"), u"Ready");
  EXPECT_EQ(doubles_.propData.Get(u"Update", u"WorkingDir"), u"/p/pkg");
  int ready = 0;
  mgr_.IsPackageReady(ready);
  EXPECT_EQ(ready, 1);
  callback_.calls.clear();
  mgr_.OnUserCheckForUpdate();
  // The second request must add no further event 25; the expected list holds a single one.
  mgr_.OnUserCheckForUpdate();
  EXPECT_EQ(callback_.calls, (std::vector<std::string>{"25 2.0.1 1"}));
}

TEST_F(AutoUpdataMgrTest, DownloadStallsOnlyAfterAUserRequestAnd120Seconds) {
  mgr_.ResetProgressTime();
  clock_.Advance(TimeDelta::FromSeconds(300));
  EXPECT_EQ(mgr_.IsDownloadStalled(), 0);  // no user request
  mgr_.OnUserCheckForUpdate();
  // Restarts the 120 s window, so the 300 s that passed earlier do not count. The limit is
  // inclusive: 119 s is no stall, 120 s is.
  mgr_.ResetProgressTime();
  clock_.Advance(TimeDelta::FromSeconds(119));
  EXPECT_EQ(mgr_.IsDownloadStalled(), 0);
  clock_.Advance(TimeDelta::FromSeconds(1));
  EXPECT_EQ(mgr_.IsDownloadStalled(), 1);
}

// Validation runs on the checksum thread; the idle tick collects its result.
class PackageValidationTest : public AutoUpdataMgrTest {
 protected:
  // The name is relative to the data directory, and the download folder is created even when the
  // file lands elsewhere, because "update/../kept.bin" needs it to resolve. The temporary stream
  // closes at the end of its statement, so the bytes are written out before the path is returned.
  std::string WritePackage(const std::string& bytes, const std::string& name = "update/pkg.bin") {
    Hux::CFileName::CreateDirectories(UpdateDownloadFolder());
    std::string path = doubles_.dataDir.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Sleeps in real time, up to 2000 rounds of 1 ms, and ticks after each one. The calls list must
  // not be empty, since back() is read first, and an older "Validated" entry at its end would stop
  // the wait at once. On timeout it just returns and the caller's expectation fails.
  void WaitForResult() {
    for (int i = 0; i < 2000 && upgrade_.calls.back().rfind("Validated", 0) != 0; ++i) {
      Hux::CThread::Sleep(1);
      mgr_.OnIdle();
    }
  }
};

TEST_F(PackageValidationTest, MatchingChecksumKeepsThePackage) {
  Start();
  mgr_.SetChecksumPacing(ChecksumPacing{1024, 0});
  std::string path = WritePackage("abc");
  ASSERT_EQ(mgr_.ValidatePackage(Hux::FromUtf8(path), u"900150983cd24fb0d6963f7d28e17f72"), 1);
  // No tick runs between the two calls, so the first validation is still uncollected even if its
  // thread has already finished.
  EXPECT_EQ(mgr_.ValidatePackage(Hux::FromUtf8(path), u"x"), 0) << "one validation at a time";
  WaitForResult();
  EXPECT_EQ(upgrade_.calls.back(), "Validated 1");
  EXPECT_EQ(mgr_.OnPackageDownloaded(u"2.0", u"n", Hux::FromUtf8(path), 0), 1);
}

TEST_F(PackageValidationTest, MismatchDeletesThePackageAndItIsNeverReady) {
  Start();
  mgr_.SetChecksumPacing(ChecksumPacing{1024, 0});
  std::string path = WritePackage("abc");
  // Only the letter case differs: the digest text is compared exactly.
  ASSERT_EQ(mgr_.ValidatePackage(Hux::FromUtf8(path), u"900150983CD24FB0D6963F7D28E17F72"), 1);
  WaitForResult();
  EXPECT_EQ(upgrade_.calls.back(), "Validated 0");
  EXPECT_FALSE(std::ifstream(path).good());
  // The path that failed validation is refused later too, although version and notes are fine.
  EXPECT_EQ(mgr_.OnPackageDownloaded(u"2.0", u"n", Hux::FromUtf8(path), 0), 0);
  EXPECT_NE(mgr_.GetState(), CQVXAutoUpdataMgr::kStatePackageReady);
}

TEST_F(PackageValidationTest, AFailedPackageOutsideTheDownloadFolderIsNotDeleted) {
  Start();
  mgr_.SetChecksumPacing(ChecksumPacing{1024, 0});
  // The first file lies beside the download folder. The second path begins with that folder's name
  // but leads out of it, so comparing path prefixes alone would take it for a download.
  for (const char* name : {"pkg.bin", "update/../kept.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = WritePackage("abc", name);
    Hux::SetLogCapture(true);
    Hux::TakeCapturedLog();
    upgrade_.calls.clear();
    // Gives WaitForResult an entry to look at and keeps the previous round's "Validated 0" from
    // ending the wait early.
    upgrade_.calls.push_back("waiting");
    ASSERT_EQ(mgr_.ValidatePackage(Hux::FromUtf8(path), u"0"), 1);
    WaitForResult();
    const std::string log = Hux::TakeCapturedLog();
    Hux::SetLogCapture(false);
    EXPECT_EQ(upgrade_.calls.back(), "Validated 0");
    EXPECT_TRUE(std::ifstream(path).good()) << "someone else's file stays";
    EXPECT_NE(log.find("outside the download folder"), std::string::npos) << log;
    EXPECT_EQ(mgr_.OnPackageDownloaded(u"2.0", u"n", Hux::FromUtf8(path), 0), 0) << "and is never offered";
  }
}

}  // namespace
