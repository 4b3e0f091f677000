// The application's side of the automatic update: update events become UI events, and the manager's two
// questions (is a meeting running, is there a usable account) are answered here.

#include "app/pt_app.h"
#include "meetings/conf_instance_mgr.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int kUIEventPackageReady = 25;
constexpr int kUIEventUpdateFailed = 26;
constexpr int kUIEventDownloadProgress = 27;
constexpr int kUIEventNoUpdate = 28;
constexpr int kUIEventUpdate30 = 30;

// The download shows at most this much; the rest is the package check.
constexpr double kDownloadShare = 95.0;
constexpr double kMinDone = 0.0001;
constexpr double kMinTotal = 0.001;

constexpr int kConfBusyLaunching = 1;
constexpr int kConfBusyInMeeting = 2;

// The last percentage sent to the UI, for the whole module; never reset.
int g_lastDownloadPercent = -1;

}  // namespace

void CQVPTApp::LogAutoUpdateEvent(int, const Hux::CStringW&, const Hux::CStringW&) {}

void CQVPTApp::OnUpdateEvent25(const Hux::CStringW&, int flag, const Hux::CStringW&, const Hux::CStringW&) {
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventPackageReady, flag);
}

void CQVPTApp::OnUpdateEvent30() {
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventUpdate30, 0);
}

void CQVPTApp::OnUpdateEvent28() {
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventNoUpdate, 0);
}

void CQVPTApp::OnUpdateEvent26(int value) {
  if (uiSink_) uiSink_->OnPTAppEvent(kUIEventUpdateFailed, value);
}

void CQVPTApp::OnUpdateDownloadProgress(double total, double done, int& changed) {
  if (!(done > kMinDone) || !uiSink_) return;
  int percent = 0;
  if (total > kMinTotal) {
    double share = done * kDownloadShare / total;
    // More bytes than announced (or an overflow) still shows the cap, never more.
    if (!(share < kDownloadShare)) share = kDownloadShare;
    percent = static_cast<int>(share);
  }
  if (percent != g_lastDownloadPercent) {
    changed = 1;
    uiSink_->OnPTAppEvent(kUIEventDownloadProgress, percent);
  }
  g_lastDownloadPercent = percent;
}

int CQVPTApp::IsMeetingBusyForUpdate() {
  const int state = confInstanceMgr_->GetConfBusyState();
  return (state == kConfBusyLaunching || state == kConfBusyInMeeting) ? 1 : 0;
}

int CQVPTApp::HasUsableAccountForUpdate() { return HasUsableAccount(); }

// The P2P helper's log lines go to the monitor logger, which records nothing.
void CQVPTApp::LogP2PEvent(int, const Hux::CStringW&, const Hux::CStringW&) {}
