/*
 * Runs the NAT and UPnP tests as a small state machine whose state is kept in the owner. Body
 * starts with a short wait, runs a NAT test once a server pair is there, then waits for requests
 * and runs a NAT or UPnP test for each one taken. Results, failures and repeat requests go back
 * through the owner's locked methods. Pause and Nudge share waitMutex_, wake_ and nudged_, so that
 * a request or a stop cuts a wait short. On a stop, the last port mapping is removed before the
 * thread ends.
 */
#include "maintenance/p2p_helper_thread.h"

#include "hux/string_convert.h"
#include "maintenance/firewall_util.h"

namespace {

// Limits the worker's own repeats: failed tests 1 and 2 ask for another, test 3 does not. Requests
// from outside still run after that.
constexpr int kMaxUPnPTests = 3;
// In characters; a dotted IPv4 address needs at most 15.
constexpr int kMaxHostLength = 20;
// Between tests the thread waits for a request or the ping list (both nudge it); these only bound the wait.
constexpr int kPingListWaitMs = 10000;
constexpr int kRequestWaitMs = 60000;

std::string Narrow(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

}  // namespace

CFNP2PHelper::CFNP2PHelperThread::CFNP2PHelperThread(CFNP2PHelper* owner) : owner_(owner) {}

CFNP2PHelper::CFNP2PHelperThread::~CFNP2PHelperThread() {
  {
    // stop_ is atomic, yet it is set under the mutex: otherwise it could change between Pause's
    // check and its sleep, the wake-up would be lost and Join could wait up to a minute.
    std::lock_guard<std::mutex> lock(waitMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  Join();
}

bool CFNP2PHelper::CFNP2PHelperThread::Start() {
  // Set before the thread exists, so IsRunning is already true when Start returns, unless the body
  // has ended by then.
  running_ = true;
  if (!Create(this)) {
    running_ = false;
    return false;
  }
  return true;
}

void CFNP2PHelper::CFNP2PHelperThread::Pause(int ms) {
  std::unique_lock<std::mutex> lock(waitMutex_);
  // A nudge that came during a test is still set here, so this wait ends at once and the loop
  // looks at the requests again. Clearing it afterwards makes one nudge end one wait.
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load() || nudged_; });
  nudged_ = false;
}

void CFNP2PHelper::CFNP2PHelperThread::Nudge() {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    nudged_ = true;
  }
  wake_.notify_all();
}

void CFNP2PHelper::CFNP2PHelperThread::Run() {
  running_ = true;
  // An exception leaving the thread's function would end the whole process.
  try {
    Body();
  } catch (...) {
  }
  client_.reset();
  running_ = false;
}

void CFNP2PHelper::CFNP2PHelperThread::Body() {
  // When the tests are not to run, the thread ends here: the object remains, but running() turns
  // false.
  if (!ShouldRunP2PTests(owner_->GetLaunchedToMeet())) return;
  client_ = std::make_unique<p2plib::P2PClient>();
  client_->SetUrlRequestHandler(this);
  uint32_t searchAddress = 0;
  uint16_t searchPort = 0;
  // The search address and probe ports are read once, so changes made after this point do not
  // reach this worker.
  owner_->GetUPnPSearchAddress(searchAddress, searchPort);
  client_->upnp().SetSearchAddress(searchAddress, searchPort);
  uint16_t probePortA = 0, probePortB = 0;
  owner_->GetProbePorts(probePortA, probePortB);
  client_->SetProbePorts(probePortA, probePortB);

  // stop_ is looked at between steps only; a test under way runs to its end.
  while (!stop_) {
    switch (owner_->GetState()) {
      case 0:
        Pause(100);
        owner_->SetState(3);
        break;
      case 1:
        ++upnpTests_;
        RunUPnPTest();
        if (!owner_->IsUPnPMapped() && upnpTests_ < kMaxUPnPTests) owner_->RequestUPnPTest();
        // Without a NAT result the next step is the NAT test, otherwise the wait for requests.
        owner_->SetState(owner_->IsNatTested() ? 4 : 3);
        break;
      case 3: {
        Hux::CStringW first, second;
        // Stays in state 3 until the list offers a pair; OnPingListChanged shortens the wait.
        if (!owner_->GetPingPair(first, second)) {
          Pause(kPingListWaitMs);
          break;
        }
        int reachA = 1, reachB = 1;
        if (RunNatTest(first, second, reachA, reachB)) owner_->SetPublicIp(client_->GetMappedIpText());
        // A failed server is reported and a new test requested, which state 4 takes at once, so
        // the test repeats with whatever pair the list gives next.
        if (!reachA) {
          owner_->ReportServerFail(first);
          owner_->RequestNatTest();
        }
        if (!reachB) {
          owner_->ReportServerFail(second);
          owner_->RequestNatTest();
        }
        owner_->SetState(4);
        break;
      }
      case 4:
        // NAT goes first: with both requested, the UPnP test follows once the NAT test is back in
        // state 4.
        if (owner_->TakeNatTestRequest())
          owner_->SetState(3);
        else if (owner_->TakeUPnPTestRequest())
          owner_->SetState(1);
        else
          Pause(kRequestWaitMs);
        break;
      default:
        Pause(500);
    }
  }
  // Removes the port from the last add, confirmed or not.
  if (mappedPort_) {
    client_->DeleteUPnPMapping(mappedPort_);
    mappedPort_ = 0;
  }
}

