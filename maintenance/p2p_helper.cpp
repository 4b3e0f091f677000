/*
 * Keeps the state that the main thread and the P2P worker share, and passes requests, settings,
 * results and log events between them. Init stores the caller's interfaces and starts the worker,
 * at once or through a posted task. The worker then calls the small accessors here, which take
 * lock_ for each read or write, while callers use GetNatType and GetUPnPInfo for the results.
 * Tests are asked for through bits in requestBits_, 1 for NAT and 2 for UPnP, which the worker
 * takes one at a time. Log events wait in events_ until FlushEvents hands them to the logger on
 * its caller's thread.
 */
#include "maintenance/p2p_helper.h"

#include <vector>

#include "hux/message_loop.h"
#include "hux/number.h"
#include "hux/prop_sections.h"
#include "kelu_data/app_prop_data.h"
#include "maintenance/p2p_helper_thread.h"
#include "maintenance/p2p_logger.h"
#include "maintenance/p2plib/udp_socket.h"
#include "maintenance/ping_list_provider.h"
#include "qv_webservice/web_service_api.h"

namespace {

// SaveUPnPPort writes this key and the next Init reads it, so a port mapped by an earlier run can
// be removed.
constexpr char16_t kUPnPPortKey[] = u"com.kelu.upnp.port";
constexpr char16_t kEnableUPnPKey[] = u"com.kelu.test.enable_upnp";

// Any class outside 1 to 3 reads as blocked UDP. The worker reports class 0 through LogNatFailure
// instead, so it does not come here from a NAT test.
const char16_t* NatClassName(int natClass) {
  switch (natClass) {
    case 1:
      return u"MappedIpSame";
    case 2:
      return u"MappedIpNotSame";
    case 3:
      return u"NotNat";
  }
  return u"UDPBlocked";
}

// Kind 1 is an entry without a usable host, 2 a pair naming the same host twice, 3 a probe that
// ended with class 0.
const char16_t* NatFailureName(int kind) {
  switch (kind) {
    case 1:
      return u"KCAddress";
    case 2:
      return u"KCSame";
    case 3:
      return u"Socket";
  }
  return u"Unknown";
}

}  // namespace

// A system without working sockets runs no P2P test; the process goes on.
CFNP2PHelper::CFNP2PHelper() : socketsReady_(p2plib::InitWinsock()) {}

// The worker must be joined here: thread_ is declared first, so on its own it would be destroyed
// last, after the lock and the strings the worker still uses.
CFNP2PHelper::~CFNP2PHelper() { thread_.reset(); }

void CFNP2PHelper::Init(QV_webservice::IQVWebServiceAPI* requests, IKeluPingListProvider* pingList,
                        IFNP2PLogger* logger, int launchedToMeet) {
  {
    Hux::CCriticalLock lock(lock_);
    requests_ = requests;
    pingList_ = pingList;
    logger_ = logger;
    launchedToMeet_ = launchedToMeet;
    if (kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData()) {
      int port = 0;
      if (props->ReadFlag(kUPnPPortKey, port, Hux::kPropSectionKeluChat, 0)) storedPort_ = static_cast<uint16_t>(port);
    }
  }
  // A repeated Init replaces the interfaces above but never starts a second worker.
  if (!socketsReady_ || thread_ || pendingStart_) return;
  if (Hux::CMessageLoop* loop = Hux::CMessageLoop::Current()) {
    // A new thread costs the start a millisecond of CPU; the thread's first step would only wait anyway.
    pendingStart_ = std::make_shared<int>(0);
    // The task holds only a weak reference, so after Stop or destruction it does nothing and never
    // touches `this`. After Stop and a new Init, the old task finds its token gone and only the
    // new one starts the thread.
    loop->PostTask([this, pending = std::weak_ptr<int>(pendingStart_)] {
      if (pending.lock()) StartThread();
    });
    return;
  }
  StartThread();
}

void CFNP2PHelper::StartThread() {
  pendingStart_.reset();
  if (thread_) return;
  thread_ = std::make_unique<CFNP2PHelperThread>(this);
  // A worker that could not start is dropped, so a later Init may try again.
  if (!thread_->Start()) thread_.reset();
}

