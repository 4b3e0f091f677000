#pragma once
// NAT-type probing and UPnP port mapping on a worker thread; the results are read under the lock. The
// thread never holds the lock across a network wait, so the main thread never waits for a probe except in
// Stop, which lets the running step end.

#include <cstdint>
#include <list>
#include <memory>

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

  struct P2PEvent {
    int type = 0;
    Hux::CStringW first;
    Hux::CStringW second;
  };

  class CFNP2PHelperThread;

  CFNP2PHelper();
  virtual ~CFNP2PHelper();
  CFNP2PHelper(const CFNP2PHelper&) = delete;
  CFNP2PHelper& operator=(const CFNP2PHelper&) = delete;

  // Stores the interfaces and starts the thread. Called on a running message loop, the thread starts once the
  // caller's task has returned (the application's start), not inside it: its first step is a 100 ms wait.
  void Init(QV_webservice::IQVWebServiceAPI* requests, IKeluPingListProvider* pingList, IFNP2PLogger* logger,
            int launchedToMeet);
  // Stops the thread once its running step ends (a start still waiting on the loop never comes), then forgets
  // the interfaces.
  void Stop();
  void OnIdle() { FlushEvents(); }
  void FlushEvents();
  // Requests a NAT test, and a UPnP test when "com.kelu.test.enable_upnp" is exactly "yes".
  void RequestTests();
  // The ping list came or changed: a thread waiting for its servers looks again.
  void OnPingListChanged();
  // 1 with the NAT result when tested, else 0 with 5.
  int GetNatType(int& outResult);
  // 1 with the addresses and port when a port is mapped, else 0.
  int GetUPnPInfo(Hux::CStringW& outPublic, Hux::CStringW& outLocal, Hux::CStringW& outExternal, uint16_t& outPort);
  // True while the thread body runs.
  bool IsRunning();
  // True from a deferred Init until the loop starts the thread (or Stop).
  bool IsStartPending() const { return pendingStart_ != nullptr; }

  // Where the UPnP searches go (the SSDP group unless a test or the host points them elsewhere).
  void SetUPnPSearchAddress(uint32_t address, uint16_t port);
  // The probe servers' ports (3478 and 3479 unless a test runs its own servers elsewhere).
  void SetProbePorts(uint16_t portA, uint16_t portB);

  // Used by the thread. The request goes out without the lock held.
  int SendSyncUrlRequest(const Hux::CStringW& url, const Hux::CStringW* headers, int headerCount,
                         const Hux::CStringA& body, Hux::CStringA& response);
  int GetState();
  void SetState(int state);
  int GetNatResult();
  void SetNatResult(int result);
  int IsNatTested();
  void SetNatTested(int tested);
  int IsUPnPMapped();
  uint16_t GetStoredUPnPPort();
  void SetPublicIp(const Hux::CStringW& address);
  void SetUPnPResult(const Hux::CStringW& local, const Hux::CStringW& external, uint16_t port);
  void RequestNatTest();
  void RequestUPnPTest();
  int TakeNatTestRequest();
  int TakeUPnPTestRequest();
  int GetPingPair(Hux::CStringW& first, Hux::CStringW& second);
  void ReportServerFail(const Hux::CStringW& address);
  void SaveUPnPPort(uint16_t port);
  int GetLaunchedToMeet();
  void GetUPnPSearchAddress(uint32_t& address, uint16_t& port);
  void GetProbePorts(uint16_t& portA, uint16_t& portB);
  void LogNatResult(int result, int natClass);
  void LogNatFailure(int kind, const Hux::CStringW& address);
  void LogUPnPSuccess(const Hux::CStringW& external, const Hux::CStringW& local);
  void LogUPnPFailure(int error);

 private:
  void AddEvent(int type, const Hux::CStringW& first, const Hux::CStringW& second);
  void StartThread();

  std::unique_ptr<CFNP2PHelperThread> thread_;
  // Held while a deferred start waits on the loop; the posted task starts the thread only while it lives.
  std::shared_ptr<int> pendingStart_;
  QV_webservice::IQVWebServiceAPI* requests_ = nullptr;
  IKeluPingListProvider* pingList_ = nullptr;
  IFNP2PLogger* logger_ = nullptr;
  int state_ = 0;
  int natResult_ = kNatUntested;
  int natTested_ = 0;
  Hux::CStringW publicAddress_;
  Hux::CStringW localAddress_;
  Hux::CStringW externalAddress_;
  uint16_t mappedPort_ = 0;
  uint16_t storedPort_ = 0;
  Hux::CCritical lock_;
  int requestBits_ = 0;
  int launchedToMeet_ = 0;
  std::list<P2PEvent> events_;
  // False when the sockets could not be started: then no test runs.
  bool socketsReady_ = false;
  uint32_t searchAddress_ = 0xEFFFFFFA;  // 239.255.255.250
  uint16_t searchPort_ = 1900;
  uint16_t probePortA_ = 3478;
  uint16_t probePortB_ = 3479;
};
