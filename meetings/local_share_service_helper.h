/*
 * Abstract interface through which the local-share service calls back into its host to join,
 * verify and launch meetings, report state, and reach the media API and the tracker. The types it
 * only points to or refers to are forward-declared, so code that uses their members must include
 * the full definitions itself.
 */
#pragma once
// The local-share service's host: the application object does every outside action for it.

#include <cstdint>

#include "hux/cstring.h"

struct LaunchParameters;
class IPTMonitorLogger;
namespace pt_media {
class IPTMediaAPI;
}

namespace localshare_service {

class IKeluLocalShareServiceHelper {
 public:
  virtual int QueryRoomAddress(const Hux::CStringW& roomKey, Hux::CStringW& outRequestId) = 0;  // 0
  virtual int JoinByMeetingId(const Hux::CStringW& meetingId, int& outResult) = 0;              // 1
  virtual int JoinByMeetingNumber(int64_t meetingNumber, int& outResult) = 0;                   // 2
  virtual int VerifyMeetingNumber(int64_t meetingNumber, Hux::CStringW& outRequestId) = 0;      // 3
  virtual int LaunchWithRecord(const LaunchParameters& record) = 0;                             // 4
  virtual pt_media::IPTMediaAPI* GetMediaAPI() = 0;                                             // 5
  virtual void SetConfState(int state) = 0;                                                     // 6
  virtual void NotifyStep(int step) = 0;                                                        // 7
  virtual void UserStop() = 0;                                                                  // 8
  virtual IPTMonitorLogger* GetTracker() = 0;                                                   // 9
  virtual Hux::CStringW& GetMatchText(Hux::CStringW& out) = 0;                                  // 10

 protected:
  // Protected and non-virtual, so code holding this pointer cannot delete the host; its lifetime
  // stays with whoever made it.
  ~IKeluLocalShareServiceHelper() = default;
};

}  // namespace localshare_service
