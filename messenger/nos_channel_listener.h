#pragma once
// How the messenger reports to the notification manager: invitations received over chat, and the fate of
// the chat messages that carried its invitations (the manager lives above the messenger, so the
// messenger knows it only through this interface).

#include "hux/cstring.h"

class INOSChannelListener {
 public:
  virtual void OnInvitationMessage(const Hux::CStringW& senderJid, const Hux::CStringW& text1,
                                   const Hux::CStringW& text2, const Hux::CStringA& recordText) = 0;  // 0
  virtual void OnType2Message(const Hux::CStringW& senderJid, const Hux::CStringW& text1, const Hux::CStringW& text2,
                              const Hux::CStringA& recordText) = 0;  // 1
  virtual void OnType3Message(const Hux::CStringW& senderJid, const Hux::CStringW& text1, const Hux::CStringW& text2,
                              const Hux::CStringA& recordText) = 0;  // 2
  virtual void OnChannelEvent(const Hux::CStringA& a, const Hux::CStringA& b, const Hux::CStringA& c,
                              const Hux::CStringA& d) = 0;  // 3
  // 0 when the server took the invitation's chat message, 10 when the connection dropped first.
  virtual void OnSendResult(int code, const Hux::CStringW& sessionId, const Hux::CStringW& requestId) = 0;  // 4
  virtual void OnChannelReady(int value, int flag) = 0;                                                     // 5
  virtual int NextSequence() = 0;                                                                           // 6

 protected:
  ~INOSChannelListener() = default;
};
