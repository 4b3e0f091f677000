#pragma once
// Presents the user's screen on the projector of the meeting room they are in; one module-wide service.

#include "hux/cstring.h"

struct LaunchParameters;

namespace localshare_service {

class IKeluLocalShareServiceHelper;
struct LocalShareAction;

class CLocalShareService {
 public:
  // Results of ShareFromLaunchRecord.
  static constexpr int kShareStarted = 0;
  static constexpr int kShareNotReady = 1;
  static constexpr int kShareNoRoom = 2;
  static constexpr int kShareNotRequested = 3;

  explicit CLocalShareService(IKeluLocalShareServiceHelper* host);
  virtual ~CLocalShareService();
  CLocalShareService(const CLocalShareService&) = delete;
  CLocalShareService& operator=(const CLocalShareService&) = delete;

  // The module-wide service, null before it is created.
  static CLocalShareService* GetInstance();

  int ShareFromLaunchRecord(const LaunchParameters& launch);
  int HandleShareAction(const LocalShareAction& action);
  int GetCurrentStep() const;
  Hux::CStringW& GetCurrentRoomText(Hux::CStringW& out) const;
  void OnCallStatusChange(int state);
  void OnIdleTick();
  void OnQueryRoomAddress(const Hux::CStringW& requestId, int code, const Hux::CStringW& roomAddress,
                          const Hux::CStringW& info1, const Hux::CStringW& info2);
  // 1 handled, 0 ignored.
  int OnVerifyMeetingInfo(const Hux::CStringW& requestId, int code);
  void Stop();

 private:
  friend CLocalShareService* CreateLocalShareService(IKeluLocalShareServiceHelper* host);
  friend void DestroyLocalShareService();
  static CLocalShareService* instance_;

  IKeluLocalShareServiceHelper* host_;
};

// Creates the singleton when absent and returns it.
CLocalShareService* CreateLocalShareService(IKeluLocalShareServiceHelper* host);
// Stops and deletes the singleton.
void DestroyLocalShareService();

}  // namespace localshare_service