// The worker is joined without lock_ held, because it takes that lock in nearly every step and
// would otherwise never end. The pointers are cleared only afterwards, since a running request may
// still use its copy. Events still queued stay for a logger given by a later Init.
void CFNP2PHelper::Stop() {
  pendingStart_.reset();
  thread_.reset();
  Hux::CCriticalLock lock(lock_);
  requests_ = nullptr;
  pingList_ = nullptr;
  logger_ = nullptr;
}

bool CFNP2PHelper::IsRunning() { return thread_ && thread_->running(); }

// The list is swapped out under the lock and logged after it, so a slow logger does not hold up
// the worker. Without a logger the events stay queued.
void CFNP2PHelper::FlushEvents() {
  std::list<P2PEvent> events;
  IFNP2PLogger* logger;
  {
    Hux::CCriticalLock lock(lock_);
    logger = logger_;
    if (!logger) return;
    events.swap(events_);
  }
  for (const P2PEvent& e : events) logger->LogP2PEvent(e.type, e.first, e.second);
}

void CFNP2PHelper::OnPingListChanged() {
  if (thread_) thread_->Nudge();
}

// The bits are set before the nudge, so the woken worker finds them. Without a worker they remain
// until one takes them.
void CFNP2PHelper::RequestTests() {
  {
    Hux::CCriticalLock lock(lock_);
    requestBits_ |= 1;
    Hux::CStringW value;
    kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
    if (props && props->ReadText(kEnableUPnPKey, value, Hux::kPropSectionKeluChat, 0) && value == u"yes")
      requestBits_ |= 2;
  }
  // Called on the main thread, as Stop is: the thread exists or not for the whole call.
  if (thread_) thread_->Nudge();
}

// The worker marks a probe with result 0 as not tested, so that case also answers 5 here.
int CFNP2PHelper::GetNatType(int& outResult) {
  Hux::CCriticalLock lock(lock_);
  if (!natTested_) {
    outResult = kNatUntested;
    return 0;
  }
  outResult = natResult_;
  return 1;
}

// Port 0 means nothing is mapped; the outputs are then left as they were.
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

void CFNP2PHelper::SetUPnPSearchAddress(uint32_t address, uint16_t port) {
  Hux::CCriticalLock lock(lock_);
  searchAddress_ = address;
  searchPort_ = port;
}

void CFNP2PHelper::SetProbePorts(uint16_t portA, uint16_t portB) {
  Hux::CCriticalLock lock(lock_);
  probePortA_ = portA;
  probePortB_ = portB;
}

void CFNP2PHelper::GetProbePorts(uint16_t& portA, uint16_t& portB) {
  Hux::CCriticalLock lock(lock_);
  portA = probePortA_;
  portB = probePortB_;
}

void CFNP2PHelper::GetUPnPSearchAddress(uint32_t& address, uint16_t& port) {
  Hux::CCriticalLock lock(lock_);
  address = searchAddress_;
  port = searchPort_;
}

int CFNP2PHelper::SendSyncUrlRequest(const Hux::CStringW& url, const Hux::CStringW* headers, int headerCount,
                                     const Hux::CStringA& body, Hux::CStringA& response) {
  QV_webservice::IQVWebServiceAPI* requests;
  {
    Hux::CCriticalLock lock(lock_);
    requests = requests_;
  }
  // The provider outlives the thread (Stop ends the thread first), so it is called without the lock.
  return requests ? requests->SendSyncUrlRequest(url, headers, headerCount, body, response) : 0;
}

