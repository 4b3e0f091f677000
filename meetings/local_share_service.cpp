/*
 * Drives one presentation attempt at a time as a small state machine: a request record moves from
 * step to step as web replies, detection answers and proxy events arrive. An action creates or
 * reuses a request and may send a question; the answer's handler looks the current request up
 * again by key and drops answers that no longer fit. A resolved address leads to a proxy
 * connection, and failures lead to joining a meeting, a new detection or a closing step. Shutdown
 * must run while the host is still set, since stopping the share and removing the media sink both
 * need it.
 */
#include "meetings/local_share_service.h"

#include <cstring>

#include "hux/guid.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "meetings/as_proxy_wrapper.h"
#include "meetings/local_share_service_helper.h"
#include "meetings/pt_monitor_logger.h"

namespace localshare_service {

namespace {

constexpr int kLaunchRoomKey = 15;
constexpr int kLaunchRoomAddress = 16;
constexpr int kDefaultRoomPort = 9090;
constexpr size_t kMaxRoomHostBytes = 16;
constexpr uint32_t kDetectMode = 1;
constexpr uint32_t kDetectTimeoutSeconds = 3;
// Proxy error types after translation.
constexpr int kErrorUnreachable = 5;
constexpr int kErrorRoomGone = 7;
// Web codes that still allow the room's own fallback, and the meeting-number codes that launch a join.
bool IsNoRoomCode(int code) { return code == 300 || code == 3001; }

// These values leave the service through NotifyStep and GetCurrentStep, so renumbering them
// changes what the host sees. Their numeric order carries no meaning here: the code compares steps
// only for equality.
enum Step {
  kStepDetecting = 1,
  kStepDetectFailed = 2,
  kStepStarted = 5,
  kStepQueried = 10,
  kStepConnecting = 15,
  kStepSharing = 16,
  kStepJoining = 20,
  kStepJoined = 21,
  kStepWebFailed = 23,
  kStepNoFallback = 25,
  kStepNoMeeting = 26,
  kStepOtherRoom = 27,
  kStepEnded = 50,
};

Hux::CStringW Num(int64_t n) { return Hux::Int64ToStringW(n); }

}  // namespace

CLocalShareService* CLocalShareService::instance_ = nullptr;

CLocalShareService::CLocalShareService(IKeluLocalShareServiceHelper* host, const Hux::CStringW& libraryFolder)
    : host_(host), wrapper_(std::make_unique<CASProxyWrapper>(this, libraryFolder)) {}

CLocalShareService::~CLocalShareService() { Stop(); }

CLocalShareService* CLocalShareService::GetInstance() { return instance_; }

// --- Requests ----------------------------------------------------------------------------------------------------

LocalShareRequest* CLocalShareService::Current() {
  if (currentKey_.IsEmpty()) return nullptr;
  auto it = requests_.find(currentKey_);
  return it == requests_.end() ? nullptr : it->second.get();
}

const LocalShareRequest* CLocalShareService::GetCurrentRequest() const {
  return const_cast<CLocalShareService*>(this)->Current();
}

// Adds a request under a fresh GUID but does not make it current; that takes MakeCurrent. The map
// holds unique_ptrs, so the returned pointer stays good while further requests are added.
LocalShareRequest* CLocalShareService::MakeRequest() {
  auto request = std::make_unique<LocalShareRequest>();
  request->key = Hux::HuxGUID().ToString();
  LocalShareRequest* raw = request.get();
  requests_[raw->key] = std::move(request);
  return raw;
}

void CLocalShareService::DropCurrent() {
  LocalShareRequest* current = Current();
  currentKey_.Empty();
  if (current) current->step = kStepEnded;
}

void CLocalShareService::SetStep(LocalShareRequest* request, int step) {
  request->step = step;
  if (host_) host_->NotifyStep(step);
}

void CLocalShareService::EndRequest(LocalShareRequest* request) {
  // The step is told while the request is still current: during NotifyStep, GetCurrentStep gives
  // 50, and once the key is emptied it gives 0.
  SetStep(request, kStepEnded);
  currentKey_.Empty();
  if (host_) host_->SetConfState(0);
}

void CLocalShareService::Track(const char16_t* step, const Hux::CStringW& result, const Hux::CStringW& reason,
                               const Hux::CStringW& detail) {
  IPTMonitorLogger* tracker = host_ ? host_->GetTracker() : nullptr;
  if (tracker) tracker->TrackStep(step, result, reason, detail);
}

Hux::CStringW CLocalShareService::RoomKeyOf(const LocalShareRequest& request) const {
  return request.fromLaunch ? request.launch.texts[kLaunchRoomKey] : request.present.roomKey;
}

Hux::CStringW CLocalShareService::MatchText() const {
  Hux::CStringW text;
  if (host_) host_->GetMatchText(text);
  return text;
}

int CLocalShareService::GetCurrentStep() const {
  const LocalShareRequest* current = GetCurrentRequest();
  return current ? current->step : 0;
}

Hux::CStringW& CLocalShareService::GetCurrentRoomText(Hux::CStringW& out) const {
  const LocalShareRequest* current = GetCurrentRequest();
  out = current ? current->info2 : Hux::CStringW();
  return out;
}

// --- ILocalShareService ------------------------------------------------------------------------------------------

int CLocalShareService::PresentToRoom(const PresentToRoomRequest& present) {
  if (!present.IsValid()) return kShareInvalid;
  if (!IsReady()) return kShareNotReady;
  LocalShareRequest* request = MakeRequest();
  request->present = present;
  // The old share is stopped before the new request becomes current; a stop event arriving during
  // the call would otherwise end the new request through OnProjectorShareStopped. The result is
  // ignored because there may be no proxy to stop.
  StopShare();
  MakeCurrent(request);
  return host_->QueryRoomAddress(present.roomKey, request->webRequestId) ? kShareOk : kShareFailed;
}

int CLocalShareService::DispatchToProxy(const Hux::CStringW& text, bool reset) {
  if (!IsReady()) return kShareNotReady;
  IASProxy* proxy = wrapper_->GetProxy();
  if (!proxy) return kShareFailed;
  if (reset) {
    wrapper_->DestroyProxy();
    return kShareOk;
  }
  if (text.IsEmpty()) {
    proxy->Send(nullptr);
  } else {
    Hux::CStringA utf8 = Hux::ToUtf8(text);
    proxy->Send(utf8.c_str());
  }
  return kShareOk;
}

// Needs the host as well as the wrapper, so Stop calls it before clearing host_. A kShareFailed
// from here just means that there was nothing to stop.
int CLocalShareService::StopShare() {
  if (!IsReady() || !wrapper_->GetProxy()) return kShareFailed;
  wrapper_->GetProxy()->Stop();
  wrapper_->DestroyProxy();
  return kShareOk;
}

int CLocalShareService::SetProjectorConnection(bool connect) {
  if (connect) return ConnectLocalProjector();
  currentKey_.Empty();
  return kShareOk;
}

int CLocalShareService::GetShareStatus() {
  if (!IsReady() || !wrapper_->GetProxy()) return kStatusNoProxy;
  return CASProxyWrapper::MapStatus(wrapper_->GetProxy()->GetStatus());
}

// --- Actions -----------------------------------------------------------------------------------------------------

int CLocalShareService::StartDetection() {
  pt_media::IPTMediaAPI* media = host_ ? host_->GetMediaAPI() : nullptr;
  if (!media) return -1;
  media->AddSink(this);
  return media->StartRequest(kDetectMode, kDetectTimeoutSeconds);
}

int CLocalShareService::HandleShareAction(const LocalShareAction& action) {
  if (!host_) return 0;
  LocalShareRequest* current = Current();
  Track(u"DP_PresentToRoom", Num(action.kind), action.text.IsEmpty() ? Num(action.meetingNumber) : action.text,
        Num(current ? current->step : 0));
  switch (action.kind) {
    case LocalShareAction::kDetect: {
      // The running request is given up before detection is tried, so it stays ended even when
      // detection cannot start. The new request is made only after the start succeeded.
      DropCurrent();
      int started = StartDetection();
      if (started < 0) return 0;
      if (!started) {
        Track(u"DP_UltraSoundDetect", u"Fail", u"FailToEmitRequest", Hux::CStringW());
        return 0;
      }
      LocalShareRequest* request = MakeRequest();
      SetStep(request, kStepDetecting);
      MakeCurrent(request);
      host_->SetConfState(1);
      return 1;
    }
    case LocalShareAction::kStart: {
      DropCurrent();
      LocalShareRequest* request = MakeRequest();
      MakeCurrent(request);
      SetStep(request, kStepStarted);
      host_->SetConfState(1);
      return 1;
    }
    case LocalShareAction::kQueryRoom: {
      if (action.text.IsEmpty()) return 0;
      // A current request is reused, so a typed key can follow a failed detection: the request at
      // step 2 gets the new key and moves to step 10. Clearing detected keeps a later type 7 error
      // from starting detection again.
      LocalShareRequest* request = current;
      if (!request) MakeCurrent(request = MakeRequest());
      request->present.roomKey = action.text;
      request->present.detected = 0;
      if (host_->QueryRoomAddress(action.text, request->webRequestId)) {
        SetStep(request, kStepQueried);
        host_->SetConfState(1);
        return 1;
      }
      Track(u"DP_QueryRoomAddr", u"Fail", u"FailToEmitRequest", Hux::CStringW());
      EndRequest(request);
      return 0;
    }
    case LocalShareAction::kCheckNumber: {
      if (action.meetingNumber == 0) return 0;
      LocalShareRequest* request = current;
      if (!request) MakeCurrent(request = MakeRequest());
      request->present.meetingNumber = action.meetingNumber;
      if (host_->VerifyMeetingNumber(action.meetingNumber, request->webRequestId)) {
        SetStep(request, kStepJoining);
        host_->SetConfState(1);
      } else {
        Track(u"DP_VerifyMeetingNumber", u"Fail", u"FailToEmitRequest", Hux::CStringW());
        EndRequest(request);
      }
      return 1;
    }
    case LocalShareAction::kStop: {
      if (!current) return 0;
      if (current->step == kStepConnecting || current->step == kStepSharing) {
        StopShare();
      } else {
        host_->UserStop();
      }
      host_->SetConfState(0);
      SetStep(current, kStepEnded);
      currentKey_.Empty();
      return 1;
    }
    default:
      return 0;
  }
}

void CLocalShareService::OnMediaAPIResponse(uint32_t, int32_t code, const Hux::CStringW& text) {
  if (!IsReady()) return;
  Track(u"DP_OnUltraSoundDetect", u"Response", text, Num(code));
  LocalShareRequest* current = Current();
  // An answer counts only while the request waits for one: if a room key was typed meanwhile, the
  // step is 10 and the late detection result must not overwrite that key.
  if (!current || current->step != kStepDetecting) return;
  if (code != 0 || text.IsEmpty()) {
    SetStep(current, kStepDetectFailed);
    return;
  }
  current->present.roomKey = text;
  current->present.detected = 1;
  if (host_->QueryRoomAddress(text, current->webRequestId)) {
    SetStep(current, kStepQueried);
    return;
  }
  Track(u"DP_QueryRoomAddr", u"Failed", u"FailedToEmitRequest", text);
  EndRequest(current);
}

// --- Web-service replies -----------------------------------------------------------------------------------------

namespace {
bool IsSchemeName(std::u16string_view text) {
  auto alpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  if (text.empty() || !alpha(text[0])) return false;
  for (char16_t c : text) {
    if (!alpha(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return false;
  }
  return true;
}
}  // namespace

int CLocalShareService::ParseRoomAddress(const Hux::CStringW& address, Hux::CStringA& outHost, int& outPort) {
  if (address.IsEmpty()) return kShareInvalid;
  Hux::CStringW rest = address;
  // Only a scheme at the very start counts: a "://" further on belongs to the path.
  const int scheme = rest.Find(u"://");
  if (scheme > 0 && IsSchemeName(rest.Left(scheme).view())) rest = rest.Mid(scheme + 3);
  int slash = rest.Find(u'/');
  if (slash >= 0) rest = rest.Left(slash);
  int colon = rest.Find(u':');
  if (colon < 0) return kShareInvalid;
  Hux::CStringW host = rest.Left(colon);
  Hux::CStringW portText = rest.Mid(colon + 1);
  if (host.IsEmpty() || portText.IsEmpty()) return kShareInvalid;
  int32_t port = kDefaultRoomPort;
  if (!Hux::StringToInt(portText, &port) || port < 1 || port > 65535) return kShareInvalid;
  outHost = Hux::ToUtf8(host);
  outPort = port;
  return kShareOk;
}

void CLocalShareService::OnQueryRoomAddress(const Hux::CStringW& requestId, int code, const Hux::CStringW& address,
                                            const Hux::CStringW& info1, const Hux::CStringW& info2) {
  if (!IsReady()) return;
  LocalShareRequest* current = Current();
  // Replies are matched by web request id, so a late reply to a replaced query cannot steer the
  // request that is current now.
  if (!current || current->webRequestId != requestId) {
    Track(u"DP_OnQueryRoomAddr", u"Fail", current ? u"RequestNotMatch" : u"RequestGone", Hux::CStringW());
    return;
  }
  int error = 0;
  if (code != 0 || address.IsEmpty()) {
    Track(u"DP_OnQueryRoomAddr", u"Fail", u"WebAPIFail", Num(code));
    // Codes 300 and 3001 go on as kShareInvalid, so the listener is told and the request lands on
    // step 25. Other codes, and code 0 with an empty address, stop at step 23 without telling the
    // listener.
    if (!IsNoRoomCode(code)) {
      SetStep(current, kStepWebFailed);
      return;
    }
    error = kShareInvalid;
  } else {
    int port = 0;
    error = ParseRoomAddress(address, current->roomHost, port);
    current->info1 = info1;
    current->info2 = info2;
    if (error) Track(u"DP_ParseRoomAddress", u"Fail", address, Num(error));
    // A longer host is not connected and still counts as connecting (the library takes 16 bytes).
    if (!error && static_cast<size_t>(current->roomHost.GetLength()) <= kMaxRoomHostBytes) {
      error = ConnectLocalProjector();
      if (error) Track(u"DP_ConnectLocalProjector", u"Fail", address, Num(error));
    }
  }
  if (error == 0) {
    SetStep(current, kStepConnecting);
    return;
  }
  if (listener_) listener_->OnShareResult(error, 0);
  // A join is tried only when the address was good but the connection failed, and the reply's
  // info1 equals the host's match text. With error 3 and equal texts the room's meeting is joined;
  // with error 2 the texts do not matter.
  if (error == kShareInvalid || current->info1 != MatchText()) {
    SetStep(current, kStepNoFallback);
    return;
  }
  int result = 0;
  if (host_->JoinByMeetingId(RoomKeyOf(*current), result)) {
    SetStep(current, kStepJoining);
  } else {
    SetStep(current, kStepEnded);
    currentKey_.Empty();
  }
  host_->SetConfState(0);
}

int CLocalShareService::OnVerifyMeetingInfo(const Hux::CStringW& requestId, int code) {
  if (!IsReady()) return 0;
  LocalShareRequest* current = Current();
  if (!current || current->webRequestId != requestId) {
    Track(u"DP_OnVerifyMeetingInfo", u"Fail", current ? u"RequestNotMatch" : u"RequestGone", Hux::CStringW());
    return 0;
  }
  // Sorts the reply three ways: 300 and 3001 give step 26, 0 and 3004 go on to the join, and the
  // rest give step 23. In all three the reply counts as handled and 1 is returned.
  if (IsNoRoomCode(code)) {
    Track(u"DP_OnVerifyMeetingInfo", u"Fail", u"WebAPIFail", Num(code));
    SetStep(current, kStepNoMeeting);
  } else if (code == 0 || code == 3004) {
    int result = 0;
    if (host_->JoinByMeetingNumber(current->present.meetingNumber, result)) {
      Track(u"DP_LaunchConfToJoin", u"Success", Hux::CStringW(), Num(current->present.meetingNumber));
      SetStep(current, kStepJoining);
    } else {
      Track(u"DP_LaunchConfToJoin", u"Fail", u"APIFail", Num(result));
      SetStep(current, kStepEnded);
      currentKey_.Empty();
    }
    host_->SetConfState(0);
  } else {
    Track(u"DP_LaunchConfToJoin", u"Fail", u"WebAPIFail", Num(code));
    SetStep(current, kStepWebFailed);
  }
  return 1;
}

// --- Projector ---------------------------------------------------------------------------------------------------

int CLocalShareService::ConnectLocalProjector() {
  LocalShareRequest* current = Current();
  if (!IsReady() || !current) return kShareInvalid;
  IASProxy* proxy = wrapper_->CreateProxy();
  if (!proxy) {
    Track(u"DP_ConnectLocalProjector", u"Fail", u"CreateProxyFailed", Hux::CStringW());
    return kShareFailed;
  }
  ProjectorConnectInfo info;
  std::memset(&info, 0, sizeof(info));
  const size_t hostBytes = std::min(static_cast<size_t>(current->roomHost.GetLength()), sizeof(info.host));
  std::memcpy(info.host, current->roomHost.c_str(), hostBytes);
  // The port goes in low byte first whatever the machine's byte order: 8888 is 0x22B8, so the
  // bytes are 0xB8 and 0x22. The port parsed from the room address is not used here.
  info.port[0] = static_cast<uint8_t>(kProjectorPort & 0xff);
  info.port[1] = static_cast<uint8_t>(kProjectorPort >> 8);
  // The whole condition groups before the question mark: a launch request gives 1, and otherwise
  // bit 0 of options turns the flag off, so options 2 gives 1 and options 3 gives 0.
  info.flag = current->fromLaunch || (current->present.options & 1) == 0 ? 1 : 0;
  if (!proxy->StartShare(&info)) {
    Track(u"DP_ConnectLocalProjector", u"Fail", u"StartShareFailed", Hux::CStringW());
    wrapper_->DestroyProxy();
    return kShareFailed;
  }
  return kShareOk;
}

int CLocalShareService::ShareFromLaunchRecord(const LaunchParameters& launch) {
  const Hux::CStringW& roomKey = launch.texts[kLaunchRoomKey];
  if (roomKey.IsEmpty()) return kShareInvalid;
  if (!IsReady()) return kShareNotReady;
  Hux::CStringA host;
  int port = 0;
  // Checked before a request is created, so a bad link leaves the running share and the request
  // map untouched. The port must parse but is then dropped.
  if (ParseRoomAddress(launch.texts[kLaunchRoomAddress], host, port)) return kShareInvalid;
  LocalShareRequest* request = MakeRequest();
  request->fromLaunch = true;
  request->launch = launch;
  request->roomHost = host;
  LocalShareRequest* current = Current();
  if (!current) {
    MakeCurrent(request);
    return ConnectLocalProjector();
  }
  if (RoomKeyOf(*current) == roomKey) {
    StopShare();
    MakeCurrent(request);
    return ConnectLocalProjector();
  }
  int status = GetShareStatus();
  // A different room replaces the current one without asking only if the share status is 0, or 7
  // for no proxy, and the current request holds no web request id. Otherwise the listener is
  // asked, the old request stays current, and kShareOk does not mean that a connection was
  // started.
  if ((status == 0 || status == kStatusNoProxy) && current->webRequestId.IsEmpty()) {
    StopShare();
    MakeCurrent(request);
    return ConnectLocalProjector();
  }
  if (listener_) listener_->OnRoomSwitchRequest(RoomKeyOf(*current), roomKey);
  return kShareOk;
}

void CLocalShareService::OnAuthenticate() {
  Track(u"DP_OnAuthenticate", u"Success", Hux::CStringW(), Hux::CStringW());
  if (listener_) listener_->OnShareResult(0, 1);
  // The request is looked up after the listener has run, because the listener may have replaced or
  // stopped it.
  LocalShareRequest* current = Current();
  if (current && !current->present.roomKey.IsEmpty()) DispatchToProxy(current->present.roomKey, false);
}

void CLocalShareService::FailoverAfterType5(LocalShareRequest* request) {
  SetStep(request, request->info1 == MatchText() ? kStepNoFallback : kStepOtherRoom);
}

void CLocalShareService::FailoverAfterType7(LocalShareRequest* request) {
  // Only a room found by ultrasound can be looked for again; a typed or linked room goes straight
  // to step 25.
  if (request->present.detected) {
    pt_media::IPTMediaAPI* media = host_->GetMediaAPI();
    if (!media) {
      EndRequest(request);
      return;
    }
    media->AddSink(this);
    if (media->StartRequest(kDetectMode, kDetectTimeoutSeconds)) {
      request->fromLaunch = false;
      SetStep(request, kStepDetecting);
      return;
    }
    Track(u"DP_UltraSoundDetect", u"Fail", u"FailToEmitRequestAg", Hux::CStringW());
  }
  SetStep(request, kStepNoFallback);
}

void CLocalShareService::OnProxyError(int type, int detail) {
  if (!IsReady()) return;
  Track(u"DP_OnError", u"Fail", Num(type), Num(detail));
  LocalShareRequest* current = Current();
  if (!current) return;
  if (type == kErrorUnreachable) {
    int launched = 0;
    int result = 0;
    // Tries one way in, chosen by what the request holds: the launch record first, then the room
    // key if the texts match, then the meeting number. A failed choice does not fall through to
    // the next.
    if (current->fromLaunch) {
      launched = host_->LaunchWithRecord(current->launch);
    } else if (!current->present.roomKey.IsEmpty() && current->info1 == MatchText()) {
      launched = host_->JoinByMeetingId(current->present.roomKey, result);
    } else if (current->present.meetingNumber != 0) {
      launched = host_->JoinByMeetingNumber(current->present.meetingNumber, result);
    }
    if (launched) {
      SetStep(current, kStepJoining);
      host_->SetConfState(0);
    } else {
      Track(u"DP_OnError", u"Fail", u"FailoverFailed", Num(result));
      FailoverAfterType5(current);
    }
  } else if (type == kErrorRoomGone) {
    FailoverAfterType7(current);
  } else {
    EndRequest(current);
  }
  // Told last, after the request has its new step, and with the proxy's error type rather than one
  // of the kShare results.
  if (listener_) listener_->OnShareResult(type, 0);
}

void CLocalShareService::NotifyShareStatus() {
  if (IsReady() && listener_) listener_->OnShareStatus(GetShareStatus());
}

void CLocalShareService::OnProjectorShareStarted() {
  LocalShareRequest* current = Current();
  if (!current || current->step != kStepConnecting) return;
  SetStep(current, kStepSharing);
  if (host_) host_->SetConfState(2);
}

void CLocalShareService::OnProjectorShareStopped() {
  if (LocalShareRequest* current = Current()) EndRequest(current);
}

void CLocalShareService::OnCallStatusChange(int state) {
  LocalShareRequest* current = Current();
  if (!current) return;
  Track(u"DP_CallStatusChange", u"Info", Num(state), Num(current->step));
  // A join runs from 20 to 21 on state 2 and to 50 on state 0; a projector share at 15 or 16
  // ignores call changes. The ended request stays current here because the key is not emptied.
  if (state == 0 && (current->step == kStepJoining || current->step == kStepJoined)) {
    SetStep(current, kStepEnded);
  } else if (state == 2 && current->step == kStepJoining) {
    SetStep(current, kStepJoined);
  }
}

void CLocalShareService::OnIdleTick() {
  if (wrapper_) wrapper_->Tick();
}

// May run twice, as an explicit call and again from the destructor: the second pass finds wrapper_
// and host_ null and does nothing. Afterwards IsReady is false, so late web replies and proxy
// errors are ignored.
void CLocalShareService::Stop() {
  if (wrapper_) {
    StopShare();
    wrapper_->Release();
    wrapper_.reset();
  }
  if (host_) {
    if (pt_media::IPTMediaAPI* media = host_->GetMediaAPI()) media->RemoveSink(this);
  }
  host_ = nullptr;
}

CLocalShareService* CreateLocalShareService(IKeluLocalShareServiceHelper* host) {
  if (!CLocalShareService::instance_) CLocalShareService::instance_ = new CLocalShareService(host);
  return CLocalShareService::instance_;
}

void DestroyLocalShareService() {
  CLocalShareService* service = CLocalShareService::instance_;
  if (!service) return;
  // Cleared before the delete, so code that calls GetInstance while the destructor runs Stop gets
  // null instead of a half-destroyed object.
  CLocalShareService::instance_ = nullptr;
  delete service;
}

}  // namespace localshare_service
