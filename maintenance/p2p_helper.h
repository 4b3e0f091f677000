#pragma once
// NAT-type probing and UPnP port mapping on a worker thread; results are read under the lock.

#include <cstdint>

#include "hux/cstring.h"
#include "hux/lock.h"

class IFNP2PLogger;
class IKeluPingListProvider;
namespace QV_webservice {
class IQVWebServiceAPI;
}

class CFNP2PHelper {
 public:
  // The NAT result before a test finished.
  static constexpr int kNatUntested = 5;

  CFNP2PHelper();
  virtual ~CFNP2PHelper();
  CFNP2PHelper(const CFNP2PHelper&) = delete;
  CFNP2PHelper& operator=(const CFNP2PHelper&) = delete;

  void Init(QV_webservice::IQVWebServiceAPI* requests, IKeluPingListProvider* pingList, IFNP2PLogger* logger,
            int launchedToMeet);
  void Stop();
  void OnIdle() { FlushEvents(); }
  void FlushEvents();
  // Requests a NAT test, and a UPnP test when "com.kelu.test.enable_upnp" is exactly "yes".
  void RequestTests();
  // 1 with the NAT result when tested, else 0 with 5.
  int GetNatType(int& outResult);
  // 1 with the addresses and port when a port is mapped, else 0.
  int GetUPnPInfo(Hux::CStringW& outPublic, Hux::CStringW& outLocal, Hux::CStringW& outExternal, uint16_t& outPort);

 private:
  Hux::CCritical lock_;
  QV_webservice::IQVWebServiceAPI* requests_ = nullptr;
  IKeluPingListProvider* pingList_ = nullptr;
  IFNP2PLogger* logger_ = nullptr;
  int launchedToMeet_ = 0;
  int natResult_ = kNatUntested;
  int natTested_ = 0;
  int requestBits_ = 0;
  Hux::CStringW publicAddress_;
  Hux::CStringW localAddress_;
  Hux::CStringW externalAddress_;
  uint16_t mappedPort_ = 0;
};
