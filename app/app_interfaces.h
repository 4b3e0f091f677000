#pragma once
// Small callback interfaces the application object implements for its own helpers and for other
// programs of the client. Slots in place order; the trailing comment is the place.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"

// The hidden IPC window and the add-in link hand each command here.
class IFNPTAppIPCSink {
 public:
  virtual void OnIPCCommand(int kind, const Hux::CStringW& text) = 0;  // 0

 protected:
  ~IFNPTAppIPCSink() = default;
};

// Replays an action remembered across a relaunch.
class IKeluForceUpdateHandler {
 public:
  virtual void ReplayIPCCommand(int code, const Hux::CStringW& text) = 0;  // 0
  virtual void ReplayLaunchURL(const Hux::CStringW& launchText) = 0;        // 1
  virtual void ReplayCommandLine(const Hux::CStringW& commandLine) = 0;     // 2
  virtual void ReplayJoinMeeting(int64_t meetingNumber, const Hux::CStringW& password) = 0;  // 3
  virtual void ReplayStartMeetingWithContacts(const std::vector<Hux::CStringW>& contacts, const Hux::CStringW& firstText,
                                              const Hux::CStringW& message, int64_t meetingNumber) = 0;  // 4
  virtual void ReservedForceUpdate5() {}                                      // 5
  // Sends the user to the page from which the client can be updated.
  virtual void OpenForceUpdatePage() {}                                      // 6

 protected:
  ~IKeluForceUpdateHandler() = default;
};

class IKeluProductHelper {
 public:
  virtual int ProductOp0() = 0;                   // 0
  virtual int IsRegionalProduct() = 0;            // 1
  virtual void ProductCallPrimary7(intptr_t value) = 0;  // 2

 protected:
  ~IKeluProductHelper() = default;
};

// Results of the partner's web join sign-in.
class IKeluPellwayLoginSink {
 public:
  virtual void OnPellwayLoginEvent63(intptr_t a, intptr_t b) = 0;               // 0
  virtual void OnPellwayLoginEvent64(intptr_t a, const void* record) = 0;      // 1
  virtual void OnPellwayLoginOp2(intptr_t a) = 0;                               // 2
  virtual void MergePellwayMeetingHistory(const std::vector<Hux::CStringW>& userIds) = 0;  // 3
  virtual void OnPellwayLoginEvent65(intptr_t a) = 0;                           // 4

 protected:
  ~IKeluPellwayLoginSink() = default;
};
