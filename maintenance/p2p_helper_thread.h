#pragma once
// The P2P helper's worker: one NAT test at start, then tests on request, until stopped.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "hux/thread.h"
#include "maintenance/p2p_helper.h"
#include "maintenance/p2plib/p2p_client.h"
#include "maintenance/p2plib/sync_url_request_handler.h"

class CFNP2PHelper::CFNP2PHelperThread : public Hux::IThread, public Hux::CThread, public ISyncUrlRequestHandler {
 public:
  explicit CFNP2PHelperThread(CFNP2PHelper* owner);
  // Sets the stop flag and waits until the running step ended.
  ~CFNP2PHelperThread() override;

  bool Start();
  void Run() override;
  int SendSyncUrlRequest(const Hux::CStringW& url, const Hux::CStringW* headers, int headerCount,
                         const Hux::CStringA& body, Hux::CStringA& response) override;

  int RunNatTest(const Hux::CStringW& serverA, const Hux::CStringW& serverB, int& reachA, int& reachB);
  int RunUPnPTest();
  // The host of a ping-list entry: a bare host, or the part between "//" and the last ':'.
  static bool ParseServerHost(const Hux::CStringW& text, Hux::CStringW& host);

  bool running() const { return running_.load(); }
  // Ends the current wait: a request or the ping list may have come.
  void Nudge();

 private:
  // Waits up to ms, or until Stop or a Nudge.
  void Pause(int ms);
  void Body();

  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  CFNP2PHelper* owner_;
  std::unique_ptr<p2plib::P2PClient> client_;
  uint16_t mappedPort_ = 0;
  int upnpTests_ = 0;
  std::mutex waitMutex_;
  std::condition_variable wake_;
  bool nudged_ = false;  // under waitMutex_
};