bool CFNP2PHelper::CFNP2PHelperThread::ParseServerHost(const Hux::CStringW& text, Hux::CStringW& host) {
  host = Hux::CStringW();
  if (text.IsEmpty()) return false;
  std::u16string cut(text.view());
  size_t comma = cut.find(u',');
  if (comma != std::u16string::npos) cut.resize(comma);
  size_t slashes = cut.find(u"//");
  size_t colon = cut.rfind(u':');
  if (slashes == std::u16string::npos && colon == std::u16string::npos) {
    host = Hux::CStringW(cut);
  } else if (slashes != std::u16string::npos && colon != std::u16string::npos && slashes < colon) {
    host = Hux::CStringW(cut.substr(slashes + 2, colon - slashes - 2));
  }
  return !host.IsEmpty() && host.GetLength() <= kMaxHostLength;
}

int CFNP2PHelper::CFNP2PHelperThread::RunNatTest(const Hux::CStringW& serverA, const Hux::CStringW& serverB,
                                                 int& reachA, int& reachB) {
  reachA = reachB = 1;
  Hux::CStringW hostA, hostB;
  if (!ParseServerHost(serverA, hostA)) {
    owner_->LogNatFailure(1, serverA);
    reachA = 0;
    return 0;
  }
  if (!ParseServerHost(serverB, hostB)) {
    owner_->LogNatFailure(1, serverB);
    reachB = 0;
    return 0;
  }
  // The probe needs two different hosts. Blaming the first makes the caller report it and ask for
  // another pair.
  if (hostA == hostB) {
    owner_->LogNatFailure(2, hostA);
    reachA = 0;
    return 0;
  }
  int natClass = 0;
  int result = client_->RunNatProbe(Narrow(hostA), Narrow(hostB), reachA, reachB, natClass);
  owner_->SetNatResult(result);
  // Result 0 leaves the NAT type untested, while the return value still says that a probe ran.
  owner_->SetNatTested(result != 0);
  if (natClass == 0)
    owner_->LogNatFailure(3, hostA);
  else
    owner_->LogNatResult(result, natClass);
  return 1;
}

int CFNP2PHelper::CFNP2PHelperThread::RunUPnPTest() {
  int error = 0;
  client_->ResetUPnP();
  uint16_t port = client_->AddUPnPMapping(error);
  // Kept at once, so that Body removes the mapping even if the checks below fail.
  mappedPort_ = port;
  Hux::CStringW local = client_->GetLocalIpText();
  Hux::CStringW external = client_->GetExternalIp();
  // Removes the mapping left by an earlier run. Should it have the same number as the new one, the
  // check that follows notices the loss and the port is mapped again.
  if (uint16_t stored = owner_->GetStoredUPnPPort()) client_->DeleteUPnPMapping(stored);
  bool confirmed = client_->CheckUPnPMapping(port, error);
  if (!confirmed) {
    port = client_->AddUPnPMapping(error);
    mappedPort_ = port;
    local = client_->GetLocalIpText();
    external = client_->GetExternalIp();
    confirmed = client_->CheckUPnPMapping(port, error);
  }
  if (!confirmed) {
    owner_->SaveUPnPPort(0);
    owner_->LogUPnPFailure(error);
    return 0;
  }
  owner_->SaveUPnPPort(port);
  owner_->SetUPnPResult(local, external, port);
  owner_->LogUPnPSuccess(external, local);
  return 1;
}

int CFNP2PHelper::CFNP2PHelperThread::SendSyncUrlRequest(const Hux::CStringW& url, const Hux::CStringW* headers,
                                                         int headerCount, const Hux::CStringA& body,
                                                         Hux::CStringA& response) {
  return owner_->SendSyncUrlRequest(url, headers, headerCount, body, response);
}
