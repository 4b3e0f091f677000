#pragma once
// Presents the user's screen on the projector of the meeting room they are in; one module-wide service, driven
// by the application object on the main thread. It finds the room (a typed room key, ultrasound detection through
// the media-API bridge, or a launch link), asks the web service for the room's address, connects the projector
// through the share-proxy library and, when that fails, falls back to joining the room's meeting. Every change
// of progress is a step told to the host; every decision is also a tracking event.
// Launch links carry the room key in their 16th text (index 15) and the room address in their 17th (index 16).

#include <cstdint>
#include <map>
#include <memory>

#include "hux/cstring.h"
#include "meetings/zar_media_api.h"
#include "qv_webservice/web_service_records.h"

namespace localshare_service {

class CASProxyWrapper;
class IKeluLocalShareServiceHelper;

class ILocalShareServiceListener {
 public:
  virtual void OnShareResult(int code, int authenticated) = 0;                                  // 0
  virtual void OnShareStatus(int status) = 0;                                                   // 1
  virtual void OnRoomSwitchRequest(const Hux::CStringW& current, const Hux::CStringW& next) = 0;  // 2

 protected:
  ~ILocalShareServiceListener() = default;
};

struct PresentToRoomRequest {
  Hux::CStringW roomKey;
  int64_t options = 0;  // only bit 0 is read
  int64_t meetingNumber = 0;
  int detected = 0;  // 1 when the room key came from ultrasound detection
  bool IsValid() const { return !roomKey.IsEmpty() || meetingNumber != 0; }
};

struct LocalShareAction {
  static constexpr int kDetect = 1;
  static constexpr int kStart = 2;
  static constexpr int kQueryRoom = 5;
  static constexpr int kCheckNumber = 6;
  static constexpr int kStop = 10;
  int kind = 0;
  Hux::CStringW text;
  int64_t meetingNumber = 0;
};

struct LocalShareRequest {
  int step = 0;
  Hux::CStringW key;
  bool fromLaunch = false;
  PresentToRoomRequest present;
  LaunchParameters launch;
  Hux::CStringA roomHost;
  Hux::CStringW info1;
  Hux::CStringW info2;
  Hux::CStringW webRequestId;
};

class ILocalShareService {
 public:
  virtual void SetListener(ILocalShareServiceListener* listener) = 0;  // 0
  virtual int PresentToRoom(const PresentToRoomRequest& request) = 0;  // 1
  virtual int DispatchToProxy(const Hux::CStringW& text, bool reset) = 0;  // 2
  virtual int StopShare() = 0;                                         // 3
  virtual int SetProjectorConnection(bool connect) = 0;                // 4
  virtual int GetShareStatus() = 0;                                    // 5

 protected:
  ~ILocalShareService() = default;
};

class CLocalShareService : public ILocalShareService, public pt_media::IPTMediaAPISink {
 public:
  // Results.
  static constexpr int kShareOk = 0;
  static constexpr int kShareNotReady = 1;
  static constexpr int kShareInvalid = 2;
  static constexpr int kShareFailed = 3;
  // Share status without a proxy.
  static constexpr int kStatusNoProxy = 7;
  static constexpr int kProjectorPort = 8888;

  // libraryFolder: where the share-proxy library is looked for; empty is the program's folder.
  explicit CLocalShareService(IKeluLocalShareServiceHelper* host,
                              const Hux::CStringW& libraryFolder = Hux::CStringW());
  virtual ~CLocalShareService();
  CLocalShareService(const CLocalShareService&) = delete;
  CLocalShareService& operator=(const CLocalShareService&) = delete;

  // The module-wide service, null before it is created.
  static CLocalShareService* GetInstance();

  // ILocalShareService.
  void SetListener(ILocalShareServiceListener* listener) override { listener_ = listener; }
  int PresentToRoom(const PresentToRoomRequest& request) override;
  int DispatchToProxy(const Hux::CStringW& text, bool reset) override;
  int StopShare() override;
  int SetProjectorConnection(bool connect) override;
  int GetShareStatus() override;
  // pt_media::IPTMediaAPISink: the ultrasound detection's answer.
  void OnMediaAPIResponse(uint32_t mode, int32_t code, const Hux::CStringW& text) override;

  // Entry points of the application.
  int ShareFromLaunchRecord(const LaunchParameters& launch);
  int HandleShareAction(const LocalShareAction& action);
  int GetCurrentStep() const;
  Hux::CStringW& GetCurrentRoomText(Hux::CStringW& out) const;
  // The meeting API's names for the present-to-room start, the current step and the current room text.
  int StartPresent(const PresentToRoomRequest& request) { return PresentToRoom(request); }
  int QueryValue() const { return GetCurrentStep(); }
  Hux::CStringW& GetValueText(Hux::CStringW& out) const { return GetCurrentRoomText(out); }
  void OnCallStatusChange(int state);
  void OnIdleTick();
  void OnQueryRoomAddress(const Hux::CStringW& requestId, int code, const Hux::CStringW& roomAddress,
                          const Hux::CStringW& info1, const Hux::CStringW& info2);
  // 1 handled, 0 ignored.
  int OnVerifyMeetingInfo(const Hux::CStringW& requestId, int code);
  // Stops the share and lets the library go; the service is then not ready.
  void Stop();

  // From the share-proxy wrapper.
  void OnAuthenticate();
  void OnProxyError(int type, int detail);
  void NotifyShareStatus();
  void OnProjectorShareStarted();
  void OnProjectorShareStopped();

  // "host:port" with an optional scheme and path: 0 with the UTF-8 host, else 2. The port must be 1 to 65535.
  static int ParseRoomAddress(const Hux::CStringW& address, Hux::CStringA& outHost, int& outPort);
  int ConnectLocalProjector();
  const LocalShareRequest* GetCurrentRequest() const;
  bool ServesHost(const IKeluLocalShareServiceHelper* host) const { return host_ == host; }

 private:
  friend CLocalShareService* CreateLocalShareService(IKeluLocalShareServiceHelper* host);
  friend void DestroyLocalShareService();
  static CLocalShareService* instance_;

  bool IsReady() const { return host_ && wrapper_; }
  LocalShareRequest* Current();
  LocalShareRequest* MakeRequest();
  void MakeCurrent(LocalShareRequest* request) { currentKey_ = request->key; }
  // A request replaced by a new action ends without telling the host.
  void DropCurrent();
  void SetStep(LocalShareRequest* request, int step);
  // Step 50, no current request, meeting state 0.
  void EndRequest(LocalShareRequest* request);
  void Track(const char16_t* step, const Hux::CStringW& result, const Hux::CStringW& reason,
             const Hux::CStringW& detail);
  Hux::CStringW RoomKeyOf(const LocalShareRequest& request) const;
  Hux::CStringW MatchText() const;
  int StartDetection();
  void FailoverAfterType5(LocalShareRequest* request);
  void FailoverAfterType7(LocalShareRequest* request);

  IKeluLocalShareServiceHelper* host_;
  ILocalShareServiceListener* listener_ = nullptr;
  std::unique_ptr<CASProxyWrapper> wrapper_;
  std::map<Hux::CStringW, std::unique_ptr<LocalShareRequest>> requests_;
  Hux::CStringW currentKey_;
};

// Creates the singleton when absent and returns it.
CLocalShareService* CreateLocalShareService(IKeluLocalShareServiceHelper* host);
// Stops and deletes the singleton.
void DestroyLocalShareService();

}  // namespace localshare_service
