#include "maintenance/p2p_helper.h"

// The probe thread, NAT client and UPnP mapper arrive with the maintenance subsystem; until then nothing is tested
// and no port is mapped.

CFNP2PHelper::CFNP2PHelper() = default;
CFNP2PHelper::~CFNP2PHelper() = default;

void CFNP2PHelper::Init(QV_webservice::IQVWebServiceAPI* requests, IKeluPingListProvider* pingList,
                        IFNP2PLogger* logger, int launchedToMeet) {
  requests_ = requests;
  pingList_ = pingList;
  logger_ = logger;
  launchedToMeet_ = launchedToMeet;
}

void CFNP2PHelper::Stop() {
  requests_ = nullptr;
  pingList_ = nullptr;
  logger_ = nullptr;
}

void CFNP2PHelper::FlushEvents() {}

void CFNP2PHelper::RequestTests() {
  Hux::CCriticalLock lock(lock_);
  requestBits_ |= 1;
}

int CFNP2PHelper::GetNatType(int& outResult) {
  Hux::CCriticalLock lock(lock_);
  if (!natTested_) {
    outResult = kNatUntested;
    return 0;
  }
  outResult = natResult_;
  return 1;
}

int CFNP2PHelper::GetUPnPInfo(Hux::CStringW& outPublic, Hux::CStringW& outLocal, Hux::CStringW& outExternal,
                              uint16_t& outPort) {
  Hux::CCriticalLock lock(lock_);
  if (mappedPort_ == 0) return 0;
  outPublic = publicAddress_;
  outLocal = localAddress_;
  outExternal = externalAddress_;
  outPort = mappedPort_;
  return 1;
}
