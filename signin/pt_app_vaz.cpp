#include "signin/pt_app_vaz.h"

#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/ipc_listener.h"

CQVPTAppVaz::CQVPTAppVaz() = default;
CQVPTAppVaz::~CQVPTAppVaz() = default;

void CQVPTAppVaz::OnAfterInit() { CQVPTApp::OnAfterInit(); }

void CQVPTAppVaz::OnIdle() { CQVPTApp::OnIdle(); }

// The partner's device library is not present on this platform, so no serial number is read.
int CQVPTAppVaz::HasDeviceSerialNumber() { return 0; }

// The partner task queues, contact-id request, user service and login helper are not built yet:
// these answer their neutral values.
void CQVPTAppVaz::RunQueuedTasksA() {}
int CQVPTAppVaz::GenerateContactID() { return 0; }
int CQVPTAppVaz::PassSSODomainListToUserService(const Hux::CStringW&, int, const QV_webservice::WebList*) { return 0; }
void CQVPTAppVaz::SetPartnerLastResult(int32_t, const Hux::CStringW&) {}
void CQVPTAppVaz::SetPartnerSignedIn(int) {}

int CQVPTAppVaz::IsAppInstanceText3Empty() {
  Hux::CStringW url;
  GetGatewayURL(url);
  return url.IsEmpty() ? 1 : 0;
}

int CQVPTAppVaz::SendKeyValueToMeeting(const Hux::CStringW& key, const Hux::CStringW& value) {
  CQVXConfInstance* instance = ConfInstanceMgr().FindLiveInstance();
  if (!instance) instance = ConfInstanceMgr().FindPreloadedInstance();
  CQVXPTIPCListener* listener = instance ? instance->GetListener() : nullptr;
  return listener ? listener->SendKeyValue(key, value) : 0;
}
