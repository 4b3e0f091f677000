#include "meetings/local_share_service.h"

namespace localshare_service {

CLocalShareService* CLocalShareService::instance_ = nullptr;

CLocalShareService::CLocalShareService(IKeluLocalShareServiceHelper* host) : host_(host) {}
CLocalShareService::~CLocalShareService() = default;

CLocalShareService* CLocalShareService::GetInstance() { return instance_; }

// The room discovery and the share proxy are not built yet: the service is never ready.
int CLocalShareService::ShareFromLaunchRecord(const LaunchParameters&) { return kShareNotReady; }
int CLocalShareService::HandleShareAction(const LocalShareAction&) { return kShareNotReady; }
int CLocalShareService::GetCurrentStep() const { return 0; }
Hux::CStringW& CLocalShareService::GetCurrentRoomText(Hux::CStringW& out) const {
  out.Empty();
  return out;
}
void CLocalShareService::OnCallStatusChange(int) {}
void CLocalShareService::OnIdleTick() {}
void CLocalShareService::OnQueryRoomAddress(const Hux::CStringW&, int, const Hux::CStringW&, const Hux::CStringW&,
                                            const Hux::CStringW&) {}
int CLocalShareService::OnVerifyMeetingInfo(const Hux::CStringW&, int) { return 0; }
void CLocalShareService::Stop() { host_ = nullptr; }

CLocalShareService* CreateLocalShareService(IKeluLocalShareServiceHelper* host) {
  if (!CLocalShareService::instance_) CLocalShareService::instance_ = new CLocalShareService(host);
  return CLocalShareService::instance_;
}

void DestroyLocalShareService() {
  CLocalShareService* service = CLocalShareService::instance_;
  if (!service) return;
  service->Stop();
  CLocalShareService::instance_ = nullptr;
  delete service;
}

}  // namespace localshare_service
