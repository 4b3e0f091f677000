#pragma once
// How the user interface drives the messenger core. Virtual only, so a host that loads the module reaches
// it without linking against it. As built: the interface's first operations, in their fixed order; the
// later operations are appended in order as the messenger grows them.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluMessengerUISink;

class IKeluMessenger {
 public:
  virtual void SetMsgUI(IKeluMessengerUISink* listener) = 0;                                // 1
  virtual int TrySignOn() = 0;                                                              // 2
  virtual int ReservedOne() = 0;                                                            // 3
  virtual int CheckUserIdle(int idleMinutes, int* back, int enabled) = 0;                   // 4
  virtual int IsXmppLoggedIn() = 0;                                                         // 5
  virtual int GetXmppKickedFlag() = 0;                                                      // 6
  virtual int GetLastDisconnectFlag() = 0;                                                  // 7
  virtual Hux::CStringW& GetUserDataPath(Hux::CStringW& out, const Hux::CStringW& name) = 0;  // 8
  virtual int SetMyPresence(int state, const Hux::CStringW& statusText) = 0;                // 9
  virtual int GetMyPresence() = 0;                                                          // 10
  virtual int GetMyPresenceStatus(Hux::CStringW* text) = 0;                                 // 11

 protected:
  ~IKeluMessenger() = default;
};

}  // namespace ns_kelu_messager
