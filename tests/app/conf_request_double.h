#pragma once
// A meeting-process manager that starts no process: the start and launch requests go to a test observer, which
// decides the answer. Installed with CQVPTApp::InstallConfInstanceMgr.

#include <cstdint>
#include <memory>
#include <utility>

#include "meetings/conf_launch_options.h"
#include "meetings/meeting_start_request.h"
#include "meetings/conf_instance_mgr.h"

class IConfRequestObserver {
 public:
  // Nonzero accepts: the request was taken.
  virtual int OnStartConf(const MeetingStartRequest& request, int64_t optionWord, int64_t meetingNumber, int callKind,
                          int& outCode) = 0;
  virtual int OnLaunchConf(const MeetingItem& item, const ConfLaunchOptions& options, int& outCode) = 0;

 protected:
  ~IConfRequestObserver() = default;
};

class RequestObservingConfMgr : public CQVXConfInstanceMgr {
 public:
  explicit RequestObservingConfMgr(IConfRequestObserver* observer) : observer_(observer) {}

  // Installs a new one on the application and hands it back (the application owns it).
  template <typename App>
  static RequestObservingConfMgr* InstallOn(App& app, IConfRequestObserver* observer) {
    auto mgr = std::make_unique<RequestObservingConfMgr>(observer);
    RequestObservingConfMgr* raw = mgr.get();
    return app.InstallConfInstanceMgr(std::move(mgr)) ? raw : nullptr;
  }

  int LaunchConf(MeetingItem* item, const ConfLaunchOptions& options, int& outCode) override {
    if (!item || !observer_->OnLaunchConf(*item, options, outCode)) return 0;
    // Taken: no process holds it, so it goes back at once.
    ReleaseMeetingItemOrPoolItem(item, 0);
    return 1;
  }
  int StartConf(MeetingStartRequest* request, int& outCode, int64_t optionWord, int64_t meetingNumber,
                int callKind) override {
    if (!request || !observer_->OnStartConf(*request, optionWord, meetingNumber, callKind, outCode)) return 0;
    delete request;  // taken: no process holds it
    return 1;
  }

 private:
  IConfRequestObserver* observer_;
};
