#include "maintenance/plugin_download_helper.h"

// Version queries and package downloads arrive with the maintenance subsystem; no request is ever pending yet,
// so no answer is taken.

int CPluginDownloadHelperBase::OnVersionInfo(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&,
                                             const Hux::CStringW& requestId, int) {
  return !pendingRequestId_.IsEmpty() && requestId == pendingRequestId_ ? 1 : 0;
}

int CPluginDownloadHelperBase::OnDownloadDone(const Hux::CStringW& requestId, const Hux::CStringW&, int) {
  return !pendingRequestId_.IsEmpty() && requestId == pendingRequestId_ ? 1 : 0;
}

COutlookPluginDownloadHelper::COutlookPluginDownloadHelper() = default;
COutlookPluginDownloadHelper::~COutlookPluginDownloadHelper() = default;

int COutlookPluginDownloadHelper::IsCheckDue() {
  Hux::Time now = Hux::Time::Now();
  bool due = lastCheck_.is_null() || lastCheck_ > now ||
             now - lastCheck_ >= Hux::TimeDelta::FromSeconds(kCheckIntervalSeconds);
  if (!due) return 0;
  lastCheck_ = now;
  // The add-in's installation lands with the registry reading of this subsystem: not installed.
  return 0;
}

void COutlookPluginDownloadHelper::CheckForUpdate() {}

CLyncPluginDownloadHelper::CLyncPluginDownloadHelper() = default;
CLyncPluginDownloadHelper::~CLyncPluginDownloadHelper() = default;

void CLyncPluginDownloadHelper::OnIdle() {}
