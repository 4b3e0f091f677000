// What the user interface reads of a pending client update, and starting it.

#include "app/pt_app.h"
#include "maintenance/auto_updata_mgr.h"
#include "qv_webservice/web_service_api.h"

const AutoUpdateInfo* CQVPTApp::GetAutoUpdateInfo() { return &autoUpdateMgr_->GetUpdateInfo(); }

Hux::CStringW CQVPTApp::GetUpdateVersion() { return autoUpdateMgr_->GetNewVersion(); }

Hux::CStringW CQVPTApp::GetUpdateReleaseNotes() {
  if (autoUpdateMgr_->GetReleaseNotes().IsEmpty() && webService_) {
    // The web service fills the manager's text through its sink when it has one.
    Hux::CStringW unused;
    webService_->RequestReleaseNotes(unused, 0);
  }
  return autoUpdateMgr_->GetReleaseNotes();
}

Hux::CStringW CQVPTApp::GetUpdateManagerValueA() { return autoUpdateMgr_->GetThirdText(); }
Hux::CStringW CQVPTApp::GetUpdateManagerValueB() { return autoUpdateMgr_->GetFourthText(); }
Hux::CStringW CQVPTApp::GetUpdateManagerValueC() { return autoUpdateMgr_->GetFifthText(); }

int CQVPTApp::StartUpdate(int& outReady, int a, int b) {
  autoUpdateMgr_->IsPackageReady(outReady);
  if (outReady == 1 && b == 0) return 1;
  return autoUpdateMgr_->CheckForUpdate(b, a);
}