// The worker's step: 0 first wait, 1 UPnP test, 3 NAT test, 4 waiting for requests. It lives here
// and Stop does not reset it, so a later worker goes on from the last step.
int CFNP2PHelper::GetState() {
  Hux::CCriticalLock lock(lock_);
  return state_;
}
void CFNP2PHelper::SetState(int state) {
  Hux::CCriticalLock lock(lock_);
  state_ = state;
}
int CFNP2PHelper::GetNatResult() {
  Hux::CCriticalLock lock(lock_);
  return natResult_;
}
void CFNP2PHelper::SetNatResult(int result) {
  Hux::CCriticalLock lock(lock_);
  natResult_ = result;
}
int CFNP2PHelper::IsNatTested() {
  Hux::CCriticalLock lock(lock_);
  return natTested_;
}
void CFNP2PHelper::SetNatTested(int tested) {
  Hux::CCriticalLock lock(lock_);
  natTested_ = tested;
}
int CFNP2PHelper::IsUPnPMapped() {
  Hux::CCriticalLock lock(lock_);
  return mappedPort_ != 0;
}
uint16_t CFNP2PHelper::GetStoredUPnPPort() {
  Hux::CCriticalLock lock(lock_);
  return storedPort_;
}
void CFNP2PHelper::SetPublicIp(const Hux::CStringW& address) {
  Hux::CCriticalLock lock(lock_);
  publicAddress_ = address;
}
// All three change under one lock, so GetUPnPInfo never pairs a port with another mapping's local
// or external address. A non-zero port also ends the worker's own retries.
void CFNP2PHelper::SetUPnPResult(const Hux::CStringW& local, const Hux::CStringW& external, uint16_t port) {
  Hux::CCriticalLock lock(lock_);
  localAddress_ = local;
  externalAddress_ = external;
  mappedPort_ = port;
}
void CFNP2PHelper::RequestNatTest() {
  Hux::CCriticalLock lock(lock_);
  requestBits_ |= 1;
}
void CFNP2PHelper::RequestUPnPTest() {
  Hux::CCriticalLock lock(lock_);
  requestBits_ |= 2;
}
// Reading and clearing happen under one lock, so a request set meanwhile is not lost; several
// requests before a take count as one.
int CFNP2PHelper::TakeNatTestRequest() {
  Hux::CCriticalLock lock(lock_);
  int bit = requestBits_ & 1;
  requestBits_ &= ~1;
  return bit;
}
int CFNP2PHelper::TakeUPnPTestRequest() {
  Hux::CCriticalLock lock(lock_);
  // With requestBits_ at 3 this gives 1 and leaves 1, the NAT request, in place.
  int bit = (requestBits_ >> 1) & 1;
  requestBits_ &= ~2;
  return bit;
}
// The provider runs with the lock held here, so a slow one would hold up main-thread calls such as
// GetNatType.
int CFNP2PHelper::GetPingPair(Hux::CStringW& first, Hux::CStringW& second) {
  Hux::CCriticalLock lock(lock_);
  return pingList_ ? pingList_->GetPingPair(first, second) : 0;
}
// Expects the whole entry as GetPingPair gave it, not the host cut out of it.
void CFNP2PHelper::ReportServerFail(const Hux::CStringW& address) {
  Hux::CCriticalLock lock(lock_);
  if (pingList_) pingList_->RemoveAddress(address);
}
// Saves for the next run only: storedPort_ keeps what Init read. 0 tells the next run that there
// is nothing to remove.
void CFNP2PHelper::SaveUPnPPort(uint16_t port) {
  int32_t value = port;
  if (kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData())
    props->WriteInt32(kUPnPPortKey, &value, Hux::kPropSectionKeluChat, 0);
}
int CFNP2PHelper::GetLaunchedToMeet() {
  Hux::CCriticalLock lock(lock_);
  return launchedToMeet_;
}

void CFNP2PHelper::AddEvent(int type, const Hux::CStringW& first, const Hux::CStringW& second) {
  Hux::CCriticalLock lock(lock_);
  events_.push_back({type, first, second});
}
// Result 2 with class 1 is queued as type 1 with "2" and "MappedIpSame". Copying char by char is
// enough because digits are ASCII.
void CFNP2PHelper::LogNatResult(int result, int natClass) {
  std::string number = std::to_string(result);
  AddEvent(1, Hux::CStringW(std::u16string(number.begin(), number.end())), NatClassName(natClass));
}
void CFNP2PHelper::LogNatFailure(int kind, const Hux::CStringW& address) { AddEvent(2, NatFailureName(kind), address); }
void CFNP2PHelper::LogUPnPSuccess(const Hux::CStringW& external, const Hux::CStringW& local) {
  AddEvent(3, external, local);
}
void CFNP2PHelper::LogUPnPFailure(int error) {
  const char* name = p2plib::UPnPErrorName(error);
  AddEvent(4, Hux::CStringW(std::u16string(name, name + std::char_traits<char>::length(name))), Hux::CStringW());
}
